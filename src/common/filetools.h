// File, folder, path and text helpers shared by both programs, and the one
// wildcard matcher (MatchMask) that decides packing and sending on both sides.
//
// Paths are CP1251 strings; they reach the host file system only through
// HostPath (common/host_text.h). Folders that are joined with a file name end
// with the native delimiter "/" (AddTrailingBackslash) and are joined by
// plain concatenation.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kx {

// Returned by IniReadString when the key is absent (common/ini_file.h).
inline constexpr std::string_view kNotFound = "!!!!!!!!!!";
// The delimiter appended by AddTrailingBackslash.
inline constexpr char kPathDelimiter = '/';

// Size of a file in bytes; -1 when the file does not exist. A file that
// exists but cannot be opened for reading also gives -1 and sets *error
// (when given); callers that must tell the two apart pass `error`.
int64_t FileSizeOf(std::string_view path, std::error_code* error = nullptr);

// Size of the first directory entry (any kind: file, folder, device...)
// matching the path, whose last part may hold the wildcards "*" and "?"
// (file-search semantics, see FindMatch); -1 when nothing matches. Entries
// are taken in byte order of their names. The full 64-bit size is returned:
// sizes of 2 GiB and more are not cut to 32 bits.
int64_t FileSizeByFind(std::string_view path);

// Moves (renames) source to target. With `replace` an existing target file
// is replaced atomically; without it an existing target is left alone and
// nothing moves. Works across file systems (copy, then delete). The
// last-write time is kept. Failures are not reported.
void MoveFileReplace(std::string_view source, std::string_view target,
                     bool replace);

// One regular file found in a folder: name (CP1251, no folder part), size
// and last-write time (seconds since the epoch).
struct FileEntry {
  std::string name;
  int64_t size = 0;
  std::time_t last_write = 0;
};

// Regular files of `folder` (ending with "/") whose names match `mask`
// under file-search semantics (FindMatch), sorted by name. Dot files are
// included; folders, devices, sockets, FIFOs and symbolic links (the
// "system" entries) are not. Host names CP1251 cannot hold are left out and,
// when `skipped` is given, appended to it as host (UTF-8) names so that the
// caller can log them. A missing folder gives an empty list.
std::vector<FileEntry> FindFiles(std::string_view folder, std::string_view mask,
                                 std::vector<std::string>* skipped = nullptr);

// For every file FindFiles(source_folder, mask) lists, moves source folder +
// name to target folder + name. A file whose target name already exists stays
// where it is, like every other single failure, silently.
void MoveFilesByMask(std::string_view source_folder,
                     std::string_view target_folder, std::string_view mask,
                     std::vector<std::string>* skipped = nullptr);

// Like MoveFilesByMask, but copies (content and last-write time), replacing
// an existing target file.
void CopyFilesByMask(std::string_view source_folder,
                     std::string_view target_folder, std::string_view mask,
                     std::vector<std::string>* skipped = nullptr);

// File-search pattern matching as the folder listing helpers use it (not the
// packing/sending matcher): "*" any run, "?" any one character, ASCII letters
// compared without case, and "*.*" (like "*") matches every name, dotted or
// not.
bool FindMatch(std::string_view name, std::string_view pattern);

// True when the file can be opened for reading and writing with nothing else
// holding it open (write lease where the system allows it, else an
// exclusive flock); closed again at once. False for any failure, a missing
// file included: callers take false to mean "in use".
bool IsFileFree(std::string_view path);

// The wildcard matcher of masks. ASCII letters a-z are folded to upper case;
// every other byte, Cyrillic letters included, compares exactly. A "*"
// swallows name characters only up to the first occurrence of the character
// that follows it (taken literally, even "?" or "*"); no backtracking. "?"
// matches any character, also past the end of the name. A mask matches every
// name that starts with text it matches; the empty mask matches every name.
// Names and masks longer than 255 characters are matched whole, by the same
// rules (no truncation to 255).
bool MatchMask(std::string_view name, std::string_view mask);

// Appends text + CR LF to the file (created when missing) in one write and
// closes it. Every error is swallowed. Callers appending to one file from
// several threads serialise their calls.
void AppendLine(std::string_view file, std::string_view text);

// Appends "/" when the path is non-empty and does not end with "/".
void AddTrailingBackslash(std::string& path);

// Returns the text before the first occurrence of delimiter and leaves only
// what follows it in `text`; without the delimiter returns the whole text and
// leaves `text` empty.
std::string SplitHead(std::string& text, std::string_view delimiter);

// Number of occurrences of c in text.
int CountChar(std::string_view text, char c);

// "0" for 0, else decimal digits in groups of three from the right separated
// by single spaces: 1234567 -> "1 234 567".
std::string FormatThousands(uint32_t value);

// Dotted-quad check: exactly three dots, four non-empty decimal parts of at
// most 255, a zero part only as the single digit "0" ("010" passes as 10).
bool IsValidIPv4(std::string_view text);

// The smallest k >= 1 for which folder + k*"$" + "." + suffix does not exist;
// returns that name without the folder. Choosing does not reserve the name.
std::string UniqueTempName(std::string_view folder, std::string_view suffix);

// Special folders of the user, in their XDG form.
enum class SpecialFolder {
  kAppData,        // $XDG_CONFIG_HOME, default ~/.config
  kLocalAppData,   // $XDG_DATA_HOME, default ~/.local/share
  kInternetCache,  // $XDG_CACHE_HOME, default ~/.cache
  kPersonal,       // ~/Documents
  kDesktop,        // ~/Desktop
};

// Path of the special folder (CP1251, no trailing "/"), created with mode
// 0700 when missing. When that fails the application-data folder is
// returned instead, and when that cannot be had either, the empty string.
std::string SpecialFolderPath(SpecialFolder folder);

// Plain helpers over the host boundary.
bool FileExists(std::string_view path);       // a regular file (or link to one)
bool DirectoryExists(std::string_view path);  // a folder
// Creates the folder and its missing parents; true when it exists afterwards.
bool ForceDirectories(std::string_view path);
// Deletes a file; true when it is gone afterwards.
bool DeleteFileIfExists(std::string_view path);

// True for a plain file name a peer may send: non-empty, no "/" or "\", no
// drive part (":"), no NUL or control character, not "." or "..".
bool IsPlainFileName(std::string_view name);

// Last-write time of a file in seconds since the epoch; nullopt when the
// file cannot be examined.
std::optional<std::time_t> FileLastWriteTime(std::string_view path);
// Sets the last-write time; false on failure.
bool SetFileLastWriteTime(std::string_view path, std::time_t when);

}  // namespace kx
