#include "client/shell/free_space.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kx::client {
namespace {

TEST(FreeSpace, FolderForms) {
  kx::test::TempDir dir;
  const std::string existing = dir.path().string() + "/";
  EXPECT_GT(FreeSpaceOf(existing), 0);
  // A folder not made yet counts with its nearest existing parent.
  EXPECT_EQ(FreeSpaceOf(existing + "not/yet/") > 0, true);
  // A path that is not absolute cannot be placed on a file system.
  EXPECT_EQ(FreeSpaceOf("relative/folder/"), -1);
  EXPECT_EQ(FreeSpaceOf("\\\\server\\share\\"), -1);
}

TEST(FreeSpace, OneFolderPerFileSystemAndArchiveOnlyWhenUsed) {
  kx::test::TempDir dir;
  ClientOptions o;
  const std::string base = dir.path().string() + "/";
  o.dir_in = base + "in/";
  o.dir_out = base + "out/";
  o.dir_inbuf = "";
  o.dir_outbuf = "relative/";
  o.dir_arc = "other/";
  o.send_action = kSendDelete;
  EXPECT_EQ(FoldersToCheck(o),
            (std::vector<std::string>{o.dir_in, "relative/"}));
  o.send_action = kSendArchive;
  EXPECT_EQ(FoldersToCheck(o).back(), "other/");

  ClientLog log;
  std::vector<std::string> lines;
  log.set_view([&](const std::string& l) { lines.push_back(l); });
  o.dir_outbuf = o.dir_arc = base;
  o.diskspace_free = 0;
  EXPECT_TRUE(CheckFreeSpace(o, log));
  o.diskspace_free = 2147483647;
  EXPECT_FALSE(CheckFreeSpace(o, log));
  EXPECT_EQ(lines.size(), 1u);
  o.diskspace_warning = false;
  EXPECT_TRUE(CheckFreeSpace(o, log));
}

}  // namespace
}  // namespace kx::client
