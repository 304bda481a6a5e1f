/*
 * Checks the admin tool's argument parser. Names in the second list take a value, either as the
 * next word or after "=". A name in the third list is reported by Has and still keeps a value
 * given after "=". Other words collect in words. SplitRecipientsAndFiles then divides the parsed
 * words into recipients after --to and file names.
 */
#include "server/admin/tool_args.h"

#include <gtest/gtest.h>

namespace kx::server {
namespace {

using Words = std::vector<std::string>;

TEST(ToolArgsTest, OptionsSwitchesAndErrors) {
  ToolArgs a = ParseToolArgs({"--name", "N", "--mailbox=box", "--in=/x", "w"},
                             {"name", "in"}, {"mailbox"});
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(a.Option("name"), "N");
  EXPECT_EQ(a.Option("in"), "/x");
  EXPECT_EQ(a.Option("mailbox"), "box");
  EXPECT_TRUE(a.Has("mailbox"));
  EXPECT_EQ(a.words, Words{"w"});

  // An option that needs a value but comes last, with no word left to be its value, is an error.
  EXPECT_NE(ParseToolArgs({"--name"}, {"name"}, {}).error, "");
  EXPECT_NE(ParseToolArgs({"--password", "p"}, {"name"}, {}).error, "")
      << "unknown options are refused, so no secret slips in as text";
}

TEST(ToolArgsTest, RecipientsAndFiles) {
  struct Case {
    Words args;
    bool ok;
    Words to, files;
  } cases[] = {
      {{"--to", "a", "b", "F"}, true, {"a", "b"}, {"F"}},
      {{"F1", "F2", "--to", "a", "b"}, true, {"a", "b"}, {"F1", "F2"}},
      {{"--to", "a", "--", "F1", "F2"}, true, {"a"}, {"F1", "F2"}},
      {{"--to=a", "--to", "b", "F"}, true, {"a", "b"}, {"F"}},
      {{"--to", "a"}, false, {}, {}},
      {{"F"}, false, {}, {}},
  };
  for (const Case& c : cases) {
    ToolArgs args = ParseToolArgs(c.args, {}, {});
    ASSERT_EQ(args.error, "");
    Words files;
    // The cases trace the split. In {--to a b F} the last word is kept as the one file, while in
    // {F1 F2 --to a b} the files come first, so --to takes the rest. A "--" ends the recipients,
    // and a repeated --to, also as --to=a, adds to them. No file, or no recipient, makes the call
    // return false.
    EXPECT_EQ(SplitRecipientsAndFiles(&args, 1, &files), c.ok)
        << ::testing::PrintToString(c.args);
    if (!c.ok) continue;
    EXPECT_EQ(args.to, c.to) << ::testing::PrintToString(c.args);
    EXPECT_EQ(files, c.files) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace kx::server
