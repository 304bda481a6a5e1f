// Test doubles for the server shell: a scripted backend, listener, log and
// view that record what the shell asked of them.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/shell/shell_ports.h"

namespace kx::server::test {

// Holds the arguments of one Log call: the text, whether it carries a time stamp, and whether it
// is shown in the view.
struct LogLine {
  std::string text;
  bool stamp;
  bool show;
};

// Each start-up step and history call appends its name to calls, so tests can check the order. Its
// other answers come from the public fields that a test sets beforehand.
class FakeBackend : public ShellBackend {
 public:
  std::vector<std::string> calls;
  ShellOptions options;
  // When log is null, the M4 and M5 lines of a successful open and write test are not logged at
  // all.
  ShellLog* log = nullptr;  // receives the lines the store would log
  // A value of 0 means the database opens. 1 and 2 choose the two failing results that
  // OpenAndUpgradeDatabase returns.
  int open_result = 0;
  bool write_test_ok = true;
  std::string language = "english.ini";
  std::vector<std::string> stored_history;
  std::vector<std::string> history_in_db;
  std::vector<AccountFolderSet> accounts;
  std::set<std::string> existing_folders;
  std::vector<std::string> drive_folders;
  std::set<std::string> full_folders;
  std::vector<ReportRow> report_rows;
  std::map<std::string, std::string> files;
  // The time is fixed and never advances on its own, so every tick in a test sees the same moment
  // until the test assigns a new one.
  LocalTime now{2009, 3, 5, 14, 7, 9};
  // resets counts ResetReturnCodes calls, and marks counts the report reads that mark a day.
  int resets = 0;
  int marks = 0;

  void MapNetDrives() override { calls.push_back("MapNetDrives"); }
  void ClearBusyFlags() override { calls.push_back("ClearBusyFlags"); }
  std::string ApplyConfiguredLanguage() override {
    calls.push_back("ApplyLanguage");
    return language;
  }
  // A default StartUpStep stands for success. The failures carry exit codes 1 or 2 with literal
  // message and error keys.
  StartUpStep OpenAndUpgradeDatabase() override {
    calls.push_back("OpenDatabase");
    if (open_result == 1) return {1, "M51", "E11", ""};
    if (open_result == 2) return {2, "M82", "E12", "bad version"};
    if (log) log->Log("M4", true, true);
    return {};
  }
  void SeedFirstRun() override { calls.push_back("SeedFirstRun"); }
  void LoadOptions() override { calls.push_back("LoadOptions"); }
  void LoadPackingMasks() override { calls.push_back("LoadPackingMasks"); }
  std::vector<std::string> LoadHistory() override {
    calls.push_back("LoadHistory");
    return history_in_db;
  }
  void StoreHistory(const std::vector<std::string>& items) override {
    calls.push_back("StoreHistory");
    stored_history = items;
  }
  std::string LoadLastReportDay() override {
    calls.push_back("LoadLastReportDay");
    // Always returns the same day, regardless of anything stored before.
    return "27.02.2008";
  }
  StartUpStep CheckWritable() override {
    calls.push_back("WriteTest");
    if (!write_test_ok) return {3, "M51", "E13", ""};
    if (log) log->Log("M5", true, true);
    return {};
  }
  // Options returns a copy of the current field, so a change a test makes later is seen on the
  // shell's next call.
  ShellOptions Options() const override { return options; }
  void SetConfirmExitInMemory(bool on) override { options.confirm_exit = on; }
  std::vector<AccountFolderSet> AccountFolders() override { return accounts; }
  std::vector<std::string> DriveFolders() override { return drive_folders; }
  std::vector<ReportRow> ReadReportRowsAndMarkDay() override {
    ++marks;
    return report_rows;
  }
  void ResetReturnCodes() override { ++resets; }
  bool FolderExists(const std::string& folder) override {
    return existing_folders.count(folder) > 0;
  }
  void ReplaceFile(const std::string& path, std::string_view bytes) override {
    files[path] = std::string(bytes);
  }
  // Records a call for each folder and reports a folder as full only when it is in full_folders.
  bool HasFreeSpace(const std::string& folder) override {
    calls.push_back("HasFreeSpace " + folder);
    return full_folders.count(folder) == 0;
  }
  std::vector<std::string> DistinctFileSystems(
      const std::vector<std::string>& folders) override {
    // Returns every folder unchanged, so no two folders are ever merged as one file system here.
    return folders;
  }
  LocalTime Now() override { return now; }
  // The time is ignored and the picture is wrapped in angle brackets, so tests can see which
  // format was asked for.
  std::string FormatTime(const LocalTime&, std::string_view picture) override {
    return "<" + std::string(picture) + ">";
  }
  std::string Message(int n) override { return "M" + std::to_string(n); }
  std::string Error(int n) override { return "E" + std::to_string(n); }
  // Text returns the key itself, so page text in tests shows keys instead of translations.
  std::string Text(std::string_view key) override { return std::string(key); }
  // Renders as pattern(arg,arg,...), with string arguments as they are and numbers in decimal. For
  // example, "M120" with "/e/y/" and 250 gives "M120(/e/y/,250)", and no arguments gives "M120()".
  std::string Format(std::string_view pattern,
                     const std::vector<TextArg>& args) override {
    std::string out(pattern);
    out += '(';
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i) out += ',';
      if (const auto* s = std::get_if<std::string>(&args[i])) {
        out += *s;
      } else {
        out += std::to_string(std::get<long long>(args[i]));
      }
    }
    out += ')';
    return out;
  }
};

// Start succeeds only while port_free is set, and active follows that result. starts and stops
// count the calls, and tests set sessions directly.
class FakeListener : public Listener {
 public:
  bool port_free = true;
  bool active = false;
  int sessions = 0;
  int starts = 0;
  int stops = 0;
  int last_port = 0;

  bool Start(int port) override {
    ++starts;
    last_port = port;
    active = port_free;
    return port_free;
  }
  void Stop() override {
    ++stops;
    active = false;
  }
  bool IsActive() const override { return active; }
  int ActiveSessions() const override { return sessions; }
  void ResetActiveSessions() override { sessions = 0; }
};

// lines keeps every Log call, while view keeps only the lines marked to be shown. ClearView
// empties view only, and TrimView only counts its calls.
class FakeLog : public ShellLog {
 public:
  std::vector<LogLine> lines;
  std::vector<std::string> view;
  int trims = 0;

  void Log(const std::string& text, bool stamp, bool show) override {
    lines.push_back({text, stamp, show});
    if (show) view.push_back(text);
  }
  void ClearView() override { view.clear(); }
  void TrimView() override { ++trims; }

  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const LogLine& l : lines) t.push_back(l.text);
    return t;
  }
};

class FakeView : public ShellView {
 public:
  std::vector<std::string> errors;
  std::vector<std::string> opened;
  bool exit_answer = true;
  int exit_questions = 0;
  bool shown = false;
  // This stays empty until the shell reports a change in listening, so tests can tell "never told"
  // apart from "told off".
  std::optional<bool> listening;

  void ShowError(const std::string& caption, const std::string& text) override {
    errors.push_back(caption + "/" + text);
  }
  void ShowInfo(const std::string&) override {}
  bool AskQuestion(const std::string&, const std::string&) override {
    return false;
  }
  // Always returns nothing, as if the input were cancelled.
  std::optional<std::string> AskInput(const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }
  // Counts each exit question and gives the answer the test set.
  bool AskExit() override {
    ++exit_questions;
    return exit_answer;
  }
  void ShowMainWindow() override { shown = true; }
  void ListeningChanged(bool on) override { listening = on; }
  void UptimeChanged(const std::string&) override {}
  void IndicatorsChanged(int) override {}
  void Open(const std::string& path) override { opened.push_back(path); }
};

}  // namespace kx::server::test
