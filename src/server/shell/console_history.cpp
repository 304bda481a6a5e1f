#include "server/shell/console_history.h"

#include <algorithm>

#include "common/host_text.h"

namespace kx::server {
void ConsoleHistory::Add(std::string_view line) {
  std::erase_if(items_, [&](const std::string& item) {
    return Cp1251EqualNoCase(item, line);
  });
  items_.emplace_back(line);
  if (items_.size() > kMaxItems) {
    items_.erase(items_.begin(),
                 items_.begin() +
                     static_cast<std::ptrdiff_t>(items_.size() - kMaxItems));
  }
}

void ConsoleHistory::Assign(std::vector<std::string> items) {
  items_.clear();
  for (const std::string& item : items) Add(item);
}

}  // namespace kx::server
