// The shell over a real server database: start-up of a new installation,
// the report page from the stored accounts, and what the next start reads.
#include "server/shell/store_backend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "db/guarded.h"
#include "server/log/log_view.h"
#include "server/log/server_log.h"
#include "server/shell/daily_report.h"
#include "server/shell/log_adapter.h"
#include "server/shell/server_shell.h"
#include "server/store/accounts.h"
#include "server/store/initial_database.h"
#include "server/store/options.h"
#include "shell_fakes.h"
#include "support/temp_dir.h"

namespace kx::server {
namespace {

namespace fs = std::filesystem;

// Ignores every drive record, so start-up here never runs a real mount.
class NoMounts : public DriveMounter {
 public:
  void Mount(const NetDrive&) override {}
};

// One run of the program over the installation in `home`.
struct ProgramRun {
  // home must end with a path separator, because file names such as kxserv.log are appended to it
  // directly.
  explicit ProgramRun(const std::string& home)
      : log(home + "kxserv.log"),
        backend(dm, log, home, mounter),
        shell_log(log, view),
        shell(backend, listener, shell_log, window) {}

  // The members are built in this declared order, so each one handed to a later constructor
  // already exists. They are destroyed in reverse, with the shell first.
  db::DataModule dm;
  ServerLog log;
  LogViewModel view;
  NoMounts mounter;
  StoreBackend backend;
  ServerLogAdapter shell_log;
  test::FakeListener listener;
  test::FakeView window;
  ServerShell shell;
};

class StoreBackendTest : public ::testing::Test {
 protected:
  // Builds a fresh installation: the initial database, an ini file that selects english.ini, the
  // English language file copied from the source tree, and an empty reports folder.
  void SetUp() override {
    home_ = dir_.path().string() + "/";
    std::string error;
    ASSERT_TRUE(
        CreateInitialDatabase(home_ + "kestrix.abs", "57208463", 3006, &error))
        << error;
    kx::test::WriteFile(dir_.path() / "kestrix.ini",
                        "[options]\r\nlanguage=english.ini\r\n");
    fs::create_directories(dir_.path() / "languages");
    fs::copy_file(kx::test::SourceDir() / "lang/server/english.ini",
                  dir_.path() / "languages/english.ini");
    fs::create_directories(dir_.path() / "reports");
  }

  kx::test::TempDir dir_;
  std::string home_;
};

TEST_F(StoreBackendTest, NewInstallationReportsTheSampleAccount) {
  std::string today;
  {
    ProgramRun run(home_);
    ASSERT_EQ(run.shell.StartUp({}), 0);
    EXPECT_EQ(run.shell.language_file(), "english.ini");
    EXPECT_TRUE(run.window.errors.empty());
    // This command is what the next start must find in the history.
    run.shell.ExecuteCommand("status now");

    const LocalTime now = run.backend.Now();
    // Today's day text is kept so that the second run can be compared with the day this report was
    // written.
    today = DayText(now);
    const std::string path = run.shell.WriteReport();
    EXPECT_EQ(path, home_ + "reports/" + ReportFileName(now));
    const std::string page = kx::test::ReadFile(path);
    EXPECT_TRUE(
        page.starts_with("<head>\r\n<meta http-equiv=\"Content-Type\" "
                         "content=\"text/html\"/>\r\n"));
    EXPECT_TRUE(page.ends_with("</body>\r\n</html>\r\n"));
    EXPECT_NE(page.find("size=2><b>Man in Black corp.</b></font></td>\r\n"
                        "          <td width=\"25%\" align=\"center\">"
                        "<font face=\"Arial, Helvetica, sans-serif\" "
                        "color=\"#993300\" size=2><b>-</b></font></td>\r\n"
                        "          <td width=\"30%\"><b><font "
                        "color=\"#993300\" size=\"2\" face=\"Arial, "
                        "Helvetica, sans-serif\">No session yet</font></b>"),
              std::string::npos)
        << page;
    EXPECT_TRUE(run.shell.Close());
  }

  // The next start: no second seeding, the history and the report day as
  // stored (the day before the last report).
  ProgramRun again(home_);
  ASSERT_EQ(again.shell.StartUp({}), 0);
  EXPECT_EQ(again.shell.history().Items(),
            std::vector<std::string>{"status now"});
  LocalTime t{};
  // Parses the day text back in day, month, year order; all three fields must be read.
  ASSERT_EQ(std::sscanf(today.c_str(), "%d.%d.%d", &t.day, &t.month, &t.year),
            3);
  // The stored day is the one before the report written by WriteReport, so a daily report still
  // falls due on that day.
  EXPECT_EQ(again.shell.last_report_day(), DayText(DayBefore(t)));
  EXPECT_EQ(again.backend.AccountFolders().size(), 1u);
  // The next start reads one account and four drive folders from the stored data.
  EXPECT_EQ(again.backend.DriveFolders().size(), 4u);
}

TEST_F(StoreBackendTest, ShareFolderCountsAsFullDrive) {
  ProgramRun run(home_);
  ASSERT_EQ(run.shell.StartUp({}), 0);

  Result<std::optional<Account>> account = ReadAccount(run.dm, 1);
  ASSERT_TRUE(account.ok() && account->has_value());
  // The first dereference unwraps the Result and the second the optional, both checked just above.
  Account changed = **account;
  // The account's in folder becomes a UNC share, whose file system cannot be probed.
  changed.in_folder = "\\\\host\\share\\in\\";
  ASSERT_TRUE(UpdateAccount(run.dm, 1, changed).ok());

  // The options are global and shared with the running shell. Changes take effect only after Set,
  // and they are seen by the next CheckDrives call.
  ServerOptions options = TheOptions().Get();
  options.diskspace_warning = true;
  TheOptions().Set(options);
  // With the warning on, the share counts as a full drive, and the log must name it.
  EXPECT_FALSE(run.shell.CheckDrives());
  EXPECT_NE(kx::test::ReadFile(dir_.path() / "kxserv.log")
                .find("\\\\host\\share\\in\\"),
            std::string::npos);

  options.diskspace_warning = false;
  TheOptions().Set(options);
  EXPECT_TRUE(run.shell.CheckDrives());
}

TEST_F(StoreBackendTest, MissingDatabaseEndsStartUpWithCode1) {
  fs::remove(dir_.path() / "kestrix.abs");
  ProgramRun run(home_);
  // Without the database file, start-up ends with exit code 1 after exactly one error dialog.
  EXPECT_EQ(run.shell.StartUp({}), 1);
  EXPECT_EQ(run.window.errors.size(), 1u);
}

}  // namespace
}  // namespace kx::server
