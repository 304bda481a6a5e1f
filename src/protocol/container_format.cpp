/*
 * Writes and reads the container header and trailer byte by byte, with all multi-byte fields
 * little-endian. The header is a 67-byte fixed part followed by the name. ParseHeader checks in
 * order: signature, version (reported as kUnknownVersion), length, flags, cipher byte, method,
 * level, key fields and name length. The first failure becomes a PackStatus. The trailer is three
 * fixed fields in 20 bytes.
 */
#include "protocol/container_format.h"

#include <cstring>

namespace kx::protocol {
namespace {

// Little-endian: 0x1234 is written as 34 12.
void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
         (uint32_t(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) {
  return uint64_t(Get32(p)) | (uint64_t(Get32(p + 4)) << 32);
}
void Set64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Set32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

}  // namespace

// With no separators or drive colon, and not "." or "..", the name can only be a single path
// component.
bool IsPlainItemName(std::string_view name) {
  if (name.empty() || name.size() > kMaxItemNameSize) return false;
  if (name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

std::string SerializeHeader(const ContainerHeader& h) {
  std::string out(kContainerMagic, sizeof kContainerMagic);
  out.push_back(static_cast<char>(h.version));
  out.push_back(static_cast<char>(h.encrypted ? kFlagEncrypted : 0));
  out.push_back(static_cast<char>(h.encrypted ? h.cipher : kNoCipherByte));
  out.push_back(static_cast<char>(h.method));
  out.push_back(static_cast<char>(h.level));
  out.push_back(static_cast<char>(h.attributes));
  Put16(out, h.dos_time);
  Put16(out, h.dos_date);
  Put32(out, h.kdf_iterations);
  out.append(reinterpret_cast<const char*>(h.salt.data()), h.salt.size());
  out.append(reinterpret_cast<const char*>(h.nonce.data()), h.nonce.size());
  out.append(reinterpret_cast<const char*>(h.key_check.data()),
             h.key_check.size());
  // The length travels in one byte, so a name of more than 255 bytes would not round-trip.
  out.push_back(static_cast<char>(h.name.size()));
  out += h.name;
  return out;
}

PackStatus ParseHeader(std::string_view bytes, ContainerHeader* header) {
  const auto bad = [](std::string what) {
    return PackStatus(PackError::kBadFormat, "not a valid container: " + what);
  };
  // Five bytes cover the signature and version byte, so a newer version is reported even when the
  // rest of its header is shorter.
  if (bytes.size() < 5 ||
      std::memcmp(bytes.data(), kContainerMagic, sizeof kContainerMagic) != 0) {
    return bad("unknown file signature");
  }
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (p[4] != kContainerVersion) {
    return PackStatus(PackError::kUnknownVersion,
                      "unknown container version " + std::to_string(p[4]));
  }
  if (bytes.size() < kFixedHeaderSize) return bad("header cut short");
  ContainerHeader h;
  h.version = p[4];
  const uint8_t flags = p[5];
  // Only bit 0 may be set: flags 0x03 is rejected.
  if ((flags & ~kFlagEncrypted) != 0) return bad("unknown flags");
  h.encrypted = (flags & kFlagEncrypted) != 0;
  if (h.encrypted) {
    if (p[6] > 7) return bad("unknown cipher " + std::to_string(p[6]));
    h.cipher = p[6];
  } else if (p[6] != kNoCipherByte) {
    return bad("cipher set on an unencrypted item");
  }
  if (p[7] > static_cast<uint8_t>(PackMethod::kZlib)) {
    return bad("unknown compression method " + std::to_string(p[7]));
  }
  h.method = static_cast<PackMethod>(p[7]);
  if (p[8] > 3) return bad("unknown compression level");
  h.level = p[8];
  h.attributes = p[9];
  h.dos_time = Get16(p + 10);
  h.dos_date = Get16(p + 12);
  h.kdf_iterations = Get32(p + 14);
  std::memcpy(h.salt.data(), p + 18, kSaltSize);
  std::memcpy(h.nonce.data(), p + 34, kNonceSize);
  std::memcpy(h.key_check.data(), p + 50, kCheckSize);
  if (h.encrypted) {
    if (h.kdf_iterations < kMinKdfIterations ||
        h.kdf_iterations > kMaxKdfIterations) {
      return bad("key derivation work out of range");
    }
  } else if (h.kdf_iterations != 0 || !AllZero(p + 18, 48)) {
    return bad("key fields set on an unencrypted item");
  }
  // Offset 66 holds the name length; a 10-byte name needs at least 77 bytes.
  const size_t name_size = p[66];
  if (bytes.size() < kFixedHeaderSize + name_size) return bad("name cut short");
  h.name.assign(bytes.data() + kFixedHeaderSize, name_size);
  *header = std::move(h);
  return PackStatus::Ok();
}

// original_size at bytes 0 to 7, crc32 at 8 to 11 and body_size at 12 to 19 fill the 20 bytes.
std::array<uint8_t, kTrailerSize> SerializeTrailer(const ItemTrailer& t) {
  std::array<uint8_t, kTrailerSize> out;
  Set64(out.data(), t.original_size);
  Set32(out.data() + 8, t.crc32);
  Set64(out.data() + 12, t.body_size);
  return out;
}

// bytes must hold at least kTrailerSize bytes; no length is checked here.
ItemTrailer ParseTrailer(const uint8_t* bytes) {
  ItemTrailer t;
  t.original_size = Get64(bytes);
  t.crc32 = Get32(bytes + 8);
  t.body_size = Get64(bytes + 12);
  return t;
}

}  // namespace kx::protocol
