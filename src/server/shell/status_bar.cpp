/*
 * Formats the listening uptime as the label followed by days:hh:mm:ss, and limits how many session
 * indicators are lit to the range 0 to kIndicatorCount.
 */
#include "server/shell/status_bar.h"

#include <algorithm>
#include <cstdio>

namespace kx::server {

std::string UptimeText(std::string_view label, std::uint64_t seconds) {
  // Worked example: 90061 seconds is 86400 + 3600 + 60 + 1, so it gives days 1, hours 1, minutes 1
  // and secs 1, and the text "label 1:01:01:01".
  const std::uint64_t days = seconds / 86400;
  const unsigned hours = static_cast<unsigned>(seconds / 3600 % 24);
  const unsigned minutes = static_cast<unsigned>(seconds / 60 % 60);
  const unsigned secs = static_cast<unsigned>(seconds % 60);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%llu:%02u:%02u:%02u",
                static_cast<unsigned long long>(days), hours, minutes, secs);
  std::string text(label);
  text += ' ';
  text += buf;
  return text;
}

int LitIndicators(int active_sessions) {
  return std::clamp(active_sessions, 0, kIndicatorCount);
}

}  // namespace kx::server
