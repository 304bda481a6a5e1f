// Server administration tool (kxadmin): the commands that run a headless
// server's administration from scripts, on the same database as a running
// server. Exit codes: 0 done, 1 refused (the reason printed), 2 usage.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "db/guarded.h"
#include "server/log/server_log.h"
#include "server/store/options.h"
#include "server/store/result.h"

namespace kx::server {

inline constexpr int kToolOk = 0;
inline constexpr int kToolRefused = 1;
inline constexpr int kToolUsage = 2;

// What a command works with. Texts written to `out`/`err` are CP1251 and
// converted for the terminal on the way out.
struct ToolContext {
  std::string program_folder;  // CP1251, ends with "/"
  db::DataModule* dm = nullptr;
  ServerOptions options;
  ServerLog* log = nullptr;  // server log lines of files and profiles
  std::istream* in = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  // Writes today's client-activity report; returns its path (CP1251).
  std::function<Result<std::string>()> report_now;
};

// Language of kestrix.ini, the database opened (and upgraded) with the
// configured password, the options record loaded. Returns false with
// *error (the caption and text of the failure) when the database cannot be
// used.
bool OpenToolContext(const std::string& program_folder, db::DataModule& dm,
                     ServerLog& log, ToolContext* ctx, std::string* error);

// Runs one command; args are the CP1251 words after the program name.
int RunToolCommand(ToolContext& ctx, const std::vector<std::string>& args);

// The usage text.
std::string ToolUsage();

// True for commands that need no database (help, key generate).
bool CommandNeedsDatabase(const std::vector<std::string>& args);

}  // namespace kx::server
