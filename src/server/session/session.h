// Server session: `TCPServExecute` runs one whole conversation with a client
// on the calling thread — handshake and access checks, upload and download
// of files (plain and list modes), messages, settings profile, return code.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "db/guarded.h"
#include "net/connection.h"
#include "protocol/packing.h"
#include "server/log/server_log.h"
#include "server/session/account_sessions.h"
#include "server/store/masks.h"
#include "server/store/options.h"

namespace kx::server {

// What every session of a server shares. All members must outlive the
// sessions; every function member may be called from any session thread.
struct SessionEnv {
  db::DataModule* dm = nullptr;
  ServerLog* log = nullptr;
  // The options record (port, block_wrong_connects, disk-space limits...).
  std::function<ServerOptions()> options;
  // The enabled packing and no-packing masks.
  std::function<PackingMasks()> masks;
  // Free-space test of a folder's file system against `free_mb`; empty
  // means the statvfs test of FolderHasFreeSpace.
  std::function<bool(const std::string& folder, std::int64_t free_mb)>
      has_free_space;
  // One running session per account; may be null (no check).
  AccountSessions* accounts = nullptr;
};

// Return codes stored on the account (`last_returncode`).
enum ReturnCode : int {
  kRcPlainFiles = 0,
  kRcPlainNoFiles = 1,
  kRcNetIdle = 2,
  kRcWrongCredentials = 3,
  kRcBadKey = 4,
  kRcNetPlainDownload = 5,
  kRcNetPlainUpload = 6,
  kRcListFiles = 7,
  kRcListNoFiles = 8,
  kRcNetListDownload = 9,
  kRcNetListUpload = 10,
};

// True when the warning is off, or the file system holding `folder` has more
// than free_mb * 1,048,576 free bytes. Undeterminable space counts as full.
bool FolderHasFreeSpace(const std::string& folder, bool warning,
                        std::int64_t free_mb);

// 0011223344AA -> 00-11-22-33-44-AA: a dash after every second character
// except at the end.
std::string DashedAddress(const std::string& address);

// Runs one session on `connection` and closes it. Never throws.
void TCPServExecute(net::Connection& connection, const SessionEnv& env);

}  // namespace kx::server
