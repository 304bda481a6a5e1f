// kxcl as a process: installed by kxinstall beside a running kxserv, it
// exchanges files in one headless session and ends; and it ends in order on
// SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <filesystem>
#include <thread>

#include "client/shell/child_process.h"
#include "common/host_text.h"
#include "support/temp_dir.h"

namespace kx::client::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binds an acceptor to port 0 on the loopback address so the system picks a free port, reads it,
// and releases it when the acceptor goes out of scope.
uint16_t FreePort() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(
      io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

// True once something listens on the loopback port; a refused connect sets ec.
bool Accepts(uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  asio::error_code ec;
  s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

// A program started with a pipe on its standard input.
class Program {
 public:
  // Forks. The child puts the pipe's read end on standard input and the log file on standard
  // output and error, then execs argv[0], exiting with 127 if exec fails. The parent keeps only
  // the write end.
  Program(const std::vector<std::string>& argv, const fs::path& log) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[0], 0);
      // O_TRUNC gives each run an empty log.
      int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::close(fds[1]);
      // execv needs a null-terminated array of char pointers; the strings stay in argv until exec
      // replaces the process.
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[0]);
    in_ = fds[1];
  }
  // Closes the input, then kills and reaps a program that is still running, so none outlives its
  // test; after Wait has reaped it, pid_ is -1 and nothing is killed.
  ~Program() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Writes one line, with its newline, to the program's standard input.
  void Send(const std::string& line) {
    std::string text = line + "\n";
    EXPECT_EQ(::write(in_, text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  // Exit code, or -1 when it has not ended within the limit.
  int Wait(std::chrono::seconds limit) {
    // Polls every 20 ms without blocking, so 30 seconds allows about 1500 checks.
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // A process ended by a signal reports 128 instead of an exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
};

class KxclProcess : public testing::Test {
 protected:
  // Skips the test when any of the three programs is missing from the build folder.
  void SetUp() override {
    for (const char* p : {"kxinstall", "kxserv", "kxcl"})
      if (!fs::exists(kx::test::BinDir() / p))
        GTEST_SKIP() << p << " is not built";
  }
  std::string Bin(const char* name) { return (kx::test::BinDir() / name); }
  ProcessResult Run(const std::vector<std::string>& argv) {
    // Each helper run gets up to 120 seconds.
    return RunProcess(argv, 120s);
  }
  kx::test::TempDir dir_;
};

TEST_F(KxclProcess, HeadlessConnectExchangesFilesWithKxservAndEnds) {
  // Taken before kxinstall runs, so the server is installed on a port that was free.
  const uint16_t port = FreePort();
  const fs::path server = dir_.path() / "S";
  const fs::path client = dir_.path() / "C";
  ASSERT_EQ(
      Run({Bin("kxinstall"), "server", server, "--port", std::to_string(port)})
          .exit_code,
      0);
  ASSERT_EQ(Run({Bin("kxinstall"), "client", client}).exit_code, 0);
  // The sample account of a new server: route, login, password and key.
  const fs::path profile = dir_.path() / "sample.kpf";
  // The profile's one route points at the local server port, with dial-up off, and the client is
  // set to end after its work and not reconnect.
  kx::test::WriteFile(
      profile, "[servers]\r\n1_ip=127.0.0.1\r\n1_port=" + std::to_string(port) +
                   "\r\n1_checked=yes\r\n1_idx=1\r\n1_ras=no\r\n"
                   "1_ras_connection=\r\ncount=1\r\n"
                   "[options]\r\nlogin=testuser\r\npsw=vurtz\r\n"
                   "encrypted=yes\r\nencrypt_password=Wq#7t!Lm2^Rb9&Kx\r\n"
                   "encrypt_method=4\r\nnoclose_afterwork=no\r\n"
                   "reconnect=no\r\n");
  // The import runs as its own headless start, which must end with code 0.
  ProcessResult imported =
      Run({(client / "kxcl").string(), "--headless", "/IMPORT", profile});
  ASSERT_EQ(imported.exit_code, 0) << imported.output;

  Program kxserv({(server / "kxserv").string(), "--headless"},
                 dir_.path() / "kxserv.out");
  // The headless server begins serving on the START line from its standard input.
  kxserv.Send("START");
  // Waits up to 500 × 20 ms, that is ten seconds, for the listener.
  for (int i = 0; i < 500 && !Accepts(port); ++i)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(Accepts(port)) << kx::test::ReadFile(dir_.path() / "kxserv.out");

  kx::test::WriteFile(client / "out" / "up.txt", "to the server");
  ProcessResult session =
      Run({(client / "kxcl").string(), "--headless", "--connect"});
  EXPECT_EQ(session.exit_code, 0) << session.output;
  EXPECT_NE(session.output.find("Session ended."), std::string::npos)
      << session.output;
  // The sent file has left the outgoing folder.
  EXPECT_FALSE(fs::exists(client / "out" / "up.txt"));
  // The sample account's first folder set lives under users/.
  bool uploaded = false;
  // Searches the whole users tree, because the test does not fix the account's exact folder.
  for (const auto& e : fs::recursive_directory_iterator(server / "users"))
    uploaded = uploaded || e.path().filename() == "up.txt";
  EXPECT_TRUE(uploaded);
  EXPECT_FALSE(fs::is_empty(client / "in"));  // the server's sample file

  // EXIT on standard input asks the server to end; Wait expects code 0 within 30 seconds.
  kxserv.Send("EXIT");
  EXPECT_EQ(kxserv.Wait(30s), 0);
}

TEST_F(KxclProcess, EndsInOrderOnSigterm) {
  const fs::path client = dir_.path() / "C";
  ASSERT_EQ(Run({Bin("kxinstall"), "client", client}).exit_code, 0);
  const fs::path out = dir_.path() / "kxcl.out";
  // Started without --connect, so kxcl stays idle after start-up until signalled.
  Program kxcl({(client / "kxcl").string(), "--headless"}, out);
  // Wait for the start-up sequence to finish before signalling.
  for (int i = 0;
       i < 500 && kx::test::ReadFile(out).find("Ready.") == std::string::npos;
       ++i)
    std::this_thread::sleep_for(20ms);
  // SIGTERM must lead to an orderly end: exit code 0, with both Ready. and the kx::U closing text
  // in kxcl.log.
  kxcl.Signal(SIGTERM);
  EXPECT_EQ(kxcl.Wait(30s), 0);
  const std::string log = kx::test::ReadFile(client / "kxcl.log");
  EXPECT_NE(log.find("Ready."), std::string::npos);
  EXPECT_NE(log.find(kx::U("Завершение приложения")), std::string::npos);
}

}  // namespace
}  // namespace kx::client::test
