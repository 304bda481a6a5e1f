// Server data store: what the daily report reads and writes — the last
// report day in `sys`, the accounts' last sessions, the midnight reset of
// the return codes, and the folders whose drives need free space.
#pragma once

#include <string>
#include <vector>

#include "db/guarded.h"
#include "server/store/result.h"

namespace kx::server {

// The stored day of the last report as "dd.mm.yyyy". Query.
Result<std::string> LoadLastReportDay(db::DataModule& dm);

// One account of the report.
struct ReportAccountRow {
  std::string name;
  // "dd.mm.yyyy hh:mm:ss"; "30.12.1899 00:00:00" when the account has had
  // no session yet.
  std::string lastaccess;
  int last_returncode = -1;
};

// "select name,lastaccess,last_returncode from users order by name", then
// the stored last report day := the day before today, both under one hold
// of the main busy flag.
Result<std::vector<ReportAccountRow>> ReadReportRowsAndMarkDay(
    db::DataModule& dm);

// "update users set last_returncode=-1". Query.
Status MidnightReset(db::DataModule& dm);

// Distinct account folders whose drives must have free space: the four
// working folders of every account and the archive folder of accounts whose
// send action is 2. Empty values are left out. Query.
Result<std::vector<std::string>> DriveFolders(db::DataModule& dm);

}  // namespace kx::server
