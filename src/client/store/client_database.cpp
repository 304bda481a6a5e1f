/*
 * Reads and writes the client's SQLite data: options, the weekly schedule, last-run time, the four
 * file-mask tables, server routes and received messages. Most functions build a db::Statement on
 * an already opened database, bind named parameters, run it and report failure as false, 0, empty
 * or nullopt, with the statement's error text copied into *error when a pointer is given.
 * OpenDatabase has to succeed before any other call. MarkSingleInstance holds the file
 * exclusively, and IsDatabaseLockedByOther probes for that hold from a separate connection.
 */
#include "client/store/client_database.h"

#include <sqlite3.h>
#include <unistd.h>

#include "client/store/store_files.h"
#include "common/filetools.h"
#include "common/host_text.h"
#include "db/statement.h"

namespace kx::client {
namespace {

// Always returns false, so callers can end with return Fail(...). A null error pointer skips the
// copy.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Prepares and runs a statement without result rows.
bool Run(db::Statement& st, std::string* error) {
  if (!st.Exec()) return Fail(error, st.error());
  return true;
}

// On failure the statement's own error text is what the caller receives.
bool Prepare(db::Statement& st, std::string_view sql, std::string* error) {
  if (!st.Prepare(sql)) return Fail(error, st.error());
  return true;
}

// Prepares and opens a select, standing on its first row.
bool Query(db::Statement& st, std::string_view sql, std::string* error) {
  if (!Prepare(st, sql, error)) return false;
  if (!st.Open()) return Fail(error, st.error());
  return true;
}

// Every row of a select, each made by read_row from the statement standing
// on it; what was read before a failure, with *error filled.
template <typename Row, typename ReadRow>
std::vector<Row> SelectRows(db::Database& db, std::string_view sql,
                            std::string* error, ReadRow read_row) {
  std::vector<Row> rows;
  db::Statement st(db);
  // When the query fails the result is an empty vector, the same as a select with no rows. Only
  // *error tells the two apart.
  if (!Query(st, sql, error)) return rows;
  for (; !st.Eof(); st.Next()) rows.push_back(read_row(st));
  if (!st.error().empty()) Fail(error, st.error());
  return rows;
}

// Runs a select that yields one number in its first column.
bool SelectInt(db::Database& db, std::string_view sql, int64_t* value,
               std::string* error) {
  db::Statement st(db);
  if (!Query(st, sql, error)) return false;
  // An empty result counts as a failure and leaves *value unchanged.
  if (st.Eof()) return Fail(error, "no row");
  *value = st.IntAt(0);
  return true;
}

// Binds the four values that tell one route from another.
void BindRoute(db::Statement& st, const std::string& ip, int32_t port, bool ras,
               const std::string& ras_connection) {
  // Each statement that uses this must name exactly these four placeholders: the server insert,
  // ServerExists and UpdateServer.
  st.SetText(":ip", ip);
  st.SetInt(":port", port);
  st.SetBool(":ras", ras);
  st.SetText(":ras_connection", ras_connection);
}

// Inserts a row of servers; *key receives its row key when given.
bool InsertServerRow(db::Database& db, const ServerRow& row, int64_t* key,
                     std::string* error) {
  db::Statement st(db);
  if (!Prepare(st,
               "insert into servers (ip,port,checked,idx,ras,ras_connection) "
               "values (:ip,:port,:checked,:idx,:ras,:ras_connection)",
               error)) {
    return false;
  }
  BindRoute(st, row.ip, row.port, row.ras, row.ras_connection);
  st.SetBool(":checked", row.checked);
  st.SetInt(":idx", row.idx);
  if (!Run(st, error)) return false;
  // The key is read only after a successful run, so it belongs to this insert.
  if (key) *key = st.LastInsertId();
  return true;
}

// For SQL with no parameters; any values must already be spliced into the text by the caller.
bool RunSql(db::Database& db, std::string_view sql, std::string* error) {
  db::Statement st(db);
  return Prepare(st, sql, error) && Run(st, error);
}

}  // namespace

bool OpenDatabase(db::Database& db, const std::string& program_folder,
                  const std::string& password, std::string* error) {
  std::string local_error;
  // kOpenExisting does not create a missing file. A busy timeout of 0 makes a file held by another
  // process fail at once instead of waiting.
  const bool ok = db.Open(HostPath(program_folder + kClientDatabaseFile),
                          password, db::Database::Mode::kOpenExisting,
                          &local_error, /*busy_timeout_ms=*/0);
  // local_error keeps *error untouched when the open succeeds.
  if (!ok && error) *error = local_error;
  return ok;
}

bool ReadSchemaVersion(db::Database& db, int* version, std::string* error) {
  int64_t v = 0;
  // Reads the ver column of the first sys row; an empty sys table fails with "no row".
  if (!SelectInt(db, "select ver from sys", &v, error)) return false;
  *version = static_cast<int>(v);
  return true;
}

bool MarkSingleInstance(db::Database& db, std::string* error) {
  // In exclusive locking mode the lock the update takes is kept until the
  // connection closes: a second process fails its first read or write.
  if (!db.ExecScript("PRAGMA locking_mode=EXCLUSIVE", error)) return false;
  return RunSql(db, "update sys set test_multi_run=0", error);
}

bool IsDatabaseLockedByOther(const std::string& file_cp1251) {
  // The probe is a second, read-only connection, so it competes for the lock like another process
  // would.
  sqlite3* probe = nullptr;
  const std::string host = HostPath(file_cp1251).string();
  if (sqlite3_open_v2(host.c_str(), &probe, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed in every
    // case. A file that cannot be opened counts as not locked.
    sqlite3_close(probe);
    return false;
  }
  // With a zero busy timeout the probe reports SQLITE_BUSY immediately instead of retrying.
  sqlite3_busy_timeout(probe, 0);
  // Without the key the page cannot be decoded, but the shared lock is asked
  // for before that: busy means somebody holds the file.
  const int rc = sqlite3_exec(probe, "select count(*) from sqlite_master",
                              nullptr, nullptr, nullptr);
  sqlite3_close(probe);
  // Any other result, including a read that fails because the pages cannot be decoded, means
  // nobody else holds the file.
  return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

bool LoadOptions(db::Database& db, ClientOptions* o, std::string* error) {
  db::Statement st(db);
  // select * lets every column be read by name; only the first row of options is used.
  if (!Query(st, "select * from options", error)) return false;
  if (st.Eof()) return Fail(error, "the options row is missing");
  o->auto_connect = st.Bool("auto_connect");
  o->hide_to_tray = st.Bool("hide_to_tray");
  o->timestamp = st.Bool("timestamp");
  o->encrypted = st.Bool("encrypted");
  o->noclose_afterwork = st.Bool("noclose_afterwork");
  o->results_window = st.Bool("results_window");
  o->block_auto_import = st.Bool("block_auto_import");
  o->reconnect = st.Bool("reconnect");
  o->diskspace_warning = st.Bool("diskspace_warning");
  o->dtformat = st.Text("dtformat");
  o->dir_in = st.Text("dir_in");
  o->dir_out = st.Text("dir_out");
  o->dir_inbuf = st.Text("dir_inbuf");
  o->dir_outbuf = st.Text("dir_outbuf");
  o->dir_arc = st.Text("dir_arc");
  o->login = st.Text("login");
  o->psw = st.Text("psw");
  o->encrypt_password = st.Text("encrypt_password");
  o->try_count = static_cast<int32_t>(st.Int("try_count"));
  o->encrypt_method = static_cast<int32_t>(st.Int("encrypt_method"));
  o->send_action = static_cast<int32_t>(st.Int("send_action"));
  o->diskspace_free = static_cast<int32_t>(st.Int("diskspace_free"));
  o->sheduler = st.Bool("sheduler");
  o->sheduletype = static_cast<int32_t>(st.Int("sheduletype"));
  o->every_h = static_cast<int32_t>(st.Int("every_h"));
  o->every_m = static_cast<int32_t>(st.Int("every_m"));
  o->passwordoptions = st.Text("passwordoptions");
  o->runatwinstart = st.Bool("runatwinstart");
  // Errors from the individual column reads are checked once, after all of them.
  if (!st.error().empty()) return Fail(error, st.error());
  // With encryption off, the method and password are reset whatever the row holds, so callers
  // never act on stale encryption values.
  if (!o->encrypted) {
    o->encrypt_method = kNoEncryption;
    o->encrypt_password.clear();
  }
  return true;
}

// The update has no where clause, so it writes every row of options; LoadOptions reads only the
// first. A new option needs both a placeholder here and a matching Set call below.
bool SaveOptions(db::Database& db, const ClientOptions& o, std::string* error) {
  db::Statement st(db);
  if (!Prepare(st,
               "update options set auto_connect=:auto_connect, "
               "hide_to_tray=:hide_to_tray, login=:login, psw=:psw, "
               "dtformat=:dtformat, timestamp=:timestamp, dir_in=:dir_in, "
               "dir_out=:dir_out, dir_inbuf=:dir_inbuf, "
               "dir_outbuf=:dir_outbuf, dir_arc=:dir_arc, "
               "try_count=:try_count, encrypt_method=:encrypt_method, "
               "encrypted=:encrypted, encrypt_password=:encrypt_password, "
               "noclose_afterwork=:noclose_afterwork, "
               "results_window=:results_window, sheduler=:sheduler, "
               "sheduletype=:sheduletype, "
               "passwordoptions=:passwordoptions, send_action=:send_action, "
               "block_auto_import=:block_auto_import, reconnect=:reconnect, "
               "every_h=:every_h, every_m=:every_m, "
               "runatwinstart=:runatwinstart, "
               "diskspace_warning=:diskspace_warning, "
               "diskspace_free=:diskspace_free",
               error)) {
    return false;
  }
  st.SetBool(":auto_connect", o.auto_connect);
  st.SetBool(":hide_to_tray", o.hide_to_tray);
  st.SetText(":login", o.login);
  st.SetText(":psw", o.psw);
  st.SetText(":dtformat", o.dtformat);
  st.SetBool(":timestamp", o.timestamp);
  st.SetText(":dir_in", o.dir_in);
  st.SetText(":dir_out", o.dir_out);
  st.SetText(":dir_inbuf", o.dir_inbuf);
  st.SetText(":dir_outbuf", o.dir_outbuf);
  st.SetText(":dir_arc", o.dir_arc);
  st.SetInt(":try_count", o.try_count);
  st.SetInt(":encrypt_method", o.encrypt_method);
  st.SetBool(":encrypted", o.encrypted);
  st.SetText(":encrypt_password", o.encrypt_password);
  st.SetBool(":noclose_afterwork", o.noclose_afterwork);
  st.SetBool(":results_window", o.results_window);
  st.SetBool(":sheduler", o.sheduler);
  st.SetInt(":sheduletype", o.sheduletype);
  st.SetText(":passwordoptions", o.passwordoptions);
  st.SetInt(":send_action", o.send_action);
  st.SetBool(":block_auto_import", o.block_auto_import);
  st.SetBool(":reconnect", o.reconnect);
  st.SetInt(":every_h", o.every_h);
  st.SetInt(":every_m", o.every_m);
  st.SetBool(":runatwinstart", o.runatwinstart);
  st.SetBool(":diskspace_warning", o.diskspace_warning);
  st.SetInt(":diskspace_free", o.diskspace_free);
  return Run(st, error);
}

// Rows in order of i fill days 1 to 7. A table with fewer rows leaves the later days as they were
// in *week, and rows beyond seven are ignored.
bool LoadWeek(db::Database& db, ScheduleWeek* week, std::string* error) {
  db::Statement st(db);
  if (!Prepare(st,
               "select dseh1, dsem1, dseh11, dsem11, active from shedulerweek "
               "order by i",
               error)) {
    return false;
  }
  if (!st.Open()) return Fail(error, st.error());
  for (int d = 1; d <= 7 && !st.Eof(); ++d) {
    ScheduleDay& day = week->Day(d);
    day.start_hour = static_cast<int32_t>(st.Int("dseh1"));
    day.start_minute = static_cast<int32_t>(st.Int("dsem1"));
    day.end_hour = static_cast<int32_t>(st.Int("dseh11"));
    day.end_minute = static_cast<int32_t>(st.Int("dsem11"));
    day.active = st.Bool("active");
    st.Next();
  }
  if (!st.error().empty()) return Fail(error, st.error());
  return true;
}

// One prepared update is bound and run once per day, matching the rows i=1..7. A missing row
// matches nothing and is skipped without error. The loop stops at the first failure, and days
// written before it stay written.
bool SaveWeek(db::Database& db, const ScheduleWeek& week, std::string* error) {
  db::Statement st(db);
  if (!Prepare(st,
               "update shedulerweek set dseh1=:dseh1, dsem1=:dsem1, "
               "dseh11=:dseh11, dsem11=:dsem11, active=:active where i=:i",
               error)) {
    return false;
  }
  for (int d = 1; d <= 7; ++d) {
    const ScheduleDay& day = week.Day(d);
    st.SetInt(":dseh1", day.start_hour);
    st.SetInt(":dsem1", day.start_minute);
    st.SetInt(":dseh11", day.end_hour);
    st.SetInt(":dsem11", day.end_minute);
    st.SetBool(":active", day.active);
    st.SetInt(":i", d);
    if (!Run(st, error)) return false;
  }
  return true;
}

// Text that does not parse, including an empty value, gives DefaultLastRun rather than an error.
bool ReadLastRun(db::Database& db, LocalDateTime* when, std::string* error) {
  db::Statement st(db);
  if (!Query(st, "select last_run_dt from sys", error)) return false;
  if (st.Eof()) return Fail(error, "the sys row is missing");
  auto parsed = ParseDbDateTime(st.TextAt(0));
  *when = parsed.value_or(DefaultLastRun());
  return true;
}

bool WriteLastRun(db::Database& db, const LocalDateTime& when,
                  std::string* error) {
  db::Statement st(db);
  if (!Prepare(st, "update sys set last_run_dt=:last_run_dt", error)) {
    return false;
  }
  st.SetText(":last_run_dt", FormatDbDateTime(when));
  return Run(st, error);
}

// Table names come only from this fixed switch, which is why they may be spliced into SQL text.
// The final return covers values outside the enum.
const char* MaskTableName(MaskTable table) {
  switch (table) {
    case MaskTable::kArc:
      return "arcmasks";
    case MaskTable::kNonArc:
      return "nonarcmasks";
    case MaskTable::kSend:
      return "sendfilesmasks";
    case MaskTable::kNonSend:
      return "nonsendfilesmasks";
  }
  return "arcmasks";
}

bool ClearMasks(db::Database& db, MaskTable table, std::string* error) {
  return RunSql(db, std::string("delete from ") + MaskTableName(table), error);
}

bool AddMask(db::Database& db, MaskTable table, const std::string& mask,
             bool enable, std::string* error) {
  db::Statement st(db);
  if (!Prepare(st,
               std::string("insert into ") + MaskTableName(table) +
                   " (mask,enable) values (:mask,:enable)",
               error)) {
    return false;
  }
  st.SetText(":mask", mask);
  st.SetBool(":enable", enable);
  return Run(st, error);
}

// Only enabled masks, in order of i.
std::vector<std::string> ListEnabledMasks(db::Database& db, MaskTable table,
                                          std::string* error) {
  return SelectRows<std::string>(
      db,
      std::string("select mask from ") + MaskTableName(table) +
          " where enable=1 order by i",
      error, [](const db::Statement& st) { return st.Text("mask"); });
}

// Every mask, sorted by mask text; equal masks are ordered by i.
std::vector<MaskRow> ListMasks(db::Database& db, MaskTable table,
                               std::string* error) {
  return SelectRows<MaskRow>(
      db,
      std::string("select i, mask, enable from ") + MaskTableName(table) +
          " order by mask, i",
      error, [](const db::Statement& st) {
        return MaskRow{st.Int("i"), st.Text("mask"), st.Bool("enable")};
      });
}

bool ClearServers(db::Database& db, std::string* error) {
  return RunSql(db, "delete from servers", error);
}

bool InsertServer(db::Database& db, const ServerRow& row, std::string* error) {
  return InsertServerRow(db, row, nullptr, error);
}

bool ServerExists(db::Database& db, const std::string& ip, int32_t port,
                  bool ras, const std::string& ras_connection,
                  std::string* error) {
  db::Statement st(db);
  if (!Prepare(st,
               "select count(i) from servers where ip=:ip and port=:port and "
               "ras=:ras and ras_connection=:ras_connection",
               error)) {
    return false;
  }
  BindRoute(st, ip, port, ras, ras_connection);
  if (!st.Open()) return Fail(error, st.error());
  // A prepare or open failure also returns false, the same as "not found"; only *error tells them
  // apart.
  return !st.Eof() && st.IntAt(0) > 0;
}

// Appends the route after the current highest idx. coalesce makes an empty table start at idx 1;
// with idx 1, 2 and 5 present the new row gets idx 6. The new row is always checked. The return
// value is its row key, or 0 on any failure.
int64_t AddServer(db::Database& db, const std::string& ip, int32_t port,
                  bool ras, const std::string& ras_connection,
                  std::string* error) {
  int64_t top = 0;
  if (!SelectInt(db, "select coalesce(max(idx),0) from servers", &top, error)) {
    return 0;
  }
  ServerRow row;
  row.ip = ip;
  row.port = port;
  row.checked = true;
  row.idx = static_cast<int32_t>(top + 1);
  row.ras = ras;
  row.ras_connection = ras_connection;
  int64_t key = 0;
  return InsertServerRow(db, row, &key, error) ? key : 0;
}

bool DeleteServer(db::Database& db, int64_t key, std::string* error) {
  // The key is an integer, so its decimal text is spliced in directly rather than bound.
  return RunSql(db, "delete from servers where i=" + std::to_string(key),
                error);
}

bool SetServerChecked(db::Database& db, int64_t key, bool checked,
                      std::string* error) {
  db::Statement st(db);
  if (!Prepare(st, "update servers set checked=:checked where i=:i", error)) {
    return false;
  }
  st.SetBool(":checked", checked);
  st.SetInt(":i", key);
  return Run(st, error);
}

bool UpdateServer(db::Database& db, int64_t key, const std::string& ip,
                  int32_t port, bool ras, const std::string& ras_connection,
                  std::string* error) {
  db::Statement st(db);
  if (!Prepare(st,
               "update servers set ip=:ip, port=:port, ras=:ras, "
               "ras_connection=:ras_connection where i=:i",
               error)) {
    return false;
  }
  BindRoute(st, ip, port, ras, ras_connection);
  st.SetInt(":i", key);
  return Run(st, error);
}

bool SetServerOrder(db::Database& db, int64_t key, int32_t idx,
                    std::string* error) {
  db::Statement st(db);
  if (!Prepare(st, "update servers set idx=:idx where i=:i", error)) {
    return false;
  }
  st.SetInt(":idx", idx);
  st.SetInt(":i", key);
  return Run(st, error);
}

namespace {

// Columns missing from a select keep defaults: i and idx stay as ServerRow sets them, and checked
// becomes true.
std::vector<ServerRow> SelectServers(db::Database& db, std::string_view sql,
                                     std::string* error) {
  return SelectRows<ServerRow>(db, sql, error, [](const db::Statement& st) {
    ServerRow row;
    if (st.HasColumn("i")) row.i = st.Int("i");
    row.ip = st.Text("ip");
    row.port = static_cast<int32_t>(st.Int("port"));
    row.checked = st.HasColumn("checked") ? st.Bool("checked") : true;
    if (st.HasColumn("idx")) row.idx = static_cast<int32_t>(st.Int("idx"));
    row.ras = st.Bool("ras");
    row.ras_connection = st.Text("ras_connection");
    return row;
  });
}

}  // namespace

std::optional<ServerRow> ReadServer(db::Database& db, int64_t key,
                                    std::string* error) {
  auto rows = SelectServers(
      db,
      "select i, ip, port, checked, idx, ras, ras_connection from servers "
      "where i=" +
          std::to_string(key),
      error);
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

std::vector<ServerRow> ListServers(db::Database& db, std::string* error) {
  // Includes unchecked routes. Equal idx values are ordered by row key.
  return SelectServers(db,
                       "select ip, port, checked, i, idx, ras, ras_connection "
                       "from servers order by idx, i",
                       error);
}

// Only checked routes, in the same idx-then-key order as ListServers.
std::vector<ServerRow> ListActiveRoutes(db::Database& db, std::string* error) {
  return SelectServers(db,
                       "select i, ip, port, checked, idx, ras, ras_connection "
                       "from servers where checked=1 order by idx, i",
                       error);
}

int64_t CountActiveRoutes(db::Database& db, std::string* error) {
  int64_t n = 0;
  // The result of SelectInt is ignored, so a failed count returns 0 with *error set.
  SelectInt(db, "select count(i) from servers where checked=1", &n, error);
  return n;
}

// Ends every line with CRLF, including the last. A lone CR or LF counts as a break, while a CR LF
// pair is one break. Example: "a\nb\r\nc" becomes "a\r\nb\r\nc\r\n". "a\n" becomes "a\r\n" with no
// extra empty line, and empty input gives empty output.
std::string JoinLinesCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    out.append(text.substr(pos, end - pos));
    out.append("\r\n");
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
        text[end + 1] == '\n') {
      pos = end + 2;
    } else {
      pos = end + 1;
    }
  }
  return out;
}

// The file's text is stored with its line ends made CRLF, stamped with the received time and
// marked unshown.
bool StoreMessage(db::Database& db, const std::string& file,
                  const LocalDateTime& received, std::string* error) {
  auto text = ReadWholeFile(file);
  if (!text) return Fail(error, "cannot read the message file");
  db::Statement st(db);
  if (!Prepare(st,
               "insert into messages ([timestamp],body,showed) values "
               "(:ts,:body,:showed)",
               error)) {
    return false;
  }
  st.SetText(":ts", FormatDbDateTime(received));
  st.SetText(":body", JoinLinesCrLf(*text));
  st.SetBool(":showed", false);
  return Run(st, error);
}

int64_t CountUnreadMessages(db::Database& db, std::string* error) {
  int64_t n = 0;
  // As with CountActiveRoutes, a failure returns 0 and is visible only through *error.
  SelectInt(db, "select count(i) from messages where showed=0", &n, error);
  return n;
}

// Oldest first, by timestamp and then by key.
std::vector<int64_t> ListUnreadMessages(db::Database& db, std::string* error) {
  return SelectRows<int64_t>(
      db,
      "select i from messages where showed=0 order by [timestamp] asc, i asc",
      error, [](const db::Statement& st) { return st.Int("i"); });
}

// Newest first. A timestamp that does not parse becomes DefaultLastRun instead of dropping the
// row.
std::vector<MessageRow> ListAllMessages(db::Database& db, std::string* error) {
  return SelectRows<MessageRow>(
      db,
      "select [timestamp],i from messages order by [timestamp] desc, i desc",
      error, [](const db::Statement& st) {
        return MessageRow{
            st.Int("i"),
            ParseDbDateTime(st.Text("timestamp")).value_or(DefaultLastRun())};
      });
}

bool MarkMessageShown(db::Database& db, int64_t key, std::string* error) {
  return RunSql(
      db, "update messages set showed=1 where i=" + std::to_string(key), error);
}

// Returns nullopt both when the query fails and when the key has no row; *error carries which.
std::optional<std::string> ReadMessageBody(db::Database& db, int64_t key,
                                           std::string* error) {
  db::Statement st(db);
  if (!Query(st, "select body from messages where i=" + std::to_string(key),
             error)) {
    return std::nullopt;
  }
  if (st.Eof()) {
    Fail(error, "no such message");
    return std::nullopt;
  }
  return st.Text("body");
}

// The file receives the stored body unchanged, so its line ends are the CRLF ones StoreMessage
// wrote.
bool WriteMessageBody(db::Database& db, int64_t key, const std::string& file,
                      std::string* error) {
  auto body = ReadMessageBody(db, key, error);
  if (!body) return false;
  return WriteWholeFile(file, *body, error);
}

}  // namespace kx::client
