// Server shell: the interfaces through which the start-up, listening control,
// console and report operations reach the database, listener, log and window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kx::server {

// One argument of a message text with %s / %d placeholders.
using TextArg = std::variant<std::string, long long>;

// Local calendar time, second resolution.
struct LocalTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The options the shell reads; a view of the process-wide options record.
struct ShellOptions {
  int port = 3006;
  bool autostart = false;
  bool confirm_exit = false;
  bool hide_to_tray = false;
  std::string reports_folder;  // ends with the folder delimiter
  std::string users_folder;    // ends with the folder delimiter
  bool report_daily = false;
  int report_daily_hours = 0;
  int report_daily_minutes = 0;
  bool diskspace_warning = true;
  long long diskspace_free = 100;  // megabytes
  // Language file the program runs with now ("russian.ini"); empty when the
  // record does not know it.
  std::string language;
};

// The four checked folders of one account, in the order the check needs.
struct AccountFolderSet {
  std::string name;
  std::string in_folder;
  std::string out_folder;
  std::string inbuf_folder;
  std::string outbuf_folder;
};

// One line of the daily report: an account with its last session.
struct ReportRow {
  std::string name;
  // "dd.mm.yyyy hh:mm:ss"; "30.12.1899 00:00:00" (or empty) before the first
  // session.
  std::string lastaccess;
  int last_returncode = -1;
};

// Outcome of a database step of start-up.
struct StartUpStep {
  int exit_code = 0;    // 0: go on
  std::string caption;  // error window caption
  std::string text;     // error window text
  std::string detail;   // the engine's reason, for the log; may be empty
};

// Database and process environment used by the shell. Every call that touches
// the database takes and releases the main busy flag itself.
class ShellBackend {
 public:
  virtual ~ShellBackend() = default;

  // Connects the drives of net_disks.ini; nothing when the file is missing.
  virtual void MapNetDrives() = 0;
  virtual void ClearBusyFlags() = 0;
  // Reads the language of kestrix.ini and applies it. Returns the language
  // file name (empty when none is set).
  virtual std::string ApplyConfiguredLanguage() = 0;
  // Existence check, opening, version check and upgrade (exit codes 1 to 3);
  // logs one Messages3 line per upgrade step and Messages4 on success.
  virtual StartUpStep OpenAndUpgradeDatabase() = 0;
  virtual void SeedFirstRun() = 0;
  virtual void LoadOptions() = 0;
  virtual void LoadPackingMasks() = 0;
  virtual std::vector<std::string> LoadHistory() = 0;
  virtual void StoreHistory(const std::vector<std::string>& items) = 0;
  // "dd.mm.yyyy"
  virtual std::string LoadLastReportDay() = 0;
  // The write test (exit code 3); logs Messages5 on success.
  virtual StartUpStep CheckWritable() = 0;

  virtual ShellOptions Options() const = 0;
  // Changes confirm_exit in memory only.
  virtual void SetConfirmExitInMemory(bool on) = 0;

  // Accounts ordered by login.
  virtual std::vector<AccountFolderSet> AccountFolders() = 0;
  // The folders whose file systems must have free space, in query order.
  virtual std::vector<std::string> DriveFolders() = 0;
  // Rows ordered by name; also stores the day before today as the last
  // report day, under the same hold of the busy flag.
  virtual std::vector<ReportRow> ReadReportRowsAndMarkDay() = 0;
  virtual void ResetReturnCodes() = 0;

  virtual bool FolderExists(const std::string& folder) = 0;
  // Deletes the file when it exists, then writes text + CR LF to it;
  // failures are swallowed.
  virtual void ReplaceFile(const std::string& path, std::string_view text) = 0;
  // Free-space test of one folder's file system against the options.
  virtual bool HasFreeSpace(const std::string& folder) = 0;
  // Distinct file systems of the folders, one representative folder each,
  // in first-seen order; empty folder values are skipped.
  virtual std::vector<std::string> DistinctFileSystems(
      const std::vector<std::string>& folders) = 0;

  virtual LocalTime Now() = 0;
  // Formats a time by a date-and-time picture ("dd mmm yyyy hh:mm:ss").
  virtual std::string FormatTime(const LocalTime& t,
                                 std::string_view picture) = 0;

  virtual std::string Message(int n) = 0;
  virtual std::string Error(int n) = 0;
  virtual std::string Text(std::string_view key) = 0;
  virtual std::string Format(std::string_view pattern,
                             const std::vector<TextArg>& args) = 0;
};

// The listening component.
class Listener {
 public:
  virtual ~Listener() = default;
  // Opens the port; false when it cannot be used.
  virtual bool Start(int port) = 0;
  // Closes the listening socket and ends every running session.
  virtual void Stop() = 0;
  virtual bool IsActive() const = 0;
  virtual int ActiveSessions() const = 0;
  virtual void ResetActiveSessions() = 0;
};

// The server log: kxserv.log plus the log view.
class ShellLog {
 public:
  virtual ~ShellLog() = default;
  virtual void Log(const std::string& text, bool stamp_allowed, bool show) = 0;
  virtual void ClearView() = 0;
  virtual void TrimView() = 0;
};

// What a front end (windows or terminal) provides to the shell.
class ShellView {
 public:
  virtual ~ShellView() = default;
  virtual void ShowError(const std::string& caption,
                         const std::string& text) = 0;
  virtual void ShowInfo(const std::string& text) = 0;
  // true for "yes".
  virtual bool AskQuestion(const std::string& caption,
                           const std::string& text) = 0;
  // nullopt on cancel. allowed: the characters that may be typed (empty:
  // any).
  virtual std::optional<std::string> AskInput(const std::string& caption,
                                              const std::string& text,
                                              const std::string& allowed) = 0;
  // The exit confirmation; true for "yes".
  virtual bool AskExit() = 0;
  virtual void ShowMainWindow() = 0;
  virtual void ListeningChanged(bool listening) = 0;
  // Empty while not listening.
  virtual void UptimeChanged(const std::string& text) = 0;
  virtual void IndicatorsChanged(int lit) = 0;
  // Shell "open" of a file or folder.
  virtual void Open(const std::string& path) = 0;
};

}  // namespace kx::server
