/*
 * Writes and removes the XDG autostart entry. Write converts the CP1251 program path to UTF-8 and
 * quotes it for Exec, then writes the text to a temporary file and renames that file into place.
 * Delete removes the file, and both find it through EntryPath.
 */
#include "server/store/autorun.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/host_text.h"

namespace kx::server {

namespace {

// An Exec argument quoted by the desktop entry rules.
std::string QuoteExecArgument(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  // "%" introduces field codes in Exec.
  std::string escaped;
  for (char c : out) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

}  // namespace

std::string DefaultAutostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // Only an absolute XDG_CONFIG_HOME counts; if HOME is unset as well, the result is
  // /.config/autostart/.
  if (config && *config == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  return base + "/autostart/";
}

std::string XdgAutorun::EntryPath() const {
  // folder_ must end with "/", since the join adds none.
  return folder_ + kAutorunName + ".desktop";
}

Status XdgAutorun::Write(const std::string& program) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  const std::string program_utf8 = Cp1251ToUtf8(program);
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      std::string(kAutorunName) +
      "\n"
      "Exec=" +
      QuoteExecArgument(program_utf8) +
      "\n"
      "X-GNOME-Autostart-enabled=true\n";
  const std::string path = EntryPath();
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::filesystem::remove(temp, ec);
      return Status::Fail("cannot write the autorun entry " + U(path));
    }
  }
  // The rename swaps in the finished file, so an old entry is never left half written.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return Status::Fail("cannot write the autorun entry " + U(path));
  }
  return {};
}

Status XdgAutorun::Delete() {
  std::error_code ec;
  // Removing a missing file sets no error code, so Delete succeeds when there was no entry.
  std::filesystem::remove(EntryPath(), ec);
  if (ec)
    return Status::Fail("cannot delete the autorun entry " + U(EntryPath()));
  return {};
}

}  // namespace kx::server
