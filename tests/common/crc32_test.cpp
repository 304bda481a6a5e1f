// CRC-32 of buffers and files.
#include <gtest/gtest.h>

#include <random>

#include "common/crc32unit.h"
#include "common/host_text.h"
#include "support/temp_dir.h"

namespace kx {
namespace {

uint32_t BufferCrc(std::string_view bytes) {
  uint32_t value = 0xFFFFFFFFu;
  UpdateCrc32(bytes.data(), bytes.size(), value);
  return ~value;
}

TEST(Crc32, UpdateIsTheRawRegister) {
  uint32_t value = 0x12345678u;
  UpdateCrc32("", 0, value);
  EXPECT_EQ(value, 0x12345678u);
  // One zero byte from 0: table entry 0; 0xFF from 0: table entry 255.
  value = 0;
  UpdateCrc32("\0", 1, value);
  EXPECT_EQ(value, 0u);
  value = 0;
  UpdateCrc32("\xFF", 1, value);
  EXPECT_EQ(value, 0x2D02EF8Du);
  value = 0;
  UpdateCrc32("\x01", 1, value);
  EXPECT_EQ(value, 0x77073096u);
  EXPECT_EQ(BufferCrc("123456789"), 3421780262u);
  // Pieces give the same value as the whole.
  value = 0xFFFFFFFFu;
  UpdateCrc32("1234", 4, value);
  UpdateCrc32("56789", 5, value);
  EXPECT_EQ(~value, 3421780262u);
}

TEST(Crc32, Files) {
  test::TempDir dir;
  const std::string folder = *SystemPath(dir.path()) + "/";
  std::string big(3 * 1024 * 1024 + 17, '\0');  // spans several blocks
  std::mt19937 rng(7);
  for (char& c : big) c = static_cast<char>(rng());
  const struct {
    std::string name, content;
    uint32_t crc;
  } cases[] = {
      {"empty", "", 0u},
      {"check", "123456789", 3421780262u},
      {"zero", std::string(1, '\0'), 0xD202EF8Du},
      {"big", big, BufferCrc(big)},
  };
  for (const auto& c : cases) {
    test::WriteFile(dir.path() / c.name, c.content);
    uint32_t value = 1;
    int read_error = 5;
    ASSERT_TRUE(FileCrc32(folder + c.name, value, read_error)) << c.name;
    EXPECT_EQ(value, c.crc) << c.name;
    EXPECT_EQ(read_error, 0) << c.name;
  }
}

TEST(Crc32, OpenAndReadErrors) {
  test::TempDir dir;
  uint32_t value = 1;
  int read_error = 5;
  EXPECT_FALSE(
      FileCrc32(*SystemPath(dir.path()) + "/missing", value, read_error));
  EXPECT_EQ(value, 0xFFFFFFFFu);
  EXPECT_EQ(read_error, 0);
  EXPECT_FALSE(FileCrc32(*SystemPath(dir.path()), value, read_error));
  EXPECT_EQ(value, 0xFFFFFFFFu);

  // A file that opens but cannot be read: result 0 with the flag set.
  EXPECT_TRUE(FileCrc32("/proc/self/mem", value, read_error));
  EXPECT_EQ(read_error, 1);
  EXPECT_EQ(value, 0u);
}

}  // namespace
}  // namespace kx
