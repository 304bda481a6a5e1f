/*
 * Checks two status-bar helpers. UptimeText writes seconds after a prefix as
 * days:hours:minutes:seconds, with the days unpadded and the other fields in two digits.
 * LitIndicators limits a session count to between 0 and 10.
 */
#include "server/shell/status_bar.h"

#include <gtest/gtest.h>

namespace kx::server {
namespace {

TEST(UptimeTextTest, DaysUnpaddedOthersTwoDigits) {
  const struct {
    std::uint64_t seconds;
    const char* text;
  } cases[] = {
      {0, "Up 0:00:00:00"},
      {65, "Up 0:00:01:05"},
      {90061, "Up 1:01:01:01"},
      {86399, "Up 0:23:59:59"},
      {1000 * 86400ULL + 3599, "Up 1000:00:59:59"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UptimeText("Up", c.seconds), c.text) << c.seconds;
  }
}

TEST(LitIndicatorsTest, FillsFromTheLeftUpToTen) {
  const int cases[][2] = {{0, 0}, {3, 3}, {10, 10}, {12, 10}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(LitIndicators(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace kx::server
