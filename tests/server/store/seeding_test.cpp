/*
 * Tests the first-run seeding and the kestrix.ini readers on a store upgraded to the latest
 * schema. SeedFirstRun is expected to create exactly one sample account, whose name and address
 * follow the language file. It also builds that user's home folders, writes a test message and
 * records the users and reports folders in the options. A second call adds nothing, and the ini
 * readers fall back to defaults when kestrix.ini is absent.
 */
#include "server/store/seeding.h"

#include <gtest/gtest.h>

#include "common/host_text.h"
#include "server/store/accounts.h"
#include "server/store/store_settings.h"
#include "store_fixture.h"

namespace kx::server::test {
namespace {

class SeedingTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Every test here works on the schema produced by UpgradeSchema from version 1, not on the
    // bare initial database.
    UpgradeToLatest();
  }
  Account OnlyAccount() {
    auto list = *ListAccounts(dm_);
    EXPECT_EQ(list.size(), 1u);
    // When no account exists an empty Account is returned, so the test fails on its expectations
    // instead of indexing an empty list; the listed entry's i is the key ReadAccount takes.
    return list.empty() ? Account{} : **ReadAccount(dm_, list[0].i);
  }
};

TEST_F(SeedingTest, SampleTextsFollowTheLanguage) {
  struct Case {
    const char* language;
    std::string name, address;
  } cases[] = {
      {"russian.ini", "\"" + U("Рога и копыта") + "\"", U("Рио-де-Жанейро")},
      {"ukrainian.ini", "\"" + U("Сільпо") + "\"", U("Жмеринка")},
      {"english.ini", "Man in Black corp.", "New York"},
      {"", "", ""},
      {"german.ini", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // Removing all users and setting first_run back to 1 makes each case seed again; without it
    // later cases would add no account.
    Sql("delete from users; update sys set first_run=1");
    ASSERT_TRUE(
        SeedFirstRun(dm_, folder_, c.language, SeedSettings{}, &record_).ok());
    Account a = OnlyAccount();
    EXPECT_EQ(a.name, c.name);
    EXPECT_EQ(a.address, c.address);
    // fio is expected to be empty exactly when the sample name is, as for the empty and german
    // language cases.
    EXPECT_EQ(a.fio.empty(), c.name.empty());
  }
}

TEST_F(SeedingTest, FirstRunMakesTheSampleAccountOnce) {
  SeedSettings seed;
  seed.password = "from-ini";
  bool seeded = false;
  ASSERT_TRUE(
      SeedFirstRun(dm_, folder_, "english.ini", seed, &record_, &seeded).ok());
  EXPECT_TRUE(seeded);
  // The first seeded account gets the numbered home folder 00001 under users/.
  const std::string home = folder_ + "users/00001/";
  for (const char* sub : {"in/", "out/", "inbuf/", "outbuf/"})
    EXPECT_TRUE(std::filesystem::is_directory(home + sub)) << sub;
  EXPECT_EQ(kx::test::ReadFile(home + "out/test.txt"),
            "Test message from KESTRIX Server");
  EXPECT_EQ(record_.users_folder, folder_ + "users/");

  Account a = OnlyAccount();
  EXPECT_EQ(a.login, "testuser");
  EXPECT_EQ(a.psw, "from-ini");
  EXPECT_EQ(a.in_folder, home + "in/");
  EXPECT_EQ(a.outbuf_folder, home + "outbuf/");
  EXPECT_EQ(a.logfilename, home + "00001.txt");
  EXPECT_TRUE(a.logging);
  EXPECT_EQ(a.ip, "127.0.0.1");
  EXPECT_EQ(a.encryptmethod, 4);
  EXPECT_TRUE(a.encrypted);
  EXPECT_EQ(a.encryptpassword, kDefaultSeedKey);
  EXPECT_EQ(a.last_returncode, -1);
  EXPECT_TRUE(a.log_screen);
  EXPECT_FALSE(a.blocked);

  ServerOptions loaded;
  ASSERT_TRUE(LoadOptions(dm_, &loaded).ok());
  EXPECT_EQ(loaded.reports_folder, folder_ + "reports/");
  EXPECT_EQ(loaded.users_folder, folder_ + "users/");
  // The reports folder is only recorded in the options; seeding does not create it on disk.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "reports"));

  // A second start adds nothing.
  ASSERT_TRUE(
      SeedFirstRun(dm_, folder_, "english.ini", seed, &record_, &seeded).ok());
  EXPECT_FALSE(seeded);
  EXPECT_EQ(ListAccounts(dm_)->size(), 1u);
}

TEST_F(SeedingTest, ExistingTestFileKeepsItsContent) {
  // The file is written before seeding, so this checks that seeding does not overwrite an existing
  // test.txt.
  kx::test::WriteFile(dir_.path() / "users/00001/out/test.txt", "mine");
  ASSERT_TRUE(SeedFirstRun(dm_, folder_, "", SeedSettings{}, &record_).ok());
  EXPECT_EQ(kx::test::ReadFile(dir_.path() / "users/00001/out/test.txt"),
            "mine");
}

TEST_F(SeedingTest, SecretsComeFromKestrixIniWithDefaults) {
  // No kestrix.ini exists yet, so both readers return their built-in defaults.
  EXPECT_EQ(ReadDatabasePassword(folder_), "57208463");
  EXPECT_EQ(ReadSeedSettings(folder_).password, "vurtz");
  kx::test::WriteFile(dir_.path() / "kestrix.ini",
                      "[options]\r\nlanguage=russian.ini\r\n[database]\r\n"
                      "password=p@ss=word\r\n[seed]\r\npassword=pw2\r\n"
                      "key=k2\r\n");
  // Only the first '=' splits key from value, so the password keeps its own '='.
  EXPECT_EQ(ReadDatabasePassword(folder_), "p@ss=word");
  EXPECT_EQ(ReadSeedSettings(folder_).password, "pw2");
  EXPECT_EQ(ReadSeedSettings(folder_).key, "k2");
  EXPECT_EQ(ReadLanguageFileName(folder_), "russian.ini");
}

}  // namespace
}  // namespace kx::server::test
