/*
 * Turns text into log lines, optionally prefixed by a formatted time stamp, shows them on the
 * registered sinks and appends them to files. The stamp settings, the clock and the sink list
 * share mutex_. Log copies the sink list under mutex_ and then calls the sinks under show_mutex_
 * alone, so shown lines never overlap and sinks may register or unregister meanwhile. Every file
 * append goes through AppendLogLine, which keeps writers of the same file name apart with a lock
 * held in a process-wide registry.
 */
#include "server/log/server_log.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "common/datetime_format.h"
#include "common/filetools.h"
#include "common/host_text.h"

namespace kx::server {

namespace {

// One lock per file name, kept for the life of the process (the number of
// log files is bounded by the accounts).
std::mutex& FileLock(const std::string& file) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard<std::mutex> lock(registry_mutex);
  // operator[] inserts an empty pointer for a new name. Map nodes never move, so the returned
  // mutex stays valid after registry_mutex is released.
  auto& entry = locks[file];
  if (!entry) entry = std::make_unique<std::mutex>();
  return *entry;
}

}  // namespace

void AppendLogLine(const std::string& file, const std::string& line) {
  if (file.empty()) return;
  std::lock_guard<std::mutex> lock(FileLock(file));
  AppendLine(file, line);
}

ServerLog::ServerLog(std::string log_file)
    : file_(std::move(log_file)),
      dtformat_(kDefaultDateTimePicture),
      clock_([] { return std::chrono::system_clock::now(); }) {}

void ServerLog::SetStamp(bool timestamp, const std::string& dtformat) {
  std::lock_guard<std::mutex> lock(mutex_);
  timestamp_ = timestamp;
  dtformat_ = dtformat;
}

void ServerLog::SetClock(Clock clock) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_ = std::move(clock);
}

std::string ServerLog::MakeLine(const std::string& text,
                                bool stamp_allowed) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!stamp_allowed || !timestamp_) return text;
  // clock_ runs while mutex_ is held, so a clock given to SetClock must not call back into this
  // log.
  return FormatDateTime(dtformat_, clock_()) + " " + text;
}

void ServerLog::Log(const std::string& text, bool stamp_allowed, bool show) {
  const std::string line = MakeLine(text, stamp_allowed);
  if (show) {
    std::vector<LogSink*> sinks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sinks = sinks_;
    }
    std::lock_guard<std::mutex> lock(show_mutex_);
    for (LogSink* sink : sinks) sink->ShowLine(line);
  }
  // The file append comes after showing, and only the per-file lock orders it.
  AppendLogLine(file_, line);
}

void ServerLog::AccountLog(const std::string& text, const std::string& file,
                           bool stamp_allowed) {
  AppendLogLine(file, MakeLine(text, stamp_allowed));
}

void ServerLog::AddSink(LogSink* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sinks_.push_back(sink);
}

void ServerLog::RemoveSink(LogSink* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void TerminalLogSink::ShowLine(const std::string& line) {
  std::string out = ToTerminal(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace kx::server
