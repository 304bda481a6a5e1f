/*
 * Runs the built kxcontainer tool as a child process over a table of argument lists and checks
 * each exit status. The table expects 2 for usage errors, 1 for failures at run time such as a
 * wrong key, a missing input or a file that is not a container, and 0 for success. All cases share
 * one container and one output folder, so the pack case must run before the list, test and extract
 * cases that read its result. A final check compares the extracted file with the 20000-byte
 * original.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Returns the child's exit status, or -1 when the spawn fails or the child does not exit normally,
// so a crash can never match an expected code of 0, 1 or 2.
int RunTool(const std::vector<std::string>& args) {
  const std::string tool = (kx::test::BinDir() / "kxcontainer").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 are reopened on /dev/null in the child only, which keeps the tool's
  // messages out of the test output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // argv[0] is the tool path; the const_cast is needed because posix_spawn takes non-const
  // pointers, and the strings outlive the call.
  std::vector<char*> argv{const_cast<char*>(tool.c_str())};
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno; nonzero means no child exists,
  // so there is nothing to wait for.
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ContainerToolTest, CommandsAndExitCodes) {
  // The test is skipped rather than failed when the binary is absent or not executable.
  if (::access((kx::test::BinDir() / "kxcontainer").c_str(), X_OK) != 0) {
    GTEST_SKIP() << "kxcontainer is not built";
  }
  kx::test::TempDir tmp;
  const std::string file = tmp.Sub("notes.txt");
  const std::string right = tmp.Sub("right.key");
  const std::string wrong = tmp.Sub("wrong.key");
  const std::string container = tmp.Sub("notes.kxp");
  const std::string out = tmp.Sub("out");
  kx::test::WriteFile(file, std::string(20000, 'n'));
  kx::test::WriteFile(right, "right key");
  kx::test::WriteFile(wrong, "wrong key");
  // The empty key file exists, so the case that uses it fails on the empty key and not on a
  // missing file.
  kx::test::WriteFile(tmp.Sub("empty.key"), "");
  fs::create_directories(out);

  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  // Order matters: the packing case with cipher 5 and a key file creates the container that every
  // later list, test and extract case uses.
  const Case cases[] = {
      {{}, 2},
      {{"unpack", container}, 2},
      {{"pack", "--cipher", "3", file, container}, 2},  // key only from a file
      {{"pack", "--cipher", "9", "--key-file", right, file, container}, 2},
      {{"pack", "--cipher", "1", "--key-file", tmp.Sub("empty.key"), file,
        container},
       2},
      {{"pack", "--level", "fast", file, container}, 2},
      {{"pack", tmp.Sub("missing"), container}, 1},
      {{"pack", "--cipher", "5", "--key-file", right, "--zlib", file,
        container},
       0},
      {{"list", container}, 0},
      {{"list", "--key-file", right, container}, 0},
      {{"list", "--key-file", wrong, container}, 1},
      {{"test", container, "notes.txt"}, 2},
      {{"test", "--key-file", wrong, container, "notes.txt"}, 1},
      {{"test", "--key-file", right, container, "other.txt"}, 1},
      {{"test", "--key-file", right, container, "notes.txt"}, 0},
      {{"extract", "--key-file", wrong, container, out}, 1},
      {{"extract", "--key-file", right, container, out}, 0},
      {{"extract", file, out}, 1},  // not a container
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    // On failure, the trace shows the arguments joined with spaces.
    SCOPED_TRACE(line);
    EXPECT_EQ(RunTool(c.args), c.exit_code);
  }
  // The extract case with the right key wrote notes.txt into out.
  EXPECT_EQ(kx::test::ReadFile(fs::path(out) / "notes.txt"),
            std::string(20000, 'n'));
}

}  // namespace
