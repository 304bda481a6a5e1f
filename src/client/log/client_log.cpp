/*
 * Builds each line with an optional clock prefix and hands it, under one mutex, to the view and
 * then to the log file.
 */
#include "client/log/client_log.h"

#include <chrono>

#include "common/datetime_format.h"
#include "common/filetools.h"

namespace kx::client {

ClientLog::ClientLog(std::string log_file)
    : log_file_(std::move(log_file)), clock_([](const std::string& picture) {
        return FormatDateTime(picture, std::chrono::system_clock::now());
      }) {}

void ClientLog::set_view(View view) {
  std::lock_guard lock(mutex_);
  view_ = std::move(view);
}

void ClientLog::SetStamp(bool timestamp, std::string dtformat) {
  std::lock_guard lock(mutex_);
  timestamp_ = timestamp;
  dtformat_ = std::move(dtformat);
}

void ClientLog::set_clock(Clock clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

// Reads the stamp settings without locking; Log calls it while holding mutex_. For example, text
// "Done" with the stamp on gives clock_(dtformat_) + " Done".
std::string ClientLog::BuildLine(std::string_view text,
                                 bool with_timestamp) const {
  std::string line;
  if (with_timestamp && timestamp_) line = clock_(dtformat_) + " ";
  line += text;
  return line;
}

void ClientLog::Log(std::string_view text, bool with_timestamp) {
  std::lock_guard lock(mutex_);
  const std::string line = BuildLine(text, with_timestamp);
  // Both outputs are written under the lock, so lines from different threads keep the same order
  // in the view and the file.
  if (view_) view_(line);
  if (!log_file_.empty()) AppendLine(log_file_, line);
}

}  // namespace kx::client
