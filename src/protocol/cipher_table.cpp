/*
 * Maps cipher indexes 0 through 7 to a name, a key size and a block size in kCiphers.
 * MakeCtrCipher builds a Crypto++ counter-mode cipher for an index. FindCipher bounds-checks the
 * index, then the switch chooses the block cipher type, and Ctr keys it with the table's key size
 * and an IV of one block.
 */
#include "protocol/cipher_table.h"

#include <cryptopp/aes.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/modes.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

namespace kx::protocol {
namespace {

constexpr CipherInfo kCiphers[kCipherCount] = {
    {"Blowfish", 32, 8},
    {"DES Single", 8, 8},
    {"DES Triple", 24, 8},
    {"Rijndael 128 (AES)", 16, 16},
    {"Rijndael 256 (AES)", 32, 16},
    {"Square", 16, 16},
    {"Twofish 128", 16, 16},
    {"Twofish 256", 32, 16},
};

template <typename BlockCipher>
std::unique_ptr<CryptoPP::SymmetricCipher> Ctr(const uint8_t* key,
                                               size_t key_size,
                                               const uint8_t* iv) {
  auto cipher =
      std::make_unique<typename CryptoPP::CTR_Mode<BlockCipher>::Encryption>();
  // The IV length is the block size, so 8 bytes of iv are read for Blowfish and DES and 16 for the
  // others.
  cipher->SetKeyWithIV(key, key_size, iv, BlockCipher::BLOCKSIZE);
  return cipher;
}

}  // namespace

const CipherInfo* FindCipher(int index) {
  if (index < 0 || index >= kCipherCount) return nullptr;
  return &kCiphers[index];
}

std::unique_ptr<CryptoPP::SymmetricCipher> MakeCtrCipher(int index,
                                                         const uint8_t* key,
                                                         const uint8_t* iv) {
  const CipherInfo* info = FindCipher(index);
  if (info == nullptr) return nullptr;
  const size_t n = info->key_size;
  switch (index) {
    case 0:
      return Ctr<CryptoPP::Blowfish>(key, n, iv);
    case 1:
      return Ctr<CryptoPP::DES>(key, n, iv);
    case 2:
      return Ctr<CryptoPP::DES_EDE3>(key, n, iv);
    case 3:
    case 4:
      // Indexes 3 and 4 differ only in key size: 16 or 32 bytes.
      return Ctr<CryptoPP::AES>(key, n, iv);
    case 5:
      return Ctr<CryptoPP::Square>(key, n, iv);
    default:
      // Only 6 and 7 reach this default, as FindCipher rejected the rest; they differ only in key
      // size.
      return Ctr<CryptoPP::Twofish>(key, n, iv);
  }
}

}  // namespace kx::protocol
