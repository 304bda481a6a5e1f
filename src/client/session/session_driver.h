// Client session: the session driver (the connect action) — one exchange
// with the server from route choice to the results window.
#pragma once

#include <string>
#include <vector>

#include "client/log/client_log.h"
#include "client/session/session_host.h"
#include "client/store/client_options.h"
#include "client/store/masks.h"
#include "db/database.h"

namespace kx::client {

struct SessionContext {
  ClientOptions& options;
  db::Database& db;
  ClientLog& log;
  const MaskLists& masks;
  // Sent after the login and password; empty when the machine has none.
  std::string adapter_address;
  // Session temporary folder, ending with "/" (see SessionTempFolder).
  std::string temp_folder;
};

enum class SessionOutcome {
  kNoFreeSpace,   // the free-space check failed; nothing started
  kNotStarted,    // the connection start ended the attempt
  kSuccess,       // a complete exchange
  kNetworkError,  // the connection failed or broke
  kRefused,       // version or login refused
  kBadKey,        // a container did not open with the key
  kBadReply,      // the server did not confirm a file
  kError,         // file system, archiver or database failure
};

// tb1Click: runs one session to its end, including the completion step
// (results, new messages, the give-up rule). The counters of the session
// are left in *counters when given.
SessionOutcome RunSession(SessionContext& context, SessionHost& host,
                          SessionCounters* counters = nullptr);

// The temporary folder of the sessions of the installation in
// `program_folder`: per user and per installation (mode 0700, created when
// missing), ending with "/"; empty when no such folder can be had.
std::string SessionTempFolder(const std::string& program_folder);

}  // namespace kx::client
