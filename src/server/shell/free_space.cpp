/*
 * Reads the device number and the free space available to unprivileged users for the nearest
 * existing folder of a path. HasFreeSpace then checks that space against a threshold in megabytes.
 */
#include "server/shell/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>

namespace kx::server {

std::optional<FileSystemInfo> ProbeFileSystem(const std::string& host_path) {
  std::filesystem::path p(host_path);
  if (!p.is_absolute()) return std::nullopt;
  p = p.lexically_normal();
  while (true) {
    struct stat st {};
    struct statvfs vfs {};
    if (stat(p.c_str(), &st) == 0) {
      if (statvfs(p.c_str(), &vfs) != 0) return std::nullopt;
      return FileSystemInfo{
          static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(vfs.f_bavail) *
              static_cast<std::uint64_t>(vfs.f_frsize)};
    }
    // Once the walk has reached the root and stat fails there too, there is nothing left to try.
    if (!p.has_relative_path()) return std::nullopt;
    std::filesystem::path parent = p.has_filename() ? p.parent_path()
                                                    : p.parent_path()
                                                          .parent_path();
    if (parent == p) return std::nullopt;
    p = parent;
  }
}

bool HasFreeSpace(const std::optional<FileSystemInfo>& fs, bool warning,
                  long long free_mb) {
  // With the warning off, the check passes even when no file system info is available.
  if (!warning) return true;
  if (!fs) return false;
  // A threshold of zero or less needs only some free space; 100 MB needs more than 104857600
  // bytes.
  const std::uint64_t minimum =
      free_mb <= 0 ? 0 : static_cast<std::uint64_t>(free_mb) * 1048576ULL;
  return fs->free_bytes > minimum;
}

}  // namespace kx::server
