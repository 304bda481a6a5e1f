// Packed containers: the host file-system side of packing — file handles,
// positioned reads, free space, temporary files, and
// restoring time and read-only attribute on an extracted file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "protocol/packing_status.h"

namespace kx::protocol {

// An open file descriptor, closed at scope exit.
class HostFile {
 public:
  HostFile() = default;
  explicit HostFile(int fd) : fd_(fd) {}
  ~HostFile() { Reset(); }
  HostFile(HostFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  HostFile& operator=(HostFile&& o) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset();
  // Closes and reports a failed close (a late write error).
  bool Close();

 private:
  int fd_ = -1;
};

// Reads up to `size` bytes at `offset`; false on a read error.
bool ReadAt(int fd, uint64_t offset, void* data, size_t size, size_t* got);
// Reads exactly `size` bytes at `offset`.
bool ReadExactAt(int fd, uint64_t offset, void* data, size_t size);
// Writes all bytes.
bool WriteAll(int fd, const void* data, size_t size);

// Free bytes for an unprivileged user on the file system of `folder`.
std::optional<uint64_t> FreeSpace(const std::filesystem::path& folder);

// Host text of an errno value, for error messages.
std::string ErrnoText(int err);

// A fresh, exclusively created temporary file in `folder`.
PackStatus CreateTempFile(const std::filesystem::path& folder,
                          std::filesystem::path* path, HostFile* file);

// Last-write time from DOS fields (skipped when invalid) and the
// read-only attribute; the file keeps the permissions the process's umask
// gives a new file, less the write bits when read-only.
PackStatus RestoreFileFacts(int fd, uint16_t dos_date, uint16_t dos_time,
                            bool read_only);

}  // namespace kx::protocol
