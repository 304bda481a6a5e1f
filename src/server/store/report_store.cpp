/*
 * Reads and updates what the daily report needs, and each function holds the shared query
 * statement's lock for its whole run. ReadReportRowsAndMarkDay collects every account row and then
 * stores the last report day under that same hold. LoadLastReportDay returns the stored day as
 * dd.mm.yyyy text. MidnightReset sets every return code to -1, and DriveFolders gathers the
 * distinct non-empty account folders.
 */
#include "server/store/report_store.h"

#include "server/store/sql_util.h"

namespace kx::server {

inline constexpr const char* kNoSession = "30.12.1899 00:00:00";

Result<std::string> LoadLastReportDay(db::DataModule& dm) {
  auto q = dm.Query().Lock();
  if (!q->Prepare("select strftime('%d.%m.%Y', report_daily_last) as d "
                  "from sys") ||
      !q->Open())
    return StatementFailure(*q, "reading the last report day");
  return q->Text("d");
}

Result<std::vector<ReportAccountRow>> ReadReportRowsAndMarkDay(
    db::DataModule& dm) {
  auto q = dm.Query().Lock();
  if (!q->Prepare("select name, strftime('%d.%m.%Y %H:%M:%S', lastaccess) "
                  "as lastaccess, last_returncode from users "
                  "order by name, i") ||
      !q->Open())
    return StatementFailure(*q, "reading the report");
  std::vector<ReportAccountRow> rows;
  for (; !q->Eof(); q->Next()) {
    ReportAccountRow row;
    row.name = q->Text("name");
    row.lastaccess = q->Text("lastaccess");
    // An account whose lastaccess reads as empty text gets the fixed placeholder stamp instead.
    if (row.lastaccess.empty()) row.lastaccess = kNoSession;
    // A NULL return code is reported as -1, the same value that MidnightReset writes.
    row.last_returncode = q->IsNull("last_returncode")
                              ? -1
                              : static_cast<int>(q->Int("last_returncode"));
    rows.push_back(std::move(row));
  }
  // The stored day is yesterday in local time, and it is written only after every row has been
  // read into memory.
  if (Status s = ExecPlain(*q,
                           "update sys set report_daily_last="
                           "date('now', 'localtime', '-1 day')");
      !s)
    return s;
  return rows;
}

Status MidnightReset(db::DataModule& dm) {
  auto q = dm.Query().Lock();
  return ExecPlain(*q, "update users set last_returncode=-1");
}

Result<std::vector<std::string>> DriveFolders(db::DataModule& dm) {
  auto q = dm.Query().Lock();
  if (!q->Prepare("select in_folder as f from users union "
                  "select out_folder from users union "
                  "select inbuf_folder from users union "
                  "select outbuf_folder from users union "
                  "select arc_folder from users where send_action=2") ||
      !q->Open())
    return StatementFailure(*q, "reading the account folders");
  std::vector<std::string> folders;
  for (; !q->Eof(); q->Next()) {
    std::string f = q->TextAt(0);
    // The union already removes duplicate paths, so only empty values are filtered out here.
    if (!f.empty()) folders.push_back(std::move(f));
  }
  return folders;
}

}  // namespace kx::server
