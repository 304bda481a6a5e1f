// Server logging: the server log (kxserv.log plus whatever front ends show
// it) and the per-account log files. Safe to call from every thread; appends
// to one file never interleave, and a line that cannot be written is dropped
// without a word.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kx::server {

// Where shown lines go: the log view of the window, the terminal. Called
// from any thread, one line at a time; a window front end hands the line to
// its own thread.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void ShowLine(const std::string& line) = 0;
};

// Appends line + CR LF to the file (CP1251 path), one writer per file at a
// time; failures are swallowed.
void AppendLogLine(const std::string& file, const std::string& line);

class ServerLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // log_file: program folder + "kxserv.log".
  explicit ServerLog(std::string log_file);

  // The time-stamp options; until called, stamping is on with the picture
  // "[dd.mm.yyyy hh:mm:ss]".
  void SetStamp(bool timestamp, const std::string& dtformat);

  // line := stamp + text; shown by every sink when `show`; then appended to
  // kxserv.log.
  void Log(const std::string& text, bool stamp_allowed, bool show);
  // The same line, appended to `file` only.
  void AccountLog(const std::string& text, const std::string& file,
                  bool stamp_allowed);

  // The line Log would write: the stamp (the picture followed by one space)
  // only when both stamp_allowed and the timestamp option are on.
  std::string MakeLine(const std::string& text, bool stamp_allowed) const;

  // Sinks stay registered until removed; the caller keeps them alive.
  void AddSink(LogSink* sink);
  void RemoveSink(LogSink* sink);

  // For tests: the time source of the stamps.
  void SetClock(Clock clock);

  const std::string& file() const { return file_; }

 private:
  std::string file_;
  mutable std::mutex mutex_;  // stamp settings, clock, sinks
  bool timestamp_ = true;
  std::string dtformat_;
  Clock clock_;
  std::vector<LogSink*> sinks_;
  std::mutex show_mutex_;  // one shown line at a time
};

// Shows lines on the terminal (standard output, converted from CP1251).
class TerminalLogSink : public LogSink {
 public:
  void ShowLine(const std::string& line) override;
};

}  // namespace kx::server
