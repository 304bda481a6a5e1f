/*
 * Tests the account list search: case-insensitive substring matches on Latin and Cyrillic names,
 * found by index either from the top or after a selected entry. Also tests the byte check used for
 * mailbox names.
 */
#include "server/admin/account_search.h"

#include <gtest/gtest.h>

#include "common/host_text.h"

namespace kx::server {
namespace {

TEST(AccountSearchTest, FirstAndNextMatch) {
  const std::vector<std::string> list = {kx::U("Алматы филиал"), "Berlin",
                                         kx::U("Киев ФИЛИАЛ"), "berlin-2",
                                         kx::U("Ёлкино")};
  struct Case {
    std::string search;
    std::optional<size_t> first;
  } firsts[] = {{"", 0},
                {"BERL", 1},
                {kx::U("филиал"), 0},
                {kx::U("ёлк"), 4},
                {"nowhere", std::nullopt}};
  // An empty search matches the first entry, and a miss gives nullopt.
  for (const Case& c : firsts) {
    // The search text is converted from CP1251 to UTF-8 only so the failure message prints
    // readably.
    EXPECT_EQ(FindFirst(list, c.search), c.first) << kx::Cp1251ToUtf8(c.search);
  }
  EXPECT_EQ(FindFirst({}, ""), std::nullopt);

  // Next match from the selected entry on, without wrap-around.
  EXPECT_EQ(FindNext(list, kx::U("Филиал"), 0), 2u);
  EXPECT_EQ(FindNext(list, kx::U("Филиал"), 2), std::nullopt);
  EXPECT_EQ(FindNext(list, "berlin", 1), 3u);
  EXPECT_EQ(FindNext(list, "berlin", 4), std::nullopt);
}

TEST(AccountSearchTest, MailboxNameCharacters) {
  // Each byte of the text is tested on its own as an unsigned value.
  for (unsigned char c : std::string("az09_.-") + kx::U("жЖіІёЁїЇєЄ")) {
    EXPECT_TRUE(IsMailboxNameChar(c)) << int(c);
  }
  for (unsigned char c : std::string(" /\\:*\"") + kx::U("ґЎ№")) {
    EXPECT_FALSE(IsMailboxNameChar(c)) << int(c);
  }
}

}  // namespace
}  // namespace kx::server
