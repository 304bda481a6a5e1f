/*
 * Computes CRC-32 through zlib while keeping the running value in raw register form. Callers
 * therefore start at 0xFFFFFFFF and invert at the end themselves, as FileCrc32 does. FileCrc32
 * streams a file through UpdateCrc32 in 1 MiB blocks taken from the heap.
 */
#include "common/crc32unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <limits>
#include <memory>

#include "common/host_text.h"

namespace kx {
namespace {

constexpr size_t kBlockSize = 1 << 20;

// zlib's crc32() applies the pre- and post-inversion itself; undo them so the
// running value keeps the raw register form of UpdateCrc32.
uint32_t RawUpdate(uint32_t value, const unsigned char* data, size_t length) {
  uLong crc = value ^ 0xFFFFFFFFu;
  while (length > 0) {
    // zlib takes a uInt length, which can be narrower than size_t, so long buffers are fed in
    // pieces.
    const uInt chunk = static_cast<uInt>(
        std::min<size_t>(length, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, data, chunk);
    data += chunk;
    length -= chunk;
  }
  return static_cast<uint32_t>(crc) ^ 0xFFFFFFFFu;
}

}  // namespace

void UpdateCrc32(const void* buffer, size_t length, uint32_t& value) {
  if (length == 0) return;
  value = RawUpdate(value, static_cast<const unsigned char*>(buffer), length);
}

bool FileCrc32(std::string_view path, uint32_t& value, int& read_error) {
  read_error = 0;
  value = 0xFFFFFFFFu;
  const int fd = ::open(HostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // A folder can be opened for reading on POSIX, but it is reported the same way as a file that
  // cannot be opened.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  std::unique_ptr<unsigned char[]> block(new unsigned char[kBlockSize]);
  uint32_t running = 0xFFFFFFFFu;
  for (;;) {
    const ssize_t n = ::read(fd, block.get(), kBlockSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      read_error = 1;
      // After a failed read the register is reset, so the value returned is ~0xFFFFFFFF, which is
      // 0.
      running = 0xFFFFFFFFu;
      break;
    }
    if (n == 0) break;
    UpdateCrc32(block.get(), static_cast<size_t>(n), running);
  }
  ::close(fd);
  value = ~running;
  return true;
}

}  // namespace kx
