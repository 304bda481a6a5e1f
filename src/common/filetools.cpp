/*
 * Implements the file helpers on POSIX calls and std::filesystem. Every CP1251 path enters the
 * host through HostPath, and listed host names return through SystemPath. Moves use rename, or
 * renameat2 with RENAME_NOREPLACE. When the target is on another file system they fall back to
 * CopyViaTemp, which fills a temporary sibling and renames it into place. FindFiles lists folders,
 * and MoveFilesByMask and CopyFilesByMask walk it through ForEachMatchingFile. FindMatch and its
 * backtracking Glob serve listing, while MatchMask is a separate forward-only matcher.
 */
#include "common/filetools.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/host_text.h"
#include "common/unique_fd.h"

namespace fs = std::filesystem;

namespace kx {
namespace {

// Only a-z fold; bytes 0x80 and above keep their value, so Cyrillic letters compare exactly here.
char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool HasWildcard(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

// Loops because write may store fewer bytes than asked. EINTR retries; any other error returns
// false, possibly after part of the data was written.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies content, mode and last-write time of src to a temporary file beside
// dst, then renames it onto dst (only when dst is absent unless `replace`).
bool CopyViaTemp(const fs::path& src, const fs::path& dst, bool replace) {
  UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return false;
  struct stat st;
  // Only regular files are copied; a folder or device returns false before any temporary exists.
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The template reads like "dir/.~name.XXXXXX". mkstemp rewrites the six X characters inside this
  // buffer, so the same tmpl then names the temporary for rename and unlink.
  std::string tmpl =
      (dst.parent_path() / (".~" + dst.filename().native() + ".XXXXXX"))
          .native();
  // Without a folder part the temporary is made in the current folder.
  if (dst.parent_path().empty())
    tmpl = ".~" + dst.filename().native() + ".XXXXXX";
  UniqueFd out(::mkstemp(tmpl.data()));
  if (!out.ok()) return false;
  bool ok = true;
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out.get(), buf.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  if (ok) {
    ::fchmod(out.get(), st.st_mode & 07777);
    // futimens takes access time first, then modification time.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
  }
  if (ok) {
    if (replace) {
      ok = ::rename(tmpl.c_str(), dst.c_str()) == 0;
    } else {
      // RENAME_NOREPLACE makes the existence check and the rename one step; an existing dst fails
      // with EEXIST.
      ok = ::renameat2(AT_FDCWD, tmpl.c_str(), AT_FDCWD, dst.c_str(),
                       RENAME_NOREPLACE) == 0;
      // EINVAL or ENOSYS means the flag is not supported, so the check and rename are done as two
      // separate steps.
      if (!ok && (errno == EINVAL || errno == ENOSYS)) {
        std::error_code ec;
        ok = !fs::exists(dst, ec) && ::rename(tmpl.c_str(), dst.c_str()) == 0;
      }
    }
  }
  // Any failure after mkstemp, a failed rename included, removes the temporary.
  if (!ok) ::unlink(tmpl.c_str());
  return ok;
}

// Backtracking glob over bytes: "*" any run, "?" one character, ASCII case
// folded.
bool Glob(std::string_view name, std::string_view pattern) {
  // star_p is the last '*' seen in the pattern, and star_n is the name position from which that
  // star started absorbing.
  size_t n = 0, p = 0, star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(name[n]))) {
      // '?' and literals are tried before '*', so a pattern '*' facing a '*' in the name is first
      // taken literally.
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_n = n;
    } else if (star_p != std::string_view::npos) {
      // After a mismatch the last star takes one more name character and the rest is retried. For
      // "abcb" with "*b", the b at index 1 matches first, then c fails. The star grows until it
      // covers "abc".
      p = star_p + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Makes every missing folder of the path with the given mode.
bool MakeFolders(const fs::path& path, mode_t mode) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  // Recurses toward the root first, then creates each missing level on the way back out.
  if (path.has_parent_path() && path.parent_path() != path &&
      !MakeFolders(path.parent_path(), mode)) {
    return false;
  }
  if (::mkdir(path.c_str(), mode) == 0) return true;
  // EEXIST counts as success only when the path is now a folder; an existing regular file fails.
  return errno == EEXIST && fs::is_directory(path, ec);
}

std::string HomeFolder() {
  // HOME is used only when it is absolute. Otherwise the password entry of the real user id is
  // used.
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  // If the entry's strings do not fit this buffer, getpwuid_r fails and the result is empty.
  std::vector<char> buf(16384);
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 &&
      found && found->pw_dir && *found->pw_dir == '/') {
    return found->pw_dir;
  }
  return {};
}

// The host path of a special folder; empty when it cannot be determined.
fs::path SpecialHostPath(SpecialFolder folder) {
  // The variable is used only when it holds an absolute path; otherwise HOME is joined with the
  // fallback, and an empty HOME gives an empty path.
  const auto xdg = [](const char* var, const char* fallback) -> fs::path {
    if (const char* v = std::getenv(var); v && *v == '/') return v;
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    return fs::path(home) / fallback;
  };
  switch (folder) {
    case SpecialFolder::kAppData:
      return xdg("XDG_CONFIG_HOME", ".config");
    case SpecialFolder::kLocalAppData:
      return xdg("XDG_DATA_HOME", ".local/share");
    case SpecialFolder::kInternetCache:
      return xdg("XDG_CACHE_HOME", ".cache");
    case SpecialFolder::kPersonal: {
      const std::string home = HomeFolder();
      return home.empty() ? fs::path() : fs::path(home) / "Documents";
    }
    case SpecialFolder::kDesktop: {
      const std::string home = HomeFolder();
      return home.empty() ? fs::path() : fs::path(home) / "Desktop";
    }
  }
  // Reached only for a value outside the listed enumerators.
  return {};
}

std::optional<std::string> ReadySpecialFolder(SpecialFolder folder) {
  fs::path p = SpecialHostPath(folder);
  // Mode 0700 applies to every folder MakeFolders creates, parents included.
  if (p.empty() || !MakeFolders(p, 0700)) return std::nullopt;
  std::string s = p.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  // A path holding characters CP1251 lacks gives nullopt, which sends SpecialFolderPath to its
  // fallback.
  return Utf8ToCp1251(s);
}

// Renames src to dst (across file systems: copy, then delete); an existing
// dst is replaced only with `replace`. Failures are not reported.
void MoveHostFile(const fs::path& src, const fs::path& dst, bool replace) {
  int rc;
  if (replace) {
    rc = ::rename(src.c_str(), dst.c_str());
  } else {
    rc = ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(),
                     RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      std::error_code ec;
      // Without the flag, an existing dst ends the move before anything is touched.
      if (fs::exists(dst, ec)) return;
      rc = ::rename(src.c_str(), dst.c_str());
    }
  }
  // EXDEV means src and dst lie on different file systems. src is unlinked only after CopyViaTemp
  // succeeded, so a failed copy leaves it in place.
  if (rc != 0 && errno == EXDEV && CopyViaTemp(src, dst, replace)) {
    ::unlink(src.c_str());
  }
}

template <typename Action>
void ForEachMatchingFile(std::string_view source_folder,
                         std::string_view target_folder, std::string_view mask,
                         std::vector<std::string>* skipped, Action action) {
  // Joining is plain concatenation, so both folders are expected to end with "/".
  for (const FileEntry& e : FindFiles(source_folder, mask, skipped)) {
    std::string src(source_folder);
    src += e.name;
    std::string dst(target_folder);
    dst += e.name;
    action(HostPath(src), HostPath(dst));
  }
}

}  // namespace

int64_t FileSizeOf(std::string_view path, std::error_code* error) {
  if (error) error->clear();
  const fs::path p = HostPath(path);
  std::error_code ec;
  // A missing path returns -1 without touching *error; only an existing path that cannot be opened
  // sets it.
  if (!fs::exists(p, ec)) return -1;
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer.
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0) {
    if (error) *error = std::error_code(errno, std::generic_category());
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

int64_t FileSizeByFind(std::string_view path) {
  const fs::path p = HostPath(path);
  const std::string last = p.filename().native();
  // Without wildcards a plain stat is used, following links, and a folder counts as size 0.
  if (!HasWildcard(last)) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return -1;
    return S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  }
  // The pattern is compared in CP1251 like the listed names; a last part CP1251 cannot hold gives
  // -1.
  const auto pattern = Utf8ToCp1251(last);
  if (!pattern) return -1;
  const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  std::error_code ec;
  std::vector<std::pair<std::string, fs::path>> hits;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto name = SystemPath(it->path().filename());
    if (name && FindMatch(*name, *pattern))
      hits.emplace_back(*name, it->path());
  }
  // Pairs sort by name bytes first, so the earliest name is tried first. Entries that fail lstat,
  // such as ones removed meanwhile, are skipped.
  std::sort(hits.begin(), hits.end());
  for (const auto& hit : hits) {
    struct stat st;
    // lstat here, unlike the stat above, reports a symbolic link's own size.
    if (::lstat(hit.second.c_str(), &st) != 0) continue;
    return S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  }
  return -1;
}

void MoveFileReplace(std::string_view source, std::string_view target,
                     bool replace) {
  MoveHostFile(HostPath(source), HostPath(target), replace);
}

std::vector<FileEntry> FindFiles(std::string_view folder, std::string_view mask,
                                 std::vector<std::string>* skipped) {
  std::vector<FileEntry> out;
  // An empty folder string means the current folder.
  const fs::path dir = folder.empty() ? fs::path(".") : HostPath(folder);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    struct stat st;
    // lstat reports a symbolic link as a link, so S_ISREG keeps links out.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto name = SystemPath(it->path().filename());
    if (!name) {
      // The raw host name is recorded, since it has no CP1251 form.
      if (skipped) skipped->push_back(it->path().filename().native());
      continue;
    }
    if (!FindMatch(*name, mask)) continue;
    // Only whole seconds of the modification time are kept.
    out.push_back({*name, static_cast<int64_t>(st.st_size), st.st_mtim.tv_sec});
  }
  std::sort(out.begin(), out.end(), [](const FileEntry& a, const FileEntry& b) {
    return a.name < b.name;
  });
  return out;
}

void MoveFilesByMask(std::string_view source_folder,
                     std::string_view target_folder, std::string_view mask,
                     std::vector<std::string>* skipped) {
  ForEachMatchingFile(source_folder, target_folder, mask, skipped,
                      [](const fs::path& src, const fs::path& dst) {
                        MoveHostFile(src, dst, false);
                      });
}

void CopyFilesByMask(std::string_view source_folder,
                     std::string_view target_folder, std::string_view mask,
                     std::vector<std::string>* skipped) {
  ForEachMatchingFile(source_folder, target_folder, mask, skipped,
                      [](const fs::path& src, const fs::path& dst) {
                        CopyViaTemp(src, dst, true);
                      });
}

bool FindMatch(std::string_view name, std::string_view pattern) {
  // Both "*.*" and "*" match every name; Glob alone would demand a dot for "*.*".
  if (pattern == "*.*" || pattern == "*") return true;
  return Glob(name, pattern);
}

bool IsFileFree(std::string_view path) {
  const fs::path p = HostPath(path);
  // Opening read-write means a read-only or inaccessible file already gives false.
  UniqueFd fd(::open(p.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.ok()) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A write lease is granted only when no other descriptor has the file open, so success means
  // free. The lease is dropped at once.
  if (::fcntl(fd.get(), F_SETLEASE, F_WRLCK) == 0) {
    ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
    return true;
  }
  // EAGAIN or EBUSY means another open exists, so the lock fallback is not tried.
  if (errno == EAGAIN || errno == EBUSY) return false;
  // Leases are refused to non-owners and on some file systems: fall back to
  // an exclusive advisory lock.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  ::flock(fd.get(), LOCK_UN);
  return true;
}

bool MatchMask(std::string_view name, std::string_view mask) {
  // At a '*' the mask character after it is looked at. If the name character equals it, the star
  // ends; otherwise the star eats one name character. For mask "A*C" and name "abxc", A matches a,
  // the star eats b and x, and C matches c.
  const size_t m = mask.size();
  const size_t n = name.size();
  size_t i = 0;  // position in the mask
  size_t j = 0;  // position in the name; may run past its end
  while (i < m) {
    const char c = AsciiUpper(mask[i]);
    if (c == '*') {
      if (i + 1 == m) return true;
      const char d = AsciiUpper(mask[i + 1]);
      if (j < n && AsciiUpper(name[j]) == d) {
        ++i;
      } else if (j + 1 >= n) {
        return false;
      } else {
        ++j;
      }
    } else if (c == '?') {
      // Once j reaches n, every j < n test fails, so only '?' and a final '*' can still succeed.
      ++i;
      ++j;
    } else if (j < n && AsciiUpper(name[j]) == c) {
      ++i;
      ++j;
    } else {
      return false;
    }
  }
  return true;
}

void AppendLine(std::string_view file, std::string_view text) {
  const fs::path p = HostPath(file);
  // O_APPEND places each write at the current end. Text and CR LF are joined first, so they go in
  // a single write call.
  UniqueFd fd(::open(
      p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
  if (!fd.ok()) return;
  std::string line(text);
  line += "\r\n";
  WriteAll(fd.get(), line.data(), line.size());
}

void AddTrailingBackslash(std::string& path) {
  if (!path.empty() && path.back() != kPathDelimiter)
    path.push_back(kPathDelimiter);
}

std::string SplitHead(std::string& text, std::string_view delimiter) {
  const size_t pos =
      delimiter.empty() ? std::string::npos : text.find(delimiter);
  if (pos == std::string::npos) {
    // A moved-from string has an unspecified value, hence the explicit clear.
    std::string head = std::move(text);
    text.clear();
    return head;
  }
  std::string head = text.substr(0, pos);
  // Removes the head and the delimiter: "a.b.c" with "." returns "a" and leaves "b.c".
  text.erase(0, pos + delimiter.size());
  return head;
}

int CountChar(std::string_view text, char c) {
  return static_cast<int>(std::count(text.begin(), text.end(), c));
}

std::string FormatThousands(uint32_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (size_t k = 0; k < digits.size(); ++k) {
    // A space precedes each digit whose remaining count, itself included, is a multiple of three.
    // For "1234567" this is k=1 (6 left) and k=4 (3 left).
    if (k > 0 && (digits.size() - k) % 3 == 0) out.push_back(' ');
    out.push_back(digits[k]);
  }
  return out;
}

bool IsValidIPv4(std::string_view text) {
  // With exactly three dots, SplitHead yields four parts. A leading, trailing or doubled dot
  // yields an empty part, which fails.
  if (CountChar(text, '.') != 3) return false;
  std::string rest(text);
  for (int part = 0; part < 4; ++part) {
    const std::string p = SplitHead(rest, ".");
    if (p.empty()) return false;
    unsigned value = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
      // Capping at 1000 keeps a long digit run from overflowing while still failing the 255 test.
      value = std::min(value * 10 + static_cast<unsigned>(c - '0'), 1000u);
    }
    if (value > 255) return false;
    // "00" or "000" fails here, since a zero part must be exactly "0".
    if (value == 0 && p != "0") return false;
  }
  return true;
}

std::string UniqueTempName(std::string_view folder, std::string_view suffix) {
  // Starts with one '$' and adds one in front each round: "$.tmp", "$$.tmp" and so on.
  std::string name = "$." + std::string(suffix);
  for (;;) {
    std::string full(folder);
    full += name;
    std::error_code ec;
    // A dangling link makes exists false, so is_symlink is checked as well.
    if (!fs::exists(HostPath(full), ec) &&
        !fs::is_symlink(HostPath(full), ec)) {
      return name;
    }
    // Gives up with an empty name once the name reaches 255 bytes.
    if (name.size() >= 255) return {};
    name.insert(name.begin(), '$');
  }
}

std::string SpecialFolderPath(SpecialFolder folder) {
  // Falls back to the application-data folder, then to the empty string.
  if (auto p = ReadySpecialFolder(folder)) return *p;
  if (auto p = ReadySpecialFolder(SpecialFolder::kAppData)) return *p;
  return {};
}

bool FileExists(std::string_view path) {
  std::error_code ec;
  return fs::is_regular_file(HostPath(path), ec);
}

bool DirectoryExists(std::string_view path) {
  std::error_code ec;
  return fs::is_directory(HostPath(path), ec);
}

bool ForceDirectories(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  const fs::path p = HostPath(path);
  // Errors are ignored. The folder test afterwards decides the result, so an already existing
  // folder counts as success.
  fs::create_directories(p, ec);
  return fs::is_directory(p, ec);
}

bool DeleteFileIfExists(std::string_view path) {
  const fs::path p = HostPath(path);
  if (::unlink(p.c_str()) == 0) return true;
  // A missing file counts as deleted; any other unlink error gives false.
  return errno == ENOENT;
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes 0x80 and above pass, so CP1251 letters are allowed.
    if (b < 0x20 || b == 0x7F || c == '/' || c == '\\' || c == ':')
      return false;
  }
  return true;
}

std::optional<std::time_t> FileLastWriteTime(std::string_view path) {
  struct stat st;
  if (::stat(HostPath(path).c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim.tv_sec;
}

bool SetFileLastWriteTime(std::string_view path, std::time_t when) {
  struct timespec times[2];
  // UTIME_OMIT leaves the access time unchanged; its tv_sec is then ignored.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  // Flag 0 follows a symbolic link and sets its target's time.
  return ::utimensat(AT_FDCWD, HostPath(path).c_str(), times, 0) == 0;
}

}  // namespace kx
