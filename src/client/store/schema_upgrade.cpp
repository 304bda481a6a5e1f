#include "client/store/schema_upgrade.h"

#include <algorithm>

#include "client/store/client_database.h"
#include "client/store/store_files.h"
#include "client/store/store_text.h"
#include "common/filetools.h"
#include "db/statement.h"

namespace kx::client {
namespace {

// Stores the text in *error only when a target is given, and returns false so that failure paths
// fit in one return statement.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// ToVersion10 hands this several semicolon-separated statements in one call.
bool Exec(db::Database& db, std::string_view sql, std::string* error) {
  return db.ExecScript(sql, error);
}

// Step 5: profiles sent by the server can be refused.
bool ToVersion5(db::Database& db, std::string* error) {
  return Exec(db,
              "alter table options add column block_auto_import LOGICAL "
              "DEFAULT 0",
              error);
}

// Step 6: dir_arc becomes VARCHAR(255) (its value kept); sys gets
// last_run_dt.
bool ToVersion6(db::Database& db, std::string* error) {
  // The old value is read before the column is dropped, because the rebuild loses it. Only the
  // first row's value is kept, and an empty value is not written back.
  std::string dir_arc;
  {
    db::Statement st(db);
    if (!st.Prepare("select dir_arc from options") || !st.Open()) {
      return Fail(error, st.error());
    }
    if (!st.Eof()) dir_arc = st.Text("dir_arc");
  }
  if (!DropColumns(db, "options", {"dir_arc"}, error) ||
      !Exec(db, "alter table options add column dir_arc VARCHAR(255)", error)) {
    return false;
  }
  if (!dir_arc.empty()) {
    db::Statement st(db);
    if (!st.Prepare("update options set dir_arc=:dir_arc")) {
      return Fail(error, st.error());
    }
    st.SetText(":dir_arc", dir_arc);
    if (!st.Exec()) return Fail(error, st.error());
  }
  // The NOT NULL column takes this literal default, built from DefaultLastRun, which also fills
  // the rows already in sys.
  return Exec(db,
              "alter table sys add column last_run_dt DATETIME NOT NULL "
              "DEFAULT '" +
                  FormatDbDateTime(DefaultLastRun()) + "'",
              error);
}

// Step 7: retry after a failed connection.
bool ToVersion7(db::Database& db, std::string* error) {
  return Exec(db, "alter table options add column reconnect LOGICAL DEFAULT 1",
              error);
}

// Step 8: the per-weekday scheduler replaces the single day and time.
bool ToVersion8(db::Database& db, std::string* error) {
  // The old day and time columns go first. The "if exists" lets the step run whether or not a
  // shedulerweek table is already present.
  if (!DropColumns(db, "options", {"sheduleday", "sheduletime"}, error) ||
      !Exec(db, "drop table if exists shedulerweek", error) ||
      !Exec(db,
            "create table shedulerweek (i INTEGER PRIMARY KEY AUTOINCREMENT "
            "NOT NULL, dseh1 INTEGER DEFAULT 9 NOT NULL, dsem1 INTEGER "
            "DEFAULT 0 NOT NULL, dseh11 INTEGER DEFAULT 18 NOT NULL, dsem11 "
            "INTEGER DEFAULT 0 NOT NULL, active LOGICAL DEFAULT 1 NOT NULL)",
            error)) {
    return false;
  }
  // Seven rows, i from 1 to 7, each active from 9:00 to 18:00, the same as the column defaults.
  for (int d = 1; d <= 7; ++d) {
    if (!Exec(db,
              "insert into shedulerweek (i,dseh1,dsem1,dseh11,dsem11,active) "
              "values (" +
                  std::to_string(d) + ",9,0,18,0,1)",
              error)) {
      return false;
    }
  }
  // every_h 1 and every_m 0 give a default interval of 60 minutes. sheduletype is reset to 0 in
  // every options row.
  return Exec(db,
              "alter table options add column every_h INTEGER DEFAULT 1 NOT "
              "NULL",
              error) &&
         Exec(db,
              "alter table options add column every_m INTEGER DEFAULT 0 NOT "
              "NULL",
              error) &&
         Exec(db, "update options set sheduletype=0", error);
}

// Step 9: autorun and the free-space check.
bool ToVersion9(db::Database& db, std::string* error) {
  return Exec(db,
              "alter table options add column runatwinstart LOGICAL DEFAULT 0",
              error) &&
         Exec(db,
              "alter table options add column diskspace_warning LOGICAL "
              "DEFAULT 1",
              error) &&
         Exec(db,
              "alter table options add column diskspace_free INTEGER DEFAULT "
              "100",
              error);
}

// Step 10: fresh send and no-send mask tables; every file is sent.
bool ToVersion10(db::Database& db, std::string* error) {
  // sendfilesmasks starts with one enabled '*.*' mask, and nonsendfilesmasks starts empty.
  return Exec(db,
              "drop table if exists sendfilesmasks; create table "
              "sendfilesmasks (i INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
              "mask VARCHAR(255) NOT NULL, enable LOGICAL NOT NULL); insert "
              "into sendfilesmasks (i, mask, enable) values (1, '*.*', 1);",
              error) &&
         Exec(db,
              "drop table if exists nonsendfilesmasks; create table "
              "nonsendfilesmasks (i INTEGER PRIMARY KEY AUTOINCREMENT NOT "
              "NULL, mask VARCHAR(255) NOT NULL, enable LOGICAL NOT NULL);",
              error);
}

using Step = bool (*)(db::Database&, std::string*);
// Index 0 is the step to version kOldestSchema + 1, and each later entry is one version higher.
// UpgradeSchema indexes with version - kOldestSchema - 1, so this order must follow the versions
// with no gap.
constexpr Step kSteps[] = {ToVersion5, ToVersion6, ToVersion7,
                           ToVersion8, ToVersion9, ToVersion10};

// Wraps a name in double quotes and doubles every quote inside it; for example, a"b becomes
// "a""b".
std::string QuoteName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

bool DropColumns(db::Database& db, const std::string& table,
                 const std::vector<std::string>& columns, std::string* error) {
  struct Column {
    std::string name, type, dflt;
    bool notnull = false, pk = false, has_default = false;
  };
  std::vector<Column> kept;
  {
    db::Statement st(db);
    // table_info yields one row per column. A name found in columns is skipped; each other column
    // keeps its type, NOT NULL flag, primary key flag and default, in the original order.
    if (!st.Prepare("pragma table_info(" + QuoteName(table) + ")") ||
        !st.Open()) {
      return Fail(error, st.error());
    }
    for (; !st.Eof(); st.Next()) {
      Column c;
      c.name = st.Text("name");
      if (std::find(columns.begin(), columns.end(), c.name) != columns.end())
        continue;
      c.type = st.Text("type");
      c.notnull = st.Int("notnull") != 0;
      c.pk = st.Int("pk") != 0;
      // dflt_value holds SQL text, so it is appended verbatim below. IsNull tells a missing
      // default apart from an empty one.
      c.has_default = !st.IsNull("dflt_value");
      c.dflt = st.Text("dflt_value");
      kept.push_back(std::move(c));
    }
  }
  // A table cannot be created with no columns, so dropping every column fails before anything is
  // changed.
  if (kept.empty()) return Fail(error, "no column would remain in " + table);
  std::string defs, names;
  for (const Column& c : kept) {
    if (!defs.empty()) {
      defs += ", ";
      names += ", ";
    }
    names += QuoteName(c.name);
    defs += QuoteName(c.name) + " " + c.type;
    if (c.pk) defs += " PRIMARY KEY AUTOINCREMENT";
    if (c.notnull) defs += " NOT NULL";
    if (c.has_default) defs += " DEFAULT " + c.dflt;
  }
  // Rows are copied into <table>_rebuild, the original is dropped, and the copy is renamed to the
  // original name. Any leftover table with the rebuild name is dropped first. insert and select
  // list the same kept columns, so every value lands in its own column.
  const std::string rebuilt = QuoteName(table + "_rebuild");
  return Exec(db, "drop table if exists " + rebuilt, error) &&
         Exec(db, "create table " + rebuilt + " (" + defs + ")", error) &&
         Exec(db,
              "insert into " + rebuilt + " (" + names + ") select " + names +
                  " from " + QuoteName(table),
              error) &&
         Exec(db, "drop table " + QuoteName(table), error) &&
         Exec(db, "alter table " + rebuilt + " rename to " + QuoteName(table),
              error);
}

bool UpgradeSchema(db::Database& db, int from_version, const StoreLog& log,
                   std::string* error) {
  // Checked here too, so a bad version can never index outside kSteps. A from_version equal to
  // kCurrentSchema runs no step and succeeds.
  if (from_version < kOldestSchema || from_version > kCurrentSchema) {
    return Fail(error,
                "unknown schema version " + std::to_string(from_version));
  }
  for (int version = from_version + 1; version <= kCurrentSchema; ++version) {
    db::Transaction tx(db);
    if (!tx.ok()) return Fail(error, db.LastError());
    // On any failure tx leaves scope without Commit. Versions committed in earlier passes stay, so
    // sys.ver names the last step that finished.
    if (!kSteps[version - kOldestSchema - 1](db, error) ||
        !Exec(db, "update sys set ver=" + std::to_string(version), error) ||
        !tx.Commit(error)) {
      return false;
    }
    // Logged only after the commit has succeeded.
    LogLine(log, Msg(17, version));
  }
  return true;
}

bool SeedFirstRun(db::Database& db, const std::string& program_folder,
                  std::string* error) {
  int64_t first_run = 0;
  {
    db::Statement st(db);
    if (!st.Prepare("select first_run from sys") || !st.Open()) {
      return Fail(error, st.error());
    }
    // A missing sys row is an error, not a first run.
    if (st.Eof()) return Fail(error, "the sys row is missing");
    first_run = st.Int("first_run");
  }
  // Zero means seeding has already been done; any other value starts it.
  if (first_run == 0) return true;
  const std::string dirs[5] = {program_folder + "in/", program_folder + "out/",
                               program_folder + "inbuf/",
                               program_folder + "outbuf/",
                               program_folder + "arc/"};
  // A folder that cannot be made (or the sample file) is not a fault of the
  // database: the start goes on and the folder check reports the folder.
  for (const std::string& dir : dirs) {
    if (!DirectoryExists(dir)) ForceDirectories(dir);
  }
  // The sample file goes into out/, and only when that folder exists and has no test.txt yet, so
  // an existing file is never overwritten.
  const std::string test_file = dirs[1] + "test.txt";
  if (DirectoryExists(dirs[1]) && !FileExists(test_file)) {
    WriteWholeFile(test_file, "Test message from KESTRIX Client");
  }
  db::Statement st(db);
  // The paths keep the trailing slash they were built with. Every options row receives them.
  if (!st.Prepare("update options set dir_in=:dir_in, dir_out=:dir_out, "
                  "dir_inbuf=:dir_inbuf, dir_outbuf=:dir_outbuf,"
                  "dir_arc=:dir_arc")) {
    return Fail(error, st.error());
  }
  st.SetText(":dir_in", dirs[0]);
  st.SetText(":dir_out", dirs[1]);
  st.SetText(":dir_inbuf", dirs[2]);
  st.SetText(":dir_outbuf", dirs[3]);
  st.SetText(":dir_arc", dirs[4]);
  if (!st.Exec()) return Fail(error, st.error());
  // first_run is cleared last, so a failure before this point leaves seeding to run again on the
  // next start.
  return Exec(db, "update sys set first_run=0", error);
}

}  // namespace kx::client
