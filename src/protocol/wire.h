// Wire vocabulary of the session conversation, shared by server and client:
// the fixed lines, the fixed payload file names, the exchange modes and the
// limits of size lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx::protocol {

// Version lines. The client sends kVersion; the server also takes kVersionOld.
inline constexpr std::string_view kVersion = "4.0";
inline constexpr std::string_view kVersionOld = "2.1";

inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kNo = "NO";
inline constexpr std::string_view kYes = "YES";
inline constexpr std::string_view kYesCrcSync = "YES-CRC-SYNC";
inline constexpr std::string_view kYesDateTimeSync = "YES-DATE&TIME-SYNC";
inline constexpr std::string_view kSyncYes = "SYNC-YES";
inline constexpr std::string_view kSyncNo = "SYNC-NO";
inline constexpr std::string_view kMore = "MORE";
inline constexpr std::string_view kDoneSend = "DONESEND";
inline constexpr std::string_view kPacked = "PACKED";
inline constexpr std::string_view kNoPack = "NOPACK";
inline constexpr std::string_view kSettingsYes = "SETTINGS-YES";
inline constexpr std::string_view kSettingsNo = "SETTINGS-NO";

// Fixed names of list and payload files in the buffer folders.
inline constexpr std::string_view kListFile = "out.sync";
inline constexpr std::string_view kListContainer = "$$$.sync";
inline constexpr std::string_view kReceiveContainer = "$$$.$$$";
inline constexpr std::string_view kMessageFile = "$$$.rtf";
inline constexpr std::string_view kProfileFile = "$$$.kpf";

// Largest file or transfer size a size line may announce (signed 32 bits).
inline constexpr std::int64_t kMaxPayloadSize = 2147483647;
// Largest total-size line of the download header (unsigned 32 bits).
inline constexpr std::int64_t kMaxTotalSize = 4294967295;

// Exchange mode of an account (`sync_action`).
enum class SyncMode { kPlain = 0, kChecksum = 1, kDateTime = 2 };

// Mode line of a mode: "YES", "YES-CRC-SYNC", "YES-DATE&TIME-SYNC".
std::string_view ModeLine(SyncMode mode);
// The mode a line announces; nullopt for any other line (a refusal).
std::optional<SyncMode> ModeFromLine(std::string_view line);
// Mode from a stored `sync_action`; values outside 0..2 read as plain.
SyncMode SyncModeFromInt(std::int64_t value);

// True for a version line the server accepts ("4.0" or "2.1").
bool IsAcceptedVersion(std::string_view line);

// Saving percentage of a transfer size against a file size:
// 100 - round(100 * transfer / file), halves to even, file size 0 taken as 1.
int SavingPercent(std::int64_t transfer_size, std::int64_t file_size);

}  // namespace kx::protocol
