// Language table, text routines, message tables and message formatting.
#include "common/language.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/host_text.h"
#include "support/temp_dir.h"

namespace kx {
namespace {

// TearDown drops the loaded language and resets the message tables to zero sizes, so no text or
// table reaches the next test; Write stores a file and returns its path as CP1251 text for the
// loaders.
class LanguageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FreeLanguage();
    InitMessageTables(0, 0);
  }
  std::string Write(std::string_view name, std::string_view text) {
    test::WriteFile(dir_.path() / name, text);
    return *SystemPath(dir_.path()) + "/" + std::string(name);
  }
  test::TempDir dir_;
};

TEST_F(LanguageTest, Lookup) {
  const std::string file = Write("english.ini",
                                 "[Messages]\r\n"
                                 "Messages10=Ten\r\n"
                                 "Messages1=Start\r\n"
                                 "Messages5= spaced = text \r\n"
                                 "messages2=lower case\r\n"
                                 "Messages3=first\n"
                                 "Messages3=second\r\n"
                                 "Messages4=\r\n"
                                 "Errors1=\xCE\xF8\xE8\xE1\xEA\xE0 %s");
  EXPECT_EQ(Lang("Messages1"), "");  // nothing loaded yet
  ASSERT_TRUE(LoadLanguage(file));
  // Keys match case-sensitively, a bare LF also ends a line, the first of two definitions wins,
  // the text after the first '=' keeps its spaces, and a missing key gives the same empty string
  // as an empty value.
  const std::pair<std::string, std::string> cases[] = {
      {"Messages1", "Start"},
      {"Messages10", "Ten"},
      {"Messages5", " spaced = text "},
      {"Messages2", ""},
      {"messages2", "lower case"},
      {"Messages3", "first"},
      {"Messages4", ""},
      {"Messages", ""},
      {"Errors1", "\xCE\xF8\xE8\xE1\xEA\xE0 %s"},
      {"[Messages]", ""},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(Lang(key), text) << key;
  FreeLanguage();
  EXPECT_EQ(Lang("Messages1"), "");
}

TEST_F(LanguageTest, MissingFileEmptiesTheTable) {
  ASSERT_TRUE(LoadLanguage(Write("a.ini", "k=v\r\n")));
  EXPECT_TRUE(LanguageLoaded());
  std::string error;
  // A failed load names the file in the error and leaves an empty table: the language loaded
  // before is not kept.
  EXPECT_FALSE(LoadLanguage(*SystemPath(dir_.path()) + "/none.ini", &error));
  EXPECT_NE(error.find("none.ini"), std::string::npos);
  EXPECT_EQ(Lang("k"), "");
  EXPECT_FALSE(LanguageLoaded());
}

TEST_F(LanguageTest, ApplyRunsRoutinesInOrderAndRefillsTables) {
  InitMessageTables(kClientErrors, kClientMessages);
  std::vector<std::string> seen;
  // Routines run in registration order after the file is loaded, so the first one already sees the
  // new text of t.
  const int a =
      RegisterTextRoutine([&] { seen.push_back("main " + Lang("t")); });
  const int b = RegisterTextRoutine([&] { seen.push_back("options"); });
  const std::string file =
      Write("l.ini",
            "t=T\r\nErrors1=E1\r\nErrors12=E12\r\nErrors13=no\r\n"
            "Messages79=M79\r\n");
  ASSERT_TRUE(ApplyLanguage(file));
  EXPECT_EQ(seen, (std::vector<std::string>{"main T", "options"}));
  // The tables were sized by InitMessageTables to the client's counts, so Errors13 in the file is
  // dropped, while index 0 and keys absent from the file read as empty; message_count reports the
  // table size (79), not the number of keys found.
  EXPECT_EQ(Errors(1), "E1");
  EXPECT_EQ(Errors(12), "E12");
  EXPECT_EQ(Errors(13), "");  // beyond the client's table
  EXPECT_EQ(Errors(0), "");
  EXPECT_EQ(Messages(79), "M79");
  EXPECT_EQ(Messages(2), "");
  EXPECT_EQ(CurrentMessageTables()->message_count(), 79);

  // A failed apply reports, runs no routine and keeps the tables.
  UnregisterTextRoutine(b);
  seen.clear();
  std::string error;
  EXPECT_FALSE(TryApplyLanguage(*SystemPath(dir_.path()) + "/x.ini", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(Errors(1), "E1");

  // The tables hold what was applied, not what is on disk now.
  Write("l.ini", "t=U\r\nErrors1=changed\r\n");
  EXPECT_EQ(Errors(1), "E1");
  // Applying again rereads the file and runs only the routines still registered.
  ASSERT_TRUE(ApplyLanguage(file));
  EXPECT_EQ(seen, std::vector<std::string>{"main U"});
  EXPECT_EQ(Errors(1), "changed");
  UnregisterTextRoutine(a);
}

TEST_F(LanguageTest, ReadersNeverSeeHalfReplacedTables) {
  InitMessageTables(kServerErrors, kServerMessages);
  std::string one, two;
  for (int n = 1; n <= kServerMessages; ++n) {
    one += "Messages" + std::to_string(n) + "=one\r\n";
    two += "Messages" + std::to_string(n) + "=two\r\n";
  }
  const std::string a = Write("a.ini", one);
  const std::string b = Write("b.ini", two);
  ASSERT_TRUE(ApplyLanguage(a));
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  // The reader takes one snapshot per pass and compares every message with the first; since each
  // file sets all messages to one word, any difference means a snapshot mixed two applies.
  std::thread reader([&] {
    while (!stop) {
      const auto tables = CurrentMessageTables();
      const std::string first = tables->Message(1);
      for (int n = 2; n <= kServerMessages; ++n) {
        if (tables->Message(n) != first) ++mixed;
      }
    }
  });
  // Rounds alternate between the files while the reader runs; round 0 applies b, since a is
  // already in place.
  for (int round = 0; round < 200; ++round) {
    ASSERT_TRUE(ApplyLanguage(round % 2 ? a : b));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(mixed, 0);
}

// Only %s, %d, %u and %i are filled, in order and whatever kind each argument holds; a missing
// argument gives empty text, extra ones are ignored, %% gives one percent sign and any other '%'
// sequence is copied unchanged.
TEST(FormatMessage, FillsPlaceholdersSafely) {
  const struct {
    std::string text;
    std::vector<MessageArg> args;
    std::string out;
  } cases[] = {
      {"Client %s connected from %s",
       {"alex", "10.0.0.1"},
       "Client alex connected from 10.0.0.1"},
      {"%d files, %s", {3, "ok"}, "3 files, ok"},
      {"100%% done", {}, "100% done"},
      {"%s and %s", {"one"}, "one and "},      // missing argument
      {"only %d", {1, 2, "extra"}, "only 1"},  // extra arguments
      {"%d", {"text"}, "text"},                // kinds mismatched
      {"%s", {-5}, "-5"},
      {"odd %x %", {1}, "odd %x %"},  // other sequences stay
      {"%u/%i", {4294967295u, -1}, "4294967295/-1"},
      {"", {"unused"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMessage(c.text, c.args), c.out);
  EXPECT_EQ(FormatMessage("%s: %d", std::string("a"), 7L), "a: 7");
  EXPECT_EQ(FormatMessage("plain"), "plain");
}

}  // namespace
}  // namespace kx
