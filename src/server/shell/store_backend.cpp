/*
 * Implements the shell backend on this host by forwarding each request to the server store
 * functions on one data module and turning their results into the shell's types. Calls that touch
 * settings copy the global options record with TheOptions().Get(), let the store fill or change
 * the copy, then write it back with Set. Store failures outside start-up are logged through
 * Report, and the call then returns an empty or default value instead of failing. The packing
 * masks are held under a mutex because sessions read them while the shell loads them.
 * ApplyConfiguredLanguage stores the language name that SeedFirstRun later reads from the record.
 */
#include "server/shell/store_backend.h"

#include <algorithm>
#include <ctime>

#include "common/datetime_format.h"
#include "common/filetools.h"
#include "common/host_text.h"
#include "common/language.h"
#include "server/session/session.h"
#include "server/shell/file_systems.h"
#include "server/store/accounts.h"
#include "server/store/console_store.h"
#include "server/store/masks.h"
#include "server/store/report_store.h"
#include "server/store/seeding.h"
#include "server/store/startup_db.h"
#include "server/store/store_settings.h"

namespace kx::server {
namespace {

// Copies the exit code, caption, text and detail of a database start-up result, field by field,
// into the shell's step type.
StartUpStep ToStep(const DatabaseStartUp& s) {
  return {s.exit_code, s.caption, s.text, s.detail};
}

}  // namespace

StoreBackend::StoreBackend(db::DataModule& dm, ServerLog& log,
                           std::string program_folder, DriveMounter& mounter)
    : dm_(dm),
      log_(log),
      folder_(std::move(program_folder)),
      mounter_(mounter) {}

// Logged with both the stamp and show flags set, as "what: error".
void StoreBackend::Report(const std::string& what, const std::string& error) {
  log_.Log(what + ": " + error, true, true);
}

void StoreBackend::StoreLog(const std::string& text, bool stamp, bool show) {
  log_.Log(text, stamp, show);
}

PackingMasks StoreBackend::Masks() const {
  // Returns a copy taken under the lock, so a caller never sees a set that LoadPackingMasks is
  // replacing halfway.
  std::lock_guard<std::mutex> lock(masks_mutex_);
  return masks_;
}

void StoreBackend::MapNetDrives() {
  // net_disks.ini is looked up in the program folder, which ends in "/", and is converted to a
  // host path before the mounter is given it.
  server::MapNetDrives(HostPath(folder_ + "net_disks.ini").string(), mounter_);
}

std::string StoreBackend::ApplyConfiguredLanguage() {
  // The built-in server tables are installed before any language file is tried. An empty
  // configured name stops there and returns "".
  InitMessageTables(kServerErrors, kServerMessages);
  const std::string name = ReadLanguageFileName(folder_);
  ServerOptions record = TheOptions().Get();
  // The name goes into the in-memory options even when it is empty or when applying the file fails
  // below, so SeedFirstRun sees the same name.
  record.language = name;
  TheOptions().Set(record);
  if (!name.empty()) {
    std::string error;
    if (!TryApplyLanguage(folder_ + "languages/" + name, &error)) {
      Report("Language file " + name, error);
    }
  }
  return name;
}

StartUpStep StoreBackend::OpenAndUpgradeDatabase() {
  // The record is passed in so the open/upgrade step can write into it. Set then keeps those
  // changes, and the lambda forwards the step's log lines to the server log.
  ServerOptions record = TheOptions().Get();
  const DatabaseStartUp result = server::OpenAndUpgradeDatabase(
      dm_, folder_, ReadDatabasePassword(folder_), &record,
      [this](const std::string& text, bool stamp, bool show) {
        StoreLog(text, stamp, show);
      });
  TheOptions().Set(record);
  return ToStep(result);
}

void StoreBackend::SeedFirstRun() {
  ServerOptions record = TheOptions().Get();
  // record.language was filled by ApplyConfiguredLanguage, so that call has to come first for
  // seeding to see the configured language.
  const Status s = server::SeedFirstRun(dm_, folder_, record.language,
                                        ReadSeedSettings(folder_), &record);
  TheOptions().Set(record);
  if (!s) Report("First-run seeding", s.error());
}

void StoreBackend::LoadOptions() {
  ServerOptions record = TheOptions().Get();
  const Status s = server::LoadOptions(dm_, &record);
  // The record is stored back even when the load fails, with whatever the load left in it. The log
  // stamp settings are then taken from that record.
  TheOptions().Set(record);
  log_.SetStamp(record.timestamp, record.dtformat);
  if (!s) Report("Options", s.error());
}

void StoreBackend::LoadPackingMasks() {
  // The load fills a local set first. masks_ is replaced under the lock afterwards, even after a
  // failure, and then holds whatever the failed load left.
  PackingMasks masks;
  const Status s = server::LoadPackingMasks(dm_, &masks);
  if (!s) Report("Packing masks", s.error());
  std::lock_guard<std::mutex> lock(masks_mutex_);
  masks_ = std::move(masks);
}

std::vector<std::string> StoreBackend::LoadHistory() {
  Result<std::vector<std::string>> items = server::LoadHistory(dm_);
  if (!items) Report("Console history", items.error());
  // A failed load is logged and gives an empty history.
  return items.value_or({});
}

void StoreBackend::StoreHistory(const std::vector<std::string>& items) {
  const Status s = server::StoreHistory(dm_, items);
  if (!s) Report("Console history", s.error());
}

std::string StoreBackend::LoadLastReportDay() {
  Result<std::string> day = server::LoadLastReportDay(dm_);
  if (!day) Report("Last report day", day.error());
  ServerOptions record = TheOptions().Get();
  // On failure the stored last report day becomes "", and that empty value is also what the caller
  // gets.
  record.report_daily_last = day.value_or({});
  TheOptions().Set(record);
  return record.report_daily_last;
}

StartUpStep StoreBackend::CheckWritable() {
  return ToStep(CheckDatabaseWritable(
      dm_, [this](const std::string& text, bool stamp, bool show) {
        StoreLog(text, stamp, show);
      }));
}

// Copies only the fields the shell uses out of the full options record.
ShellOptions StoreBackend::Options() const {
  const ServerOptions r = TheOptions().Get();
  ShellOptions o;
  o.port = r.port;
  o.autostart = r.autostart;
  o.confirm_exit = r.confirm_exit;
  o.hide_to_tray = r.hide_to_tray;
  o.reports_folder = r.reports_folder;
  o.users_folder = r.users_folder;
  o.report_daily = r.report_daily;
  o.report_daily_hours = r.report_daily_hours;
  o.report_daily_minutes = r.report_daily_minutes;
  o.diskspace_warning = r.diskspace_warning;
  o.diskspace_free = r.diskspace_free;
  o.language = r.language;
  return o;
}

void StoreBackend::SetConfirmExitInMemory(bool on) {
  // Changes only the in-memory record; nothing here writes to the database.
  ServerOptions record = TheOptions().Get();
  record.confirm_exit = on;
  TheOptions().Set(record);
}

std::vector<AccountFolderSet> StoreBackend::AccountFolders() {
  std::vector<AccountFolderSet> result;
  Result<std::vector<AccountListEntry>> list = ListAccounts(dm_);
  if (!list) {
    Report("Accounts", list.error());
    return result;
  }
  // Pairs each folder set with its login so the result can be ordered by login, although the set
  // itself does not carry the login.
  std::vector<std::pair<std::string, AccountFolderSet>> by_login;
  for (const AccountListEntry& entry : *list) {
    // One read per listed account. A read error is logged and the account skipped; a row that is
    // gone by the time it is read is skipped without a log entry.
    Result<std::optional<Account>> account = ReadAccount(dm_, entry.i);
    if (!account) {
      Report("Accounts", account.error());
      continue;
    }
    if (!account->has_value()) continue;  // deleted meanwhile
    const Account& a = **account;
    by_login.push_back(
        {a.login,
         {a.name, a.in_folder, a.out_folder, a.inbuf_folder, a.outbuf_folder}});
  }
  // A stable sort keeps the list's order (name, then i) among entries with equal logins. Example:
  // two accounts with login "x", named "B" and "A", come out as A then B.
  std::stable_sort(
      by_login.begin(), by_login.end(),
      [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [login, set] : by_login) result.push_back(std::move(set));
  return result;
}

std::vector<std::string> StoreBackend::DriveFolders() {
  Result<std::vector<std::string>> folders = server::DriveFolders(dm_);
  if (!folders) Report("Account folders", folders.error());
  return folders.value_or({});
}

std::vector<ReportRow> StoreBackend::ReadReportRowsAndMarkDay() {
  std::vector<ReportRow> rows;
  Result<std::vector<ReportAccountRow>> read =
      server::ReadReportRowsAndMarkDay(dm_);
  if (!read) {
    Report("Daily report", read.error());
    return rows;
  }
  for (const ReportAccountRow& r : *read) {
    rows.push_back({r.name, r.lastaccess, r.last_returncode});
  }
  return rows;
}

void StoreBackend::ResetReturnCodes() {
  const Status s = MidnightReset(dm_);
  if (!s) Report("Midnight reset", s.error());
}

bool StoreBackend::FolderExists(const std::string& folder) {
  // An empty folder is treated as missing without asking the file system.
  return !folder.empty() && DirectoryExists(folder);
}

void StoreBackend::ReplaceFile(const std::string& path, std::string_view text) {
  // Deleting first turns the append into a rewrite, so the file holds only the given text.
  DeleteFileIfExists(path);
  AppendLine(path, text);
}

bool StoreBackend::HasFreeSpace(const std::string& folder) {
  const ServerOptions r = TheOptions().Get();
  // With the disk space warning off, every folder counts as having room.
  if (!r.diskspace_warning) return true;
  // A path that names no file system of this host (\\host\share\...,
  // relative paths) counts as full.
  if (!HostPath(folder).is_absolute()) return false;
  return FolderHasFreeSpace(folder, true, r.diskspace_free);
}

std::vector<std::string> StoreBackend::DistinctFileSystems(
    const std::vector<std::string>& folders) {
  // Folders are grouped by the file system that FileSystemOf reports for their host path.
  return DistinctFileSystemFolders(folders, [](const std::string& folder) {
    return FileSystemOf(HostPath(folder).string());
  });
}

LocalTime StoreBackend::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills tm with a year counted from 1900 and a zero-based month; the return adds
  // 1900 and 1 so LocalTime carries the calendar year and a month of 1 to 12.
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
          tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::string StoreBackend::FormatTime(const LocalTime& t,
                                     std::string_view picture) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // tm_isdst -1 lets mktime work out daylight saving itself. mktime runs on a copy because it
  // normalizes fields, and only the weekday is taken back. If it fails, tm_wday stays 0.
  tm.tm_isdst = -1;
  std::tm normal = tm;
  if (std::mktime(&normal) != -1) tm.tm_wday = normal.tm_wday;
  return FormatDateTime(picture, tm);
}

std::string StoreBackend::Message(int n) { return Messages(n); }
std::string StoreBackend::Error(int n) { return Errors(n); }
std::string StoreBackend::Text(std::string_view key) { return Lang(key); }

std::string StoreBackend::Format(std::string_view pattern,
                                 const std::vector<TextArg>& args) {
  std::vector<MessageArg> message_args;
  for (const TextArg& arg : args) {
    // Each TextArg holds either text or a long long. Each one becomes a MessageArg of the same
    // kind, in the same order, so the pattern's placeholders line up.
    if (const auto* text = std::get_if<std::string>(&arg)) {
      message_args.emplace_back(*text);
    } else {
      message_args.emplace_back(std::get<long long>(arg));
    }
  }
  return FormatMessage(pattern, message_args);
}

}  // namespace kx::server
