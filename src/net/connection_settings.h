// Network layer: the connection settings both programs read from their
// kestrix.ini.
#pragma once

#include <chrono>
#include <string_view>

namespace kx::net {

// `[options] read_timeout` (whole seconds, 1 .. 86400) of the INI file;
// kDefaultReadTimeout (120 s) when the key is absent or not such a number.
std::chrono::milliseconds ReadTimeoutSetting(std::string_view ini_file);

}  // namespace kx::net
