/*
 * Builds and migrates the server database schema. CreateSchemaVersion1 fills an empty database
 * inside one transaction with the version 1 tables, the lookup indexes, the options and sys rows
 * and the no-packing masks. UpgradeSchema moves one version at a time. For each target version it
 * runs RunStep, adds the indexes after step 2 and writes the new version into sys, all inside one
 * transaction per step. The step_done callback follows each commit. Helpers turn script runs into
 * Status values and drop a column by rebuilding the table from its table_info definitions.
 */
#include "server/store/schema.h"

#include <array>
#include <string_view>
#include <vector>

#include "server/store/sql_util.h"

namespace kx::server {

namespace {

// Logical values are stored as 0/1 integers; date-times as text
// "yyyy-mm-dd hh:mm:ss.zzz" (NULL: never), dates as "yyyy-mm-dd".
constexpr std::string_view kVersion1Tables = R"sql(
create table users (
  i integer primary key autoincrement,
  name varchar(255), login varchar(255), psw varchar(255),
  in_folder varchar(255), out_folder varchar(255),
  inbuf_folder varchar(255), outbuf_folder varchar(255),
  logging integer, logfilename varchar(255),
  ip varchar(255), mac varchar(255), lockip integer, lockmac integer,
  fio varchar(255), phone1 varchar(255), phone2 varchar(255),
  phone_mob varchar(255), address varchar(255), notes text,
  blocked integer, registered datetime, lastaccess datetime,
  encryptmethod integer, encrypted integer, encryptpassword varchar(255));
create table options (
  port integer, autostart integer, confirm_exit integer,
  run_after_win integer, hide_to_tray integer, dtformat varchar(255),
  timestamp integer, block_wrong_connects integer);
create table sys (i integer, ver integer, first_run integer);
create table messages (
  i integer primary key autoincrement, usernum integer,
  timestamp datetime, sended integer, body blob);
create table settings (
  i integer primary key autoincrement, textbody text, useridx integer);
create table masks (mask varchar(255), idx integer, enable integer);
create table arcmasks (
  i integer primary key autoincrement, mask varchar(255), enable integer);
create table nonarcmasks (
  i integer primary key autoincrement, mask varchar(255), enable integer);
create table consolehistory (cmd varchar(255), idx integer);
)sql";

// What the session and the administration look up; not part of the
// schema's meaning, so created with "if not exists" wherever needed.
constexpr std::string_view kIndexes = R"sql(
create index if not exists users_login on users (login);
create index if not exists users_name on users (name);
create index if not exists messages_usernum on messages (usernum);
create index if not exists settings_useridx on settings (useridx);
)sql";

// Formats that gain nothing from packing.
constexpr std::array<const char*, 22> kNoPackingMasks = {
    "*.zip", "*.7z",  "*.rar", "*.gz",  "*.tgz",  "*.bz2", "*.xz",  "*.lzma",
    "*.zst", "*.cab", "*.arj", "*.jpg", "*.jpeg", "*.png", "*.gif", "*.webp",
    "*.mp3", "*.mp4", "*.avi", "*.mkv", "*.ogg",  "*.docx"};

// Runs a whole script on the connection rather than on a statement, so several semicolon-separated
// commands go through in one call. An empty error text becomes the generic database error through
// Status::Fail.
Status Exec(db::Database& db, std::string_view sql) {
  std::string error;
  if (!db.ExecScript(sql, &error)) return Status::Fail(error);
  return {};
}

// The columns of a table as "name type [default ...]" definitions, from the
// stored schema, so that a rebuild keeps them as they are.
Result<std::vector<std::pair<std::string, std::string>>> TableColumns(
    db::Statement& st, std::string_view table) {
  std::vector<std::pair<std::string, std::string>> columns;
  if (!st.Prepare("pragma table_info(" + std::string(table) + ")") ||
      !st.Open())
    return StatementFailure(st, "reading the columns");
  for (; !st.Eof(); st.Next()) {
    std::string def = st.Text("name") + " " + st.Text("type");
    // The default comes back as its SQL text, for example a quoted '01:00:00', so appending it
    // keeps the quoting.
    if (!st.IsNull("dflt_value")) def += " default " + st.Text("dflt_value");
    columns.emplace_back(st.Text("name"), def);
  }
  return columns;
}

// Drops one column by rebuilding the table (the engine has no DROP COLUMN).
Status DropColumn(db::Database& db, db::Statement& st, std::string_view table,
                  std::string_view column) {
  auto columns = TableColumns(st, table);
  // The statement is closed before the rebuild script so that no open read remains on the table
  // being dropped.
  st.Close();
  if (!columns) return columns.status();
  std::string defs, names;
  // Builds two matching lists. For example, columns port, x and y with x dropped give defs "port
  // integer, y ..." and names "port, y". A comma goes in only before the second and later kept
  // columns.
  for (const auto& [name, def] : *columns) {
    if (name == column) continue;
    if (!defs.empty()) {
      defs += ", ";
      names += ", ";
    }
    defs += def;
    names += name;
  }
  std::string t(table);
  // Copies the kept columns into t_rebuild, drops the old table and renames the copy, so options
  // ends up as the rebuilt table.
  return Exec(db, "create table " + t + "_rebuild (" + defs + ");" +
                      "insert into " + t + "_rebuild (" + names + ") select " +
                      names + " from " + t + ";" + "drop table " + t + ";" +
                      "alter table " + t + "_rebuild rename to " + t + ";");
}

Status RunStep(db::DataModule& dm, int to, const std::string& program_folder,
               ServerOptions* record) {
  db::Database& db = dm.base();
  // Each case moves the schema from version to-1 to version to. The caller holds a transaction, so
  // nothing of a failing step is committed.
  switch (to) {
    case 2:
      return Exec(db,
                  "alter table users add column send_action integer default 0;"
                  "alter table users add column arc_folder varchar(255);"
                  "alter table users add column sync_action integer default 0;"
                  "alter table users add column last_returncode integer "
                  "default -1;"
                  "alter table options add column reports_folder varchar(255);"
                  "alter table options add column report_daily integer "
                  "default 0;"
                  "alter table options add column report_daily_time time "
                  "default '01:00:00';"
                  "alter table sys add column report_daily_last date "
                  "default '2008-02-27';");
    case 3:
      return Exec(db,
                  "drop table if exists settings;"
                  "create table settings (i integer primary key autoincrement "
                  "not null, textbody text not null, useridx integer not "
                  "null);");
    case 4: {
      // Replaces the time column with separate hours and minutes columns. The query lock covers
      // only the column read and rebuild, and it is released before the add-column script.
      auto q = dm.Query().Lock();
      if (Status s = DropColumn(db, *q, "options", "report_daily_time"); !s)
        return s;
      q.Release();
      return Exec(db,
                  "alter table options add column report_daily_hours integer "
                  "default 0;"
                  "alter table options add column report_daily_minutes "
                  "integer default 0;");
    }
    case 5:
      return Exec(db,
                  "alter table users add column log_screen integer default 1;");
    case 6: {
      // For example, program_folder "base/" gives "base/users/". No separator is inserted, so
      // program_folder must already end with one.
      std::string users_folder = program_folder + "users/";
      // record is optional. When it is given, it receives the folder before the statements run,
      // even if they fail.
      if (record) record->users_folder = users_folder;
      if (Status s = Exec(db,
                          "alter table options add column users_folder "
                          "varchar(255);");
          !s)
        return s;
      auto q = dm.Query().Lock();
      if (!q->Prepare("update options set users_folder=:users_folder"))
        return StatementFailure(*q, "step 6");
      q->SetText(":users_folder", users_folder);
      if (!q->Exec()) return StatementFailure(*q, "step 6");
      return {};
    }
    case 7: {
      // Runs on the second object, as the step has always done.
      auto q = dm.Q().Lock();
      if (Status s = ExecPlain(*q,
                               "alter table options add column "
                               "diskspace_warning integer default 1");
          !s)
        return s;
      return ExecPlain(*q,
                       "alter table options add column diskspace_free "
                       "integer default 100");
    }
    case 8:
      // encryptpassword widened to 256: the engine keeps text columns
      // unbounded, the account operations enforce the width.
      return {};
  }
  // Any target without a case fails the step, including 1 and anything above 8.
  return Status::Fail("no upgrade step to version " + std::to_string(to));
}

}  // namespace

Status CreateSchemaVersion1(db::Database& db, int port) {
  // One transaction covers the whole creation, so a failure before Commit leaves nothing
  // committed.
  db::Transaction t(db);
  if (!t.ok()) return Status::Fail(db.LastError());
  if (Status s = Exec(db, kVersion1Tables); !s) return s;
  if (Status s = Exec(db, kIndexes); !s) return s;
  // sys starts at version 1 with first_run 1, which is the flag SeedFirstRun checks on the first
  // start.
  if (Status s = Exec(db,
                      "insert into options (port, autostart, confirm_exit, "
                      "run_after_win, hide_to_tray, dtformat, timestamp, "
                      "block_wrong_connects) values (" +
                          std::to_string(port) +
                          ", 0, 0, 0, 0, '[dd.mm.yyyy hh:mm:ss]', 1, 0);"
                          "insert into sys (i, ver, first_run) values "
                          "(0, 1, 1);");
      !s)
    return s;
  std::string masks;
  // One enabled insert per mask goes into a single script, 22 inserts in all, for example values
  // ('*.zip', 1).
  for (const char* mask : kNoPackingMasks)
    masks += std::string("insert into nonarcmasks (mask, enable) values ('") +
             mask + "', 1);";
  if (Status s = Exec(db, masks); !s) return s;
  std::string error;
  if (!t.Commit(&error)) return Status::Fail(error);
  return {};
}

Result<int> ReadSchemaVersion(db::DataModule& dm) {
  auto q = dm.Query().Lock();
  if (!q->Prepare("select ver from sys") || !q->Open())
    return StatementFailure(*q, "reading the schema version");
  // An empty sys table or a NULL ver is reported as a failure rather than read as some version.
  if (q->Eof()) return Result<int>::Fail("the sys row is missing");
  if (q->IsNull("ver")) return Result<int>::Fail("the schema version is empty");
  return static_cast<int>(q->Int("ver"));
}

Status UpgradeSchema(db::DataModule& dm, int version,
                     const std::string& program_folder, ServerOptions* record,
                     const UpgradeStepDone& step_done, int to_version) {
  // The target is capped at kSchemaVersion, so a version already at or above the target runs no
  // step and succeeds.
  if (to_version > kSchemaVersion) to_version = kSchemaVersion;
  // For example, version 5 runs steps 6, 7 and 8, each committed on its own, and step_done sees 6,
  // then 7, then 8.
  for (int to = version + 1; to <= to_version; ++to) {
    db::Database& db = dm.base();
    db::Transaction t(db);
    if (!t.ok()) return Status::Fail(db.LastError());
    Status s = RunStep(dm, to, program_folder, record);
    // Only step 2 also adds the indexes. Because they use if not exists, databases that already
    // have them are unaffected.
    if (s && to == 2) s = Exec(db, kIndexes);
    if (s) {
      auto q = dm.Query().Lock();
      // Writing ver inside the step's transaction ties the stored version to the step's changes.
      s = ExecPlain(*q, "update sys set ver=" + std::to_string(to));
    }
    std::string error;
    if (s && !t.Commit(&error)) s = Status::Fail(error);
    if (!s)
      return Status::Fail("upgrade to version " + std::to_string(to) + ": " +
                          s.error());
    // The callback is called only after a successful commit, with the version now stored.
    if (step_done) step_done(to);
  }
  return {};
}

bool WriteTest(db::DataModule& dm, std::string* error) {
  auto q = dm.Query().Lock();
  // Writes a value into the sys row. Success shows the file accepts writes, and on failure the
  // statement's error is handed back.
  if (q->Prepare("update sys set i=1") && q->Exec()) return true;
  if (error) *error = q->error();
  return false;
}

}  // namespace kx::server
