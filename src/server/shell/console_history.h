// Server shell: the command box history, newest last, at most 11 lines,
// never two lines that differ only in letter case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kx::server {

class ConsoleHistory {
 public:
  static constexpr std::size_t kMaxItems = 11;

  // Removes an item equal to line regardless of case, appends line, and
  // drops the oldest items beyond the limit.
  void Add(std::string_view line);
  void Clear() { items_.clear(); }
  // Replaces the items (as loaded from the database), keeping the limit.
  void Assign(std::vector<std::string> items);
  const std::vector<std::string>& Items() const { return items_; }

 private:
  std::vector<std::string> items_;
};

}  // namespace kx::server
