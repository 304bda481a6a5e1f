// Wire vocabulary: modes, accepted versions, saving percentage.
#include "protocol/wire.h"

#include <gtest/gtest.h>

namespace kx::protocol {
namespace {

TEST(Wire, ModeLinesRoundTrip) {
  for (auto mode :
       {SyncMode::kPlain, SyncMode::kChecksum, SyncMode::kDateTime}) {
    // Each mode must round-trip both through its text line and through its integer value.
    EXPECT_EQ(ModeFromLine(ModeLine(mode)), mode);
    EXPECT_EQ(SyncModeFromInt(static_cast<int>(mode)), mode);
  }
  EXPECT_EQ(ModeLine(SyncMode::kDateTime), "YES-DATE&TIME-SYNC");
  // Parsing is exact: lowercase, a trailing space or an empty line are all rejected.
  for (auto line : {"NO", "yes", "YES ", ""}) {
    EXPECT_FALSE(ModeFromLine(line)) << line;
  }
  EXPECT_TRUE(IsAcceptedVersion("4.0"));
  EXPECT_TRUE(IsAcceptedVersion("2.1"));
  // Versions are also compared as exact strings, so a trailing space is refused.
  EXPECT_FALSE(IsAcceptedVersion("4.0 "));
  EXPECT_FALSE(IsAcceptedVersion("3.0"));
}

TEST(Wire, SavingPercentRoundsHalvesToEven) {
  struct Case {
    std::int64_t transfer, file;
    int want;
  } cases[] = {
      {50, 100, 50},   {0, 0, 100},
      {10, 0, -900},  // file size 0 taken as 1
      {1, 200, 100},  // 0.5 -> 0
      {3, 200, 98},   // 1.5 -> 2
      {5, 200, 98},   // 2.5 -> 2
      {120, 100, -20}, {333, 1000, 67},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SavingPercent(c.transfer, c.file), c.want)
        << c.transfer << "/" << c.file;
  }
}

}  // namespace
}  // namespace kx::protocol
