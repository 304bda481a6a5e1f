/*
 * Turns the client configuration into INI-style text and reads such text back. The text holds the
 * servers table, the four mask tables, the options held in memory and the scheduler week.
 * ProfileWriter collects the whole text in memory, and the Export helpers each add one section in
 * a fixed order. ImportProfile parses the file once with ProfileReader and applies options and
 * scheduler keys to copies. In one transaction it then replaces each route or mask section that
 * has a usable count and saves the options row. The caller's options and week are replaced only
 * after the commit and a reload of the row. ApplyReceivedProfile wraps the import for the file a
 * session left in dir_inbuf.
 */
#include "client/store/profile_file.h"

#include "client/store/client_database.h"
#include "client/store/profile_reader.h"
#include "client/store/store_files.h"
#include "client/store/store_text.h"
#include "common/filetools.h"
#include "db/statement.h"

namespace kx::client {
namespace {

// Written in lower case; ParseYesNo ignores letter case, so exported flags read back unchanged.
const char* YesNo(bool flag) { return flag ? "yes" : "no"; }

// Builds the profile text in memory, ending each line with CR LF. A file is written only once
// every section has been built, so a failed database read never touches an existing file.
class ProfileWriter {
 public:
  void Line(const std::string& text) { out_ += text + "\r\n"; }
  void Key(const std::string& key, const std::string& value) {
    Line(key + "=" + value);
  }
  void Key(const std::string& key, int64_t value) {
    Line(key + "=" + std::to_string(value));
  }
  void Flag(const std::string& key, bool value) { Key(key, YesNo(value)); }
  const std::string& text() const { return out_; }

 private:
  std::string out_;
};

// Routes are numbered from 1 in column i order, not by idx. Three rows give groups 1_ to 3_
// followed by count=3, and import reads only groups 1..count.
bool ExportServers(db::Database& db, ProfileWriter& w, std::string* error) {
  db::Statement st(db);
  if (!st.Prepare("select ip, port, checked, idx, ras, ras_connection from "
                  "servers order by i") ||
      !st.Open()) {
    if (error) *error = st.error();
    return false;
  }
  w.Line("[servers]");
  int n = 0;
  for (; !st.Eof(); st.Next()) {
    const std::string p = std::to_string(++n);
    w.Key(p + "_ip", st.Text("ip"));
    w.Key(p + "_port", st.Int("port"));
    w.Flag(p + "_checked", st.Bool("checked"));
    w.Key(p + "_idx", st.Int("idx"));
    w.Flag(p + "_ras", st.Bool("ras"));
    w.Key(p + "_ras_connection", st.Text("ras_connection"));
  }
  // A failure while stepping through rows shows only in st.error(). A partly written section is
  // then dropped, because the caller stops before writing the file.
  if (!st.error().empty()) {
    if (error) *error = st.error();
    return false;
  }
  w.Key("count", n);
  return true;
}

// Some keys differ from the field names: run_at_windows_start, control_free_space and free_space.
// ImportOptions reads the same names, and block_auto_import is not written.
void ExportOptions(const ClientOptions& o, ProfileWriter& w) {
  w.Line("[options]");
  w.Flag("auto_connect", o.auto_connect);
  w.Flag("reconnect", o.reconnect);
  w.Flag("hide_to_tray", o.hide_to_tray);
  w.Key("dtformat", o.dtformat);
  w.Flag("timestamp", o.timestamp);
  w.Key("dir_in", o.dir_in);
  w.Key("dir_out", o.dir_out);
  w.Key("dir_inbuf", o.dir_inbuf);
  w.Key("dir_outbuf", o.dir_outbuf);
  w.Key("dir_arc", o.dir_arc);
  w.Key("try_count", o.try_count);
  w.Key("login", o.login);
  w.Key("psw", o.psw);
  w.Flag("encrypted", o.encrypted);
  w.Key("encrypt_password", o.encrypt_password);
  w.Key("encrypt_method", o.encrypt_method);
  w.Flag("noclose_afterwork", o.noclose_afterwork);
  w.Flag("results_window", o.results_window);
  w.Key("passwordoptions", o.passwordoptions);
  w.Key("send_action", o.send_action);
  w.Flag("automode", o.automode);
  w.Flag("run_at_windows_start", o.runatwinstart);
  w.Flag("control_free_space", o.diskspace_warning);
  w.Key("free_space", o.diskspace_free);
  w.Key("language", o.language);
}

// Days 1..7 each give five keys: day_N_yes for active, _h and _m for the start, and _hh and _mm
// for the end. For example, day 3 gives day_3_yes through day_3_mm.
void ExportScheduler(const ClientOptions& o, const ScheduleWeek& week,
                     ProfileWriter& w) {
  w.Line("[sheduler]");
  w.Flag("sheduler", o.sheduler);
  w.Key("sheduletype", o.sheduletype);
  w.Key("shedule_every_h", o.every_h);
  w.Key("shedule_every_m", o.every_m);
  for (int d = 1; d <= 7; ++d) {
    const std::string p = "day_" + std::to_string(d);
    const ScheduleDay& day = week.Day(d);
    w.Flag(p + "_yes", day.active);
    w.Key(p + "_h", day.start_hour);
    w.Key(p + "_m", day.start_minute);
    w.Key(p + "_hh", day.end_hour);
    w.Key(p + "_mm", day.end_minute);
  }
}

// The section's count as a whole number, or nullopt: section skipped.
std::optional<int32_t> SectionCount(const ProfileReader& r,
                                    std::string_view section) {
  auto text = r.Get(section, "count");
  if (!text) return std::nullopt;
  auto count = ParseWholeNumber(*text);
  if (!count) return std::nullopt;
  return *count < 0 ? 0 : *count;
}

bool ImportServers(db::Database& db, const ProfileReader& r,
                   const StoreLog& log, std::string* error) {
  auto count = SectionCount(r, "servers");
  if (!count) return true;
  // The table is cleared before any group is read, so a present count replaces every route even if
  // all groups are then skipped.
  if (!ClearServers(db, error)) return false;
  // Only numbers that really occur as "n_" keys within 1..count are visited, so gaps in the
  // numbering are passed over silently.
  for (int64_t n : r.GroupNumbers("servers", *count)) {
    const std::string p = std::to_string(n);
    auto port = ParseWholeNumber(r.Get("servers", p + "_port").value_or(""));
    auto idx = ParseWholeNumber(r.Get("servers", p + "_idx").value_or(""));
    // A route needs a port in 1..65535 and a whole-number idx. A missing address or entry falls
    // back to kNotFound instead of skipping the route.
    if (!port || !idx || *port < 1 || *port > 65535) {
      LogLine(log, "Profile: route " + p +
                       " skipped, its port or position is missing or "
                       "invalid");
      continue;
    }
    ServerRow row;
    row.ip = r.Get("servers", p + "_ip").value_or(std::string(kNotFound));
    row.port = *port;
    row.idx = *idx;
    // Comparing the optional with true makes only an explicit yes count; a missing or unreadable
    // flag stores false.
    row.ras = ParseYesNo(r.Get("servers", p + "_ras").value_or("")) == true;
    row.checked =
        ParseYesNo(r.Get("servers", p + "_checked").value_or("")) == true;
    row.ras_connection = r.Get("servers", p + "_ras_connection", true)
                             .value_or(std::string(kNotFound));
    if (!InsertServer(db, row, error)) return false;
  }
  return true;
}

// The section name comes from MaskTableName, as on export. A count=0 section, which is what an
// empty table exports, therefore empties the table on import.
bool ImportMasks(db::Database& db, const ProfileReader& r, MaskTable table,
                 const StoreLog& log, std::string* error) {
  const std::string section = MaskTableName(table);
  auto count = SectionCount(r, section);
  if (!count) return true;
  if (!ClearMasks(db, table, error)) return false;
  for (int64_t n : r.GroupNumbers(section, *count)) {
    const std::string p = std::to_string(n);
    auto mask = r.Get(section, p + "_mask", true);
    if (!mask) {
      LogLine(log, "Profile: mask " + p + " of " + section +
                       " skipped, it has no mask");
      continue;
    }
    // Only an explicit yes enables the mask; anything else stores it disabled.
    const bool enable =
        ParseYesNo(r.Get(section, p + "_enable").value_or("")) == true;
    if (!AddMask(db, table, *mask, enable, error)) return false;
  }
  return true;
}

// An absent key or a value that is neither yes nor no leaves *target as it was, so the profile
// overrides only what it names.
void ReadFlag(const ProfileReader& r, std::string_view section,
              std::string_view key, bool* target) {
  if (auto v = r.Get(section, key)) {
    if (auto flag = ParseYesNo(*v)) *target = *flag;
  }
}

// Always reads the "options" section, and any present value, including an empty one, overwrites.
// case_sensitive governs only how the section and key names match; the value is taken as stored.
void ReadText(const ProfileReader& r, std::string_view key, std::string* target,
              bool case_sensitive = false) {
  if (auto v = r.Get("options", key, case_sensitive)) *target = *v;
}

// A negative or unparseable value leaves *target unchanged.
void ReadNonNegative(const ProfileReader& r, std::string_view section,
                     std::string_view key, int32_t* target) {
  if (auto v = r.Get(section, key)) {
    if (auto n = ParseWholeNumber(*v); n && *n >= 0) *target = *n;
  }
}

void ImportOptions(const ProfileReader& r, ClientOptions& o) {
  ReadFlag(r, "options", "auto_connect", &o.auto_connect);
  ReadFlag(r, "options", "reconnect", &o.reconnect);
  ReadFlag(r, "options", "hide_to_tray", &o.hide_to_tray);
  ReadFlag(r, "options", "timestamp", &o.timestamp);
  ReadFlag(r, "options", "encrypted", &o.encrypted);
  ReadFlag(r, "options", "noclose_afterwork", &o.noclose_afterwork);
  ReadFlag(r, "options", "results_window", &o.results_window);
  ReadFlag(r, "options", "automode", &o.automode);
  ReadFlag(r, "options", "run_at_windows_start", &o.runatwinstart);
  ReadFlag(r, "options", "control_free_space", &o.diskspace_warning);
  ReadText(r, "dtformat", &o.dtformat);
  ReadText(r, "dir_in", &o.dir_in);
  ReadText(r, "dir_out", &o.dir_out);
  ReadText(r, "dir_inbuf", &o.dir_inbuf);
  ReadText(r, "dir_outbuf", &o.dir_outbuf);
  ReadText(r, "dir_arc", &o.dir_arc);
  ReadText(r, "login", &o.login);
  ReadText(r, "psw", &o.psw);
  ReadText(r, "encrypt_password", &o.encrypt_password);
  ReadText(r, "passwordoptions", &o.passwordoptions, /*case_sensitive=*/true);
  ReadNonNegative(r, "options", "try_count", &o.try_count);
  ReadNonNegative(r, "options", "encrypt_method", &o.encrypt_method);
  ReadNonNegative(r, "options", "send_action", &o.send_action);
  auto free_space =
      ParseWholeNumber(r.Get("options", "free_space").value_or(""));
  // Unlike the other keys, free_space does not keep the current value. A missing, unparseable or
  // non-positive value sets 100, so free_space=0 gives 100.
  o.diskspace_free = free_space && *free_space > 0 ? *free_space : 100;
  const std::string language =
      r.Get("options", "language").value_or(std::string(kNotFound));
  // An empty value leaves language unchanged; an absent key yields kNotFound, which goes through
  // the same check.
  if (!language.empty()) o.language = language;
}

// Reads the keys ExportScheduler writes into the caller's copies. Hours and minutes are checked
// only for being non-negative.
void ImportScheduler(const ProfileReader& r, ClientOptions& o,
                     ScheduleWeek& week) {
  ReadFlag(r, "sheduler", "sheduler", &o.sheduler);
  ReadNonNegative(r, "sheduler", "sheduletype", &o.sheduletype);
  ReadNonNegative(r, "sheduler", "shedule_every_h", &o.every_h);
  ReadNonNegative(r, "sheduler", "shedule_every_m", &o.every_m);
  for (int d = 1; d <= 7; ++d) {
    const std::string p = "day_" + std::to_string(d);
    ScheduleDay& day = week.Day(d);
    ReadFlag(r, "sheduler", p + "_yes", &day.active);
    ReadNonNegative(r, "sheduler", p + "_h", &day.start_hour);
    ReadNonNegative(r, "sheduler", p + "_m", &day.start_minute);
    ReadNonNegative(r, "sheduler", p + "_hh", &day.end_hour);
    ReadNonNegative(r, "sheduler", p + "_mm", &day.end_minute);
  }
}

}  // namespace

bool ExportProfile(db::Database& db, const ClientOptions& options,
                   const ScheduleWeek& week, const std::string& file,
                   std::string* error) {
  ProfileWriter w;
  if (!ExportServers(db, w, error)) return false;
  // Mask tables are written in kAllMaskTables order, between the servers section and the options
  // section.
  for (MaskTable table : kAllMaskTables) {
    std::string e;
    auto rows = ListMasks(db, table, &e);
    // ListMasks reports failure only through e. An empty list with an empty e is therefore a real
    // empty table and is written as count=0.
    if (!e.empty()) {
      if (error) *error = e;
      return false;
    }
    w.Line(std::string("[") + MaskTableName(table) + "]");
    int n = 0;
    for (const MaskRow& row : rows) {
      const std::string p = std::to_string(++n);
      w.Key(p + "_mask", row.mask);
      w.Flag(p + "_enable", row.enable);
    }
    w.Key("count", n);
  }
  ExportOptions(options, w);
  ExportScheduler(options, week, w);
  // The old file is removed before writing with mode 0600, which allows owner read and write.
  DeleteFileIfExists(file);
  return WriteWholeFile(file, w.text(), error, 0600);
}

bool ImportProfile(db::Database& db, const std::string& file,
                   ClientOptions* options, ScheduleWeek* week, MaskLists* masks,
                   const StoreLog& log, std::string* error) {
  auto text = ReadWholeFile(file);
  if (!text) {
    if (error) *error = "cannot read the profile file";
    return false;
  }
  const ProfileReader reader(*text);
  // The changes go into copies, so a failure anywhere below leaves the caller's options and week
  // untouched.
  ClientOptions new_options = *options;
  ScheduleWeek new_week = *week;
  ImportOptions(reader, new_options);
  ImportScheduler(reader, new_options, new_week);

  // The transaction starts only after the file has been read and parsed, so an unreadable file
  // opens none.
  db::Transaction tx(db);
  if (!tx.ok()) {
    if (error) *error = db.LastError();
    return false;
  }
  if (!ImportServers(db, reader, log, error)) return false;
  for (MaskTable table : kAllMaskTables) {
    if (!ImportMasks(db, reader, table, log, error)) return false;
  }
  // Returning false here skips the commit, so no route, mask or options change of this import is
  // committed.
  if (!SaveOptions(db, new_options, error) || !tx.Commit(error)) return false;
  // Reading the row back gives what a later start sees (encryption off:
  // method -1 and no key).
  if (!LoadOptions(db, &new_options, error)) return false;
  *options = std::move(new_options);
  *week = new_week;
  // A null masks skips the reload. A reload failure returns false after options and week have
  // already been replaced.
  return masks == nullptr || LoadMaskLists(db, masks, error);
}

bool ApplyReceivedProfile(db::Database& db, ClientOptions* options,
                          ScheduleWeek* week, MaskLists* masks,
                          const StoreLog& log, std::string* error) {
  // The path is a plain concatenation, so dir_inbuf must already end with a delimiter.
  const std::string file = options->dir_inbuf + kReceivedProfileName;
  LogLine(log, Message(48));
  bool imported = false;
  if (options->block_auto_import) {
    LogLine(log, Message(50));
  } else {
    imported = ImportProfile(db, file, options, week, masks, log, error);
    if (imported) LogLine(log, Message(49));
  }
  // Deleted whether the import was blocked, succeeded or failed, so the same received profile is
  // never applied again. When blocked, false comes back with *error untouched.
  DeleteFileIfExists(file);
  return imported;
}

}  // namespace kx::client
