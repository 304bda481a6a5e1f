/*
 * Reads a whole file into memory and replaces a file through a temporary sibling. Both functions
 * first turn the CP1251 name into a host path. WriteWholeFile writes, syncs and closes the
 * temporary, then renames it over the target, and removes the temporary on each failure after
 * creating it.
 */
#include "client/store/store_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/host_text.h"

namespace kx::client {

std::optional<std::string> ReadWholeFile(const std::string& file_cp1251) {
  std::ifstream in(HostPath(file_cp1251), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  // End of file sets eof and fail but not bad, so only a real read error gives nullopt.
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool WriteWholeFile(const std::string& file_cp1251, std::string_view bytes,
                    std::string* error, unsigned mode) {
  const std::string target = HostPath(file_cp1251).string();
  // The temporary sits beside the target, so the rename stays within one filesystem.
  const std::string temp = target + ".$$$tmp";
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    return false;
  };
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  static_cast<mode_t>(mode));
  if (fd < 0) return fail("cannot create file");
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop continues from done; EINTR simply retries.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved because close and unlink may change it, so the message reports the original
      // write error.
      int saved = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = saved;
      return fail("cannot write file");
    }
    done += static_cast<size_t>(n);
  }
  // The data reaches the disk before the rename makes it visible under the target name.
  const bool synced = ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return fail("cannot write file");
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return fail("cannot replace file");
  }
  return true;
}

}  // namespace kx::client
