// Packed containers: the uses a session makes of the archiver — pack one
// file, open a received container with a password test, extract it, and
// the choice between compressed and stored content for a file block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/container_packer.h"
#include "protocol/packing_status.h"

namespace kx::protocol {

// The encryption settings of an account (server) or of the client options.
struct PackKey {
  bool encrypt = false;  // encrypt what is packed
  int cipher = -1;       // cipher table index 0..7, used when encrypt is on
  std::string key;       // key text; also used for opening when encrypt is off
};

// The enabled packing masks (`arcmasks`) and no-packing masks (`nonarcmasks`).
struct PackingMasks {
  std::vector<std::string> pack;
  std::vector<std::string> no_pack;
};

enum class PackSide { kServer, kClient };

struct PackOutcome {
  PackStatus status;
  uint64_t transfer_size = 0;  // size of the container file
};

// Packs folder + name into a new container at `container_path`: sets the
// key and cipher when encryption is on (none otherwise), the algorithm and
// level, base folder := folder.
PackOutcome PackOne(Packer& packer, const PackKey& key,
                    const std::string& container_path,
                    const std::string& folder, const std::string& name,
                    PackLevel level, PackAlgorithm algorithm);

// Opens a received container for extraction into `destination` with the
// key and tests the item's password. Fails (wrong key, damaged, no such
// item) when the container must not be extracted.
PackStatus OpenChecked(Packer& packer, const PackKey& key,
                       const std::string& container_path,
                       const std::string& destination,
                       const std::string& item_name);

// Extracts the opened container into its base folder, closes it and
// deletes the container file (on every path).
PackStatus ExtractAll(Packer& packer);

struct PackingChoice {
  PackStatus status;
  bool packed = false;  // "PACKED" (compressed) or "NOPACK" (stored)
  uint64_t transfer_size = 0;
  const char* Announcement() const { return packed ? "PACKED" : "NOPACK"; }
};

// The packing of one file block of listed size `listed_size`:
// 1. name matches a packing mask: bzip2 at the maximum level, "PACKED";
// 2. else it matches a no-packing mask: level none (server bzip2, client
//    zlib), "NOPACK";
// 3. else bzip2 at the maximum level; kept when strictly smaller than
//    `listed_size`, otherwise packed again at level none with bzip2.
PackingChoice ChoosePacking(Packer& packer, const PackKey& key, PackSide side,
                            const PackingMasks& masks,
                            const std::string& container_path,
                            const std::string& folder, const std::string& name,
                            uint64_t listed_size);
inline PackingChoice ChoosePackingServer(Packer& packer, const PackKey& key,
                                         const PackingMasks& masks,
                                         const std::string& container_path,
                                         const std::string& folder,
                                         const std::string& name,
                                         uint64_t listed_size) {
  return ChoosePacking(packer, key, PackSide::kServer, masks, container_path,
                       folder, name, listed_size);
}
inline PackingChoice ChoosePackingClient(Packer& packer, const PackKey& key,
                                         const PackingMasks& masks,
                                         const std::string& container_path,
                                         const std::string& folder,
                                         const std::string& name,
                                         uint64_t listed_size) {
  return ChoosePacking(packer, key, PackSide::kClient, masks, container_path,
                       folder, name, listed_size);
}

// Lists and messages: bzip2 at the maximum level, encrypted when on.
inline PackOutcome PackList(Packer& packer, const PackKey& key,
                            const std::string& container_path,
                            const std::string& folder,
                            const std::string& name) {
  return PackOne(packer, key, container_path, folder, name, PackLevel::kMaximum,
                 PackAlgorithm::kBzip2);
}

}  // namespace kx::protocol
