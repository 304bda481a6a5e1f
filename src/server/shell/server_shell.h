// Server shell: start-up, folder and drive checks, listening control, the
// once-a-second tick, console commands, the daily report and closing. The
// window and the terminal front end call these operations.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "server/shell/console_history.h"
#include "server/shell/shell_ports.h"

namespace kx::server {

class ServerShell {
 public:
  ServerShell(ShellBackend& backend, Listener& listener, ShellLog& log,
              ShellView& view);

  // The start-up sequence. Returns 0 when the program goes on, otherwise the
  // exit code of the failed database step (1, 2 or 3). args: the command line
  // after the program name.
  int StartUp(const std::vector<std::string>& args);

  bool CheckFolders();
  bool CheckDrives();
  void StartWithChecks();
  void StartListening();
  void StopListening();
  void RestartListening();
  void Tick();

  // A request to close (close button, Alt+X, end of session). Returns true
  // when the program is to end; Closing() has then run.
  bool Close();

  // One line typed into the command box. Returns true when the command
  // closed the program (EXIT).
  bool ExecuteCommand(std::string_view text);

  // Builds and writes today's report file; returns its path.
  std::string WriteReport();
  void DailyReportCheck();
  void MidnightResetCheck();
  // "Общий отчёт о работе клиентов": write now, then open the page.
  void ReportNowAndOpen();
  // "Посмотреть отчёты": open the reports folder.
  void OpenReportsFolder();

  bool listening() const { return listening_; }
  std::uint64_t uptime() const { return uptime_; }
  const std::string& uptime_text() const { return uptime_text_; }
  int lit_indicators() const { return lit_; }
  const ConsoleHistory& history() const { return history_; }
  const std::string& last_report_day() const { return last_report_day_; }
  const std::string& language_file() const { return language_file_; }
  // For tools that apply the language themselves instead of StartUp.
  void set_language_file(std::string file) { language_file_ = std::move(file); }
  bool closed() const { return closed_; }

 private:
  void Closing();
  int Fail(const StartUpStep& step);
  void LogMessage(int n, const std::vector<TextArg>& args = {},
                  bool stamp = true);

  ShellBackend& backend_;
  Listener& listener_;
  ShellLog& log_;
  ShellView& view_;

  bool listening_ = false;
  std::uint64_t uptime_ = 0;
  std::string uptime_text_;
  int lit_ = 0;
  ConsoleHistory history_;
  std::string last_report_day_;
  std::string language_file_;
  bool exit_question_open_ = false;
  bool closed_ = false;
};

}  // namespace kx::server
