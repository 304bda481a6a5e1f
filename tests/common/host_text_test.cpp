// CP1251 codec and the host boundary.
#include "common/host_text.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace kx {
namespace {

// Every byte except NUL (the loop starts at 1) goes to UTF-8 and back; Utf8ToCp1251 returns an
// optional, so has_value is asserted before the compare.
TEST(HostText, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = Cp1251ToUtf8(all);
  const auto back = Utf8ToCp1251(utf8);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, all);
}

TEST(HostText, KnownCharacters) {
  struct Case {
    std::string cp1251;
    std::string utf8;
  } cases[] = {
      {"abc", "abc"},
      {"\xC0\xDF\xE0\xFF", "АЯая"},
      {"\xA8\xB8", "Ёё"},
      {"\xAA\xBA\xAF\xBF\xB2\xB3\xA5\xB4", "ЄєЇїІіҐґ"},
      {"\x80\x88\x96\x97\xB9\x99", "Ђ€–—№™"},
      {"\xA0\xAB\xBB", "\u00A0«»"},
      {"\x98", "\u0098"},
  };
  // Each pair is checked both ways, and also through U, which takes UTF-8 and must give the same
  // CP1251 bytes as Utf8ToCp1251 wherever the text fits.
  for (const auto& c : cases) {
    EXPECT_EQ(Cp1251ToUtf8(c.cp1251), c.utf8) << c.utf8;
    EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
    EXPECT_EQ(U(c.utf8), c.cp1251) << c.utf8;
  }
}

TEST(HostText, TextCp1251CannotHold) {
  const std::string cases[] = {
      "日本",         "file-😀.txt", "\xC3",  // truncated sequence
      "\xC0\xAF",                            // overlong "/"
      "\xED\xA0\x80",                        // surrogate
      "\xFF",
  };
  // For text CP1251 cannot hold, Utf8ToCp1251 gives nullopt, while U still returns a string with a
  // '?' in it; the last line shows one unmappable character becoming a single '?' with the rest
  // kept.
  for (const auto& c : cases) {
    EXPECT_FALSE(Utf8ToCp1251(c).has_value()) << c;
    EXPECT_NE(U(c).find('?'), std::string::npos) << c;
  }
  EXPECT_EQ(U("Фото 日.txt"), "\xD4\xEE\xF2\xEE ?.txt");
}

TEST(HostText, FileNamesCrossTheBoundary) {
  test::TempDir dir;
  const std::string folder = *SystemPath(dir.path()) + "/";
  const std::string name = "\xD4\xEE\xF2\xEE.txt";  // "Фото.txt"
  // A CP1251 name written through HostPath appears on disk under its UTF-8 name, and SystemPath
  // maps it back; a name CP1251 cannot hold gives nullopt.
  std::ofstream(HostPath(folder + name)) << "x";
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Фото.txt"));

  EXPECT_EQ(SystemPath(dir.path() / "Фото.txt"), folder + name);
  EXPECT_FALSE(SystemPath(dir.path() / "写真.txt").has_value());
  EXPECT_EQ(ToTerminal(name), "Фото.txt");
}

TEST(HostText, CaseFolding) {
  EXPECT_EQ(Cp1251Upper("abc\xE0\xFF\xB8\xB3\xBF"), "ABC\xC0\xDF\xA8\xB2\xAF");
  EXPECT_TRUE(Cp1251EqualNoCase("Options", "OPTIONS"));
  EXPECT_TRUE(Cp1251EqualNoCase("\xEE\xEF", "\xCE\xCF"));
  EXPECT_FALSE(Cp1251EqualNoCase("option", "options"));
}

}  // namespace
}  // namespace kx
