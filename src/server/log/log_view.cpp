/*
 * Keeps the log view's text as a vector of lines under one mutex: ShowLine appends, Clear empties
 * it and TrimLogView drops the oldest lines. Each change releases the lock before Notify runs.
 * Notify copies the callback under the lock and calls it outside the lock, so the callback can
 * call Lines or LineCount without deadlocking.
 */
#include "server/log/log_view.h"

namespace kx::server {

void LogViewModel::ShowLine(const std::string& entry) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string line;
    for (std::size_t k = 0; k < entry.size(); ++k) {
      char c = entry[k];
      if (c == '\r' || c == '\n') {
        lines_.push_back(std::move(line));
        line.clear();
        // CR LF counts as one break, so "a\r\nb" gives "a" and "b" with no empty line between
        // them.
        if (c == '\r' && k + 1 < entry.size() && entry[k + 1] == '\n') ++k;
      } else {
        line += c;
      }
    }
    // An entry that ends with a line break leaves no empty line behind.
    if (!line.empty() || entry.empty() ||
        (entry.back() != '\n' && entry.back() != '\r'))
      lines_.push_back(std::move(line));
  }
  Notify();
}

void LogViewModel::Clear() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  Notify();
}

std::size_t LogViewModel::TrimLogView() {
  std::size_t removed = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_.size() < kTrimAt) return 0;
    // Because kKeep is one below kTrimAt, 300 lines lose 1 and 305 lose 6. Under 300 nothing
    // changes and Notify is skipped.
    removed = lines_.size() - kKeep;
    lines_.erase(lines_.begin(),
                 lines_.begin() + static_cast<std::ptrdiff_t>(removed));
  }
  Notify();
  return removed;
}

std::vector<std::string> LogViewModel::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::size_t LogViewModel::LineCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_.size();
}

void LogViewModel::SetChanged(std::function<void()> changed) {
  std::lock_guard<std::mutex> lock(mutex_);
  changed_ = std::move(changed);
}

void LogViewModel::Notify() {
  std::function<void()> changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changed = changed_;
  }
  if (changed) changed();
}

}  // namespace kx::server
