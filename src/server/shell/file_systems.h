// Server shell: which file system holds a folder, so that the drive check
// before listening tests each file system once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kx::server {

// st_dev of the folder or of its nearest existing parent (host path).
// nullopt when the path is not absolute or nothing can be determined.
std::optional<std::uint64_t> FileSystemOf(const std::string& host_path);

// The folders that represent distinct file systems: empty values skipped,
// each device once, in first-seen order. A folder whose file system cannot
// be determined stays in the list (its free-space test then fails).
template <typename Probe>
std::vector<std::string> DistinctFileSystemFolders(
    const std::vector<std::string>& folders, Probe probe) {
  std::vector<std::string> result;
  std::vector<std::uint64_t> seen;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::optional<std::uint64_t> device = probe(folder);
    if (device) {
      bool known = false;
      for (std::uint64_t d : seen) known = known || d == *device;
      if (known) continue;
      seen.push_back(*device);
    }
    result.push_back(folder);
  }
  return result;
}

}  // namespace kx::server
