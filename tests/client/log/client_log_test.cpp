/*
 * Checks when ClientLog puts a time stamp in front of a line, and that the log file receives the
 * same lines as the view callback, each ending in CRLF.
 */
#include "client/log/client_log.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kx::client {
namespace {

TEST(ClientLog, StampOnlyWhenAllowedAndSwitchedOn) {
  kx::test::TempDir dir;
  const std::string file = dir.Sub("kxcl.log");
  ClientLog log(file);
  std::vector<std::string> view;
  log.set_view([&](const std::string& line) { view.push_back(line); });
  // The fake clock echoes the picture in angle brackets, so a stamp shows plainly in the expected
  // text.
  log.set_clock([](const std::string& picture) { return "<" + picture + ">"; });
  struct Case {
    bool timestamp;
    bool allowed;
    std::string expected;
  } cases[] = {
      {true, true, "<[dd.mm]> text"},
      {true, false, "text"},
      {false, true, "text"},
      {false, false, "text"},
  };
  std::string expected_file;
  for (const auto& c : cases) {
    log.SetStamp(c.timestamp, "[dd.mm]");
    log.Log("text", c.allowed);
    EXPECT_EQ(view.back(), c.expected);
    expected_file += c.expected + "\r\n";
  }
  EXPECT_EQ(kx::test::ReadFile(file), expected_file);
}

TEST(ClientLog, DefaultClockUsesThePicture) {
  ClientLog log;
  log.SetStamp(true, "yyyy");
  std::string line = log.BuildLine("x", true);
  // The picture "yyyy" yields four characters, then a space and "x", six in all.
  ASSERT_EQ(line.size(), 6u) << line;
  EXPECT_EQ(line.substr(4), " x");
}

}  // namespace
}  // namespace kx::client
