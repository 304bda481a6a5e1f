// Server data store: the database part of start-up — existence check,
// opening with the configured password, version check and upgrade, and the
// write test — as operations returning the exit code and the texts to show.
#pragma once

#include <functional>
#include <string>

#include "db/guarded.h"
#include "server/store/options.h"

namespace kx::server {

// A line for the server log: text, stamp allowed, show in the log view.
using StoreLogFn =
    std::function<void(const std::string& text, bool stamp, bool show)>;

struct DatabaseStartUp {
  // 0: go on. 1: file missing. 2: unknown schema version, or the file cannot
  // be opened with the configured password (the file stays unchanged).
  // 3: the database cannot be written (upgrade step or write test failed).
  int exit_code = 0;
  std::string caption;  // error window caption (language tables)
  std::string text;     // error window text
  std::string detail;   // the engine's error, for the log; may be empty
};

// Steps 1 to 4 of start-up: program_folder + "kestrix.abs" must exist
// (else exit 1: Messages51 / Errors11); it is opened with `password` (a
// wrong password: exit 2 with a text naming the setting); the version is read
// (1..7: upgraded, one Messages3 line per step; 8: nothing; any other value:
// exit 2, Messages82 / Errors12, the file untouched); then Messages4 is
// logged. record->users_folder is set by upgrade step 6.
DatabaseStartUp OpenAndUpgradeDatabase(db::DataModule& dm,
                                       const std::string& program_folder,
                                       const std::string& password,
                                       ServerOptions* record,
                                       const StoreLogFn& log);

// Step 6: the write test; exit 3 with Messages51 / Errors13 when it fails,
// otherwise Messages5 is logged.
DatabaseStartUp CheckDatabaseWritable(db::DataModule& dm,
                                      const StoreLogFn& log);

}  // namespace kx::server
