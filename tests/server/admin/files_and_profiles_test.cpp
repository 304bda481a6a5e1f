/*
 * Tests copying files into accounts' outgoing folders and queuing settings profiles for accounts,
 * using the admin fixture's database and real folders. PutFilesToAccounts copies each listed
 * source into each chosen folder. It logs one line per successful copy and returns the copy count
 * and the failures. Profiles are read with CRLF line ends and stored per account, and a new queue
 * replaces the profile already waiting.
 */
#include <gtest/gtest.h>

#include "admin_fixture.h"
#include "server/admin/files_to_clients.h"
#include "server/admin/profiles_to_clients.h"
#include "server/store/profiles.h"

namespace kx::server::test {
namespace {

using FilesToClientsTest = AdminDbTest;

TEST_F(FilesToClientsTest, ThreeFilesToTwoAccountsMakeSixCopies) {
  Add("a");
  Add("b");
  Add("c");
  // Entries come back in the order the accounts were added, so [0] is a and [2] is c.
  auto folders = ListAccountOutFolders(dm_);
  ASSERT_TRUE(folders);
  std::vector<AccountOutFolder> to = {(*folders)[0], (*folders)[2]};

  const std::string src = Folder("src"), other = Folder("other");
  kx::test::WriteFile(src + "one.txt", "1");
  kx::test::WriteFile(src + "two.bin", std::string(200000, '\x02'));
  kx::test::WriteFile(src + "same.txt", "first");
  kx::test::WriteFile(other + "same.txt", "second");
  // A file already in place is overwritten.
  kx::test::WriteFile(to[0].out_folder + "one.txt", "old, replaced");

  std::vector<std::string> lines;
  auto log = [&](const std::string& line) { lines.push_back(line); };
  PutFilesResult result = PutFilesToAccounts(
      to, {src + "one.txt", src + "two.bin", src + "same.txt"}, log);
  EXPECT_TRUE(result.failures.empty());
  // Three files into two folders gives 3 × 2 = 6 copies.
  EXPECT_EQ(result.copied, 6);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "File " + src + "one.txt put into the outgoing folder of a.");
  EXPECT_EQ(lines[3],
            "File " + src + "one.txt put into the outgoing folder of c.");
  for (const AccountOutFolder& f : to) {
    EXPECT_EQ(kx::test::ReadFile(f.out_folder + "one.txt"), "1");
    EXPECT_EQ(kx::test::ReadFile(f.out_folder + "two.bin").size(), 200000u);
    EXPECT_EQ(kx::test::ReadFile(f.out_folder + "same.txt"), "first");
  }
  // Account b was not chosen, so its folder stays empty.
  EXPECT_FALSE(kx::FileExists((*folders)[1].out_folder + "one.txt"));
  // Each copy keeps the source file's modification time.
  EXPECT_EQ(kx::FileLastWriteTime(to[1].out_folder + "one.txt"),
            kx::FileLastWriteTime(src + "one.txt"));

  // A vanished source is passed over without a line; of two files with one
  // name, the later one stays.
  lines.clear();
  // The missing source gives no copy and no line, so two existing files into two folders gives 4
  // copies.
  result = PutFilesToAccounts(
      to, {src + "gone.txt", src + "same.txt", other + "same.txt"}, log);
  EXPECT_EQ(result.copied, 4);
  EXPECT_EQ(lines.size(), 4u);
  for (const AccountOutFolder& f : to) {
    // Copies follow the list order, so the second same.txt overwrites the first.
    EXPECT_EQ(kx::test::ReadFile(f.out_folder + "same.txt"), "second");
    EXPECT_FALSE(kx::FileExists(f.out_folder + "gone.txt"));
  }
}

TEST_F(FilesToClientsTest, FailedCopyIsNotLoggedAsDone) {
  // The out folder of this entry does not exist, so every copy into it fails.
  AccountOutFolder broken{1, "broken", folder_ + "no/such/folder/"};
  const std::string src = Folder("src");
  kx::test::WriteFile(src + "f.txt", "x");
  std::vector<std::string> lines;
  PutFilesResult result = PutFilesToAccounts(
      {broken}, {src + "f.txt"},
      [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(result.copied, 0);
  EXPECT_EQ(result.failures.size(), 1u);
  // A failed copy appears only in the failures, never in the log lines.
  EXPECT_TRUE(lines.empty());
}

TEST(ProfileTextTest, LineEndsBecomeCrLf) {
  kx::test::TempDir dir;
  struct Case {
    std::string content, text;
  } cases[] = {{"[a]\nx=1\n", "[a]\r\nx=1\r\n"},
               {"[a]\rx=1", "[a]\r\nx=1\r\n"},
               {"[a]\r\nx=1\r\n", "[a]\r\nx=1\r\n"},
               {"", ""}};
  for (const Case& c : cases) {
    // The same file is rewritten for each case.
    kx::test::WriteFile(dir.Sub("p.kpf"), c.content);
    auto text = ReadProfileText(dir.Sub("p.kpf"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.text);
  }
  // A missing file gives an empty result instead of text.
  EXPECT_FALSE(ReadProfileText(dir.Sub("none.kpf")));
}

using ProfilesToClientsTest = AdminDbTest;

TEST_F(ProfilesToClientsTest, QueuedPerAccountReplacingTheWaitingOne) {
  for (const char* name : {"a", "b", "c", "d", "e"}) Add(name);
  auto list = ListAccounts(dm_);
  ASSERT_TRUE(list);
  const std::string file = folder_ + "p.kpf";
  std::vector<std::string> lines;
  auto log = [&](const std::string& line) { lines.push_back(line); };

  // Writes one log line per account, naming the account and the file.
  ASSERT_TRUE(QueueProfileForAccounts(dm_, *list, "[one]\r\n", file, log));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "Settings profile for a queued from the file " + file + ".");
  ASSERT_TRUE(
      QueueProfileForAccounts(dm_, {(*list)[1]}, "[two]\r\n", file, log));
  // Account a keeps the first profile, while b's profile was replaced by the second queue.
  EXPECT_EQ(**FetchSettingsProfile(dm_, (*list)[0].i), "[one]\r\n");
  EXPECT_EQ(**FetchSettingsProfile(dm_, (*list)[1].i), "[two]\r\n");
  ASSERT_TRUE(DeleteSettingsProfile(dm_, (*list)[1].i));
  // After b's profile is deleted none is left, so the second queue replaced the first instead of
  // adding to it.
  EXPECT_FALSE(FetchSettingsProfile(dm_, (*list)[1].i)->has_value())
      << "only the second was waiting";
}

}  // namespace
}  // namespace kx::server::test
