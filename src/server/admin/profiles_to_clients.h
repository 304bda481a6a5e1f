// Server administration: settings profiles to clients — one profile file
// queued, unchanged but for its line ends, for chosen accounts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/guarded.h"
#include "server/admin/files_to_clients.h"
#include "server/store/accounts.h"
#include "server/store/result.h"

namespace kx::server {

// The profile text of a file: its lines (split at CR LF, CR or LF), each
// followed by CR LF. nullopt when the file cannot be read.
std::optional<std::string> ReadProfileText(const std::string& file,
                                           std::string* error = nullptr);

// For every account in order: StoreSettingsProfile (replacing a waiting
// profile), then Messages96 (account name, the file's full path) logged.
// Stops at the first store failure.
Status QueueProfileForAccounts(db::DataModule& dm,
                               const std::vector<AccountListEntry>& to,
                               const std::string& text, const std::string& file,
                               const AdminLogFn& log);

}  // namespace kx::server
