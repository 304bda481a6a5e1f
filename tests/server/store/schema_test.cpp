/*
 * Tests creating, opening, upgrading and checking the server database. The installer writes a
 * version 1 file. OpenAndUpgradeDatabase then applies each remaining step up to version 8 and logs
 * one line per step, plus an open line, through its callback. Its exit code is 0 on success, 1 for
 * a missing file, and 2 for a wrong password or unknown version. CheckDatabaseWritable returns 3
 * when it cannot write. A small language file gives short texts, so logged lines and captions
 * compare as plain strings.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "common/language.h"
#include "server/store/accounts.h"
#include "server/store/masks.h"
#include "server/store/report_store.h"
#include "server/store/seeding.h"
#include "server/store/startup_db.h"
#include "store_fixture.h"

namespace kx::server::test {
namespace {

std::set<std::string> Columns(db::DataModule& dm, const std::string& table) {
  std::set<std::string> names;
  auto q = dm.Query().Lock();
  EXPECT_TRUE(q->Prepare("pragma table_info(" + table + ")"));
  EXPECT_TRUE(q->Open());
  for (; !q->Eof(); q->Next()) names.insert(q->Text("name"));
  return names;
}

class SchemaTest : public StoreTest {
 protected:
  void LoadTexts() {
    // Each entry gets a short text so logged lines and result captions can be compared directly.
    // The %d in the upgrade text takes the version number.
    kx::test::WriteFile(dir_.path() / "t.ini",
                        "Messages3=upgraded to %d\r\nMessages4=db open\r\n"
                        "Messages5=db writable\r\nMessages51=Error\r\n"
                        "Messages82=Attention\r\nErrors11=no db\r\n"
                        "Errors12=bad version\r\nErrors13=not writable\r\n");
    InitMessageTables(kServerErrors, kServerMessages);
    ASSERT_TRUE(ApplyLanguage(folder_ + "t.ini"));
  }
  // Closes the fixture's connection so that OpenAndUpgradeDatabase opens the file itself. The
  // callback requires every line to be both stamped and shown, and it collects the texts.
  DatabaseStartUp Start(std::vector<std::string>* lines,
                        const std::string& password = kPassword) {
    dm_.base().Close();
    return OpenAndUpgradeDatabase(
        dm_, folder_, password, &record_,
        [&](const std::string& text, bool stamp, bool show) {
          EXPECT_TRUE(stamp && show);
          lines->push_back(text);
        });
  }
};

// A freshly installed file is at version 1, with one options row, one sys row marking the first
// run, and no users. Its no-compress list already matches common packed types whatever their case.
TEST_F(SchemaTest, NewDatabaseIsVersionOneAsInstalled) {
  EXPECT_EQ(*ReadSchemaVersion(dm_), 1);
  auto q = dm_.Query().Lock();
  ASSERT_TRUE(q->Prepare("select * from options") && q->Open());
  EXPECT_EQ(q->Int("port"), 3006);
  EXPECT_FALSE(q->Next());
  ASSERT_TRUE(q->Prepare("select * from sys") && q->Open());
  EXPECT_EQ(q->Int("ver"), 1);
  EXPECT_TRUE(q->Bool("first_run"));
  EXPECT_FALSE(q->Next());
  ASSERT_TRUE(q->Prepare("select count(*) from users") && q->Open());
  EXPECT_EQ(q->IntAt(0), 0);
  q.Release();
  PackingMasks masks;
  ASSERT_TRUE(LoadPackingMasks(dm_, &masks).ok());
  EXPECT_TRUE(masks.compress.empty());
  EXPECT_TRUE(MatchesNoCompressMask(masks, "photo.JPG"));
  EXPECT_TRUE(MatchesNoCompressMask(masks, "backup.7z"));
  EXPECT_FALSE(MatchesNoCompressMask(masks, "report.txt"));
}

// CreateInitialDatabase refuses to overwrite an existing file. An empty password or port 0 also
// fails, and no file is left behind.
TEST_F(SchemaTest, InstallerRefusesExistingFileAndBadInput) {
  std::string error;
  EXPECT_FALSE(CreateInitialDatabase(DbFile(), kPassword, 3006, &error));
  EXPECT_FALSE(CreateInitialDatabase(folder_ + "x.abs", "", 3006, &error));
  EXPECT_FALSE(CreateInitialDatabase(folder_ + "y.abs", kPassword, 0, &error));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x.abs"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "y.abs"));
}

TEST_F(SchemaTest, UpgradeFromEachVersionLogsEachStep) {
  LoadTexts();
  // Each pass builds a fresh file and calls UpgradeSchema with from as its last argument. A normal
  // start must then log one line per remaining step. Starting from 7, for example, the start logs
  // only upgraded to 8 and then db open.
  for (int from : {1, 3, 7, 8}) {
    SCOPED_TRACE(from);
    dm_.base().Close();
    std::filesystem::remove(DbFile());
    std::string error;
    ASSERT_TRUE(CreateInitialDatabase(DbFile(), kPassword, 4000, &error));
    ASSERT_TRUE(dm_.base().Open(DbFile(), kPassword,
                                db::Database::Mode::kOpenExisting, &error));
    ASSERT_TRUE(UpgradeSchema(dm_, 1, folder_, nullptr, nullptr, from).ok());
    // record_ is cleared so that this start fills it anew.
    record_ = {};
    std::vector<std::string> lines;
    DatabaseStartUp r = Start(&lines);
    ASSERT_EQ(r.exit_code, 0) << r.text << r.detail;
    std::vector<std::string> expected;
    for (int v = from + 1; v <= 8; ++v)
      expected.push_back("upgraded to " + std::to_string(v));
    expected.push_back("db open");
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(*ReadSchemaVersion(dm_), 8);
  }
}

// A custom dtformat set before upgrading shows that later steps keep existing option values. The
// upgrade also points record_.users_folder at the users subfolder of the program folder.
// report_daily_time is absent, while the separate hour and minute columns exist.
TEST_F(SchemaTest, VersionEightHasTheFullSchema) {
  Sql("update options set dtformat='hh:nn'");
  UpgradeToLatest();
  const std::set<std::string> users = Columns(dm_, "users");
  for (const char* c : {"send_action", "arc_folder", "sync_action",
                        "last_returncode", "log_screen", "encryptpassword"})
    EXPECT_TRUE(users.count(c)) << c;
  const std::set<std::string> options = Columns(dm_, "options");
  EXPECT_FALSE(options.count("report_daily_time"));
  for (const char* c : {"reports_folder", "report_daily", "report_daily_hours",
                        "report_daily_minutes", "users_folder",
                        "diskspace_warning", "diskspace_free"})
    EXPECT_TRUE(options.count(c)) << c;
  EXPECT_EQ(record_.users_folder, folder_ + "users/");

  ServerOptions loaded;
  ASSERT_TRUE(LoadOptions(dm_, &loaded).ok());
  EXPECT_EQ(loaded.port, 3006);  // kept through the rebuild of step 4
  EXPECT_EQ(loaded.dtformat, "hh:nn");
  EXPECT_FALSE(loaded.report_daily);
  EXPECT_EQ(loaded.report_daily_hours, 0);
  EXPECT_TRUE(loaded.diskspace_warning);
  EXPECT_EQ(loaded.diskspace_free, 100);
  EXPECT_EQ(loaded.users_folder, folder_ + "users/");
  EXPECT_EQ(*LoadLastReportDay(dm_), "27.02.2008");

  // New accounts take the column defaults of the later steps.
  Sql("insert into users (name) values ('a')");
  auto q = dm_.Query().Lock();
  ASSERT_TRUE(q->Prepare("select * from users") && q->Open());
  EXPECT_EQ(q->Int("send_action"), 0);
  EXPECT_EQ(q->Int("last_returncode"), -1);
  EXPECT_TRUE(q->Bool("log_screen"));
}

// Versions 0, 9 and -1 lie outside 1 to 8. The start reports bad version under the Attention
// caption, logs nothing and leaves every byte of the file unchanged. The file is reopened after
// each pass so the next Sql call can run.
TEST_F(SchemaTest, UnknownVersionExitsTwoLeavingFileUnchanged) {
  LoadTexts();
  for (int version : {0, 9, -1}) {
    SCOPED_TRACE(version);
    Sql("update sys set ver=" + std::to_string(version));
    dm_.base().Close();
    const std::string before = kx::test::ReadFile(DbFile());
    std::vector<std::string> lines;
    DatabaseStartUp r = Start(&lines);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.caption, "Attention");
    EXPECT_EQ(r.text, "bad version");
    EXPECT_TRUE(lines.empty());
    dm_.base().Close();
    EXPECT_EQ(kx::test::ReadFile(DbFile()), before);
    ASSERT_TRUE(dm_.base().Open(DbFile(), kPassword,
                                db::Database::Mode::kOpenExisting, nullptr));
  }
}

// A wrong password gives exit 2 with text naming the [database] password setting, and the password
// itself appears in neither the text nor the detail. A missing file gives exit 1 and is not
// created.
TEST_F(SchemaTest, MissingFileAndWrongPassword) {
  LoadTexts();
  std::vector<std::string> lines;
  DatabaseStartUp wrong = Start(&lines, "not-the-password");
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_NE(wrong.text.find("[database] password"), std::string::npos);
  EXPECT_EQ(wrong.text.find("not-the-password"), std::string::npos);
  EXPECT_EQ(wrong.detail.find("not-the-password"), std::string::npos);

  std::filesystem::remove(DbFile());
  DatabaseStartUp missing = Start(&lines);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.caption, "Error");
  EXPECT_EQ(missing.text, "no db");
  EXPECT_FALSE(std::filesystem::exists(DbFile()));
  EXPECT_TRUE(lines.empty());
}

// Both connections open with the extra argument 50. While the other connection holds an exclusive
// transaction, the write check returns exit 3 with the not writable text.
TEST_F(SchemaTest, WriteTestFailsWhileAnotherInstanceHoldsTheFile) {
  LoadTexts();
  UpgradeToLatest();
  std::vector<std::string> lines;
  auto log = [&](const std::string& t, bool, bool) { lines.push_back(t); };
  // A successful check logs exactly one line.
  EXPECT_EQ(CheckDatabaseWritable(dm_, log).exit_code, 0);
  EXPECT_EQ(lines, std::vector<std::string>{"db writable"});

  dm_.base().Close();
  ASSERT_TRUE(dm_.base().Open(DbFile(), kPassword,
                              db::Database::Mode::kOpenExisting, nullptr, 50));
  db::Database other;
  ASSERT_TRUE(other.Open(DbFile(), kPassword, db::Database::Mode::kOpenExisting,
                         nullptr, 50));
  ASSERT_TRUE(other.ExecScript("begin exclusive"));
  DatabaseStartUp r = CheckDatabaseWritable(dm_, log);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.text, "not writable");
  other.ExecScript("rollback");
}

// With the file readable only by its owner, the start still succeeds and opens the file read-only.
// The write check returns 3, and the file's bytes stay the same.
TEST_F(SchemaTest, ReadOnlyFileExitsThree) {
  LoadTexts();
  UpgradeToLatest();
  dm_.base().Close();
  std::filesystem::permissions(DbFile(), std::filesystem::perms::owner_read);
  std::vector<std::string> lines;
  const std::string before = kx::test::ReadFile(DbFile());
  ASSERT_EQ(Start(&lines).exit_code, 0);
  EXPECT_TRUE(dm_.base().IsReadOnly());
  EXPECT_EQ(CheckDatabaseWritable(dm_, nullptr).exit_code, 3);
  dm_.base().Close();
  EXPECT_EQ(kx::test::ReadFile(DbFile()), before);
}

}  // namespace
}  // namespace kx::server::test

namespace kx::server::test {
namespace {

// An installed folder through two starts, with the shipped English texts.
TEST_F(SchemaTest, FirstStartUpgradesAndSeedsSecondStartDoesNot) {
  // Uses the English texts from the source tree, so the exact shipped messages are compared.
  InitMessageTables(kServerErrors, kServerMessages);
  ASSERT_TRUE(ApplyLanguage(
      (kx::test::SourceDir() / "lang/server/english.ini").string()));
  // The first start logs seven upgrade lines and the open line, and it seeds one account. The
  // second start finds version 8, logs only the open line and seeds nothing, so one account
  // remains.
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    std::vector<std::string> lines;
    ServerOptions record;
    DatabaseStartUp r = Start(&lines);
    ASSERT_EQ(r.exit_code, 0) << r.detail;
    bool seeded = false;
    ASSERT_TRUE(SeedFirstRun(dm_, folder_, "english.ini",
                             ReadSeedSettings(folder_), &record, &seeded)
                    .ok());
    ASSERT_EQ(CheckDatabaseWritable(dm_, nullptr).exit_code, 0);
    EXPECT_EQ(seeded, start == 1);
    EXPECT_EQ(lines.size(), start == 1 ? 8u : 1u);
    if (start == 1) {
      EXPECT_EQ(lines.front(), "Database upgraded to version 2.");
      EXPECT_EQ(lines[6], "Database upgraded to version 8.");
    }
    EXPECT_EQ(lines.back(), "Database opened.");
    EXPECT_EQ(ListAccounts(dm_)->size(), 1u);
  }
}

}  // namespace
}  // namespace kx::server::test
