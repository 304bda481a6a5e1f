// CRC-32 (ISO-HDLC, as zlib and PKZIP compute it) of buffers and files; both
// programs fingerprint files with it in checksum mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kx {

// Feeds `length` bytes into the running value: no initial value and no final
// inversion are applied here. A length of 0 leaves the value unchanged.
void UpdateCrc32(const void* buffer, size_t length, uint32_t& value);

// CRC-32 of the whole file content, read in blocks (constant memory).
// Returns false when the file cannot be opened at all (missing, a folder, no
// permission): value is then 0xFFFFFFFF, uninverted, and read_error 0.
// Otherwise returns true with read_error 0 and the checksum in value, or,
// when reading fails part-way, read_error 1 and value 0 (the initial value,
// inverted).
[[nodiscard]] bool FileCrc32(std::string_view path, uint32_t& value,
                             int& read_error);

}  // namespace kx
