// Server data store: the first-run seeding — the sample account "testuser"
// with its folders under users/ and a test file to fetch.
#pragma once

#include <string>

#include "db/guarded.h"
#include "server/store/options.h"
#include "server/store/result.h"
#include "server/store/store_settings.h"

namespace kx::server {

// When `first_run` is set: creates the sample account's folders and
// out/test.txt (folder failures are ignored, an existing test.txt is kept),
// inserts the account with texts by `language_file`, clears `first_run` and
// stores the reports and users folders. record->users_folder becomes
// program_folder + "users/". Main busy flag. `seeded` (when given) tells
// whether an account was added.
Status SeedFirstRun(db::DataModule& dm, const std::string& program_folder,
                    const std::string& language_file, const SeedSettings& seed,
                    ServerOptions* record, bool* seeded = nullptr);

}  // namespace kx::server
