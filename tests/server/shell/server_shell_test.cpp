// Start-up, checks, listening control, the tick and closing.
#include "server/shell/server_shell.h"

#include <gtest/gtest.h>

#include "shell_fakes.h"

namespace kx::server {
namespace {

using test::FakeBackend;
using test::FakeListener;
using test::FakeLog;
using test::FakeView;

// By default the fixture has one account, Alpha, whose four folders exist, together with the
// reports and users folders, so every folder check passes. Setting backend_.log sends the lines
// that the fake backend logs (M4, M5) into the same log as the shell's own.
class ServerShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_.log = &log_;
    backend_.options.reports_folder = "/srv/reports/";
    backend_.options.users_folder = "/srv/users/";
    backend_.accounts = {{"Alpha", "/a/in/", "/a/out/", "/a/ib/", "/a/ob/"}};
    backend_.existing_folders = {"/srv/reports/", "/srv/users/", "/a/in/",
                                 "/a/out/",       "/a/ib/",      "/a/ob/"};
  }
  bool Logged(const std::string& text) const {
    for (const auto& l : log_.lines) {
      if (l.text == text) return true;
    }
    return false;
  }

  FakeBackend backend_;
  FakeListener listener_;
  FakeLog log_;
  FakeView view_;
  // The shell is declared last, so it is built after the fakes it keeps references to; members are
  // initialized in declaration order.
  ServerShell shell_{backend_, listener_, log_, view_};
};

TEST_F(ServerShellTest, StartUpRunsStepsInOrderAndListensWithAutostart) {
  backend_.options.autostart = true;
  // The fake's Message returns "M" plus a number, so each logged text names the message used. M4
  // and M5 come from the fake database and write-test steps, and M8(3006) is message 8 formatted
  // with one number.
  EXPECT_EQ(shell_.StartUp({"/service"}), 0);
  EXPECT_EQ(
      backend_.calls,
      (std::vector<std::string>{
          "MapNetDrives", "ClearBusyFlags", "ApplyLanguage", "OpenDatabase",
          "SeedFirstRun", "LoadOptions", "LoadPackingMasks", "LoadHistory",
          "LoadLastReportDay", "WriteTest"}));
  EXPECT_EQ(log_.Texts(), (std::vector<std::string>{"M1", "M2", "M4", "M5",
                                                    "M6", "M8(3006)"}));
  EXPECT_TRUE(shell_.listening());
  EXPECT_TRUE(view_.shown);
  // The last report day is the text that the fake's LoadLastReportDay returns.
  EXPECT_EQ(shell_.last_report_day(), "27.02.2008");
}

TEST_F(ServerShellTest, StartUpFailuresEndWithExitCodes) {
  const struct {
    int open_result;
    bool write_ok;
    int code;
    const char* dialog;
  } cases[] = {{1, true, 1, "M51/E11"},
               {2, true, 2, "M82/E12"},
               {0, false, 3, "M51/E13"}};
  for (const auto& c : cases) {
    FakeBackend backend;
    backend.open_result = c.open_result;
    backend.write_test_ok = c.write_ok;
    FakeListener listener;
    FakeLog log;
    FakeView view;
    backend.log = &log;
    ServerShell shell(backend, listener, log, view);
    EXPECT_EQ(shell.StartUp({}), c.code);
    EXPECT_EQ(view.errors, std::vector<std::string>{c.dialog});
    EXPECT_EQ(listener.starts, 0);
  }
}

// StartUp still returns 0 when folders are missing, but it must not listen or log M6.
TEST_F(ServerShellTest, MissingFoldersAreAllReportedWithoutStampAndBlockStart) {
  backend_.options.autostart = true;
  backend_.existing_folders.erase("/a/in/");
  backend_.existing_folders.erase("/srv/reports/");
  backend_.existing_folders.erase("/srv/users/");
  EXPECT_EQ(shell_.StartUp({}), 0);
  EXPECT_FALSE(shell_.listening());
  EXPECT_FALSE(Logged("M6"));
  std::vector<std::string> unstamped;
  for (const auto& l : log_.lines) {
    if (!l.stamp) unstamped.push_back(l.text);
  }
  // Every missing folder is reported, in the order account folders, reports folder, users folder,
  // and none of these lines carries a time stamp.
  EXPECT_EQ(unstamped,
            (std::vector<std::string>{"M41(/a/in/,Alpha)", "M42(/srv/reports/)",
                                      "M123(/srv/users/)"}));
  EXPECT_EQ(listener_.starts, 0);

  // The administrator creates the folder and presses F5.
  backend_.existing_folders.insert({"/a/in/", "/srv/reports/", "/srv/users/"});
  // Once the folders exist, StartWithChecks runs the checks again and starts listening.
  shell_.StartWithChecks();
  EXPECT_TRUE(shell_.listening());
}

TEST_F(ServerShellTest, FullDriveStopsAtFirstFailureAndLogsMessages7) {
  backend_.options.diskspace_free = 250;
  backend_.drive_folders = {"/d/x/", "/e/y/", "/f/z/"};
  backend_.full_folders = {"/e/y/", "/f/z/"};
  // The fake returns the drive folders unchanged as distinct file systems, so they are checked in
  // order. /e/y/ fails first, so /f/z/ is never logged, and M7 closes the attempt.
  shell_.StartWithChecks();
  EXPECT_FALSE(shell_.listening());
  EXPECT_TRUE(Logged("M120(/e/y/,250)"));
  EXPECT_FALSE(Logged("M120(/f/z/,250)"));
  EXPECT_EQ(log_.Texts().back(), "M7");

  backend_.options.diskspace_warning = false;
  // With the warning turned off, the drive check passes even though the same folders are still
  // full.
  EXPECT_TRUE(shell_.CheckDrives());
}

TEST_F(ServerShellTest, PortInUseLogsErrors24AndStaysStopped) {
  listener_.port_free = false;
  backend_.options.port = 4100;
  shell_.StartWithChecks();
  EXPECT_FALSE(shell_.listening());
  EXPECT_EQ(log_.Texts().back(), "E24(4100)");
  // The view must be told that listening is off, not just left unchanged.
  EXPECT_EQ(view_.listening, false);
}

TEST_F(ServerShellTest, RestartDoesNotRepeatChecks) {
  shell_.StartWithChecks();
  backend_.existing_folders.clear();
  // RestartListening skips the folder and drive checks, so it still listens with no folders at all
  // and never logs M7.
  shell_.RestartListening();
  EXPECT_TRUE(shell_.listening());
  EXPECT_FALSE(Logged("M7"));
}

TEST_F(ServerShellTest, StartWithChecksWhileListeningDoesNothing) {
  shell_.StartWithChecks();
  listener_.sessions = 4;
  // A second start while listening must neither call Start again nor reset the session count.
  shell_.StartWithChecks();
  EXPECT_EQ(listener_.starts, 1);
  EXPECT_EQ(listener_.sessions, 4);
}

TEST_F(ServerShellTest, TickShowsUptimeAndIndicatorsOnlyWhileListening) {
  shell_.Tick();
  EXPECT_EQ(shell_.uptime(), 0u);
  shell_.StartListening();
  listener_.sessions = 12;
  for (int i = 0; i < 65; ++i) shell_.Tick();
  // 65 ticks count as 65 seconds, so the text is 0 days, 0 hours, 1 minute, 5 seconds, after the
  // message 91 prefix.
  EXPECT_EQ(shell_.uptime_text(), "M91 0:00:01:05");
  // Twelve sessions light only ten indicators, because ten is the cap.
  EXPECT_EQ(shell_.lit_indicators(), 10);
  // The log view is trimmed once per tick.
  EXPECT_EQ(log_.trims, 65);
  listener_.sessions = 3;
  shell_.Tick();
  EXPECT_EQ(shell_.lit_indicators(), 3);

  shell_.StopListening();
  EXPECT_EQ(shell_.uptime_text(), "");
  shell_.StartListening();
  shell_.Tick();
  // Stopping clears the uptime text, and a new start counts from zero, so one tick shows one
  // second.
  EXPECT_EQ(shell_.uptime_text(), "M91 0:00:00:01");
}

TEST_F(ServerShellTest, DailyReportWrittenOncePerDayAtItsMinute) {
  backend_.options.report_daily = true;
  backend_.options.report_daily_hours = 1;
  backend_.options.report_daily_minutes = 30;
  shell_.StartUp({});
  shell_.StartListening();
  backend_.now = {2009, 3, 5, 1, 30, 0};
  // The fake clock never advances, so all 60 ticks fall in the configured minute. The report must
  // still be made only once, which gives one marked day.
  for (int i = 0; i < 60; ++i) shell_.Tick();
  EXPECT_EQ(backend_.marks, 1);
  // The file name is the day, month and four-digit year without separators, placed in the reports
  // folder.
  EXPECT_EQ(backend_.files.count("/srv/reports/05032009.html"), 1u);
  EXPECT_EQ(shell_.last_report_day(), "05.03.2009");
  EXPECT_TRUE(Logged("M44(/srv/reports/05032009.html)"));

  // The next day, a minute late: nothing.
  backend_.now = {2009, 3, 6, 1, 31, 0};
  // On the next day, ticks at 01:31 are outside the configured 01:30 minute, so no report is made.
  for (int i = 0; i < 60; ++i) shell_.Tick();
  EXPECT_EQ(backend_.marks, 1);
}

TEST_F(ServerShellTest, ReportFromMenuKeepsTheDailyReportDue) {
  backend_.options.report_daily = true;
  backend_.options.report_daily_hours = 14;
  backend_.options.report_daily_minutes = 7;
  // The fake clock reads 5 March at 14:07. The menu report is written for that day but stores
  // 04.03.2009 as the last report day, so the daily report due at 14:07 still runs on the ticks
  // below and marks a second day.
  shell_.ReportNowAndOpen();
  EXPECT_EQ(view_.opened,
            std::vector<std::string>{"/srv/reports/05032009.html"});
  EXPECT_EQ(shell_.last_report_day(), "04.03.2009");
  shell_.StartListening();
  for (int i = 0; i < 10; ++i) shell_.Tick();
  EXPECT_EQ(backend_.marks, 2);

  shell_.OpenReportsFolder();
  EXPECT_EQ(view_.opened.back(), "/srv/reports/");
  backend_.existing_folders.erase("/srv/reports/");
  // After the reports folder is removed, neither a report nor opening the folder adds an opened
  // path or marks a day.
  shell_.ReportNowAndOpen();
  shell_.OpenReportsFolder();
  EXPECT_EQ(view_.opened.size(), 2u);
  EXPECT_EQ(backend_.marks, 2);
}

// The page's charset follows the language the program runs with now, not
// the one it started with.
TEST_F(ServerShellTest, ReportCharsetFollowsTheCurrentLanguage) {
  const struct {
    const char* current;
    bool charset;
  } cases[] = {{"", false}, {"russian.ini", true}, {"english.ini", false}};
  shell_.StartUp({});  // started with english.ini
  for (const auto& c : cases) {
    backend_.options.language = c.current;
    shell_.ReportNowAndOpen();
    // at() throws if this report file was never written, which fails the test.
    const std::string& page = backend_.files.at("/srv/reports/05032009.html");
    EXPECT_EQ(page.find("charset=win-1251") != std::string::npos, c.charset)
        << c.current;
  }
}

TEST_F(ServerShellTest, MidnightResetOnEveryThirtiethTickOfMinuteZero) {
  shell_.StartListening();
  backend_.now = {2009, 3, 5, 0, 0, 0};
  // Sixty ticks inside minute 00:00 give two resets, one for every 30th tick. The same ticks in
  // minute 00:01 give none.
  for (int i = 0; i < 60; ++i) shell_.Tick();
  EXPECT_EQ(backend_.resets, 2);
  backend_.now = {2009, 3, 5, 0, 1, 0};
  for (int i = 0; i < 60; ++i) shell_.Tick();
  EXPECT_EQ(backend_.resets, 2);
}

TEST_F(ServerShellTest, CloseAsksWhenConfirmExitIsOn) {
  backend_.options.confirm_exit = true;
  shell_.StartListening();
  view_.exit_answer = false;
  // A "no" answer leaves the shell listening and open.
  EXPECT_FALSE(shell_.Close());
  EXPECT_TRUE(shell_.listening());
  EXPECT_FALSE(shell_.closed());

  view_.exit_answer = true;
  EXPECT_TRUE(shell_.Close());
  EXPECT_FALSE(listener_.active);
  EXPECT_EQ(log_.Texts().back(), "M10");
  // Closing stores the history as the last backend call. Each Close call asks the question once,
  // so two calls give two questions.
  EXPECT_EQ(backend_.calls.back(), "StoreHistory");
  EXPECT_EQ(view_.exit_questions, 2);
}

TEST_F(ServerShellTest, CloseWithoutConfirmationEndsSessionsToo) {
  shell_.StartListening();
  EXPECT_TRUE(shell_.Close());
  EXPECT_EQ(view_.exit_questions, 0);
  EXPECT_FALSE(listener_.active);
  EXPECT_EQ(log_.Texts().back(), "M10");
  // A second Close still returns true but logs nothing, so M10 appears only once.
  EXPECT_TRUE(shell_.Close());  // a second close changes nothing
  EXPECT_EQ(log_.Texts().back(), "M10");
  const std::vector<std::string> texts = log_.Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "M10"), 1);
}

}  // namespace
}  // namespace kx::server
