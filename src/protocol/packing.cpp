/*
 * Wraps the archiver for one session. PackOne creates a one-file container and records its size on
 * disk. OpenChecked opens a received container and tells a missing item apart from a wrong key,
 * leaving the packer open on success for ExtractAll, which unpacks and then removes the container.
 * ChoosePacking picks compressed or stored content, calling PackOne up to twice on the same
 * container path and deleting the first container before the second pass.
 */
#include "protocol/packing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "common/filetools.h"
#include "common/host_text.h"

namespace kx::protocol {
namespace {

// An empty mask list matches nothing, so the result is false.
bool MatchesAny(const std::string& name,
                const std::vector<std::string>& masks) {
  for (const std::string& mask : masks) {
    if (kx::MatchMask(name, mask)) return true;
  }
  return false;
}

// A slash is added only when the folder lacks one, so ("out", "a.txt") and ("out/", "a.txt") both
// give "out/a.txt"; an empty folder yields the bare name.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The result of unlink is ignored, so a file that is already gone is not an error.
void RemoveFile(const std::string& path) {
  ::unlink(kx::HostPath(path).c_str());
}

}  // namespace

PackOutcome PackOne(Packer& packer, const PackKey& key,
                    const std::string& container_path,
                    const std::string& folder, const std::string& name,
                    PackLevel level, PackAlgorithm algorithm) {
  PackOutcome outcome;
  // A failed Create returns at once, with no Close and a transfer_size of 0.
  if (PackStatus s = packer.Create(container_path); !s) {
    outcome.status = s;
    return outcome;
  }
  if (key.encrypt) {
    packer.SetPassword(key.key);
    // A negative cipher fails even when SetCipher accepts it, so packing with encryption on and no
    // cipher stops here. The packer is closed, and a usage error is reported unless SetCipher
    // itself failed.
    if (PackStatus s = packer.SetCipher(key.cipher); !s || key.cipher < 0) {
      packer.Close();
      outcome.status = s ? PackStatus(PackError::kUsage,
                                      "encryption is on but no cipher is set")
                         : s;
      return outcome;
    }
  } else {
    // With encryption off the cipher is set to -1 and no password is set on this path.
    packer.SetCipher(-1);
  }
  packer.SetAlgorithm(algorithm);
  packer.SetLevel(level);
  packer.SetBaseFolder(folder);
  if (PackStatus s = packer.AddFile(JoinPath(folder, name)); !s) {
    packer.Close();
    outcome.status = s;
    return outcome;
  }
  // Close finishes the container, so its status decides success; the size is read only after a
  // successful Close.
  outcome.status = packer.Close();
  if (outcome.status) {
    struct stat st {};
    // transfer_size is the real container size, which ChoosePacking compares with the listed size.
    if (::stat(kx::HostPath(container_path).c_str(), &st) == 0) {
      outcome.transfer_size = static_cast<uint64_t>(st.st_size);
    } else {
      outcome.status =
          PackStatus(PackError::kIo, "container missing after packing");
    }
  }
  return outcome;
}

PackStatus OpenChecked(Packer& packer, const PackKey& key,
                       const std::string& container_path,
                       const std::string& destination,
                       const std::string& item_name) {
  packer.SetBaseFolder(destination);
  packer.SetPassword(key.key);
  // A failed Open is returned without calling Close.
  if (PackStatus s = packer.Open(container_path); !s) return s;
  // A failed password test is split in two cases. If the current item is not the named one, the
  // container lacks it (bad format); otherwise the key is wrong. item() is read before Close.
  if (!packer.TestPassword(item_name, key.key)) {
    const bool found = packer.item() && packer.item()->name == item_name;
    packer.Close();
    if (!found) {
      return PackStatus(PackError::kBadFormat,
                        "the container does not hold \"" + item_name + "\"");
    }
    return PackStatus(PackError::kWrongKey,
                      "the key does not open \"" + item_name + "\"");
  }
  return PackStatus::Ok();
}

PackStatus ExtractAll(Packer& packer) {
  std::string container_path;
  bool replaces_container = false;
  // Without a current item, container_path stays empty and no file is deleted afterwards.
  if (packer.item()) {
    container_path = packer.archive_path();
    // An item that lands on the container's own name must survive the
    // deletion of the container.
    std::error_code ec;
    // This is checked before extraction. If the item's target does not exist yet, equivalent
    // yields false with ec set, and the error is not reported.
    replaces_container = std::filesystem::equivalent(
        kx::HostPath(container_path),
        kx::HostPath(JoinPath(packer.base_folder(), packer.item()->name)), ec);
  }
  PackStatus status = packer.ExtractAll();
  packer.Close();
  // The container is deleted after Close unless extraction succeeded onto the container's own
  // path. A failed extraction onto that path still deletes it.
  if (!container_path.empty() && !(status.ok() && replaces_container)) {
    RemoveFile(container_path);
  }
  return status;
}

PackingChoice ChoosePacking(Packer& packer, const PackKey& key, PackSide side,
                            const PackingMasks& masks,
                            const std::string& container_path,
                            const std::string& folder, const std::string& name,
                            uint64_t listed_size) {
  PackingChoice choice;
  // Each call overwrites status and transfer_size, so the choice reports the last pack made.
  const auto pack = [&](PackLevel level, PackAlgorithm algorithm) {
    PackOutcome o =
        PackOne(packer, key, container_path, folder, name, level, algorithm);
    choice.status = o.status;
    choice.transfer_size = o.transfer_size;
  };
  // The packing mask is tested first, so it wins when a name matches both mask lists.
  if (MatchesAny(name, masks.pack)) {
    pack(PackLevel::kMaximum, PackAlgorithm::kBzip2);
    choice.packed = true;
    return choice;
  }
  if (MatchesAny(name, masks.no_pack)) {
    pack(PackLevel::kNone, side == PackSide::kServer ? PackAlgorithm::kBzip2
                                                     : PackAlgorithm::kZlib);
    choice.packed = false;
    return choice;
  }
  pack(PackLevel::kMaximum, PackAlgorithm::kBzip2);
  if (!choice.status) return choice;
  // The comparison is strict. With a listed size of 1000, a 999-byte container is kept, while a
  // 1000-byte one is packed again stored.
  if (choice.transfer_size < listed_size) {
    choice.packed = true;
    return choice;
  }
  // The first container is removed before repacking at the same path.
  RemoveFile(container_path);
  pack(PackLevel::kNone, PackAlgorithm::kBzip2);
  choice.packed = false;
  return choice;
}

}  // namespace kx::protocol
