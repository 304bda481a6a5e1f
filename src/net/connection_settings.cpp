// Network layer: connection settings from kestrix.ini.
#include "net/connection_settings.h"

#include "common/ini_file.h"
#include "net/connection.h"

namespace kx::net {

std::chrono::milliseconds ReadTimeoutSetting(std::string_view ini_file) {
  std::string text = IniReadString(ini_file, "options", "read_timeout", false);
  auto seconds = ParseNumberLine(text);
  // A missing or unparseable value, zero, a negative number or anything above 86400 seconds (one
  // day) all fall back to kDefaultReadTimeout.
  if (!seconds || *seconds < 1 || *seconds > 86400) {
    return kDefaultReadTimeout;
  }
  return std::chrono::seconds(*seconds);
}

}  // namespace kx::net
