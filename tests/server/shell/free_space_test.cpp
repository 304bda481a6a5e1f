// Free space of the file system holding a folder and the distinct-drive rule.
#include "server/shell/free_space.h"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.h"

namespace kx::server {
namespace {

// ProbeFileSystem is given a folder that does not exist yet. The test expects it to report the
// same device as the temporary folder that holds it, so a missing path is resolved through a
// parent that does exist.
TEST(FreeSpaceTest, ProbesNearestExistingParent) {
  kx::test::TempDir dir;
  const auto here = ProbeFileSystem(dir.path().string());
  ASSERT_TRUE(here);
  const auto missing = ProbeFileSystem(dir.Sub("no/such/folder/"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->device, here->device);

  // A UNC share path, a relative path and an empty string must each give no result rather than a
  // device.
  EXPECT_FALSE(ProbeFileSystem("\\\\host\\share\\in\\"));
  EXPECT_FALSE(ProbeFileSystem("relative/in/"));
  EXPECT_FALSE(ProbeFileSystem(""));
}

TEST(FreeSpaceTest, MoreThanTheMinimumIsNeeded) {
  // One megabyte here is 1048576 bytes. Every free_mb value below is scaled by this to get the
  // byte threshold that the free space is compared with.
  const std::uint64_t mb = 1048576;
  // The rule these rows pin down: with the warning on, the free bytes must be strictly greater
  // than free_mb megabytes, so 100 MB plus one byte passes and exactly 100 MB fails. An unknown
  // file system fails only while the warning is on. With the warning off, every row passes, even
  // zero free bytes.
  const struct {
    std::optional<FileSystemInfo> fs;
    bool warning;
    long long free_mb;
    bool ok;
  } cases[] = {
      {FileSystemInfo{1, 100 * mb + 1}, true, 100, true},
      {FileSystemInfo{1, 100 * mb}, true, 100, false},
      {std::nullopt, true, 100, false},
      {std::nullopt, false, 100, true},
      {FileSystemInfo{1, 0}, false, 100, true},
      // 64-bit arithmetic: 5,000,000 MB is more than 32 bits of bytes.
      {FileSystemInfo{1, 5000000 * mb}, true, 4999999, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasFreeSpace(c.fs, c.warning, c.free_mb), c.ok);
  }
}

TEST(FreeSpaceTest, EachFileSystemTestedOnceInFirstSeenOrder) {
  const std::map<std::string, std::optional<FileSystemInfo>> fs = {
      {"/d/a/", FileSystemInfo{4, 0}}, {"/d/b/", FileSystemInfo{4, 0}},
      {"/e/c/", FileSystemInfo{5, 0}}, {"\\\\h\\s\\", std::nullopt},
      {"/d/c/", FileSystemInfo{4, 0}}};
  // The probe uses map::at, which throws for a key that is not in the map. The empty folder in the
  // input list has no entry, so the test also requires empty folders to be skipped before any
  // probe.
  auto probe = [&](const std::string& f) { return fs.at(f); };
  // "/d/b/" and "/d/c/" share device 4 with "/d/a/" and are dropped. The share folder probes to
  // nothing but is still kept once. The output follows first-seen order.
  EXPECT_EQ(DistinctFileSystemFolders(
                {"/d/a/", "", "/d/b/", "/e/c/", "\\\\h\\s\\", "/d/c/"}, probe),
            (std::vector<std::string>{"/d/a/", "/e/c/", "\\\\h\\s\\"}));
}

}  // namespace
}  // namespace kx::server
