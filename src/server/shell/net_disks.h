// Server shell: the network drives of net_disks.ini and their connection
// through the system mount helper.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx::server {

// One record of net_disks.ini (CP1251 values).
struct NetDrive {
  std::string letter;       // drive letter, without the colon
  std::string remote_path;  // \\host\share
  std::string password;
  std::string user;

  bool operator==(const NetDrive&) const = default;
};

// Four lines per record; everything up to and including the first "=" of a
// line is dropped; an incomplete last record gets empty values.
std::vector<NetDrive> ParseNetDisks(std::string_view text);

// Connects one drive. Implementations never pass the password on a command
// line or into a log.
class DriveMounter {
 public:
  virtual ~DriveMounter() = default;
  virtual void Mount(const NetDrive& drive) = 0;
};

// Where drive letter L is mounted on this host: drives_root + L + "/".
std::string DriveMountPoint(std::string_view drives_root,
                            std::string_view letter);

// "\\host\share\dir" -> "//host/share/dir".
std::string RemotePathForHost(std::string_view remote_path);

// The lines of the credentials file the mount helper reads.
std::string CifsCredentials(const NetDrive& drive);

// Mounts with "mount -t cifs <share> <mount point> -o credentials=<file>",
// run without a shell. The credentials go to a file of mode 0600 in a
// private folder, removed once the helper has finished. Results are not
// checked: a drive that cannot be connected shows up as missing folders.
class CifsMounter : public DriveMounter {
 public:
  // drives_root: host folder (UTF-8) under which each letter gets its own
  // mount point, created when missing. helper: the program run, looked up in
  // PATH.
  explicit CifsMounter(std::string drives_root, std::string helper = "mount");
  void Mount(const NetDrive& drive) override;

 private:
  std::string drives_root_;
  std::string helper_;
};

// Reads the file (when it exists) and mounts each record in order.
void MapNetDrives(const std::string& host_file, DriveMounter& mounter);

}  // namespace kx::server
