// Server logging: the window-free model of the log view — entries appended
// at the end (an entry with line breaks takes several lines), cleared by the
// console, trimmed by the once-a-second tick.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "server/log/server_log.h"

namespace kx::server {

class LogViewModel : public LogSink {
 public:
  static constexpr std::size_t kTrimAt = 300;
  static constexpr std::size_t kKeep = 299;

  // Appends the entry, split at CR LF, CR or LF.
  void ShowLine(const std::string& entry) override;
  void Clear();
  // With 300 lines or more, removes lines from the top until 299 remain;
  // returns how many were removed. The view then shows its last line.
  std::size_t TrimLogView();

  std::vector<std::string> Lines() const;
  std::size_t LineCount() const;

  // Called after every change (from the thread that made it).
  void SetChanged(std::function<void()> changed);

 private:
  void Notify();

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::function<void()> changed_;
};

}  // namespace kx::server
