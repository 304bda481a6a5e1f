// Packed containers: the archiver a session uses to make and open one-item
// containers (compressed with bzip2 or zlib or stored, optionally encrypted).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/cipher_keys.h"
#include "protocol/container_format.h"
#include "protocol/packing_host.h"
#include "protocol/packing_status.h"

namespace kx::protocol {

enum class PackAlgorithm { kBzip2, kZlib };
enum class PackLevel { kNone = 0, kFastest = 1, kNormal = 2, kMaximum = 3 };

// One archiver instance. A session creates one and reuses it for every
// container of the session: it holds the session's key-derivation salt and
// the cache of derived keys, so thousands of small containers cost one key
// derivation per key and salt. Not thread-safe; one session at a time.
// All paths are system text (CP1251).
class Packer {
 public:
  Packer();
  ~Packer();
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  // Settings; each stays in force until set again.
  void SetPassword(std::string key) { password_ = std::move(key); }
  // Cipher table index 0..7, or -1 for no encryption.
  PackStatus SetCipher(int index);
  void SetAlgorithm(PackAlgorithm algorithm) { algorithm_ = algorithm; }
  void SetLevel(PackLevel level) { level_ = level; }
  void SetBaseFolder(std::string folder) { base_folder_ = std::move(folder); }
  void SetWorkingFolder(std::string folder) {
    working_folder_ = std::move(folder);
  }
  const std::string& password() const { return password_; }
  int cipher() const { return cipher_; }
  PackAlgorithm algorithm() const { return algorithm_; }
  PackLevel level() const { return level_; }
  const std::string& base_folder() const { return base_folder_; }
  const std::string& working_folder() const { return working_folder_; }
  // The container file last created or opened.
  const std::string& archive_path() const { return archive_path_; }

  // Starts a new, empty container at `archive_path` (written by Close).
  PackStatus Create(std::string archive_path);
  // Opens an existing container for reading and checks its header.
  PackStatus Open(std::string archive_path);
  // Adds one file (full path); its plain file name becomes the item name.
  // The container is written with the settings in force at Close.
  PackStatus AddFile(std::string path);
  // True when `item_name` is the item and it is not encrypted or `key`
  // opens it. Needs an opened container; reads no content.
  bool TestPassword(std::string_view item_name, std::string_view key);
  // Extracts the item into the base folder with the current password:
  // checks authentication first, writes a temporary file, renames it over
  // the target only after every check passed, restores the last-write time
  // and the read-only attribute.
  PackStatus ExtractAll();
  // Writes a created container to disk; ends a reading one. Safe to call
  // in any state.
  PackStatus Close();

  // The item of the opened container (nullopt when none is open).
  const std::optional<ContainerHeader>& item() const { return header_; }
  // Decodes the authenticated trailer (sizes and CRC) of the opened item
  // with the current password.
  PackStatus ReadItemInfo(ItemTrailer* trailer);

  CipherKeyCache& keys() { return *keys_; }

 private:
  enum class Mode { kIdle, kCreating, kReading };

  PackStatus WriteContainer();
  // Checks the key and the tag of the opened container; decodes the
  // trailer and gives the cipher key of the body.
  PackStatus VerifyOpened(ItemTrailer* trailer,
                          std::array<uint8_t, 32>* cipher_key);
  PackStatus ExtractOpened();

  std::string password_;
  int cipher_ = -1;
  PackAlgorithm algorithm_ = PackAlgorithm::kBzip2;
  PackLevel level_ = PackLevel::kMaximum;
  std::string base_folder_;
  std::string working_folder_;

  Mode mode_ = Mode::kIdle;
  std::string archive_path_;
  std::optional<std::string> added_path_;
  std::optional<ContainerHeader> header_;
  uint64_t archive_size_ = 0;
  HostFile reader_;
  std::unique_ptr<CipherKeyCache> keys_;
};

}  // namespace kx::protocol
