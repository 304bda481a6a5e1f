// Client shell: external programs run directly (never through a shell), with
// their output captured and a bounded wait.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kx::client {

// One running child. argv[0] is looked up in PATH. Standard input is
// /dev/null; standard output and error are captured together.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills and reaps a child that still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False (with *error) when the program cannot be started.
  bool Start(const std::vector<std::string>& argv, std::string* error);
  // Collects output until the child ends or `wait` passes; true when it
  // has ended (exit_code() is then valid).
  bool Wait(std::chrono::milliseconds wait);
  void Kill();

  bool running() const { return pid_ > 0; }
  int exit_code() const { return exit_code_; }
  const std::string& output() const { return output_; }

 private:
  // Reads what is there; false when nothing came within the time-out.
  bool Drain(int timeout_ms);
  void Reap(bool block);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int exit_code_ = -1;
  std::string output_;
};

struct ProcessResult {
  bool started = false;
  bool finished = false;  // false: killed after the time-out
  int exit_code = -1;
  std::string output;
};

// Starts the program and waits at most `timeout` for it.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout);

}  // namespace kx::client
