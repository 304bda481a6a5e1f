#include "client/store/autorun.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "client/store/store_files.h"
#include "common/host_text.h"

namespace kx::client {
namespace {

constexpr char kEntryName[] = "KESTRIX Client.desktop";

// A path as one argument of a desktop entry's Exec key: in double quotes,
// with the characters the quoting rules reserve escaped.
std::string QuoteExec(const std::string& utf8_path) {
  std::string out = "\"";
  for (char c : utf8_path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  // In a desktop entry value a backslash itself is escaped once more.
  std::string escaped;
  for (char c : out) {
    if (c == '\\') escaped += '\\';
    if (c == '%') {
      escaped += "%%";
      continue;
    }
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::string AutostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config) return std::string(config) + "/autostart";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/autostart";
}

bool SetAutorun(bool on, const std::string& program_file,
                const std::string& autostart_folder, std::string* error) {
  const std::filesystem::path entry =
      std::filesystem::path(autostart_folder) / kEntryName;
  std::error_code ec;
  if (!on) {
    std::filesystem::remove(entry, ec);
    if (ec) {
      if (error) *error = ec.message();
      return false;
    }
    return true;
  }
  std::filesystem::create_directories(autostart_folder, ec);
  const std::string host_program = HostPath(program_file).string();
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=KESTRIX Client\n"
      "Exec=" +
      QuoteExec(host_program) +
      "\n"
      "Terminal=false\n";
  // The entry name is plain ASCII; its host form equals its system form.
  auto system_entry = SystemPath(entry);
  if (!system_entry) {
    if (error) *error = "the autostart folder cannot be named";
    return false;
  }
  return WriteWholeFile(*system_entry, text, error);
}

}  // namespace kx::client
