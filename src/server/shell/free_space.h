// Server shell: free space of the file system that holds a folder, and the
// drive check before listening starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kx::server {

// The file system holding a host path.
struct FileSystemInfo {
  std::uint64_t device = 0;      // st_dev
  std::uint64_t free_bytes = 0;  // available to unprivileged users
};

// statvfs of the folder or its nearest existing parent. nullopt when the path
// is not absolute or nothing can be determined.
std::optional<FileSystemInfo> ProbeFileSystem(const std::string& host_path);

// true when warning is off; otherwise true only when the file system holding
// the folder has more than free_mb * 1,048,576 free bytes. A file system
// that cannot be determined counts as full.
bool HasFreeSpace(const std::optional<FileSystemInfo>& fs, bool warning,
                  long long free_mb);

// The folders that represent distinct file systems: empty values skipped,
// each st_dev once, in first-seen order. A folder whose file system cannot
// be determined stays in the list (and fails the test).
template <typename Probe>
std::vector<std::string> DistinctFileSystemFolders(
    const std::vector<std::string>& folders, Probe probe) {
  std::vector<std::string> result;
  std::vector<std::uint64_t> seen;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::optional<FileSystemInfo> fs = probe(folder);
    if (fs) {
      bool known = false;
      for (std::uint64_t d : seen) known = known || d == fs->device;
      if (known) continue;
      seen.push_back(fs->device);
    }
    result.push_back(folder);
  }
  return result;
}

}  // namespace kx::server
