/*
 * Holds the server options. LoadOptions copies the options row into a ServerOptions by column
 * name, and SaveOptions writes the record back; both take Query. TheOptions gives the one
 * OptionsRecord, which keeps a copy behind a mutex for session threads.
 */
#include "server/store/options.h"

#include <type_traits>

#include "server/store/sql_util.h"

namespace kx::server {

OptionsRecord& TheOptions() {
  // Built once, on the first call; C++ makes concurrent first calls wait for that one
  // construction.
  static OptionsRecord record;
  return record;
}

Status LoadOptions(db::DataModule& dm, ServerOptions* record) {
  auto q = dm.Query().Lock();
  if (!q->Prepare("select * from options") || !q->Open())
    return StatementFailure(*q, "reading the options");
  // Only the first row is read, and an empty table is an error rather than leaving the defaults.
  if (q->Eof()) return Status::Fail("the options row is missing");
  auto set_bool = [&](const char* column, bool* field) {
    // A missing column or a null value leaves the field as it was, so a schema that lacks a column
    // keeps the record's value for it.
    if (q->HasColumn(column) && !q->IsNull(column)) *field = q->Bool(column);
  };
  auto set_int = [&](const char* column, auto* field) {
    // The cast takes the field's own type: int for port and the hour and minute fields, int64_t
    // for diskspace_free.
    if (q->HasColumn(column) && !q->IsNull(column))
      *field = static_cast<std::remove_reference_t<decltype(*field)>>(
          q->Int(column));
  };
  auto set_text = [&](const char* column, std::string* field) {
    if (q->HasColumn(column) && !q->IsNull(column)) *field = q->Text(column);
  };
  set_int("port", &record->port);
  set_bool("autostart", &record->autostart);
  set_bool("confirm_exit", &record->confirm_exit);
  set_bool("run_after_win", &record->run_after_win);
  set_bool("hide_to_tray", &record->hide_to_tray);
  set_text("dtformat", &record->dtformat);
  set_bool("timestamp", &record->timestamp);
  set_bool("block_wrong_connects", &record->block_wrong_connects);
  set_text("reports_folder", &record->reports_folder);
  set_bool("report_daily", &record->report_daily);
  set_int("report_daily_hours", &record->report_daily_hours);
  set_int("report_daily_minutes", &record->report_daily_minutes);
  set_text("users_folder", &record->users_folder);
  set_bool("diskspace_warning", &record->diskspace_warning);
  set_int("diskspace_free", &record->diskspace_free);
  return {};
}

Status SaveOptions(db::DataModule& dm, const ServerOptions& r) {
  // Both folder widths are checked before Query is taken, so a refused path leaves the row
  // untouched.
  if (Status s = CheckWidth("reports_folder", r.reports_folder, kPathWidth); !s)
    return s;
  if (Status s = CheckWidth("users_folder", r.users_folder, kPathWidth); !s)
    return s;
  auto q = dm.Query().Lock();
  // The update has no where clause; it sets every row of options.
  if (!q->Prepare(
          "update options set port=:port, autostart=:autostart, "
          "confirm_exit=:confirm_exit, run_after_win=:run_after_win, "
          "hide_to_tray=:hide_to_tray, dtformat=:dtformat, "
          "timestamp=:timestamp, block_wrong_connects=:block_wrong_connects, "
          "reports_folder=:reports_folder, report_daily=:report_daily, "
          "report_daily_hours=:report_daily_hours, "
          "report_daily_minutes=:report_daily_minutes, "
          "users_folder=:users_folder, diskspace_warning=:diskspace_warning, "
          "diskspace_free=:diskspace_free"))
    return StatementFailure(*q, "storing the options");
  // report_daily_last and language are not bound; they live only in the record.
  q->SetInt(":port", r.port);
  q->SetBool(":autostart", r.autostart);
  q->SetBool(":confirm_exit", r.confirm_exit);
  q->SetBool(":run_after_win", r.run_after_win);
  q->SetBool(":hide_to_tray", r.hide_to_tray);
  q->SetText(":dtformat", r.dtformat);
  q->SetBool(":timestamp", r.timestamp);
  q->SetBool(":block_wrong_connects", r.block_wrong_connects);
  q->SetText(":reports_folder", r.reports_folder);
  q->SetBool(":report_daily", r.report_daily);
  q->SetInt(":report_daily_hours", r.report_daily_hours);
  q->SetInt(":report_daily_minutes", r.report_daily_minutes);
  q->SetText(":users_folder", r.users_folder);
  q->SetBool(":diskspace_warning", r.diskspace_warning);
  q->SetInt(":diskspace_free", r.diskspace_free);
  if (!q->Exec()) return StatementFailure(*q, "storing the options");
  return {};
}

}  // namespace kx::server
