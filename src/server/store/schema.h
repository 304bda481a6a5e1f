// Server data store: the versioned schema of kestrix.abs — the tables of a
// new database (version 1), the version read, the upgrade steps to 8 and the
// start-up write test.
#pragma once

#include <functional>
#include <string>

#include "db/database.h"
#include "db/guarded.h"
#include "server/store/options.h"
#include "server/store/result.h"

namespace kx::server {

inline constexpr int kSchemaVersion = 8;

// Creates the tables of version 1 in an empty database, the options row
// with `port`, the sys row (ver 1, first_run true), the indexes the lookups
// need and the no-packing masks of already-compressed formats.
Status CreateSchemaVersion1(db::Database& db, int port);

// "select ver from sys", the first row's value. Main busy flag.
Result<int> ReadSchemaVersion(db::DataModule& dm);

// Called after each upgrade step with the version just reached.
using UpgradeStepDone = std::function<void(int version)>;

// Runs the steps after `version` up to `to_version` (8) in order; each step is
// one transaction ending with "update sys set ver=N", so a failed step leaves
// the previous version and runs again from its start next time. Step 6 puts
// program_folder + "users/" into record->users_folder.
Status UpgradeSchema(db::DataModule& dm, int version,
                     const std::string& program_folder, ServerOptions* record,
                     const UpgradeStepDone& step_done,
                     int to_version = kSchemaVersion);

// "update sys set i=1" on Query; false when the database cannot be written
// (read-only file, locked by another process).
bool WriteTest(db::DataModule& dm, std::string* error = nullptr);

}  // namespace kx::server
