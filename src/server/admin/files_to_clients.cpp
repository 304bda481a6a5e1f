/*
 * Copies files into the outgoing folders of accounts. PutFilesToAccounts walks every recipient and
 * every file and calls CopyFileLocked for each copy. CopyFileLocked writes through POSIX
 * descriptors while holding an exclusive flock on the target, and a log line is sent for each
 * successful copy. The lock is taken before the target is emptied, so another process that uses
 * flock on that file waits until the whole content is written.
 */
#include "server/admin/files_to_clients.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/filetools.h"
#include "common/host_text.h"
#include "common/language.h"
#include "common/unique_fd.h"
#include "server/admin/account_export.h"

namespace kx::server {
namespace {

std::string NamePart(const std::string& path) {
  // With no delimiter, the whole path is the name.
  size_t pos = path.find_last_of(kx::kPathDelimiter);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // An interrupted write is retried. A short write moves data and size forward and loops for
      // the rest.
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool CopyFileLocked(const std::string& source, const std::string& target,
                    std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    return false;
  };
  UniqueFd in(::open(kx::HostPath(source).c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return fail("cannot open the source");
  UniqueFd out(::open(kx::HostPath(target).c_str(),
                      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
  if (!out.ok()) return fail("cannot create the target");
  if (::flock(out.get(), LOCK_EX) != 0) return fail("cannot lock the target");
  if (::ftruncate(out.get(), 0) != 0) return fail("cannot empty the target");
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot read the source");
    }
    if (n == 0) break;
    if (!WriteAll(out.get(), buffer, static_cast<size_t>(n))) {
      return fail("cannot write the target");
    }
  }
  struct stat st;
  // The source's access and modification times are copied to the target. If fstat or futimens
  // fails, the copy keeps its own times and is not treated as failed.
  if (::fstat(in.get(), &st) == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
  }
  // The descriptor is closed explicitly so that close's result can be checked; a failed close
  // counts as a write failure.
  if (::close(out.Release()) != 0) return fail("cannot write the target");
  return true;
}

PutFilesResult PutFilesToAccounts(const std::vector<AccountOutFolder>& to,
                                  const std::vector<std::string>& files,
                                  const AdminLogFn& log) {
  PutFilesResult result;
  for (const AccountOutFolder& account : to) {
    for (const std::string& file : files) {
      // A missing source is skipped for every recipient and adds no failure line.
      if (!kx::FileExists(file)) continue;
      // out_folder is joined directly to the name, so it must end with a path delimiter.
      const std::string target = account.out_folder + NamePart(file);
      std::string error;
      if (!CopyFileLocked(file, target, &error)) {
        result.failures.push_back(file + " -> " + target + ": " + error);
        continue;
      }
      ++result.copied;
      if (log) {
        log(kx::FormatMessage(kx::Messages(43), FullPath(file), account.name));
      }
    }
  }
  return result;
}

}  // namespace kx::server
