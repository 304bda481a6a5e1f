// Packed containers: keys derived from a key text (PBKDF2-HMAC-SHA256 over
// its CP1251 bytes), cached by salt, and the per-session salt.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string_view>

namespace kx::protocol {

inline constexpr uint32_t kDefaultKdfIterations = 100'000;

// What one key text and salt give: the MAC key, the key-check value and
// the master secret from which each container's cipher key is made.
struct DerivedKeys {
  std::array<uint8_t, 32> master{};
  std::array<uint8_t, 32> mac_key{};
  std::array<uint8_t, 16> key_check{};

  // Cipher key of one container: unique per nonce and cipher.
  std::array<uint8_t, 32> CipherKey(int cipher, const uint8_t* nonce) const;
};

// A small cache of derived keys. Holds a random salt made at construction;
// containers packed with one cache share it, so the receiver derives once.
class CipherKeyCache {
 public:
  explicit CipherKeyCache(uint32_t iterations = kDefaultKdfIterations);
  ~CipherKeyCache();

  const std::array<uint8_t, 16>& salt() const { return salt_; }
  uint32_t iterations() const { return iterations_; }

  // Derived keys of `key_text` under `salt` and `iterations`, from the
  // cache when present.
  std::shared_ptr<const DerivedKeys> Get(std::string_view key_text,
                                         const std::array<uint8_t, 16>& salt,
                                         uint32_t iterations);
  // Number of key derivations run so far (cache misses).
  uint64_t derivations() const { return derivations_; }

 private:
  struct Entry {
    std::array<uint8_t, 32> id;  // SHA-256 of key text, salt, iterations
    std::shared_ptr<const DerivedKeys> keys;
  };

  std::array<uint8_t, 16> salt_{};
  uint32_t iterations_;
  std::list<Entry> entries_;  // most recently used first
  uint64_t derivations_ = 0;
};

// Fills `out` with bytes of the system's strong random source.
void RandomBytes(uint8_t* out, size_t size);

}  // namespace kx::protocol
