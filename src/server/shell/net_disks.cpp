/*
 * Reads drive records from an ini text and mounts each one through an external helper.
 * ParseNetDisks strips the key from each line and groups the lines in fours. MapNetDrives passes
 * each record to a DriveMounter in file order. CifsMounter checks the letter, builds the mount
 * point, writes the credentials to a private temporary file, runs the helper without a shell, and
 * then removes the file and its folder.
 */
#include "server/shell/net_disks.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/host_text.h"

extern char** environ;

namespace kx::server {
namespace {

// Keeps the text after the first '=' and drops a trailing CR. A line without '=' is kept whole:
// "user" stays "user", and "pwd=a=b" becomes "a=b".
std::string ValueOf(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t eq = line.find('=');
  if (eq != std::string_view::npos) line.remove_prefix(eq + 1);
  return std::string(line);
}

// Runs argv[0] (looked up in PATH) without a shell and waits for it.
void RunAndWait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // When the spawn fails, the drive is skipped without a trace.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) !=
      0) {
    return;
  }
  int status = 0;
  // Retries a wait that a signal interrupted, so the child is reaped before the credentials file
  // is removed.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::vector<NetDrive> ParseNetDisks(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(ValueOf(text.substr(pos, end - pos)));
    // A last line without '\n' is still taken, and a trailing '\n' adds no empty line: "a\nb\n"
    // gives two lines.
    pos = end + 1;
  }
  std::vector<NetDrive> drives;
  // Lines are read in fours as letter, path, password and user. Five lines give two records; the
  // second has only a letter.
  for (std::size_t i = 0; i < lines.size(); i += 4) {
    auto at = [&](std::size_t k) {
      return i + k < lines.size() ? lines[i + k] : std::string();
    };
    drives.push_back({at(0), at(1), at(2), at(3)});
  }
  return drives;
}

std::string DriveMountPoint(std::string_view drives_root,
                            std::string_view letter) {
  std::string point(drives_root);
  // A separator is added only when missing, so "/mnt" and "/mnt/" with letter "Z" both give
  // "/mnt/Z/".
  if (!point.empty() && point.back() != '/') point += '/';
  point += letter;
  point += '/';
  return point;
}

std::string RemotePathForHost(std::string_view remote_path) {
  std::string path(remote_path);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string CifsCredentials(const NetDrive& drive) {
  return "username=" + Cp1251ToUtf8(drive.user) +
         "\npassword=" + Cp1251ToUtf8(drive.password) + "\n";
}

CifsMounter::CifsMounter(std::string drives_root, std::string helper)
    : drives_root_(std::move(drives_root)), helper_(std::move(helper)) {}

void CifsMounter::Mount(const NetDrive& drive) {
  // A letter must be one plain name part, or the mount point would escape
  // the drives folder.
  const std::string letter = Cp1251ToUtf8(drive.letter);
  if (letter.empty() || letter.find('/') != std::string::npos ||
      letter == "." || letter == "..") {
    return;
  }
  const std::string point = DriveMountPoint(drives_root_, letter);
  std::error_code ec;
  // Errors are ignored, so a folder that cannot be created still reaches the helper.
  std::filesystem::create_directories(point, ec);

  char dir_template[] = "/tmp/kxserv-mount-XXXXXX";
  // mkdtemp replaces the X's in the buffer itself. If it fails, nothing is mounted.
  const char* dir = mkdtemp(dir_template);  // mode 0700
  if (dir == nullptr) return;
  const std::string cred_file = std::string(dir) + "/credentials";
  // O_EXCL refuses an existing file, so the password is written only into a file this call has
  // just created.
  const int fd = open(cred_file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    const std::string cred = CifsCredentials(drive);
    // A short write skips the mount rather than pass the helper a truncated file.
    const bool written = write(fd, cred.data(), cred.size()) ==
                         static_cast<ssize_t>(cred.size());
    close(fd);
    if (written) {
      RunAndWait({helper_, "-t", "cifs",
                  Cp1251ToUtf8(RemotePathForHost(drive.remote_path)), point,
                  "-o", "credentials=" + cred_file});
    }
    // The file is removed whether or not the mount ran. rmdir then removes the now-empty folder.
    unlink(cred_file.c_str());
  }
  rmdir(dir);
}

void MapNetDrives(const std::string& host_file, DriveMounter& mounter) {
  std::ifstream in(host_file, std::ios::binary);
  // A missing or unreadable file mounts nothing.
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  for (const NetDrive& drive : ParseNetDisks(text.str())) mounter.Mount(drive);
}

}  // namespace kx::server
