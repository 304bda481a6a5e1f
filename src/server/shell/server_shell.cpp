/*
 * Runs the server's life cycle through four ports: the backend for the database and environment,
 * the listener, the log and the view. StartUp runs its steps in a fixed order and may stop with an
 * exit code. After that, the front end calls Tick each second, ExecuteCommand for typed lines and
 * Close for exit requests. These paths share listening_, uptime_ and last_report_day_. Closing
 * runs once only, guarded by closed_.
 */
#include "server/shell/server_shell.h"

#include <array>

#include "server/shell/daily_report.h"
#include "server/shell/status_bar.h"

namespace kx::server {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  // Every byte up to a space counts as a blank, including tab, CR and LF. The unsigned cast keeps
  // CP1251 letters above 127 from reading as negative and being trimmed.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') {
    text.remove_suffix(1);
  }
  return text;
}

std::string UpperLatin(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    // Only ASCII letters are raised, so a Cyrillic word never matches a command.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool IsKnownCommand(std::string_view word) {
  static constexpr std::array<std::string_view, 7> kCommands = {
      "CLS", "EXIT", "START", "STOP", "RESTART", "HELP", "CLH"};
  for (std::string_view c : kCommands) {
    if (c == word) return true;
  }
  return false;
}

}  // namespace

ServerShell::ServerShell(ShellBackend& backend, Listener& listener,
                         ShellLog& log, ShellView& view)
    : backend_(backend), listener_(listener), log_(log), view_(view) {}

void ServerShell::LogMessage(int n, const std::vector<TextArg>& args,
                             bool stamp) {
  const std::string text = backend_.Message(n);
  // Format runs only when there are arguments, so an argument-free message is logged exactly as
  // stored.
  log_.Log(args.empty() ? text : backend_.Format(text, args), stamp, true);
}

int ServerShell::StartUp(const std::vector<std::string>& args) {
  backend_.MapNetDrives();
  backend_.ClearBusyFlags();
  language_file_ = backend_.ApplyConfiguredLanguage();

  LogMessage(1);
  // Only the first argument is compared, and case is ignored: "/service" logs message 2, but "x
  // /SERVICE" does not.
  if (!args.empty() && UpperLatin(args.front()) == "/SERVICE") LogMessage(2);

  // A failed database step ends start-up with its exit code before options, history or the window
  // are touched.
  if (const StartUpStep step = backend_.OpenAndUpgradeDatabase();
      step.exit_code != 0) {
    return Fail(step);
  }

  backend_.SeedFirstRun();
  backend_.LoadOptions();
  backend_.LoadPackingMasks();
  history_.Assign(backend_.LoadHistory());
  last_report_day_ = backend_.LoadLastReportDay();

  if (!backend_.Options().hide_to_tray) view_.ShowMainWindow();

  if (const StartUpStep step = backend_.CheckWritable(); step.exit_code != 0) {
    return Fail(step);
  }

  // Autostart needs every folder to exist. A missing folder leaves the server idle, yet start-up
  // still returns 0.
  if (CheckFolders()) {
    LogMessage(6);
    if (backend_.Options().autostart) StartWithChecks();
  }
  return 0;
}

int ServerShell::Fail(const StartUpStep& step) {
  if (!step.detail.empty()) log_.Log(step.detail, true, true);
  view_.ShowError(step.caption, step.text);
  return step.exit_code;
}

bool ServerShell::CheckFolders() {
  bool ok = true;
  // Every folder is checked and logged, not only the first missing one.
  for (const AccountFolderSet& account : backend_.AccountFolders()) {
    for (const std::string* folder :
         {&account.in_folder, &account.out_folder, &account.inbuf_folder,
          &account.outbuf_folder}) {
      if (!backend_.FolderExists(*folder)) {
        LogMessage(41, {*folder, account.name}, false);
        ok = false;
      }
    }
  }
  const ShellOptions options = backend_.Options();
  // An empty reports or users folder setting is not checked.
  if (!options.reports_folder.empty() &&
      !backend_.FolderExists(options.reports_folder)) {
    LogMessage(42, {options.reports_folder}, false);
    ok = false;
  }
  if (!options.users_folder.empty() &&
      !backend_.FolderExists(options.users_folder)) {
    LogMessage(123, {options.users_folder}, false);
    ok = false;
  }
  return ok;
}

bool ServerShell::CheckDrives() {
  const ShellOptions options = backend_.Options();
  if (!options.diskspace_warning) return true;
  for (const std::string& folder :
       backend_.DistinctFileSystems(backend_.DriveFolders())) {
    // Stops at the first file system short of space. Message 120 names that folder and the
    // configured megabytes.
    if (!backend_.HasFreeSpace(folder)) {
      LogMessage(120, {folder, options.diskspace_free});
      return false;
    }
  }
  return true;
}

void ServerShell::StartWithChecks() {
  if (listening_) return;
  // Only this path runs the folder and drive checks. The START and RESTART commands call
  // StartListening directly.
  listener_.ResetActiveSessions();
  if (CheckFolders() && CheckDrives()) {
    StartListening();
  } else {
    LogMessage(7);
  }
}

void ServerShell::StartListening() {
  // Stopping an active listener first means Start always begins on a stopped one.
  if (listener_.IsActive()) listener_.Stop();
  const int port = backend_.Options().port;
  // On failure, error 24 with the port is logged and uptime keeps its old value.
  if (!listener_.Start(port)) {
    listening_ = false;
    log_.Log(
        backend_.Format(backend_.Error(24), {static_cast<long long>(port)}),
        true, true);
    view_.ListeningChanged(false);
    return;
  }
  uptime_ = 0;
  listening_ = true;
  LogMessage(8, {static_cast<long long>(port)});
  view_.ListeningChanged(true);
}

void ServerShell::StopListening() {
  if (listener_.IsActive()) listener_.Stop();
  LogMessage(9);
  listening_ = false;
  uptime_text_.clear();
  view_.UptimeChanged(uptime_text_);
  view_.ListeningChanged(false);
}

void ServerShell::RestartListening() {
  StopListening();
  StartListening();
}

void ServerShell::Tick() {
  // Ticks do nothing while stopped, so uptime counts only seconds spent listening.
  if (!listening_) return;
  ++uptime_;
  uptime_text_ = UptimeText(backend_.Message(91), uptime_);
  view_.UptimeChanged(uptime_text_);
  log_.TrimView();
  lit_ = LitIndicators(listener_.ActiveSessions());
  view_.IndicatorsChanged(lit_);
  DailyReportCheck();
  MidnightResetCheck();
}

void ServerShell::DailyReportCheck() {
  const LocalTime now = backend_.Now();
  if (DailyReportDue(backend_.Options(), uptime_, now, last_report_day_)) {
    WriteReport();
    // WriteReport has just stored yesterday's day. Overwriting it with today's day records that
    // today's scheduled report is done.
    last_report_day_ = DayText(now);
  }
}

void ServerShell::MidnightResetCheck() {
  if (MidnightResetDue(uptime_, backend_.Now())) backend_.ResetReturnCodes();
}

std::string ServerShell::WriteReport() {
  const std::vector<ReportRow> rows = backend_.ReadReportRowsAndMarkDay();
  const LocalTime now = backend_.Now();
  ReportTexts texts;
  texts.title = backend_.Message(102);
  texts.made_at = backend_.Message(103);
  texts.made_note = backend_.Message(104);
  texts.generated = backend_.FormatTime(now, "dd mmm yyyy hh:mm:ss");
  // Messages 105 to 116 give twelve status texts, kept in number order.
  for (int n = 105; n <= 116; ++n) texts.status.push_back(backend_.Message(n));
  // The language may have changed since start-up (options window).
  const ShellOptions options = backend_.Options();
  // An empty language in the options falls back to the file applied at start-up.
  texts.cp1251_charset = LanguageWantsCharset(
      options.language.empty() ? language_file_ : options.language);

  const std::string path = options.reports_folder + ReportFileName(now);
  backend_.ReplaceFile(path, BuildReportText(rows, texts));
  LogMessage(44, {path});
  // Matches what ReadReportRowsAndMarkDay stored: the day before the report's time.
  last_report_day_ = DayText(DayBefore(now));
  return path;
}

void ServerShell::ReportNowAndOpen() {
  if (!backend_.FolderExists(backend_.Options().reports_folder)) return;
  view_.Open(WriteReport());
}

void ServerShell::OpenReportsFolder() {
  const std::string folder = backend_.Options().reports_folder;
  if (backend_.FolderExists(folder)) view_.Open(folder);
}

bool ServerShell::Close() {
  if (closed_) return true;
  // A second close request that arrives while the question is open skips the question and goes
  // straight to Closing. The first request then returns true at the check below.
  if (backend_.Options().confirm_exit && !exit_question_open_) {
    exit_question_open_ = true;
    const bool yes = view_.AskExit();
    exit_question_open_ = false;
    if (closed_) return true;  // closed while the question was open
    if (!yes) return false;
    // On a confirmed exit, the listener stops and message 9 is logged before Closing. Without
    // confirmation, Closing alone stops the listener.
    listener_.Stop();
    StopListening();
  }
  Closing();
  return true;
}

void ServerShell::Closing() {
  if (closed_) return;
  // Set first, so a call made while closing returns at once.
  closed_ = true;
  // Sessions end before the program does, so that their last lines and
  // return codes are written.
  if (listener_.IsActive()) listener_.Stop();
  listening_ = false;
  LogMessage(10);
  backend_.StoreHistory(history_.Items());
}

bool ServerShell::ExecuteCommand(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  if (t.empty()) return false;
  // Every non-blank line enters the history in trimmed form, whether or not it is a known command.
  history_.Add(t);
  // Only the first word is taken, so "restart now" runs RESTART and the rest is ignored.
  const std::string word = UpperLatin(t.substr(0, t.find(' ')));
  // Unknown words are neither logged nor reported.
  if (!IsKnownCommand(word)) return false;
  log_.Log(backend_.Message(11) + " " + word, true, true);

  if (word == "CLS") {
    log_.ClearView();
  } else if (word == "EXIT") {
    // EXIT turns off the exit confirmation in memory, so Close ends without asking, and its result
    // becomes this command's result.
    StopListening();
    backend_.SetConfirmExitInMemory(false);
    return Close();
  } else if (word == "START") {
    if (listening_) {
      log_.Log(backend_.Error(1), true, true);
    } else {
      StartListening();
    }
  } else if (word == "STOP") {
    if (listening_) {
      StopListening();
    } else {
      log_.Log(backend_.Error(2), true, true);
    }
  } else if (word == "RESTART") {
    RestartListening();
  } else if (word == "HELP") {
    std::string help;
    for (int n : {97, 98, 99, 100, 101, 119}) {
      help += backend_.Message(n);
      // Help lines are joined with CR LF and logged as one entry without a stamp.
      help += "\r\n";
    }
    log_.Log(help, false, true);
  } else if (word == "CLH") {
    history_.Clear();
    // The emptied history is stored at once, not only at close.
    backend_.StoreHistory(history_.Items());
  }
  return false;
}

}  // namespace kx::server
