// The kxserv program in a kxinstall-made folder: starts, listens on START,
// answers a client's version line, and closes in order with exit code 0.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Binding to port 0 on loopback makes the kernel choose an unused port. getsockname reads back
// which port was chosen, and the socket is closed so that kxserv can bind the port later.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Runs a program (no shell) with its output discarded; its exit status.
int RunProgram(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Only the child runs this branch. Its stdout and stderr go to /dev/null before exec. execv
    // does no PATH search, so args[0] must be the full program path.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // This is reached only if execv fails. _exit skips the atexit handlers and stdio flushing that
    // the child inherited from the test process.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which never matches an expected exit code of 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts kxserv with KESTRIX_HOME=home; its standard input is a pipe whose
// write end is returned.
pid_t StartServer(const fs::path& home, int* input) {
  // The child reads the pipe's read end as its stdin. The test keeps the write end to type console
  // commands.
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    // The child must close its copy of the write end; otherwise kxserv would itself keep the pipe
    // open and would never see end of input when the test closes its end.
    close(fds[1]);
    // Only stdout is discarded here, so kxserv's stderr still reaches the test output.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    // The setenv call runs after fork, so only the child's environment gets the installation
    // folder.
    setenv("KESTRIX_HOME", home.c_str(), 1);
    const std::string program = (kx::test::BinDir() / "kxserv").string();
    execl(program.c_str(), program.c_str(), "--headless",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes the read end so that the child holds the only reader. The write end is
  // returned through input.
  close(fds[0]);
  *input = fds[1];
  return pid;
}

// Connects to the port, retrying while the server starts (up to a minute).
int Connect(int port) {
  // 600 attempts with a 100 ms pause after each failed connect bound the wait at about 60 seconds.
  for (int attempt = 0; attempt < 600; ++attempt) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

// Reads one byte per recv until the line ends with CR LF, or until recv returns anything but 1
// (closed or failed). In that case the partial text is returned without a terminator.
std::string ReadLine(int s) {
  std::string line;
  char c;
  while (recv(s, &c, 1, 0) == 1) {
    line += c;
    if (line.size() >= 2 && line.ends_with("\r\n")) break;
  }
  return line;
}

// Text of a key in the installation's English language file.
std::string LanguageText(const fs::path& home, const std::string& key) {
  const std::string file =
      kx::test::ReadFile(home / "languages" / "english.ini");
  // The key is searched with a newline in front and "=" after it, so it matches only a whole key
  // at the start of a line, not the tail of a longer key.
  const std::size_t at = file.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  // The value begins after the newline and the "=". For example, for "\nMessages10=" found at
  // position p, begin is p + 10 + 2.
  const std::size_t begin = at + key.size() + 2;
  // The value runs to the first CR or LF. If there is none, find_first_of gives npos and substr
  // takes the rest of the file.
  return file.substr(begin, file.find_first_of("\r\n", begin) - begin);
}

// These are the three ways the test ends kxserv; each one is run as its own test instance.
enum class CloseBy { kSigterm, kEndOfInput, kExit };

class KxservProcessTest : public ::testing::TestWithParam<CloseBy> {};

TEST_P(KxservProcessTest, ListensAnswersVersionAndClosesInOrder) {
  const fs::path kxinstall = kx::test::BinDir() / "kxinstall";
  const fs::path kxserv = kx::test::BinDir() / "kxserv";
  if (!fs::exists(kxinstall) || !fs::exists(kxserv)) {
    GTEST_SKIP() << "kxinstall or kxserv not built";
  }
  kx::test::TempDir dir;
  const fs::path home = dir.path() / "server";
  const int port = FreePort();
  // kxinstall builds a server installation in home that listens on the chosen port. A non-zero
  // exit stops the test before kxserv is started.
  ASSERT_EQ(RunProgram({kxinstall.string(), "server", home.string(), "--port",
                        std::to_string(port)}),
            0);

  // With SIGPIPE ignored, a write to the pipe after kxserv has gone fails with an error instead of
  // killing the test process.
  signal(SIGPIPE, SIG_IGN);
  int input = -1;
  const pid_t pid = StartServer(home, &input);
  ASSERT_GT(pid, 0);
  // The command is sent with spaces around it, so the test also expects kxserv to trim console
  // input before it matches "start".
  const std::string start = "  start  \n";
  ASSERT_EQ(write(input, start.data(), start.size()),
            static_cast<ssize_t>(start.size()));

  const int s = Connect(port);
  ASSERT_GE(s, 0);
  // The client sends a version line, and the server must answer "OK" followed by CR LF.
  ASSERT_EQ(send(s, "4.0\r\n", 5, 0), 5);
  EXPECT_EQ(ReadLine(s), "OK\r\n");

  // In every branch the write end is closed below, so the kEndOfInput case relies on that end of
  // input alone to make kxserv quit.
  switch (GetParam()) {
    case CloseBy::kSigterm:
      kill(pid, SIGTERM);
      break;
    case CloseBy::kEndOfInput:
      break;
    case CloseBy::kExit:
      ASSERT_EQ(write(input, "exit\n", 5), 5);
      break;
  }
  close(input);
  int status = 0;
  // This waits for kxserv to exit with no timeout, so a server that never closes hangs the test.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The log ends with the closing line, after the listening line.
  const std::string log = kx::test::ReadFile(home / "kxserv.log");
  // Messages10 is read from the installation's English language file, so the expected closing line
  // follows the installed texts.
  const std::string closed = LanguageText(home, "Messages10");
  ASSERT_FALSE(closed.empty());
  EXPECT_TRUE(log.ends_with(closed + "\r\n")) << log;
  // The port number must appear somewhere in the log, as written by the listening line.
  EXPECT_NE(log.find(std::to_string(port)), std::string::npos);
  EXPECT_TRUE(fs::is_directory(home / "users" / "00001" / "in"));
}

INSTANTIATE_TEST_SUITE_P(
    CloseWays, KxservProcessTest,
    ::testing::Values(CloseBy::kSigterm, CloseBy::kEndOfInput, CloseBy::kExit),
    [](const ::testing::TestParamInfo<CloseBy>& info) -> std::string {
      // These strings become the suffixes of the test names. "Unknown" is returned only for a
      // value outside the three listed.
      switch (info.param) {
        case CloseBy::kSigterm:
          return "Sigterm";
        case CloseBy::kEndOfInput:
          return "EndOfInput";
        case CloseBy::kExit:
          return "Exit";
      }
      return "Unknown";
    });

}  // namespace
