/*
 * Checks the start-up of the client store. OpenClientStore takes a database made by
 * CreateInitialDatabase, upgrades it step by step to version 10 with one message-17 line per step,
 * seeds the working folders and a test file once, and loads the options and the schedule week.
 * Further cases cover exit codes for a missing, out-of-range, read-only or locked database, a
 * wrong password, the archive folder through an upgrade from version 5, and how encryption
 * settings load and save. Columns reads a table's column names; SetVersion forces the stored
 * version before a start.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "client/store/client_database.h"
#include "client/store/schema_upgrade.h"
#include "common/filetools.h"
#include "db/statement.h"
#include "store_fixture.h"

namespace kx::client::test {
namespace {

std::set<std::string> Columns(db::Database& db, const std::string& table) {
  std::set<std::string> names;
  db::Statement st(db);
  EXPECT_TRUE(st.Prepare("pragma table_info(" + table + ")"));
  EXPECT_TRUE(st.Open());
  for (; !st.Eof(); st.Next()) names.insert(st.Text("name"));
  return names;
}

// Overwrites sys.ver so that the next start-up sees the chosen version; an ASSERT failure here
// returns from this helper only.
void SetVersion(const std::string& folder, int version) {
  db::Database db;
  ASSERT_TRUE(OpenDatabase(db, folder, kDbPassword));
  ASSERT_TRUE(db.ExecScript("update sys set ver=" + std::to_string(version)));
}

TEST_F(ClientStoreTest, FirstStartUpgradesFourToTenAndSeeds) {
  StartupResult r = Start();
  ASSERT_TRUE(r.ok()) << r.detail;
  // One line per target version from 5 through 10, so the freshly created database starts at
  // version 4.
  EXPECT_EQ(log_, (std::vector<std::string>{"M17 5", "M17 6", "M17 7", "M17 8",
                                            "M17 9", "M17 10"}));
  int version = 0;
  ASSERT_TRUE(ReadSchemaVersion(db_, &version));
  EXPECT_EQ(version, 10);

  // The final options row: the 28 columns, the v4 leftovers gone.
  const std::set<std::string> expected = {"auto_connect",
                                          "hide_to_tray",
                                          "login",
                                          "psw",
                                          "dtformat",
                                          "timestamp",
                                          "dir_in",
                                          "dir_out",
                                          "dir_inbuf",
                                          "dir_outbuf",
                                          "dir_arc",
                                          "try_count",
                                          "encrypt_method",
                                          "encrypted",
                                          "encrypt_password",
                                          "noclose_afterwork",
                                          "results_window",
                                          "sheduler",
                                          "sheduletype",
                                          "passwordoptions",
                                          "send_action",
                                          "block_auto_import",
                                          "reconnect",
                                          "every_h",
                                          "every_m",
                                          "runatwinstart",
                                          "diskspace_warning",
                                          "diskspace_free"};
  // Set equality fails on any missing column and on any leftover one.
  EXPECT_EQ(Columns(db_, "options"), expected);
  EXPECT_TRUE(Columns(db_, "sys").count("last_run_dt"));

  // Values: initial row plus the defaults of the added columns.
  EXPECT_TRUE(options_.timestamp);
  EXPECT_EQ(options_.dtformat, "[dd.mm.yyyy hh:mm:ss]");
  EXPECT_TRUE(options_.results_window);
  EXPECT_TRUE(options_.noclose_afterwork);
  EXPECT_TRUE(options_.reconnect);
  EXPECT_EQ(options_.try_count, 3);
  EXPECT_EQ(options_.every_h, 1);
  EXPECT_EQ(options_.every_m, 0);
  EXPECT_TRUE(options_.diskspace_warning);
  EXPECT_EQ(options_.diskspace_free, 100);
  EXPECT_FALSE(options_.block_auto_import);
  EXPECT_EQ(options_.encrypt_method, -1);
  // Every weekday from 1 to 7 must equal a default-constructed ScheduleDay.
  for (int d = 1; d <= 7; ++d) EXPECT_EQ(week_.Day(d), ScheduleDay{});
  // The send-mask table is seeded with one enabled "*.*" mask, and the non-send table stays empty.
  EXPECT_EQ(ListEnabledMasks(db_, MaskTable::kSend),
            std::vector<std::string>{"*.*"});
  EXPECT_TRUE(ListMasks(db_, MaskTable::kNonSend).empty());
  LocalDateTime last;
  ASSERT_TRUE(ReadLastRun(db_, &last));
  EXPECT_EQ(last, DefaultLastRun());

  // Seeding: five folders, the test file, the folders stored.
  for (const char* sub : {"in/", "out/", "inbuf/", "outbuf/", "arc/"}) {
    EXPECT_TRUE(DirectoryExists(folder_ + sub)) << sub;
  }
  EXPECT_EQ(kx::test::ReadFile(folder_ + "out/test.txt"),
            "Test message from KESTRIX Client");
  EXPECT_EQ(options_.dir_in, folder_ + "in/");
  EXPECT_EQ(options_.dir_arc, folder_ + "arc/");

  // A second start (same process, after closing) runs no step and no seed.
  db_.Close();
  kx::test::WriteFile(folder_ + "out/test.txt", "changed");
  log_.clear();
  ASSERT_TRUE(Start().ok());
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(kx::test::ReadFile(folder_ + "out/test.txt"), "changed");
}

// Exit code 1 is for a missing file, 2 for a version outside 4 to 10, and 3 for a file that cannot
// be written. Each failure logs exactly one line: message 2 or 4 with error 9, 10 or 11.
TEST_F(ClientStoreTest, StartStopsWithExitCodes) {
  struct Case {
    const char* name;
    int version;  // 0: remove the file
    bool read_only;
    int exit_code;
    std::string logged;
  } cases[] = {
      {"missing file", 0, false, 1, "M2 E9"},
      {"version 3", 3, false, 2, "M4 E10"},
      {"version 11", 11, false, 2, "M4 E10"},
      {"read-only file to upgrade", 4, true, 3, "M2 E11"},
      {"read-only file at 10", 10, true, 3, "M2 E11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kx::test::TempDir dir;
    const std::string folder = dir.path().string() + "/";
    // With version 0 no database is created, which gives the missing-file case.
    if (c.version != 0) {
      ASSERT_TRUE(
          CreateInitialDatabase(folder + "kxcl.abs", kDbPassword, nullptr));
      SetVersion(folder, c.version);
      // Dropping every write bit makes the file read-only both at version 4, which needs an
      // upgrade, and at version 10, which needs none.
      if (c.read_only) {
        std::filesystem::permissions(folder + "kxcl.abs",
                                     std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read);
      }
    }
    db::Database db;
    std::vector<std::string> log;
    StartupResult r = OpenClientStore(
        db, folder, kDbPassword,
        [&](const std::string& line) { log.push_back(line); }, &options_,
        &week_);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(log, std::vector<std::string>{c.logged});
    // No in/ folder means seeding never began before the failure.
    EXPECT_FALSE(DirectoryExists(folder + "in/"));  // nothing touched
  }
}

// A wrong password gives the same exit code 2 as an unsupported version, and the database is left
// closed.
TEST_F(ClientStoreTest, WrongDatabasePasswordIsNotTakenForAnUpgrade) {
  StartupResult r =
      OpenClientStore(db_, folder_, "wrong", Log(), &options_, &week_);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_FALSE(db_.IsOpen());
}

TEST_F(ClientStoreTest, UpgradeFromFiveKeepsTheArchiveFolder) {
  for (const std::string& arc : {std::string("/data/arc/"), std::string()}) {
    SCOPED_TRACE(arc);
    kx::test::TempDir dir;
    const std::string folder = dir.path().string() + "/";
    ASSERT_TRUE(
        CreateInitialDatabase(folder + "kxcl.abs", kDbPassword, nullptr));
    db::Database db;
    ASSERT_TRUE(OpenDatabase(db, folder, kDbPassword));
    // Adding block_auto_import by hand and setting ver=5 gives a database that looks like one at
    // version 5.
    ASSERT_TRUE(db.ExecScript(
        "alter table options add column block_auto_import LOGICAL DEFAULT 0;"
        "update sys set ver=5"));
    db::Statement st(db);
    ASSERT_TRUE(st.Prepare("update options set dir_arc=:a"));
    st.SetText(":a", arc);
    ASSERT_TRUE(st.Exec());
    std::vector<std::string> log;
    ASSERT_TRUE(
        UpgradeSchema(db, 5, [&](const std::string& l) { log.push_back(l); }));
    // Starting from 5 gives five steps, 6 through 10, and one log line each.
    EXPECT_EQ(log.size(), 5u);
    ClientOptions o;
    ASSERT_TRUE(LoadOptions(db, &o));
    // The archive folder passes through steps 6 to 10 unchanged, both when it is set and when it
    // is empty.
    EXPECT_EQ(o.dir_arc, arc);
  }
}

// An out/ folder and a test.txt that already exist before the first run are kept as they are.
TEST_F(ClientStoreTest, FirstRunKeepsExistingFoldersAndTestFile) {
  ASSERT_TRUE(ForceDirectories(folder_ + "out/"));
  kx::test::WriteFile(folder_ + "out/test.txt", "mine");
  StartOk();
  EXPECT_EQ(kx::test::ReadFile(folder_ + "out/test.txt"), "mine");
}

// A working folder that cannot be made is no database fault: the start goes
// on (the folder check of the shell reports the folder), the others are made.
TEST_F(ClientStoreTest, FirstRunGoesOnWhenAFolderCannotBeMade) {
  // A regular file named out stands in the way, so the out/ folder cannot be created.
  kx::test::WriteFile(folder_ + "out", "a file where the folder belongs");
  StartOk();
  EXPECT_TRUE(DirectoryExists(folder_ + "in/"));
  EXPECT_TRUE(DirectoryExists(folder_ + "arc/"));
  // The intended path is stored even though that folder could not be made.
  EXPECT_EQ(options_.dir_out, folder_ + "out/");
  db_.Close();
  log_.clear();
  // The second start logs nothing, so the failed folder did not keep the store in an unseeded
  // state.
  ASSERT_TRUE(Start().ok());  // seeded once: no second attempt
  EXPECT_TRUE(log_.empty());
}

TEST_F(ClientStoreTest, OptionsWithEncryptionOffLoadAsNoMethodAndNoKey) {
  StartOk();
  // With encrypted=0, loading reports method -1 and an empty key whatever the stored columns hold,
  // and saving writes those values back.
  ASSERT_TRUE(
      db_.ExecScript("update options set encrypted=0, encrypt_method=3, "
                     "encrypt_password='k'"));
  ClientOptions o;
  ASSERT_TRUE(LoadOptions(db_, &o));
  EXPECT_EQ(o.encrypt_method, -1);
  EXPECT_EQ(o.encrypt_password, "");
  ASSERT_TRUE(SaveOptions(db_, o));
  db::Statement st(db_);
  ASSERT_TRUE(
      st.Prepare("select encrypt_method, encrypt_password from "
                 "options"));
  ASSERT_TRUE(st.Open());
  EXPECT_EQ(st.Int("encrypt_method"), -1);
  EXPECT_EQ(st.Text("encrypt_password"), "");

  // Every saved field reads back.
  ClientOptions full = o;
  full.auto_connect = true;
  full.hide_to_tray = true;
  full.encrypted = true;
  full.encrypt_method = 6;
  full.encrypt_password = "key";
  full.login = "user";
  full.psw = "pw";
  full.try_count = 9;
  full.send_action = 2;
  full.diskspace_free = 500;
  full.sheduler = true;
  full.sheduletype = 1;
  full.every_h = 2;
  full.every_m = 30;
  full.passwordoptions = "Secret";
  full.runatwinstart = true;
  full.block_auto_import = true;
  ASSERT_TRUE(SaveOptions(db_, full));
  ClientOptions back = full;
  back.auto_connect = false;
  back.login.clear();
  ASSERT_TRUE(LoadOptions(db_, &back));
  EXPECT_EQ(back, full);
}

// Two real processes on one program folder: while the first holds the
// database, the second ends with exit code 3; afterwards a start works.
TEST_F(ClientStoreTest, SecondProcessIsRefusedWhileTheFirstRuns) {
  // ready carries the child's one-byte start result to the parent; release lets the parent end the
  // child by closing its write end.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child opens the store, reports 'y' or 'n', then blocks in read, keeping the database open.
  // read returns once the parent closes release[1] and end-of-file is reached.
  if (child == 0) {
    close(ready[0]);
    close(release[1]);
    db::Database db;
    ClientOptions o;
    ScheduleWeek w;
    StartupResult r =
        OpenClientStore(db, folder_, kDbPassword, nullptr, &o, &w);
    char status = r.ok() ? 'y' : 'n';
    (void)!write(ready[1], &status, 1);
    char c;
    (void)!read(release[0], &c, 1);  // until the parent closes its end
    // _exit ends the forked copy without running the test framework's exit handlers a second time.
    _exit(r.ok() ? 0 : 1);
  }
  close(ready[1]);
  close(release[0]);
  char status = 0;
  // The parent waits for the child's report, so its own attempt comes only after the child holds
  // the database.
  ASSERT_EQ(read(ready[0], &status, 1), 1);
  ASSERT_EQ(status, 'y');

  // While the child holds the database, a second start fails with exit code 3 and logs message 2
  // with error 11, the same as for a read-only file.
  StartupResult second = Start();
  EXPECT_EQ(second.exit_code, 3);
  EXPECT_EQ(log_, std::vector<std::string>{"M2 E11"});
  EXPECT_FALSE(db_.IsOpen());

  // Closing the write end gives the child end-of-file; it then exits with 0 if its own start
  // succeeded.
  close(release[1]);
  int child_status = 0;
  ASSERT_EQ(waitpid(child, &child_status, 0), child);
  EXPECT_TRUE(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0);
  close(ready[0]);
  // Once the child has exited, the same folder starts normally.
  StartOk();
}

// An installation laid out by kxinstall starts: six upgrade lines in the
// shipped English texts, then a usable store.
TEST(InstalledClientTest, FirstStartOfAFreshInstallation) {
  // The test is skipped when the kxinstall binary is not beside the test binaries.
  const std::filesystem::path installer = kx::test::BinDir() / "kxinstall";
  if (!std::filesystem::exists(installer)) {
    GTEST_SKIP() << "kxinstall is not built";
  }
  kx::test::TempDir dir;
  const std::string folder = dir.path().string() + "/inst/";
  // The folder is single-quoted for the shell, and all installer output is discarded.
  const std::string command =
      installer.string() + " client '" + folder + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The installed english.ini replaces the test language, so lines are compared with FormatMessage
  // of message 17 rather than "M17 n".
  kx::InitMessageTables(kx::kClientErrors, kx::kClientMessages);
  ASSERT_TRUE(kx::ApplyLanguage(folder + "languages/english.ini"));
  db::Database db;
  ClientOptions options;
  ScheduleWeek week;
  std::vector<std::string> log;
  StartupResult r = OpenClientStore(
      db, folder, kDbPassword,
      [&](const std::string& line) { log.push_back(line); }, &options, &week);
  ASSERT_TRUE(r.ok()) << r.detail;
  // Six lines for versions 5 to 10; log[v - 5] is the line for version v.
  ASSERT_EQ(log.size(), 6u);
  for (int v = 5; v <= 10; ++v) {
    EXPECT_EQ(log[v - 5], kx::FormatMessage(kx::Messages(17), v));
    EXPECT_NE(log[v - 5].find(std::to_string(v)), std::string::npos);
  }
  EXPECT_EQ(options.dir_in, folder + "in/");
}

}  // namespace
}  // namespace kx::client::test
