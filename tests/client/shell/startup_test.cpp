/*
 * Tests the shell's start-up and its actions over fixture installations. Covered are the
 * command-line parameters /setup, /import and /export, accepted in upper, lower or mixed case; the
 * folder and route checks that enable the commands; the options password; uploads; and automatic
 * mode. Further tests cover the free-standing helpers for proxy settings, result rows and headless
 * arguments. StoreOptions plays the part of an earlier run: it starts a shell, changes and saves
 * its options, sets routes, and drops that shell, so the test's own shell starts from the saved
 * state.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "client/shell/headless.h"
#include "client/shell/proxy_settings.h"
#include "client/shell/results_rows.h"
#include "client/store/client_database.h"
#include "shell_fixture.h"

namespace kx::client::test {
namespace {

// Saves options through a first start, as the options window would.
void StoreOptions(const Installation& install,
                  const std::function<void(ClientOptions&)>& change,
                  const std::vector<ServerRow>& routes = {}) {
  // This shell is destroyed when the function returns, before the caller builds its own over the
  // same installation.
  ShellUnderTest t(install);
  ASSERT_EQ(t.Start(), std::nullopt);
  change(t.shell->options());
  // SetRoutes runs after the save and replaces the routes, even with an empty list.
  ASSERT_TRUE(SaveOptions(t.shell->database(), t.shell->options()));
  t.SetRoutes(routes);
}

// One checked route without dial-up.
const ServerRow kRoute{0, "192.0.2.1", 3006, true, 1, false, ""};

TEST(StartUp, MissingDatabaseEndsWithCodeOne) {
  kx::test::TempDir empty;
  RecordingFrontEnd front;
  ScriptedDialBackend dial;
  // The empty folder holds no kxcl.abs, so StartUp fails with code 1 and one error window.
  ClientShell shell(empty.path().string() + "/", front, dial);
  EXPECT_EQ(shell.StartUp({}), 1);
  EXPECT_EQ(front.errors.size(), 1u);
}

TEST(StartUp, SetupSuppressesAutomaticConnectionOfThisStartOnly) {
  Installation install;
  StoreOptions(install,
               [](ClientOptions& o) {
                 o.auto_connect = true;
                 o.hide_to_tray = true;
                 o.diskspace_warning = false;
               },
               {kRoute});
  ShellUnderTest t(install);
  // /setup shows the main window and skips the automatic connection even though auto_connect is
  // on, and leaves the stored option unchanged.
  EXPECT_EQ(t.Start({"/setup"}), std::nullopt);
  EXPECT_TRUE(t.connects.empty());
  EXPECT_EQ(t.front.main_window_shown, 1);
  EXPECT_TRUE(t.shell->options().auto_connect);
  EXPECT_TRUE(t.Logged("Setup mode (/SETUP)"));

  // Drops the first shell, so only one shell uses the installation at a time.
  t.shell.reset();
  ShellUnderTest again(install);
  EXPECT_EQ(again.Start(), std::nullopt);
  EXPECT_EQ(again.connects.size(), 1u);  // auto_connect still on
}

TEST(StartUp, MissingFolderDisablesConnectAndHidesTheRouteMessage) {
  Installation install;
  StoreOptions(install,
               [](ClientOptions& o) { o.dir_in = "/nonexistent/in/"; });
  ShellUnderTest t(install);
  EXPECT_EQ(t.Start(), std::nullopt);
  EXPECT_FALSE(t.shell->connect_enabled());
  EXPECT_TRUE(t.Logged("The folder /nonexistent/in/ does not exist."));
  // The routes were cleared here, yet the no-route message is not logged; the folder message takes
  // its place.
  EXPECT_FALSE(t.Logged("No server is selected"));
  // Without a time stamp.
  EXPECT_NE(std::find(t.lines.begin(), t.lines.end(),
                      "The folder /nonexistent/in/ does not exist."),
            t.lines.end());
  // With the commands disabled, Connect does nothing and returns nullopt.
  EXPECT_EQ(t.shell->Connect(), std::nullopt);
}

TEST(StartUp, ExportWithBareNameWritesIntoTheCurrentFolderAndEnds) {
  Installation install;
  kx::test::TempDir cwd;
  auto previous = std::filesystem::current_path();
  // A bare file name resolves against the current folder, so the test switches to a scratch folder
  // and back.
  std::filesystem::current_path(cwd.path());
  std::optional<int> code;
  {
    // The shell is destroyed inside the block, before the current folder is restored.
    ShellUnderTest t(install);
    code = t.Start({"/export", "saved.kpf"});
  }
  std::filesystem::current_path(previous);
  EXPECT_EQ(code, 0);
  EXPECT_NE(kx::test::ReadFile(cwd.path() / "saved.kpf").find("[options]"),
            std::string::npos);
}

TEST(StartUp, ImportAndExportFallThroughWhenTheirFileIsUnusable) {
  Installation install;
  ShellUnderTest t(install);
  // An import file that cannot be read or an export path in a missing folder is not fatal: StartUp
  // goes on and returns nullopt.
  EXPECT_EQ(t.Start({"/IMPORT", install.folder() + "missing.kpf"}),
            std::nullopt);
  t.shell.reset();
  ShellUnderTest u(install);
  EXPECT_EQ(u.Start({"/EXPORT", "/nonexistent/folder/p.kpf"}), std::nullopt);
}

TEST(StartUp, ImportReplacesRoutesAndEnds) {
  Installation install;
  const std::string profile = install.folder() + "p.kpf";
  // One checked route and a login.
  kx::test::WriteFile(profile,
                      "[servers]\r\n1_ip=198.51.100.4\r\n1_port=4000\r\n"
                      "1_checked=yes\r\n1_idx=1\r\n1_ras=no\r\n"
                      "1_ras_connection=\r\ncount=1\r\n"
                      "[options]\r\nlogin=someone\r\n");
  {
    ShellUnderTest t(install);
    // Import ends its start with code 0; the next start sees the new login and the single route.
    EXPECT_EQ(t.Start({"/Import", profile}), 0);
    EXPECT_TRUE(t.Logged("Settings profile imported from the command line."));
  }
  ShellUnderTest t(install);
  ASSERT_EQ(t.Start(), std::nullopt);
  EXPECT_EQ(t.shell->options().login, "someone");
  ASSERT_EQ(t.shell->routes().size(), 1);
  EXPECT_EQ(t.shell->routes().routes()[0].ip, "198.51.100.4");
}

TEST(StartUp, OptionsPasswordGuardsTheWindow) {
  Installation install;
  ShellUnderTest t(install);
  ASSERT_EQ(t.Start(), std::nullopt);
  // Set directly on the options; the comparisons below are case-sensitive, as the rejected
  // "secret" shows.
  t.shell->options().passwordoptions = "Secret";
  // A cancelled, an empty and a wrong-case answer: none opens the window, and together they show
  // one wrong-password message.
  for (std::optional<std::string> answer :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("secret")}) {
    t.front.input = answer;
    t.shell->OptionsAction();
  }
  EXPECT_EQ(t.front.options_shown, 0);
  EXPECT_EQ(t.front.infos,
            std::vector<std::string>{"Attention: Wrong password!"});
  t.front.input = "Secret";
  t.shell->OptionsAction();
  EXPECT_EQ(t.front.options_shown, 1);
}

TEST(StartUp, UploadCopiesIntoTheOutgoingFolderReplacing) {
  Installation install;
  ShellUnderTest t(install);
  ASSERT_EQ(t.Start(), std::nullopt);
  const std::string out = t.shell->options().dir_out;
  kx::test::WriteFile(out + "doc.txt", "old");
  kx::test::WriteFile(install.folder() + "src/doc.txt", "new");
  // The existing doc.txt is replaced and the missing source adds nothing, so only one addition is
  // logged.
  t.shell->UploadFiles(
      {install.folder() + "src/doc.txt", install.folder() + "src/missing.txt"});
  EXPECT_EQ(kx::test::ReadFile(out + "doc.txt"), "new");
  EXPECT_EQ(t.CountLogged("added to the outgoing folder"), 1);
}

TEST(StartUp, ButtonsFollowTheFolderAndRouteChecks) {
  // An empty dir_in keeps the installation's default folder.
  struct Case {
    const char* name;
    std::string dir_in;
    std::vector<ServerRow> routes;
    bool enabled;
  } cases[] = {
      {"folders and a route", "", {kRoute}, true},
      {"no route", "", {}, false},
      {"missing folder", "/nonexistent/in/", {kRoute}, false},
  };
  for (const Case& c : cases) {
    // A new installation for each case, so one case's routes and options cannot reach the next.
    Installation install;
    StoreOptions(
        install,
        [&](ClientOptions& o) {
          if (!c.dir_in.empty()) o.dir_in = c.dir_in;
        },
        c.routes);
    ShellUnderTest t(install);
    ASSERT_EQ(t.Start(), std::nullopt) << c.name;
    EXPECT_EQ(t.front.commands_enabled, c.enabled) << c.name;
    // The options window re-evaluates both checks.
    t.front.commands_enabled.reset();
    // commands_enabled was reset, so the value checked next must come from this call.
    t.shell->OptionsAction();
    EXPECT_EQ(t.front.commands_enabled, c.enabled) << c.name;
  }
}

TEST(StartUp, AutomaticModeSilencesOnlyStartUpFailures) {
  // automode=yes goes into kestrix.ini; removing the database makes start-up fail.
  Installation install("automode=yes\r\n");
  std::filesystem::remove(install.dir().path() / "kxcl.abs");
  {
    ShellUnderTest t(install);
    // The failure still ends with code 1, but no error window is shown.
    EXPECT_EQ(t.Start(), 1);
    EXPECT_TRUE(t.front.errors.empty());  // only logged
  }
  Installation running("automode=yes\r\n");
  ShellUnderTest t(running);
  ASSERT_EQ(t.Start(), std::nullopt);
  // A failure inside a session still reaches the error window.
  t.shell->ReportError("disk gone");
  EXPECT_EQ(t.front.errors.size(), 1u);
  EXPECT_TRUE(t.Logged("disk gone"));
}

TEST(ProxySettings, ReadFromKestrixIni) {
  kx::test::TempDir dir;
  // Each case rewrites kestrix.ini and reads it into fresh options. Missing or non-numeric values
  // keep the defaults (port 1080, rastimeout 5), NO means no proxy, and Yes turns authentication
  // on.
  struct Case {
    std::string ini;
    net::SocksVersion version;
    int port;
    int rastimeout;
    bool authentication;
  } cases[] = {
      {"", net::SocksVersion::kNone, 1080, 5, false},
      {"socksversion=4a\r\nsocksport=x\r\nrastimeout=y\r\n",
       net::SocksVersion::k4A, 1080, 5, false},
      {"socksversion=5\r\nsocksport=1081\r\nrastimeout=0\r\n"
       "socksauthentication=Yes\r\n",
       net::SocksVersion::k5, 1081, 0, true},
      {"socksversion=NO\r\n", net::SocksVersion::kNone, 1080, 5, false},
  };
  for (const Case& c : cases) {
    const std::string file = dir.Sub("kestrix.ini");
    kx::test::WriteFile(file, "[options]\r\n" + c.ini);
    ClientOptions o;
    ReadProxySettings(file, &o);
    net::ProxySettings p = MakeProxy(o);
    EXPECT_EQ(p.version, c.version) << c.ini;
    EXPECT_EQ(p.port, c.port) << c.ini;
    EXPECT_EQ(o.rastimeout, c.rastimeout) << c.ini;
    EXPECT_EQ(p.authentication, c.authentication) << c.ini;
  }
}

TEST(Results, SavingAndRows) {
  // The saving is the share of the second size that the first does not use: 100 of 300 saves
  // 200/300, that is 66.7, shown as 67%. When the first is not smaller, or both are zero, it shows
  // -.
  EXPECT_EQ(SavingText(100, 300), "67%");
  EXPECT_EQ(SavingText(300, 300), "-");
  EXPECT_EQ(SavingText(0, 0), "-");
  EXPECT_EQ(SavingText(125, 1000), "88%");  // 12.5 rounds to even 12
  EXPECT_EQ(SavingText(875, 1000), "12%");  // 87.5 rounds to even 88
  EXPECT_EQ(SavingText(400, 300), "-");
  SessionCounters c;
  c.files_sent = 1234;
  // Eleven rows: the value uses a space as the thousands separator, rows 4 and 9 have empty
  // labels, and the last row shows the second argument.
  auto rows = ResultsRows(c, 2);
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0].value, "1 234");
  EXPECT_TRUE(rows[4].label.empty());
  EXPECT_TRUE(rows[9].label.empty());
  EXPECT_EQ(rows[10].value, "2");
}

TEST(Headless, CommandLine) {
  // Words after --headless that are not its own options pass through as start-up parameters, and
  // --connect and --once set flags; --bogus and the list a b c each set error.
  HeadlessArgs a = ParseHeadlessArgs({"--headless", "/EXPORT", "p.kpf"});
  EXPECT_EQ(a.params, (std::vector<std::string>{"/EXPORT", "p.kpf"}));
  EXPECT_FALSE(a.connect);
  a = ParseHeadlessArgs({"--headless", "--connect", "--once"});
  EXPECT_TRUE(a.connect && a.once && a.params.empty() && a.error.empty());
  EXPECT_FALSE(ParseHeadlessArgs({"--bogus"}).error.empty());
  EXPECT_FALSE(ParseHeadlessArgs({"a", "b", "c"}).error.empty());
}

}  // namespace
}  // namespace kx::client::test
