// kxadmin as a real process on a kxinstall-made server folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

// The environment list is declared here so the child can be given the parent's variables.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The code stays -1 when the program could not be started or did not exit normally.
struct ProcessRun {
  int code = -1;
  std::string out, err;
};

// Runs a program with KESTRIX_HOME=home, standard input from `input`.
ProcessRun RunProgram(const fs::path& program,
                      const std::vector<std::string>& args,
                      const std::string& home, const kx::test::TempDir& scratch,
                      const std::string& input = "") {
  // These are fixed files under scratch, reused on every run; the output files are truncated when
  // opened.
  const fs::path in = scratch.path() / "stdin", out = scratch.path() / "stdout",
                 err = scratch.path() / "stderr";
  kx::test::WriteFile(in, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's descriptors 0, 1 and 2 are opened on these files, and the output is read back only
  // after the child has ended.
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The home variable is placed first and any inherited copy is skipped, so the child sees only
  // the test's value.
  std::vector<std::string> env_text = {"KESTRIX_HOME=" + home};
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("KESTRIX_HOME=", 0) != 0) env_text.push_back(*e);
  }
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  // argv[0] is the program path followed by args. Both argv and env end in nullptr, as posix_spawn
  // requires.
  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ProcessRun run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(),
                  env.data()) == 0) {
    int status = 0;
    // Blocks until the child exits.
    waitpid(pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = kx::test::ReadFile(out);
  run.err = kx::test::ReadFile(err);
  return run;
}

class KxAdminProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kxadmin_ = kx::test::BinDir() / "kxadmin";
    const fs::path kxinstall = kx::test::BinDir() / "kxinstall";
    // The test is skipped, not failed, when either program is not built.
    if (!fs::exists(kxadmin_) || !fs::exists(kxinstall)) {
      GTEST_SKIP() << "kxadmin or kxinstall is not built";
    }
    home_ = dir_.Sub("server");
    // kxinstall creates the server folder at home_ with port 3999.
    ProcessRun install = RunProgram(
        kxinstall, {"server", home_, "--port", "3999"}, home_, scratch_);
    ASSERT_EQ(install.code, 0) << install.err;
    // The delimiter is added after the install so later paths can be joined as plain text.
    home_ += "/";
    // The trailing line break is not part of the password, as the --secrets check shows.
    kx::test::WriteFile(dir_.path() / "pw", "s3cret\n");
  }

  ProcessRun Admin(const std::vector<std::string>& args,
                   const std::string& in = "") {
    return RunProgram(kxadmin_, args, home_, scratch_, in);
  }

  kx::test::TempDir dir_, scratch_;
  fs::path kxadmin_;
  std::string home_;
};

TEST_F(KxAdminProcessTest, AddShowListAndRefusals) {
  const std::string pw = dir_.Sub("pw");
  ProcessRun add = Admin({"account", "add", "--name", "demo", "--login", "demo",
                          "--password-file", pw, "--mailbox"});
  ASSERT_EQ(add.code, 0) << add.err;
  // The first account gets 1.
  EXPECT_EQ(add.out, "i: 1\n");

  ProcessRun show = Admin({"account", "show", "demo"});
  ASSERT_EQ(show.code, 0) << show.err;
  const std::pair<const char*, const char*> folders[] = {
      {"in_folder", "users/demo/in/"},
      {"out_folder", "users/demo/out/"},
      {"inbuf_folder", "users/demo/inbuf/"},
      {"outbuf_folder", "users/demo/outbuf/"},
      {"logfilename", "users/demo/demo.txt"}};
  // With --mailbox, each folder is placed under users/<name>/, and the log file is <name>.txt in
  // that folder.
  for (const auto& [key, path] : folders) {
    const std::string line = std::string(key) + ": " + home_ + path + "\n";
    EXPECT_NE(show.out.find(line), std::string::npos) << line << show.out;
  }
  EXPECT_TRUE(fs::is_directory(home_ + "users/demo/outbuf"));
  // The password appears only when --secrets is given.
  EXPECT_EQ(show.out.find("s3cret"), std::string::npos) << "no secrets";
  ProcessRun secrets = Admin({"account", "show", "demo", "--secrets"});
  EXPECT_NE(secrets.out.find("psw: s3cret\n"), std::string::npos);

  // The same login again: refused with the language's text.
  ProcessRun again = Admin({"account", "add", "--name", "demo2", "--login",
                            "demo", "--password-file", "-", "--mailbox"},
                           "other\n");
  // "-" reads the password from standard input. A login already in use fails with code 1 and the
  // language's message on stderr.
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("An account with the login demo already exists."),
            std::string::npos)
      << again.err;

  // A duplicate needs folders of its own.
  const std::vector<std::string> dup = {
      "account", "duplicate",       "demo", "--name", "copy", "--login",
      "copy",    "--password-file", pw};
  // Without --mailbox the duplicate keeps demo's folders, so the sharing check refuses it.
  ProcessRun refused = Admin(dup);
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find(
                "The incoming folder is already used by the account demo."),
            std::string::npos)
      << refused.err;
  std::vector<std::string> dup_mailbox = dup;
  dup_mailbox.push_back("--mailbox");
  // With --mailbox the copy gets folders of its own and is accepted.
  EXPECT_EQ(Admin(dup_mailbox).code, 0);
  EXPECT_EQ(Admin({"account", "delete", "copy"}).code, 0);

  // A generated key for a second account.
  ProcessRun key =
      Admin({"key", "generate", "--bits", "256", "--out", dir_.Sub("k")});
  // 256 bits give 256 / 8 = 32 bytes, and the printed name has .key added.
  ASSERT_EQ(key.code, 0) << key.err;
  EXPECT_EQ(key.out, dir_.Sub("k.key") + "\n");
  EXPECT_EQ(fs::file_size(dir_.Sub("k.key")), 32u);
  ProcessRun enc = Admin({"account", "add", "--name", "enc", "--login", "enc",
                          "--password-file", pw, "--mailbox", "--key-file",
                          dir_.Sub("k.key"), "--cipher", "3", "--sync", "1"});
  ASSERT_EQ(enc.code, 0) << enc.err;
  ASSERT_EQ(Admin({"account", "block", "enc"}).code, 0);

  ProcessRun list = Admin({"account", "list"});
  ASSERT_EQ(list.code, 0);
  // Lines are tab separated and end with the state. The deleted copy's number is not reused, so
  // enc keeps 3.
  EXPECT_EQ(list.out, "1\tdemo\tdemo\tactive\n3\tenc\tenc\tblocked\n");

  struct Usage {
    std::vector<std::string> args;
    int code;
  } usages[] = {{{}, 2},
                {{"account", "add", "--name", "x", "--password", "p"}, 2},
                {{"account", "add", "--name", "x", "--login", "x"}, 2},
                {{"account", "show", "nobody"}, 1},
                {{"message", "send", "--to", "demo"}, 2},
                {{"key", "generate", "300", "--out", dir_.Sub("k2")}, 2},
                {{"--help"}, 0}};
  // Usage errors exit with 2, failed operations with 1 and help with 0. A bare size without
  // --bits, or an inline password, counts as a usage error.
  for (const Usage& u : usages) {
    EXPECT_EQ(Admin(u.args).code, u.code) << ::testing::PrintToString(u.args);
  }
}

TEST_F(KxAdminProcessTest, MessagesFilesProfilesExportReport) {
  const std::string pw = dir_.Sub("pw");
  for (const char* name : {"a", "b"}) {
    ASSERT_EQ(Admin({"account", "add", "--name", name, "--login", name,
                     "--password-file", pw, "--mailbox"})
                  .code,
              0);
  }
  kx::test::WriteFile(dir_.path() / "note.txt", "Hello\n");
  // The file path follows the account names given after --to.
  ProcessRun sent =
      Admin({"message", "send", "--to", "a", "b", dir_.Sub("note.txt")});
  ASSERT_EQ(sent.code, 0) << sent.err;
  ProcessRun history = Admin({"message", "history", "b"});
  // The unsent message shows as Waiting in the history.
  EXPECT_NE(history.out.find("\tWaiting "), std::string::npos) << history.out;

  kx::test::WriteFile(dir_.path() / "f1", "1");
  kx::test::WriteFile(dir_.path() / "f2", "2");
  ProcessRun put =
      Admin({"files", "put", dir_.Sub("f1"), dir_.Sub("f2"), "--to", "a", "b"});
  ASSERT_EQ(put.code, 0) << put.err;
  EXPECT_TRUE(fs::exists(home_ + "users/b/out/f2"));
  // Copies are logged to kxserv.log in the home folder.
  EXPECT_NE(kx::test::ReadFile(home_ + "kxserv.log")
                .find("put into the outgoing folder of b"),
            std::string::npos);

  kx::test::WriteFile(dir_.path() / "p.kpf", "[x]\n");
  ASSERT_EQ(Admin({"profile", "queue", "--to", "a", dir_.Sub("p.kpf")}).code,
            0);

  ProcessRun exported = Admin({"export", dir_.Sub("list.txt")});
  ASSERT_EQ(exported.code, 0) << exported.err;
  // With two accounts added, the exported file must contain a "# 2" line ending in CRLF.
  EXPECT_NE(kx::test::ReadFile(dir_.path() / "list.txt").find("# 2\r\n"),
            std::string::npos);

  ProcessRun report = Admin({"report", "now"});
  ASSERT_EQ(report.code, 0) << report.err;
  ASSERT_FALSE(report.out.empty());
  // The output is a path and a newline; with the newline dropped, the path must name an existing
  // file.
  EXPECT_TRUE(fs::exists(report.out.substr(0, report.out.size() - 1)))
      << report.out;
}

}  // namespace
