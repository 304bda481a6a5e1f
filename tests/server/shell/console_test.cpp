// Console commands of the server shell.
#include <gtest/gtest.h>

#include "server/shell/server_shell.h"
#include "shell_fakes.h"

namespace kx::server {
namespace {

using test::FakeBackend;
using test::FakeListener;
using test::FakeLog;
using test::FakeView;

// Wires ServerShell to four fakes that record what happens, so tests can inspect log lines,
// listener starts, stored history and exit questions.
class ConsoleTest : public ::testing::Test {
 protected:
  FakeBackend backend_;
  FakeListener listener_;
  FakeLog log_;
  FakeView view_;
  // Declared after the fakes, so they are constructed before shell_ is built from them.
  ServerShell shell_{backend_, listener_, log_, view_};
};

// After twelve adds, cmd1 has been dropped. Adding CMD5 removes cmd5 whatever its case and appends
// the new spelling, so the size stays 11.
TEST(ConsoleHistoryTest, KeepsElevenNewestAndMovesCaseVariants) {
  ConsoleHistory history;
  for (int i = 1; i <= 12; ++i) history.Add("cmd" + std::to_string(i));
  ASSERT_EQ(history.Items().size(), 11u);
  EXPECT_EQ(history.Items().front(), "cmd2");
  EXPECT_EQ(history.Items().back(), "cmd12");

  history.Add("CMD5");
  EXPECT_EQ(history.Items().size(), 11u);
  EXPECT_EQ(history.Items().back(), "CMD5");
  EXPECT_EQ(std::count(history.Items().begin(), history.Items().end(), "cmd5"),
            0);
}

TEST(ConsoleHistoryTest, CyrillicLinesCompareWithoutCase) {
  ConsoleHistory history;
  history.Add("\xF1\xF2\xE0\xF0\xF2");  // "старт"
  history.Add("\xD1\xD2\xC0\xD0\xD2");  // "СТАРТ"
  // Only the later spelling remains.
  EXPECT_EQ(history.Items(), std::vector<std::string>{"\xD1\xD2\xC0\xD0\xD2"});
}

TEST_F(ConsoleTest, StartWithBlanksEchoesWordStartsAndKeepsTrimmedLine) {
  // History keeps the line with its blanks trimmed. The echo holds only the first word, in upper
  // case, and carries a time stamp.
  shell_.ExecuteCommand("  start now  ");
  EXPECT_TRUE(shell_.listening());
  ASSERT_FALSE(log_.lines.empty());
  EXPECT_EQ(log_.lines[0].text, "M11 START");
  EXPECT_TRUE(log_.lines[0].stamp);
  EXPECT_EQ(shell_.history().Items(), std::vector<std::string>{"start now"});
  EXPECT_EQ(listener_.starts, 1);  // no folder or drive checks
}

TEST_F(ConsoleTest, StartWhileListeningAndStopWhileStoppedAreErrors) {
  // STOP while stopped logs E2, and a second start while listening logs E1. History holds STOP and
  // Start because Start displaced its case variant start.
  shell_.ExecuteCommand("STOP");
  EXPECT_EQ(log_.Texts().back(), "E2");
  shell_.ExecuteCommand("start");
  shell_.ExecuteCommand("Start");
  EXPECT_EQ(log_.Texts().back(), "E1");
  EXPECT_EQ(listener_.starts, 1);
  EXPECT_EQ(shell_.history().Items(),
            (std::vector<std::string>{"STOP", "Start"}));
}

TEST_F(ConsoleTest, ClsWritesEchoThenEmptiesView) {
  // The echo stays in lines even though cls empties the view.
  log_.Log("older", true, true);
  shell_.ExecuteCommand("cls");
  EXPECT_TRUE(log_.view.empty());
  EXPECT_EQ(log_.Texts().back(), "M11 CLS");
}

TEST_F(ConsoleTest, HelpIsOneUnstampedEntryAfterStampedEcho) {
  // help writes a stamped echo, then one unstamped entry that joins the help keys with CRLF.
  shell_.ExecuteCommand("help");
  ASSERT_EQ(log_.lines.size(), 2u);
  EXPECT_TRUE(log_.lines[0].stamp);
  EXPECT_FALSE(log_.lines[1].stamp);
  EXPECT_EQ(log_.lines[1].text,
            "M97\r\nM98\r\nM99\r\nM100\r\nM101\r\nM119\r\n");
}

TEST_F(ConsoleTest, UnknownWordOnlyGoesToHistory) {
  // An unknown word logs nothing but is kept in history; a blank-only line is not kept at all.
  shell_.ExecuteCommand("status");
  shell_.ExecuteCommand("   ");
  EXPECT_TRUE(log_.lines.empty());
  EXPECT_EQ(shell_.history().Items(), std::vector<std::string>{"status"});
}

TEST_F(ConsoleTest, RestartStopsAndStartsWithoutChecks) {
  shell_.ExecuteCommand("restart");
  EXPECT_TRUE(shell_.listening());
  EXPECT_EQ(log_.Texts(),
            (std::vector<std::string>{"M11 RESTART", "M9", "M8(3006)"}));
}

TEST_F(ConsoleTest, ClhEmptiesAndStoresHistory) {
  shell_.ExecuteCommand("a");
  shell_.ExecuteCommand("clh");
  EXPECT_TRUE(shell_.history().Items().empty());
  EXPECT_TRUE(backend_.stored_history.empty());
  EXPECT_EQ(backend_.calls.back(), "StoreHistory");
}

TEST_F(ConsoleTest, ExitClosesWithoutQuestionAndStoresHistory) {
  // Even with confirm_exit set, the exit command asks nothing. It stops the listener, logs M10 and
  // stores the history including "exit".
  backend_.options.confirm_exit = true;
  shell_.ExecuteCommand("start");
  EXPECT_TRUE(shell_.ExecuteCommand("exit"));
  EXPECT_TRUE(shell_.closed());
  EXPECT_EQ(view_.exit_questions, 0);
  EXPECT_FALSE(listener_.active);
  EXPECT_EQ(log_.Texts().back(), "M10");
  EXPECT_EQ(backend_.stored_history,
            (std::vector<std::string>{"start", "exit"}));
}

}  // namespace
}  // namespace kx::server
