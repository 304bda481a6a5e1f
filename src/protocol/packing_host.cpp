/*
 * A thin POSIX layer for packing. HostFile owns one descriptor and closes it when destroyed. The
 * read and write helpers retry on EINTR and loop over short transfers. CreateTempFile makes a
 * hidden, randomly named file with O_EXCL, and RestoreFileFacts applies a DOS timestamp and the
 * read-only bit to an open descriptor.
 */
#include "protocol/packing_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/dos_time.h"
#include "protocol/cipher_keys.h"

namespace kx::protocol {

// Self-move is a no-op; otherwise the held descriptor is closed before the other one is taken.
HostFile& HostFile::operator=(HostFile&& o) noexcept {
  if (this != &o) {
    Reset();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

// Unlike Close, Reset discards the result of close.
void HostFile::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool HostFile::Close() {
  if (fd_ < 0) return true;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

// pread may return fewer bytes than asked, so it is repeated. End of file stops early with got
// below size, and that still counts as success.
bool ReadAt(int fd, uint64_t offset, void* data, size_t size, size_t* got) {
  size_t done = 0;
  auto* p = static_cast<char*>(data);
  while (done < size) {
    const ssize_t n =
        ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  *got = done;
  return true;
}

// A file shorter than offset + size counts as failure.
bool ReadExactAt(int fd, uint64_t offset, void* data, size_t size) {
  size_t got = 0;
  return ReadAt(fd, offset, data, size, &got) && got == size;
}

// write may write only part of the data, so it is repeated. It uses the file offset, which it
// moves forward.
bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<uint64_t> FreeSpace(const std::filesystem::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  // f_bavail is the count of blocks available to unprivileged users, and each block is f_frsize
  // bytes.
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

std::string ErrnoText(int err) { return std::strerror(err); }

PackStatus CreateTempFile(const std::filesystem::path& folder,
                          std::filesystem::path* path, HostFile* file) {
  // Up to 16 names are tried; a name clash (EEXIST) tries another, and any other error stops at
  // once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint8_t random[8];
    RandomBytes(random, sizeof random);
    char name[40];
    // The name is ".kx-" plus 16 hex digits plus ".part", 25 characters, which fits in the 40-byte
    // buffer.
    std::snprintf(name, sizeof name,
                  ".kx-%02x%02x%02x%02x%02x%02x%02x%02x.part", random[0],
                  random[1], random[2], random[3], random[4], random[5],
                  random[6], random[7]);
    std::filesystem::path candidate = folder / name;
    const int fd =
        ::open(candidate.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      *path = std::move(candidate);
      *file = HostFile(fd);
      return PackStatus::Ok();
    }
    if (errno != EEXIST) {
      return PackStatus(PackError::kIo, "cannot create a temporary file in " +
                                            folder.string() + ": " +
                                            ErrnoText(errno));
    }
  }
  return PackStatus(PackError::kIo,
                    "cannot create a temporary file in " + folder.string());
}

PackStatus RestoreFileFacts(int fd, uint16_t dos_date, uint16_t dos_time,
                            bool read_only) {
  // The date goes in the high 16 bits and the time in the low 16 bits.
  const std::time_t t =
      kx::FromDosDateTime((static_cast<uint32_t>(dos_date) << 16) | dos_time);
  // -1 marks invalid DOS fields; the time is then left alone, but the read-only step still runs.
  if (t != static_cast<std::time_t>(-1)) {
    // Access time is left unchanged (UTIME_OMIT), and the modification time is set with zero
    // nanoseconds.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
    if (::futimens(fd, times) != 0) {
      return PackStatus(PackError::kIo,
                        "cannot set the file time: " + ErrnoText(errno));
    }
  }
  if (read_only) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 ||
        ::fchmod(fd, st.st_mode & 07555 & ~S_ISUID & ~S_ISGID) != 0) {
      return PackStatus(PackError::kIo, "cannot set the read-only attribute: " +
                                            ErrnoText(errno));
    }
  }
  return PackStatus::Ok();
}

}  // namespace kx::protocol
