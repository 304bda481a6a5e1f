// The wildcard matcher of masks and the file-search pattern.
#include <gtest/gtest.h>

#include "common/filetools.h"
#include "common/host_text.h"

namespace kx {
namespace {

// One row for both tests: a name, a mask or pattern, and whether they should match.
struct MaskCase {
  std::string name;
  std::string mask;
  bool match;
};

TEST(MatchMask, Table) {
  const MaskCase cases[] = {
      {"file.TXT", "*.txt", true},
      {U("Фото.txt"), U("ф*"), false},  // Cyrillic is not folded
      {U("Фото.txt"), U("Ф*"), true},
      {"abc", "a*c", true},
      {"ac", "a*c", true},
      {"abxc", "a*c", true},
      {"abcbd", "a*bd", false},  // no backtracking
      {"ABCBD", "A*BD", false},
      {"readme", "*.*", false},
      {"read.me", "*.*", true},
      {"a.txt.bak", "*.txt", true},
      {"REPORT.TXT.BAK", "*.TXT", true},
      {"ABCDEF", "ABC", true},
      {"", "*", true},
      {"", "", true},
      {"anything", "", true},
      {"abc", "**c", false},  // a wildcard after a star is literal
      {"ABC", "*?", false},
      {"a?c", "*?c", true},
      {"tet.doc", "t??t.doc", false},
      {"test.doc", "t??t.doc", true},
      {"X", "X??", true},  // "?" matches past the end
      {"", "?", true},
      {"ab", "*x", false},
      {"abx", "*x", true},
      {"x", "*x", true},
      {"", "a", false},
      {"ab", "abc", false},
      {"ab", "ab?", true},
      {"ab", "ab?c", false},
      {"data.bin", "*.BIN", true},
      {"Data.Bin", "DATA.BIN", true},
  };
  // MatchMask folds only ASCII case and scans for the character after a star once, with no
  // backtracking, taking any wildcard after a star literally. '?' may match past the end of the
  // name, and once the mask runs out the rest of the name is accepted, so an empty mask matches
  // anything.
  for (const auto& c : cases) {
    EXPECT_EQ(MatchMask(c.name, c.mask), c.match)
        << "name '" << c.name << "' mask '" << c.mask << "'";
  }
}

TEST(MatchMask, LongNamesAndMasksAreMatchedWhole) {
  const std::string name(300, 'a');
  EXPECT_TRUE(MatchMask(name + ".txt", "*.txt"));
  EXPECT_TRUE(MatchMask(name, std::string(300, '?')));
  // Beyond 255 characters the mask still decides: no cut-off makes these
  // two equal.
  EXPECT_FALSE(MatchMask(name + "b", std::string(300, 'a') + "c"));
  EXPECT_TRUE(MatchMask(name + "c", std::string(300, 'a') + "c"));
}

TEST(FindMatch, FileSearchPatterns) {
  const MaskCase cases[] = {
      {"readme", "*.*", true},      {"a.txt", "*.*", true},
      {".hidden", "*", true},       {"abcbd", "a*bd", true},
      {"A.TXT", "*.txt", true},     {"a.txt.bak", "*.txt", false},
      {"login", "$*.login", false}, {"$$.login", "$*.login", true},
      {"ab", "a?", true},           {"a", "a?", false},
  };
  // FindMatch follows file-search rules instead: stars backtrack, '?' needs a real character, the
  // whole name must match, ASCII case is ignored and "*.*" also matches a name without a dot.
  for (const auto& c : cases) {
    EXPECT_EQ(FindMatch(c.name, c.mask), c.match)
        << "name '" << c.name << "' pattern '" << c.mask << "'";
  }
}

}  // namespace
}  // namespace kx
