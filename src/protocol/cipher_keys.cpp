/*
 * Derives and caches keys for packed containers. A miss in CipherKeyCache::Get runs
 * PBKDF2-HMAC-SHA256 on the key text to get a 32-byte master. It then makes the MAC key and the
 * key check from it by HMAC with fixed labels. The cache is a most-recent-first list of up to 16
 * entries, keyed by a SHA-256 of salt, iterations and key text. Per-container cipher keys come
 * later from DerivedKeys::CipherKey, which mixes in the cipher index and the nonce.
 */
#include "protocol/cipher_keys.h"

#include <cryptopp/hmac.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <cstring>

namespace kx::protocol {
namespace {

constexpr size_t kCacheEntries = 16;

// HMAC-SHA256(key, label || extra).
std::array<uint8_t, 32> Hmac(const std::array<uint8_t, 32>& key,
                             std::string_view label, const uint8_t* extra,
                             size_t extra_size) {
  CryptoPP::HMAC<CryptoPP::SHA256> mac(key.data(), key.size());
  mac.Update(reinterpret_cast<const CryptoPP::byte*>(label.data()),
             label.size());
  if (extra_size > 0) mac.Update(extra, extra_size);
  std::array<uint8_t, 32> out;
  mac.Final(out.data());
  return out;
}

}  // namespace

std::array<uint8_t, 32> DerivedKeys::CipherKey(int cipher,
                                               const uint8_t* nonce) const {
  // The cipher index byte before the 16-byte nonce makes the key differ both per cipher and per
  // nonce.
  uint8_t extra[1 + 16];
  extra[0] = static_cast<uint8_t>(cipher);
  std::memcpy(extra + 1, nonce, 16);
  return Hmac(master, "kestrix container cipher key", extra, sizeof extra);
}

void RandomBytes(uint8_t* out, size_t size) {
  CryptoPP::AutoSeededRandomPool rng;
  rng.GenerateBlock(out, size);
}

CipherKeyCache::CipherKeyCache(uint32_t iterations) : iterations_(iterations) {
  RandomBytes(salt_.data(), salt_.size());
}

CipherKeyCache::~CipherKeyCache() {
  // Wipe what the cache held of the key texts' fingerprints.
  for (Entry& e : entries_) e.id.fill(0);
}

std::shared_ptr<const DerivedKeys> CipherKeyCache::Get(
    std::string_view key_text, const std::array<uint8_t, 16>& salt,
    uint32_t iterations) {
  std::array<uint8_t, 32> id;
  {
    CryptoPP::SHA256 sha;
    // Iterations are hashed little-endian, so 100000 (0x000186A0) becomes A0 86 01 00; different
    // work settings never share an entry.
    const uint8_t it[4] = {static_cast<uint8_t>(iterations),
                           static_cast<uint8_t>(iterations >> 8),
                           static_cast<uint8_t>(iterations >> 16),
                           static_cast<uint8_t>(iterations >> 24)};
    sha.Update(salt.data(), salt.size());
    sha.Update(it, sizeof it);
    sha.Update(reinterpret_cast<const CryptoPP::byte*>(key_text.data()),
               key_text.size());
    sha.Final(id.data());
  }
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->id == id) {
      // splice moves the hit to the front without copying, keeping the list in most-recently-used
      // order.
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.front().keys;
    }
  }

  auto keys = std::make_shared<DerivedKeys>();
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> pbkdf;
  pbkdf.DeriveKey(keys->master.data(), keys->master.size(), 0,
                  reinterpret_cast<const CryptoPP::byte*>(key_text.data()),
                  key_text.size(), salt.data(), salt.size(), iterations);
  keys->mac_key = Hmac(keys->master, "kestrix container mac key", nullptr, 0);
  const auto check =
      Hmac(keys->master, "kestrix container key check", nullptr, 0);
  // The key check keeps only the first 16 of the 32 HMAC bytes.
  std::memcpy(keys->key_check.data(), check.data(), keys->key_check.size());
  ++derivations_;

  entries_.push_front(Entry{id, keys});
  // The least recently used entry is dropped. Holders of its shared_ptr still keep their keys
  // alive.
  if (entries_.size() > kCacheEntries) entries_.pop_back();
  return keys;
}

}  // namespace kx::protocol
