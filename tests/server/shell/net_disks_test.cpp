// net_disks.ini records and the host form of drive connection.
#include "server/shell/net_disks.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kx::server {
namespace {

class RecordingMounter : public DriveMounter {
 public:
  std::vector<NetDrive> mounted;
  void Mount(const NetDrive& d) override { mounted.push_back(d); }
};

TEST(NetDisksTest, RecordsOfFourLinesValueAfterFirstEquals) {
  const struct {
    const char* text;
    std::vector<NetDrive> drives;
  } cases[] = {
      {"disk=Z\r\npath=\\\\host\\share\r\npsw=a=b\r\nuser=ivan\r\n",
       {{"Z", "\\\\host\\share", "a=b", "ivan"}}},
      {"Z\n\\\\h\\s\n\nbob\nY\n\\\\h\\t",
       {{"Z", "\\\\h\\s", "", "bob"}, {"Y", "\\\\h\\t", "", ""}}},
      {"[drives]\nZ\n//x\np", {{"[drives]", "Z", "//x", "p"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseNetDisks(c.text), c.drives) << c.text;
  }
}

TEST(NetDisksTest, MapsEachRecordOfAnExistingFile) {
  kx::test::TempDir dir;
  RecordingMounter mounter;
  MapNetDrives(dir.Sub("net_disks.ini"), mounter);  // missing: nothing
  EXPECT_TRUE(mounter.mounted.empty());

  kx::test::WriteFile(dir.path() / "net_disks.ini",
                      "Z\r\n\\\\host\\share\r\nsecret\r\nuser\r\n");
  MapNetDrives(dir.Sub("net_disks.ini"), mounter);
  ASSERT_EQ(mounter.mounted.size(), 1u);
  EXPECT_EQ(mounter.mounted[0].letter, "Z");
}

TEST(NetDisksTest, HostForms) {
  EXPECT_EQ(RemotePathForHost("\\\\host\\share\\dir"), "//host/share/dir");
  EXPECT_EQ(DriveMountPoint("/opt/kx/drives", "Z"), "/opt/kx/drives/Z/");
  EXPECT_EQ(DriveMountPoint("/opt/kx/drives/", "Z"), "/opt/kx/drives/Z/");
  EXPECT_EQ(CifsCredentials({"Z", "\\\\h\\s", "p w", "u"}),
            "username=u\npassword=p w\n");
}

}  // namespace
}  // namespace kx::server
