// Server administration: files to clients — copies of chosen files in the
// outgoing folders of chosen accounts, where the next session delivers them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "server/store/accounts.h"

namespace kx::server {

// A line for the server log (shown, time-stamped when the option is on).
using AdminLogFn = std::function<void(const std::string& text)>;

struct PutFilesResult {
  int copied = 0;
  // "source -> destination: reason" of every copy that failed.
  std::vector<std::string> failures;
};

// For every recipient in order, and every file in order: a vanished source
// is skipped without a line; otherwise the file is copied to the outgoing
// folder under its own name (replacing a file of that name, keeping the
// source's last-write time) and Messages43 (file path, account name) is
// logged. A copy that fails is not logged as done; it is listed in
// `failures` and the other copies go on.
PutFilesResult PutFilesToAccounts(const std::vector<AccountOutFolder>& to,
                                  const std::vector<std::string>& files,
                                  const AdminLogFn& log);

// Copies source to target, replacing it. While the copy is written the
// target stays open and exclusively locked, so that a session running at
// the same time sees it in use and does not send half a file.
bool CopyFileLocked(const std::string& source, const std::string& target,
                    std::string* error);

}  // namespace kx::server
