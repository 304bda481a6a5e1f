/*
 * Queues one settings profile for several accounts. ReadProfileText reads the file as raw bytes
 * and turns its line ends into CR LF. QueueProfileForAccounts stores that text for each account in
 * turn and logs each one.
 */
#include "server/admin/profiles_to_clients.h"

#include <fstream>
#include <iterator>

#include "common/host_text.h"
#include "common/language.h"
#include "server/admin/account_export.h"
#include "server/admin/client_messages.h"
#include "server/store/profiles.h"

namespace kx::server {

std::optional<std::string> ReadProfileText(const std::string& file,
                                           std::string* error) {
  std::ifstream in(kx::HostPath(file), std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + file;
    return std::nullopt;
  }
  std::string content(std::istreambuf_iterator<char>(in), {});
  // Only a hard read error fails here; reaching the end of the file is the normal finish.
  if (in.bad()) {
    if (error) *error = "cannot read " + file;
    return std::nullopt;
  }
  return JoinLinesCrLf(content);
}

Status QueueProfileForAccounts(db::DataModule& dm,
                               const std::vector<AccountListEntry>& to,
                               const std::string& text, const std::string& file,
                               const AdminLogFn& log) {
  // The full path is worked out once and used in every log line.
  const std::string full = FullPath(file);
  for (const AccountListEntry& account : to) {
    if (Status s = StoreSettingsProfile(dm, account.i, text); !s) return s;
    // The log line follows a successful store only, so an account whose store failed is never
    // logged.
    if (log) log(kx::FormatMessage(kx::Messages(96), account.name, full));
  }
  return {};
}

}  // namespace kx::server
