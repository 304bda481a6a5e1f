/*
 * Tests the server log. ServerLog builds each line with an optional stamp read from a settable
 * clock, writes every line to its file ended by CR LF, and passes only lines flagged to be shown
 * on to the sinks added to it. The fixture pins the clock so every stamp is known in advance. The
 * tests cover stamp pictures, account files, paths that cannot be written, and eight threads
 * writing at once. LogViewModel's trimming to its newest 299 lines is tested on its own.
 */
#include "server/log/server_log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "server/log/log_view.h"
#include "support/temp_dir.h"

namespace kx::server {
namespace {

// Builds a local-time point. tm_isdst = -1 lets mktime choose daylight saving, so the local-time
// stamp the log formats from this point shows exactly these fields.
std::chrono::system_clock::time_point At(int y, int mo, int d, int h, int mi,
                                         int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Splits the file on CR LF. A trailing piece with no CR LF fails the test instead of being
// returned, and a lone LF stays inside its line.
std::vector<std::string> FileLines(const std::filesystem::path& file) {
  std::string text = kx::test::ReadFile(file);
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "last line not ended by CR LF";
  return lines;
}

class ServerLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the clock fixed, every stamp reads 05.03.2009 14:07:09, so the expected lines can be
    // written out in full.
    log_.SetClock([] { return At(2009, 3, 5, 14, 7, 9); });
    log_.AddSink(&view_);
  }
  kx::test::TempDir dir_;
  ServerLog log_{dir_.Sub("kxserv.log")};
  LogViewModel view_;
};

TEST_F(ServerLogTest, StampRules) {
  struct Case {
    bool timestamp;
    const char* picture;
    bool allowed;
    const char* line;
  } cases[] = {
      {true, "[dd.mm.yyyy hh:mm:ss]", true, "[05.03.2009 14:07:09] x"},
      {true, "[dd.mm.yyyy hh:mm:ss]", false, "x"},
      {false, "[dd.mm.yyyy hh:mm:ss]", true, "x"},
      {false, "[dd.mm.yyyy hh:mm:ss]", false, "x"},
      {true, "d/m/yy h:n:s", true, "5/3/09 14:7:9 x"},
      {true, "dd mmm yyyy hh:mm", true, "05 Mar 2009 14:07 x"},
  };
  // A stamp appears only when both the stamp setting and the call's flag are true. Doubled letters
  // give zero-padded fields and single letters unpadded ones: "d/m/yy h:n:s" gives 5/3/09 14:7:9.
  // mmm gives the month name, and mm after hh stands for minutes.
  for (const Case& c : cases) {
    log_.SetStamp(c.timestamp, c.picture);
    EXPECT_EQ(log_.MakeLine("x", c.allowed), c.line) << c.picture;
  }
}

TEST_F(ServerLogTest, ShowFlagDecidesTheViewAndEveryLineReachesTheFile) {
  log_.SetStamp(false, "");
  // The third argument alone decides whether a line reaches the view; every line, shown or not,
  // lands in the file.
  log_.Log("shown", true, true);
  log_.Log("file only", true, false);
  // A CR LF inside the text turns it into two separate lines, both in the view and in the file.
  log_.Log("help\r\nsecond line", false, true);
  EXPECT_EQ(view_.Lines(),
            (std::vector<std::string>{"shown", "help", "second line"}));
  EXPECT_EQ(
      FileLines(dir_.path() / "kxserv.log"),
      (std::vector<std::string>{"shown", "file only", "help", "second line"}));
  // Once the view is removed it gets no more lines, so its count stays at the three from before.
  log_.RemoveSink(&view_);
  log_.Log("after", true, true);
  EXPECT_EQ(view_.LineCount(), 3u);
}

TEST_F(ServerLogTest, AccountLinesGoToTheirFileOnlyAndLossIsSilent) {
  // An account line is stamped and written only to the given file. The server log file is never
  // created, and the view gets nothing.
  log_.AccountLog("acct", dir_.Sub("a.txt"), true);
  EXPECT_EQ(FileLines(dir_.path() / "a.txt"),
            std::vector<std::string>{"[05.03.2009 14:07:09] acct"});
  // A path whose folder does not exist loses the line quietly: the folder is not created, and
  // nothing reaches the server log or the view.
  log_.AccountLog("lost", dir_.Sub("missing/a.txt"), true);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "kxserv.log"));
  EXPECT_EQ(view_.LineCount(), 0u);

  // A server log whose file cannot be opened still passes shown lines on to its sinks.
  ServerLog broken(dir_.Sub("no/such/folder/kxserv.log"));
  broken.AddSink(&view_);
  broken.Log("still shown", true, true);
  EXPECT_EQ(view_.LineCount(), 1u);
}

TEST_F(ServerLogTest, ConcurrentWritersNeverInterleave) {
  log_.SetStamp(false, "");
  log_.RemoveSink(&view_);
  const std::string account = dir_.Sub("acct.txt");
  const std::string payload(3000, 'x');
  std::vector<std::thread> threads;
  // Eight threads each write 50 lines of 3002 characters to both files. Each file must end with
  // exactly 400 lines, each made of one digit, a colon and the whole payload, so no write was
  // split by another thread's write.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 50; ++k) {
        const std::string text = std::to_string(t) + ":" + payload;
        log_.Log(text, true, false);
        log_.AccountLog(text, account, true);
      }
    });
  for (auto& th : threads) th.join();
  for (const auto& file :
       {dir_.path() / "kxserv.log", std::filesystem::path(account)}) {
    auto lines = FileLines(file);
    ASSERT_EQ(lines.size(), 400u);
    for (const auto& line : lines) {
      ASSERT_EQ(line.size(), payload.size() + 2);
      ASSERT_EQ(line.substr(2), payload);
    }
  }
}

TEST(LogViewTest, TrimKeepsTheLast299Lines) {
  struct Case {
    int lines;
    std::size_t removed;
  } cases[] = {{299, 0}, {300, 1}, {305, 6}, {0, 0}};
  for (const Case& c : cases) {
    LogViewModel view;
    int changes = 0;
    for (int k = 0; k < c.lines; ++k) view.ShowLine(std::to_string(k));
    // The callback is set only after filling, so it counts just the trim, and it must fire once
    // exactly when something was removed.
    view.SetChanged([&] { ++changes; });
    EXPECT_EQ(view.TrimLogView(), c.removed) << c.lines;
    EXPECT_EQ(changes, c.removed ? 1 : 0);
    if (c.lines >= 300) {
      EXPECT_EQ(view.LineCount(), 299u);
      EXPECT_EQ(view.Lines().front(), std::to_string(c.lines - 299));
      EXPECT_EQ(view.Lines().back(), std::to_string(c.lines - 1));
    }
  }
  LogViewModel view;
  view.ShowLine("a");
  view.Clear();
  EXPECT_EQ(view.LineCount(), 0u);
}

}  // namespace
}  // namespace kx::server
