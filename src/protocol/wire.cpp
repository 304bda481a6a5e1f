// Wire vocabulary helpers of the session conversation.
#include "protocol/wire.h"

#include <cmath>

namespace kx::protocol {

std::string_view ModeLine(SyncMode mode) {
  switch (mode) {
    case SyncMode::kChecksum:
      return kYesCrcSync;
    case SyncMode::kDateTime:
      return kYesDateTimeSync;
    case SyncMode::kPlain:
      break;
  }
  return kYes;
}

std::optional<SyncMode> ModeFromLine(std::string_view line) {
  if (line == kYes) return SyncMode::kPlain;
  if (line == kYesCrcSync) return SyncMode::kChecksum;
  if (line == kYesDateTimeSync) return SyncMode::kDateTime;
  return std::nullopt;
}

SyncMode SyncModeFromInt(std::int64_t value) {
  if (value == 1) return SyncMode::kChecksum;
  if (value == 2) return SyncMode::kDateTime;
  return SyncMode::kPlain;
}

bool IsAcceptedVersion(std::string_view line) {
  return line == kVersion || line == kVersionOld;
}

int SavingPercent(std::int64_t transfer_size, std::int64_t file_size) {
  double file = file_size == 0 ? 1.0 : static_cast<double>(file_size);
  double ratio = 100.0 * static_cast<double>(transfer_size) / file;
  // Round half to even regardless of the thread's rounding mode.
  double floor = std::floor(ratio);
  double frac = ratio - floor;
  double rounded;
  if (frac > 0.5) {
    rounded = floor + 1;
  } else if (frac < 0.5) {
    rounded = floor;
  } else {
    rounded = std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
  }
  return 100 - static_cast<int>(rounded);
}

}  // namespace kx::protocol
