// Packed containers: the byte layout of a one-item container (header,
// body, encrypted trailer, authentication tag) and the item-name rule.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/packing_status.h"

namespace kx::protocol {

inline constexpr char kContainerMagic[4] = {'K', 'X', 'P', 'C'};
inline constexpr uint8_t kContainerVersion = 1;
inline constexpr size_t kFixedHeaderSize = 67;  // up to the name bytes
inline constexpr size_t kTrailerSize = 20;
inline constexpr size_t kTagSize = 32;
inline constexpr size_t kSaltSize = 16;
inline constexpr size_t kNonceSize = 16;
inline constexpr size_t kCheckSize = 16;
inline constexpr size_t kMaxItemNameSize = 255;
// Largest item content: 2 GiB - 1.
inline constexpr uint64_t kMaxItemSize = 0x7FFFFFFFull;
// Key-derivation work accepted from a container.
inline constexpr uint32_t kMinKdfIterations = 1000;
inline constexpr uint32_t kMaxKdfIterations = 1'000'000;

// HMAC-SHA256 key of the tag of an unencrypted item: the tag is then an
// integrity check against damage, not proof of the sender.
inline constexpr uint8_t kIntegrityKey[32] = {
    'k', 'e', 's', 't', 'r', 'i', 'x', ' ', 'c', 'o', 'n',
    't', 'a', 'i', 'n', 'e', 'r', ' ', 'i', 'n', 't', 'e',
    'g', 'r', 'i', 't', 'y', ' ', 'k', 'e', 'y', '.'};

inline constexpr uint8_t kFlagEncrypted = 0x01;
inline constexpr uint8_t kNoCipherByte = 0xFF;

// DOS attribute bits kept per item.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrArchive = 0x20;

enum class PackMethod : uint8_t { kStored = 0, kBzip2 = 1, kZlib = 2 };

struct ContainerHeader {
  uint8_t version = kContainerVersion;
  bool encrypted = false;
  int cipher = -1;  // 0..7 when encrypted
  PackMethod method = PackMethod::kStored;
  uint8_t level = 0;  // 0 none, 1 fastest, 2 normal, 3 maximum
  uint8_t attributes = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t kdf_iterations = 0;
  std::array<uint8_t, kSaltSize> salt{};
  std::array<uint8_t, kNonceSize> nonce{};
  std::array<uint8_t, kCheckSize> key_check{};
  std::string name;  // plain item name, CP1251

  size_t Size() const { return kFixedHeaderSize + name.size(); }
};

// What follows the body: sizes and CRC-32 of the item's content.
struct ItemTrailer {
  uint64_t original_size = 0;
  uint32_t crc32 = 0;
  uint64_t body_size = 0;
};

// True for a plain file name: 1..255 bytes, no "/", "\", ":" or NUL, and
// not "." or "..".
bool IsPlainItemName(std::string_view name);

std::string SerializeHeader(const ContainerHeader& header);
// Parses a header from the first bytes of a container. `bytes` may hold
// more than the header; the size taken is header->Size().
PackStatus ParseHeader(std::string_view bytes, ContainerHeader* header);

std::array<uint8_t, kTrailerSize> SerializeTrailer(const ItemTrailer& t);
ItemTrailer ParseTrailer(const uint8_t* bytes);

}  // namespace kx::protocol
