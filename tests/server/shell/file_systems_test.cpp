// The file system of a folder and the one-test-per-file-system rule.
#include "server/shell/file_systems.h"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.h"

namespace kx::server {
namespace {

// A folder that does not exist resolves through its nearest existing parent to the temp dir's file
// system. A UNC path, a relative path and an empty string give no value.
TEST(FileSystemsTest, MissingFolderUsesNearestExistingParent) {
  kx::test::TempDir dir;
  const auto here = FileSystemOf(dir.path().string());
  ASSERT_TRUE(here);
  EXPECT_EQ(FileSystemOf(dir.Sub("no/such/folder/")), here);

  for (const char* path : {"\\\\host\\share\\in\\", "relative/in/", ""}) {
    EXPECT_FALSE(FileSystemOf(path)) << path;
  }
}

// The probe answers from the map, and fs.at would throw on "", which shows the empty folder is
// skipped without a probe. /d/b/ and /d/c/ drop as repeats of file system 4, while the UNC folder
// with no value is kept.
TEST(FileSystemsTest, EachFileSystemOnceInFirstSeenOrder) {
  const std::map<std::string, std::optional<std::uint64_t>> fs = {
      {"/d/a/", 4},
      {"/d/b/", 4},
      {"/e/c/", 5},
      {"\\\\h\\s\\", std::nullopt},
      {"/d/c/", 4}};
  auto probe = [&](const std::string& f) { return fs.at(f); };
  EXPECT_EQ(DistinctFileSystemFolders(
                {"/d/a/", "", "/d/b/", "/e/c/", "\\\\h\\s\\", "/d/c/"}, probe),
            (std::vector<std::string>{"/d/a/", "/e/c/", "\\\\h\\s\\"}));
}

}  // namespace
}  // namespace kx::server
