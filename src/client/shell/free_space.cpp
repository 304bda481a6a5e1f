/*
 * Measures the free room on the file systems behind the working folders and gates a connection on
 * it. ExistingPart walks a folder up to its nearest existing ancestor, so a folder not yet created
 * still resolves to a file system. FreeSpaceOf uses that ancestor for statvfs, and FoldersToCheck
 * uses its device number to drop folders sharing a file system. CheckFreeSpace then compares each
 * remaining folder against the megabyte threshold.
 */
#include "client/shell/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>

#include "common/host_text.h"
#include "common/language.h"

namespace kx::client {
namespace {

// The folder itself or its nearest existing parent; empty when none.
std::filesystem::path ExistingPart(const std::string& folder) {
  std::filesystem::path p = HostPath(folder);
  if (!p.is_absolute()) return {};
  std::error_code ec;
  while (!std::filesystem::exists(p, ec)) {
    // The root is its own parent, so an absolute path with no existing part ends here instead of
    // looping.
    if (p == p.parent_path()) return {};
    p = p.parent_path();
  }
  return p;
}

}  // namespace

int64_t FreeSpaceOf(const std::string& folder) {
  std::filesystem::path p = ExistingPart(folder);
  struct statvfs st {};
  if (p.empty() || ::statvfs(p.c_str(), &st) != 0) return -1;
  // f_bavail counts blocks open to unprivileged users in units of f_frsize; e.g. 1000 blocks of
  // 4096 bytes give 4096000.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

std::vector<std::string> FoldersToCheck(const ClientOptions& options) {
  std::vector<std::string> folders = {options.dir_in, options.dir_out,
                                      options.dir_inbuf, options.dir_outbuf};
  if (options.send_action == kSendArchive) folders.push_back(options.dir_arc);
  std::vector<std::string> result;
  std::vector<dev_t> seen;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::filesystem::path p = ExistingPart(folder);
    struct stat st {};
    // A folder whose file system cannot be found is kept, not merged, so FreeSpaceOf gives -1 for
    // it and CheckFreeSpace fails with any threshold of zero or more.
    if (!p.empty() && ::stat(p.c_str(), &st) == 0) {
      bool known = false;
      for (dev_t d : seen) known = known || d == st.st_dev;
      if (known) continue;
      seen.push_back(st.st_dev);
    }
    result.push_back(folder);
  }
  return result;
}

bool CheckFreeSpace(const ClientOptions& options, ClientLog& log) {
  if (!options.diskspace_warning) return true;
  // E.g. diskspace_free 50 gives 52428800 bytes; a folder with exactly that much free still fails,
  // because the test below is <=.
  const int64_t needed = static_cast<int64_t>(options.diskspace_free) * 1048576;
  for (const std::string& folder : FoldersToCheck(options)) {
    if (FreeSpaceOf(folder) <= needed) {
      log.Log(FormatMessage(Messages(74), folder, options.diskspace_free));
      return false;
    }
  }
  return true;
}

}  // namespace kx::client
