// Server data store: the settings profile waiting for each account
// (`settings`, at most one row per account). Query, main busy flag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/guarded.h"
#include "server/store/result.h"

namespace kx::server {

// Replaces the account's waiting profile with `text`; both statements under
// one hold of the flag.
Status StoreSettingsProfile(db::DataModule& dm, int64_t account,
                            std::string_view text);
// The waiting profile's text; nullopt when none waits.
Result<std::optional<std::string>> FetchSettingsProfile(db::DataModule& dm,
                                                        int64_t account);
Status DeleteSettingsProfile(db::DataModule& dm, int64_t account);

}  // namespace kx::server
