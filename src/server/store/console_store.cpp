/*
 * Keeps console lines in consolehistory. LoadHistory reads them back in idx order. StoreHistory
 * empties the table and rewrites the list, numbering each row by its position, while holding
 * Query.
 */
#include "server/store/console_store.h"

#include "server/store/sql_util.h"

namespace kx::server {

Result<std::vector<std::string>> LoadHistory(db::DataModule& dm) {
  auto q = dm.Query().Lock();
  if (!q->Prepare("select cmd from consolehistory order by idx") || !q->Open())
    return StatementFailure(*q, "reading the console history");
  std::vector<std::string> items;
  for (; !q->Eof(); q->Next()) items.push_back(q->Text("cmd"));
  return items;
}

Status StoreHistory(db::DataModule& dm, const std::vector<std::string>& items) {
  auto q = dm.Query().Lock();
  if (Status s = ExecPlain(*q, "delete from consolehistory"); !s) return s;
  // The insert is prepared once and each pass rebinds :cmd and :idx; the first failing insert
  // stops the rest.
  if (!q->Prepare("insert into consolehistory (cmd,idx) values (:cmd,:idx)"))
    return StatementFailure(*q, "storing the console history");
  for (std::size_t idx = 0; idx < items.size(); ++idx) {
    q->SetText(":cmd", items[idx]);
    q->SetInt(":idx", static_cast<int64_t>(idx));
    if (!q->Exec()) return StatementFailure(*q, "storing the console history");
  }
  return {};
}

}  // namespace kx::server
