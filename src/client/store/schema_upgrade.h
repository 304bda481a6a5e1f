// Client data store: the upgrade chain that brings kxcl.abs from an older
// schema version to the current one, and the seeding of the very first start.
#pragma once

#include <string>
#include <vector>

#include "client/store/store_log.h"
#include "db/database.h"

namespace kx::client {

// Runs every upgrade step after from_version up to the current version, in
// order; each step runs in one transaction, so a failing step leaves the
// file at the version before it. After each step Messages17 is logged with
// the new version. A version outside 4..10 runs nothing and fails.
bool UpgradeSchema(db::Database& db, int from_version, const StoreLog& log,
                   std::string* error = nullptr);

// First start of a supplied file: creates the five working folders under
// the program folder (in/, out/, inbuf/, outbuf/, arc/) where missing, puts
// out/test.txt there when it is absent, stores the folders in the options
// row and clears sys.first_run. Does nothing when first_run is already off.
// A folder or the sample file that cannot be made does not stop it (the
// folder check at start-up reports the folder); only the database can fail.
bool SeedFirstRun(db::Database& db, const std::string& program_folder,
                  std::string* error = nullptr);

// Drops columns of a table by rebuilding it (types, defaults and NOT NULL of
// the other columns kept, rows copied). Names are the schema's own.
bool DropColumns(db::Database& db, const std::string& table,
                 const std::vector<std::string>& columns,
                 std::string* error = nullptr);

}  // namespace kx::client
