// Client data store: the start-up sequence of the database (open, version
// check, upgrade, single-instance mark, first-run seeding, loading) and the
// decision whether the program may go on or must end with an exit code.
#pragma once

#include <string>

#include "client/store/client_options.h"
#include "client/store/store_log.h"
#include "db/database.h"

namespace kx::client {

// Exit codes of a start that cannot go on.
inline constexpr int kExitDatabaseMissing = 1;
inline constexpr int kExitUnknownVersion = 2;
inline constexpr int kExitDatabaseInUse = 3;

struct StartupResult {
  int exit_code = 0;        // 0: go on; else 1, 2 or 3
  int caption_message = 0;  // Messages key of the error window caption
  int error_number = 0;     // Errors key of its text
  std::string caption;      // texts of those keys
  std::string text;
  std::string detail;  // the engine's error, for the log

  bool ok() const { return exit_code == 0; }
};

// OpenDatabase, ReadSchemaVersion, UpgradeSchema, MarkSingleInstance,
// SeedFirstRun, LoadOptions, LoadWeek, in that order. On a failure it logs
// the caption, a blank and the text and returns the exit code; the caller
// shows the error window (unless automode) and ends the process:
//   missing kxcl.abs            Messages2 / Errors9,  exit 1
//   version outside 4..10       Messages4 / Errors10, exit 2
//     (also: a file that cannot be read as the client database)
//   held by another instance    Messages2 / Errors11, exit 3
//     (also: a file that cannot be written)
// options and week keep the values loaded from the database; the
// kestrix.ini fields of options are left as they are.
StartupResult OpenClientStore(db::Database& db,
                              const std::string& program_folder,
                              const std::string& db_password,
                              const StoreLog& log, ClientOptions* options,
                              ScheduleWeek* week);

}  // namespace kx::client
