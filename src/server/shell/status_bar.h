// Server shell: the texts and counts the status bar shows while listening.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::server {

// Number of session indicators in the status bar.
inline constexpr int kIndicatorCount = 10;

// "<label> d:hh:mm:ss": days unpadded, the rest two digits.
std::string UptimeText(std::string_view label, std::uint64_t seconds);

// How many indicators are lit for n active sessions: min(n, 10), never < 0.
int LitIndicators(int active_sessions);

}  // namespace kx::server
