/*
 * Mask logic on two sides. MaskLists holds the enabled masks read from the four tables and decides
 * per file path what to compress and what to send, and Copy/MoveMatchingFiles apply the send
 * decision to a whole folder. MaskEntries are the editable lines of the options window. Their add
 * and edit rules reject invalid text and any text that, ignoring ASCII case, already appears in
 * the same list or its paired list. CheckedMasks turns an edited list back into the string form
 * MaskLists uses.
 */
#include "client/store/masks.h"

#include <filesystem>
#include <system_error>

#include "client/store/client_database.h"
#include "common/filetools.h"
#include "common/host_text.h"

namespace kx::client {
namespace {

// An empty mask list matches nothing.
bool AnyMatch(const std::vector<std::string>& masks, std::string_view text) {
  for (const std::string& mask : masks) {
    if (MatchMask(text, mask)) return true;
  }
  return false;
}

// Masks compare as the matcher sees them: ASCII letters without case.
bool SameMask(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII a to z are folded, so "*.TXT" equals "*.txt", while CP1251 letters must match
    // byte for byte.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Passing skip = list.size() checks every entry, and passing an index leaves that entry out.
bool Holds(const MaskEntries& list, std::string_view text, size_t skip) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (i != skip && SameMask(list[i].mask, text)) return true;
  }
  return false;
}

bool CopyOne(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(HostPath(from), HostPath(to),
                             std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (ec) return false;
  // A failure to copy the modification time does not fail the copy; the function still counts it.
  if (auto when = FileLastWriteTime(from)) SetFileLastWriteTime(to, *when);
  return true;
}

}  // namespace

bool LoadMaskLists(db::Database& db, MaskLists* lists, std::string* error) {
  // Each table has its own error string, so all four lists are read before any error is checked.
  // The first error in the order arc, non-arc, send, non-send is reported, and the lists already
  // read stay assigned.
  std::string e1, e2, e3, e4;
  lists->compress_masks = ListEnabledMasks(db, MaskTable::kArc, &e1);
  lists->no_compress_masks = ListEnabledMasks(db, MaskTable::kNonArc, &e2);
  lists->send_masks = ListEnabledMasks(db, MaskTable::kSend, &e3);
  lists->no_send_masks = ListEnabledMasks(db, MaskTable::kNonSend, &e4);
  for (const std::string* e : {&e1, &e2, &e3, &e4}) {
    if (!e->empty()) {
      if (error) *error = *e;
      return false;
    }
  }
  return true;
}

bool MatchesCompressMask(const MaskLists& lists, std::string_view text) {
  return AnyMatch(lists.compress_masks, text);
}

bool MatchesNoCompressMask(const MaskLists& lists, std::string_view text) {
  return AnyMatch(lists.no_compress_masks, text);
}

bool ShouldSendFile(const MaskLists& lists, std::string_view text) {
  // Exclusion wins. With send "*.*" and no-send "*.tmp", "a.tmp" is not sent.
  return AnyMatch(lists.send_masks, text) &&
         !AnyMatch(lists.no_send_masks, text);
}

int CopyMatchingFiles(const MaskLists& lists, const std::string& from_folder,
                      const std::string& to_folder,
                      std::vector<std::string>* skipped) {
  int copied = 0;
  for (const FileEntry& f : FindFiles(from_folder, "*.*", skipped)) {
    // The masks are matched against the whole path (folder plus name), not the bare name.
    if (!ShouldSendFile(lists, from_folder + f.name)) continue;
    if (CopyOne(from_folder + f.name, to_folder + f.name)) ++copied;
  }
  return copied;
}

int MoveMatchingFiles(const MaskLists& lists, const std::string& from_folder,
                      const std::string& to_folder,
                      std::vector<std::string>* skipped) {
  int moved = 0;
  for (const FileEntry& f : FindFiles(from_folder, "*.*", skipped)) {
    if (!ShouldSendFile(lists, from_folder + f.name)) continue;
    const std::string target = to_folder + f.name;
    // An existing file or folder at the target is never replaced; the file stays in place and is
    // not counted.
    if (FileExists(target) || DirectoryExists(target)) continue;
    MoveFileReplace(from_folder + f.name, target, /*replace=*/false);
    // Success is judged by the resulting state of both paths, not by a return value: the target
    // must exist and the source must be gone.
    if (FileExists(target) && !FileExists(from_folder + f.name)) ++moved;
  }
  return moved;
}

bool IsMaskChar(char c) {
  // The unsigned cast is needed because char may be signed. Without it, bytes such as 0xA8 would
  // be negative and would never match the cases.
  const auto u = static_cast<unsigned char>(c);
  if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
      (u >= 'A' && u <= 'Z')) {
    return true;
  }
  switch (u) {
    case '_':
    case '.':
    case '-':
    case '?':
    case '*':
    case 0xA8:
    case 0xB8:  // Ё ё
    case 0xB2:
    case 0xB3:  // І і
    case 0xAF:
    case 0xBF:  // Ї ї
    case 0xAA:
    case 0xBA:  // Є є
      return true;
    default:
      return u >= 0xC0;  // А..я
  }
}

bool IsValidMaskText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsMaskChar(c)) return false;
  }
  return true;
}

MaskEdit AddMaskEntry(MaskEntries& list, const MaskEntries& pair,
                      const std::string& text) {
  if (!IsValidMaskText(text)) return MaskEdit::kInvalid;
  // Both lists are searched in full, so a new mask that equals one in the paired list, ignoring
  // case, is refused as well.
  if (Holds(list, text, list.size()) || Holds(pair, text, pair.size())) {
    return MaskEdit::kDuplicate;
  }
  // New entries start checked with key 0.
  list.push_back({text, true, 0});
  return MaskEdit::kDone;
}

MaskEdit EditMaskEntry(MaskEntries& list, const MaskEntries& pair, size_t index,
                       const std::string& text) {
  if (index >= list.size() || !IsValidMaskText(text)) {
    return MaskEdit::kInvalid;
  }
  // The exact-byte comparison comes first, so retyping the same text reports kUnchanged. Changing
  // only the case ("*.txt" to "*.TXT") passes, because Holds skips the entry itself.
  if (list[index].mask == text) return MaskEdit::kUnchanged;
  if (Holds(list, text, index) || Holds(pair, text, pair.size())) {
    return MaskEdit::kDuplicate;
  }
  list[index].mask = text;
  return MaskEdit::kDone;
}

int DeleteMaskEntry(MaskEntries& list, size_t index) {
  // An out-of-range index changes nothing; the return value only reports whether the list is
  // empty.
  if (index >= list.size()) return list.empty() ? -1 : 0;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  return list.empty() ? -1 : 0;
}

std::vector<std::string> CheckedMasks(const MaskEntries& list) {
  std::vector<std::string> masks;
  for (const MaskEntry& e : list) {
    if (e.checked) masks.push_back(e.mask);
  }
  return masks;
}

}  // namespace kx::client
