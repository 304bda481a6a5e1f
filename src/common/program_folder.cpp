/*
 * Picks the installation folder: KESTRIX_HOME when it converts to CP1251, otherwise the folder of
 * /proc/self/exe, otherwise "./", always with a trailing slash.
 */
#include "common/program_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/host_text.h"

namespace kx {

std::string ProgramFolder() {
  std::string folder;
  if (const char* home = std::getenv("KESTRIX_HOME"); home && *home) {
    if (auto cp = Utf8ToCp1251(home)) folder = *cp;
  }
  if (folder.empty()) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      if (auto cp = SystemPath(exe.parent_path())) folder = *cp;
    }
  }
  if (folder.empty()) return std::string("./");
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace kx
