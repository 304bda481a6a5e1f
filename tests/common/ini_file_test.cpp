// INI reading and writing.
#include "common/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/host_text.h"
#include "support/temp_dir.h"

namespace kx {
namespace {

// Each test gets a fresh temporary folder; File gives the INI path as CP1251 text, the form the
// Ini functions take, while Put and Text reach the same file through HostPath.
class IniFileTest : public ::testing::Test {
 protected:
  std::string File() const { return *SystemPath(dir_.path()) + "/k.ini"; }
  void Put(std::string_view text) { test::WriteFile(HostPath(File()), text); }
  std::string Text() const { return test::ReadFile(HostPath(File())); }
  test::TempDir dir_;
};

TEST_F(IniFileTest, Read) {
  Put("; comment\r\n"
      "orphan=before any section\r\n"
      "[options]\r\n"
      "language=english.ini\r\n"
      "empty=\r\n"
      "  spaced  =  a b  \r\n"
      "malformed line\r\n"
      "=no key\r\n"
      "first=1\r\n"
      "first=2\r\n"
      "[Other]\r\n"
      "language=other\r\n"
      "[options]\r\n"
      "late=ignored, second section of the name\r\n");
  struct Case {
    std::string section, key;
    bool case_sensitive;
    std::string value;
  } cases[] = {
      {"options", "language", true, "english.ini"},
      {"options", "empty", true, ""},  // exists, empty: not the sentinel
      {"options", "spaced", true, "a b"},
      {"options", "first", true, "1"},
      {"options", "missing", true, std::string(kNotFound)},
      {"options", "orphan", true, std::string(kNotFound)},
      {"options", "late", true, std::string(kNotFound)},
      {"OPTIONS", "Language", false, "english.ini"},
      {"OPTIONS", "language", true, std::string(kNotFound)},
      {"options", "LANGUAGE", true, std::string(kNotFound)},
      {"other", "language", false, "other"},
      {"nosuch", "language", false, std::string(kNotFound)},
  };
  // The table pins the lookup rules: only the first section of a name is read, the first of
  // duplicate keys wins, and lines before any section, without '=' or with an empty key are
  // skipped. Spaces round key and value are trimmed, and case_sensitive governs both section and
  // key names.
  for (const auto& c : cases) {
    EXPECT_EQ(IniReadString(File(), c.section, c.key, c.case_sensitive),
              c.value)
        << c.section << "/" << c.key;
  }
  // A missing file gives kNotFound like a missing key, while an existing empty value gives "", so
  // the two cases stay apart.
  EXPECT_EQ(IniReadString(File() + ".missing", "options", "language", false),
            kNotFound);
}

TEST_F(IniFileTest, WriteKeepsEverythingElse) {
  Put("; settings\r\n[options]\r\nlanguage=russian.ini\r\n\r\n[socks]\r\n"
      "host=h\r\n");
  // An existing key is rewritten in place under its stored spelling (lowercase language survives
  // the LANGUAGE write). New keys go after the last line of their section, ahead of its blank
  // separator, and a new section is appended after a blank line.
  ASSERT_TRUE(
      IniWriteString(File(), "Options", "LANGUAGE", false, "english.ini"));
  ASSERT_TRUE(IniWriteString(File(), "options", "automode", false, "1"));
  ASSERT_TRUE(IniWriteString(File(), "socks", "port", false, "1080"));
  ASSERT_TRUE(IniWriteString(File(), "new", "k", true, "\xC7\xED"));
  EXPECT_EQ(
      Text(),
      "; settings\r\n[options]\r\nlanguage=english.ini\r\nautomode=1\r\n"
      "\r\n[socks]\r\nhost=h\r\nport=1080\r\n\r\n[new]\r\nk=\xC7\xED\r\n");
  EXPECT_EQ(IniReadString(File(), "new", "k", true), "\xC7\xED");
}

TEST_F(IniFileTest, WriteKeepsLfFilesAndModes) {
  Put("[a]\nx=1\n");
  ::chmod(HostPath(File()).c_str(), 0600);
  // The file's LF line ends are used for the added line, and its 0600 permissions survive the
  // rewrite.
  ASSERT_TRUE(IniWriteString(File(), "a", "y", true, "2"));
  EXPECT_EQ(Text(), "[a]\nx=1\ny=2\n");
  struct stat st;
  ASSERT_EQ(::stat(HostPath(File()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, NewFilesAndPrivateFiles) {
  // A file that does not exist is created with the mode passed as the last argument; a file made
  // by CreatePrivateFile keeps 0600 after a later write.
  ASSERT_TRUE(IniWriteString(File(), "options", "language", false,
                             "english.ini", nullptr, 0600));
  EXPECT_EQ(Text(), "[options]\r\nlanguage=english.ini\r\n");
  struct stat st;
  ASSERT_EQ(::stat(HostPath(File()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string other = *SystemPath(dir_.path()) + "/p.ini";
  ASSERT_TRUE(CreatePrivateFile(other));
  ASSERT_TRUE(IniWriteString(other, "s", "k", false, "v"));
  ASSERT_EQ(::stat(HostPath(other).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, WritesThatWouldBreakTheFileAreRefused) {
  Put("[a]\r\nx=1\r\n");
  const struct {
    std::string section, key, value;
  } cases[] = {{"a", "x", "1\r\ny=2"},
               {"a", "x=y", "1"},
               {"a]", "x", "1"},
               {"a", "", "1"},
               {"a\n", "x", "1"}};
  // Each case would inject a line break, an '=' in a key, a ']' in a section or an empty key;
  // every such write fails with an error text and leaves the file byte for byte as it was.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(
        IniWriteString(File(), c.section, c.key, true, c.value, &error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(Text(), "[a]\r\nx=1\r\n");

  std::string error;
  // A path whose folder does not exist fails and fills the error text.
  EXPECT_FALSE(IniWriteString(*SystemPath(dir_.path()) + "/no/such/k.ini", "a",
                              "x", true, "1", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace kx
