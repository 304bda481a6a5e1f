// net_disks.ini records and the host form of drive connection.
#include "server/shell/net_disks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace kx::server {
namespace {

// Mount only appends each drive it is given, so a test can see exactly which records MapNetDrives
// passed on.
class RecordingMounter : public DriveMounter {
 public:
  std::vector<NetDrive> mounted;
  void Mount(const NetDrive& d) override { mounted.push_back(d); }
};

TEST(NetDisksTest, RecordsOfFourLinesValueAfterFirstEquals) {
  // The rows show records of four lines: letter, share path, password and user. On a "key=value"
  // line only the text after the first "=" is kept, so "psw=a=b" yields "a=b"; a line without "="
  // is taken whole. Both CRLF and LF end a line. A short last record gets empty fields, and a
  // "[drives]" line counts as an ordinary field.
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
  // A missing file mounts nothing and raises no error.
  MapNetDrives(dir.Sub("net_disks.ini"), mounter);  // missing: nothing
  EXPECT_TRUE(mounter.mounted.empty());

  kx::test::WriteFile(dir.path() / "net_disks.ini",
                      "Z\r\n\\\\host\\share\r\nsecret\r\nuser\r\n");
  MapNetDrives(dir.Sub("net_disks.ini"), mounter);
  ASSERT_EQ(mounter.mounted.size(), 1u);
  EXPECT_EQ(mounter.mounted[0].letter, "Z");
}

TEST(NetDisksTest, HostForms) {
  // The share path has its backslashes turned into forward slashes.
  EXPECT_EQ(RemotePathForHost("\\\\host\\share\\dir"), "//host/share/dir");
  EXPECT_EQ(DriveMountPoint("/opt/kx/drives", "Z"), "/opt/kx/drives/Z/");
  // The mount point is the base plus the letter plus a slash, whether or not the base already ends
  // with a slash.
  EXPECT_EQ(DriveMountPoint("/opt/kx/drives/", "Z"), "/opt/kx/drives/Z/");
  // The credentials text is a username line then a password line, with the password kept as it is,
  // including spaces.
  EXPECT_EQ(CifsCredentials({"Z", "\\\\h\\s", "p w", "u"}),
            "username=u\npassword=p w\n");
}

// The mount helper sees the share, the mount point and a credentials file;
// the password is only inside that file, which is private and removed
// afterwards.
TEST(NetDisksTest, CifsMounterKeepsThePasswordOffTheCommandLine) {
  kx::test::TempDir dir;
  const std::string record = dir.Sub("record");
  const std::string helper = dir.Sub("fake-mount");
  // The fake helper writes its arguments to record.args. For the credentials=FILE option it also
  // saves that file's octal mode and its content, while the file still exists during the mount
  // call.
  kx::test::WriteFile(helper,
                      "#!/bin/sh\n"
                      "echo \"$@\" > '" +
                          record +
                          ".args'\n"
                          "for a in \"$@\"; do case \"$a\" in credentials=*) "
                          "f=${a#credentials=};"
                          " stat -c %a \"$f\" > '" +
                          record + ".mode'; cat \"$f\" > '" + record +
                          ".cred';; esac; done\n");
  // Mode 0700 makes the script executable, so CifsMounter can run it as the mount helper.
  chmod(helper.c_str(), 0700);

  // The mounter is given the folder that holds drive mount points and the helper program to run.
  CifsMounter mounter(dir.Sub("drives"), helper);
  mounter.Mount({"Z", "\\\\host\\share", "s3cret", "ivan"});

  const std::string args = kx::test::ReadFile(record + ".args");
  EXPECT_EQ(args.find("s3cret"), std::string::npos);
  // Everything before the " -o " options must be the file system type, the share in host form, and
  // the mount point under the drives folder.
  EXPECT_EQ(args.substr(0, args.find(" -o ")),
            "-t cifs //host/share " + dir.Sub("drives") + "/Z/");
  // The credentials file must be readable and writable by its owner only (mode 600) while the
  // helper runs.
  EXPECT_EQ(kx::test::ReadFile(record + ".mode"), "600\n");
  EXPECT_EQ(kx::test::ReadFile(record + ".cred"),
            "username=ivan\npassword=s3cret\n");
  // The path starts 12 characters after "credentials=", which is that word's length. The count is
  // shortened by 13 to drop the newline that echo adds as well, so the path must be the last
  // argument.
  const std::string cred_file =
      args.substr(args.find("credentials=") + 12,
                  args.size() - args.find("credentials=") - 13);
  EXPECT_FALSE(std::filesystem::exists(cred_file)) << cred_file;
  EXPECT_TRUE(std::filesystem::is_directory(dir.Sub("drives") + "/Z"));

  // A letter that is not a plain name mounts nothing.
  std::filesystem::remove(record + ".args");
  // A letter containing "../" would point the mount outside the drives folder. The test expects
  // the helper never to run, so no args file appears.
  mounter.Mount({"../x", "\\\\host\\share", "p", "u"});
  EXPECT_FALSE(std::filesystem::exists(record + ".args"));
}

}  // namespace
}  // namespace kx::server
