// Packed containers: the cipher table (index 0..7) with each cipher's key
// and block sizes, and a counter-mode cipher of any entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace CryptoPP {
class SymmetricCipher;
}

namespace kx::protocol {

inline constexpr int kCipherCount = 8;

struct CipherInfo {
  const char* list_text;  // text of the method lists
  size_t key_size;        // bytes of key the container derives
  size_t block_size;      // bytes
};

// nullptr when the index is outside 0..7.
const CipherInfo* FindCipher(int index);

// Counter-mode encryption (encryption and decryption are the same) with
// the cipher at `index`; the IV is the first block_size bytes of `iv`.
std::unique_ptr<CryptoPP::SymmetricCipher> MakeCtrCipher(int index,
                                                         const uint8_t* key,
                                                         const uint8_t* iv);

}  // namespace kx::protocol
