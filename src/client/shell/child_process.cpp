/*
 * Runs an external program straight from its argument list with posix_spawnp. Both output streams
 * go into one pipe, and the program gets a fixed time to finish before it is killed. Start creates
 * the pipe and the child. Wait alternates a non-blocking Reap with Drain reads until the child is
 * reaped or the deadline passes. Kill and the destructor end a child that still runs. RunProcess
 * chains these calls for a single run.
 */
#include "client/shell/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace kx::client {

ChildProcess::~ChildProcess() {
  // Kill reaps the child before the read end of the pipe is closed.
  if (pid_ > 0) Kill();
  if (out_fd_ >= 0) ::close(out_fd_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         std::string* error) {
  // Refuses an empty argv and also a second Start while a child is still tracked.
  if (argv.empty() || pid_ > 0) {
    if (error) *error = "nothing to run";
    return false;
  }
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child; the dup2 actions below put the write end back
  // as fds 1 and 2 only.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // The child starts with no blocked signals and default handlers, whatever
  // this process has blocked for its own signal thread.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // An empty mask together with every signal reset to default gives the child a clean signal
  // state.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // When posix_spawnp fails it returns the errno value in rc, which is why strerror(rc) is used
  // below rather than errno.
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(),
                          environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[1]);
  // The parent closes its write end first, so the read end sees end of file once the child and
  // anything sharing its output have exited.
  if (rc != 0) {
    ::close(fds[0]);
    if (error) *error = argv[0] + ": " + std::strerror(rc);
    return false;
  }
  pid_ = pid;
  out_fd_ = fds[0];
  exit_code_ = -1;
  output_.clear();
  return true;
}

bool ChildProcess::Drain(int timeout_ms) {
  if (out_fd_ < 0) return false;
  pollfd p{out_fd_, POLLIN, 0};
  // A time-out or a poll error both give false, so callers stop draining.
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[4096];
  ssize_t n = ::read(out_fd_, buf, sizeof buf);
  if (n > 0) {
    // Output is appended in whole chunks only while it is under 65536 bytes, so it can grow to at
    // most 65535 + 4096 bytes; anything after that is read and dropped.
    if (output_.size() < 65536) output_.append(buf, static_cast<size_t>(n));
  } else if (n == 0) {
    ::close(out_fd_);
    out_fd_ = -1;
  }
  return true;
}

void ChildProcess::Reap(bool block) {
  if (pid_ <= 0) return;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r == pid_) {
    // A child ended by a signal is reported as 128, which includes one ended by Kill.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    pid_ = -1;
  }
}

bool ChildProcess::Wait(std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    Reap(false);
    if (pid_ <= 0) {
      // Once the child is reaped, this keeps reading until end of file or until 100 ms pass with
      // nothing new.
      while (Drain(100)) {
      }
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (out_fd_ >= 0) {
      // Each wait lasts at most 50 ms, so the reap check runs often even when output keeps coming.
      Drain(static_cast<int>(std::min<int64_t>(left.count(), 50)));
    } else {
      ::usleep(20000);
    }
  }
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  Reap(true);
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout) {
  ProcessResult result;
  ChildProcess child;
  std::string error;
  // If the start fails, the error text is returned as output with started left false.
  if (!child.Start(argv, &error)) {
    result.output = error;
    return result;
  }
  result.started = true;
  result.finished = child.Wait(timeout);
  if (!result.finished) child.Kill();
  result.exit_code = child.exit_code();
  result.output = child.output();
  return result;
}

}  // namespace kx::client
