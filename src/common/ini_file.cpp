/*
 * Reads and rewrites single values of INI files while keeping every other line as it was. LoadIni
 * splits the file into lines and records its line-break style and whether the file ends with a
 * break. FindSection and KeyOf then locate a section body and a key inside it. IniReadString only
 * searches; IniWriteString edits the line list, joins it with the recorded break and hands the
 * bytes to WriteAtomically, which replaces the file through a temporary file and a rename.
 * CreatePrivateFile lets a caller fix a file's mode before the first write, because later writes
 * keep an existing mode.
 */
#include "common/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "common/host_text.h"

namespace fs = std::filesystem;

namespace kx {
namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool NamesEqual(std::string_view a, std::string_view b, bool case_sensitive) {
  return case_sensitive ? a == b : Cp1251EqualNoCase(a, b);
}

// The lines of an INI file and where its sections and keys are.
struct IniText {
  std::vector<std::string> lines;  // without line breaks
  std::string eol = "\r\n";
  bool final_eol = true;
};

// Reads the file; a missing file gives an empty text. nullopt when the file
// exists but cannot be read.
std::optional<IniText> LoadIni(const fs::path& path, std::string* error) {
  IniText text;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // A missing file is not an error: the empty text lets a write create the file and lets a read
    // report the key as absent.
    if (!fs::exists(path, ec)) return text;
    if (error)
      *error = "cannot read " + path.native() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string data((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  if (in.bad()) {
    if (error) *error = "cannot read " + path.native();
    return std::nullopt;
  }
  // The style comes from the first LF alone: "a\r\nb\nc" keeps CR LF, "a\nb\r\n" switches to LF,
  // and a file with no LF at all keeps CR LF.
  const size_t first_lf = data.find('\n');
  if (first_lf != std::string::npos &&
      (first_lf == 0 || data[first_lf - 1] != '\r')) {
    text.eol.assign(1, '\n');  // not = "\n": g++ 12 -O3 warns falsely
  }
  text.final_eol = data.empty() || data.back() == '\n';
  size_t start = 0;
  // A break at the very end adds no empty line: for "a\nb\n" the loop stops once start reaches 4,
  // giving the lines "a" and "b" with final_eol true.
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text.lines.push_back(std::move(line));
    start = end + 1;
  }
  return text;
}

// Section name of a header line, or nullopt.
std::optional<std::string_view> SectionOf(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
    return t.substr(1, t.size() - 2);
  }
  return std::nullopt;
}

// Key and value of a key line, or nullopt for comments and malformed lines.
std::optional<std::pair<std::string_view, std::string_view>> KeyOf(
    std::string_view line) {
  const std::string_view t = Trim(line);
  // Comments are recognised only by the first non-blank character, so a ";" later in a line stays
  // part of the value.
  if (t.empty() || t.front() == ';' || t.front() == '#') return std::nullopt;
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = Trim(t.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return std::make_pair(key, Trim(t.substr(eq + 1)));
}

// Line range [begin, end) of the body of the first section of that name;
// begin is npos when the section is absent.
std::pair<size_t, size_t> FindSection(const IniText& text,
                                      std::string_view section,
                                      bool case_sensitive) {
  size_t begin = std::string::npos;
  for (size_t i = 0; i < text.lines.size(); ++i) {
    const auto name = SectionOf(text.lines[i]);
    if (!name) continue;
    if (begin != std::string::npos) return {begin, i};
    if (NamesEqual(*name, section, case_sensitive)) begin = i + 1;
  }
  return {begin, text.lines.size()};
}

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool WriteAtomically(const fs::path& path, const std::string& data,
                     unsigned create_mode, std::string* error) {
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  const mode_t mode = exists ? (st.st_mode & 07777) : create_mode;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : ".";
  // The temporary file sits in the target's own folder, so the rename stays within one file system
  // and swaps the file in one step; mkstemp replaces the six X characters.
  std::string tmpl = (folder / (".~" + path.filename().native() + ".XXXXXX"));
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    return Fail(error,
                "cannot write " + path.native() + ": " + std::strerror(errno));
  }
  bool ok = ::fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // fsync runs before the rename, so the new contents are on disk before the name points at them.
  ok = ok && ::fsync(fd) == 0;
  const int saved = errno;
  // close is evaluated before ok, so the descriptor is closed even when an earlier step failed.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(tmpl.c_str(), path.c_str()) == 0;
  if (!ok) {
    const int err = errno ? errno : saved;
    ::unlink(tmpl.c_str());
    return Fail(error,
                "cannot write " + path.native() + ": " + std::strerror(err));
  }
  return true;
}

}  // namespace

std::string IniReadString(std::string_view file, std::string_view section,
                          std::string_view key, bool case_sensitive) {
  const auto text = LoadIni(HostPath(file), nullptr);
  if (!text) return std::string(kNotFound);
  const auto [begin, end] = FindSection(*text, section, case_sensitive);
  if (begin == std::string::npos) return std::string(kNotFound);
  // Only the first matching key in the first matching section counts. Its value comes back
  // trimmed, and a line "key=" returns an empty string, not kNotFound.
  for (size_t i = begin; i < end; ++i) {
    const auto kv = KeyOf(text->lines[i]);
    if (kv && NamesEqual(kv->first, key, case_sensitive)) {
      return std::string(kv->second);
    }
  }
  return std::string(kNotFound);
}

bool IniWriteString(std::string_view file, std::string_view section,
                    std::string_view key, bool case_sensitive,
                    std::string_view value, std::string* error,
                    unsigned create_mode) {
  // The explicit length 3 keeps the NUL byte in the set; a plain literal would end at it.
  constexpr std::string_view kBreaks("\r\n\0", 3);
  if (section.find_first_of(kBreaks) != std::string_view::npos ||
      section.find(']') != std::string_view::npos ||
      key.find_first_of(kBreaks) != std::string_view::npos ||
      key.find('=') != std::string_view::npos || Trim(key).empty() ||
      value.find_first_of(kBreaks) != std::string_view::npos) {
    return Fail(error, "section, key or value not allowed in an INI file");
  }
  const fs::path path = HostPath(file);
  auto text = LoadIni(path, error);
  if (!text) return false;
  std::string line(key);
  line += '=';
  line += value;
  auto [begin, end] = FindSection(*text, section, case_sensitive);
  if (begin == std::string::npos) {
    if (!text->lines.empty() && !Trim(text->lines.back()).empty()) {
      text->lines.emplace_back();
    }
    text->lines.push_back("[" + std::string(section) + "]");
    text->lines.push_back(std::move(line));
  } else {
    bool done = false;
    size_t last_used = begin;  // insert after the last non-blank line
    for (size_t i = begin; i < end && !done; ++i) {
      if (!Trim(text->lines[i]).empty()) last_used = i + 1;
      const auto kv = KeyOf(text->lines[i]);
      if (kv && NamesEqual(kv->first, key, case_sensitive)) {
        // The key keeps its spelling from the file, so a case-insensitive write does not change
        // its case; spacing around "=" is not kept.
        line = std::string(kv->first) + "=" + std::string(value);
        text->lines[i] = std::move(line);
        done = true;
      }
    }
    if (!done) {
      text->lines.insert(text->lines.begin() + static_cast<long>(last_used),
                         std::move(line));
      if (last_used == text->lines.size() - 1) text->final_eol = true;
    }
  }
  std::string data;
  for (size_t i = 0; i < text->lines.size(); ++i) {
    data += text->lines[i];
    if (i + 1 < text->lines.size() || text->final_eol) data += text->eol;
  }
  return WriteAtomically(path, data, create_mode, error);
}

bool CreatePrivateFile(std::string_view file) {
  const fs::path path = HostPath(file);
  // O_EXCL makes the open fail on an existing file, so its contents and mode are never touched
  // here.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  std::error_code ec;
  // An existing regular file also counts as success. Any other open failure, or a directory with
  // that name, gives false.
  return errno == EEXIST && fs::is_regular_file(path, ec);
}

}  // namespace kx
