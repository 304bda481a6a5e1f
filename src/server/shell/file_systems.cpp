/*
 * Finds the device number of a folder, going up to the nearest existing parent when the folder
 * itself does not exist.
 */
#include "server/shell/file_systems.h"

#include <sys/stat.h>

#include <filesystem>

namespace kx::server {

std::optional<std::uint64_t> FileSystemOf(const std::string& host_path) {
  std::filesystem::path p(host_path);
  if (!p.is_absolute()) return std::nullopt;
  p = p.lexically_normal();
  while (true) {
    struct stat st {};
    if (stat(p.c_str(), &st) == 0) return static_cast<std::uint64_t>(st.st_dev);
    // A path with a trailing separator has no file name, and its first parent_path only drops the
    // separator, so it goes up twice.
    std::filesystem::path parent =
        p.has_filename() ? p.parent_path() : p.parent_path().parent_path();
    // The root is its own parent, so the walk stops there.
    if (parent == p || parent.empty()) return std::nullopt;
    p = parent;
  }
}

}  // namespace kx::server
