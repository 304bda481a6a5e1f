// Client data store: the four in-memory mask lists a session consults (what
// to compress, what not, what to send, what not), the tests on them, and the
// editing rules of the mask lists in the options window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace kx::client {

// Enabled masks of arcmasks, nonarcmasks, sendfilesmasks, nonsendfilesmasks.
struct MaskLists {
  std::vector<std::string> compress_masks;
  std::vector<std::string> no_compress_masks;
  std::vector<std::string> send_masks;
  std::vector<std::string> no_send_masks;
};

// Loads all four lists with ListEnabledMasks.
bool LoadMaskLists(db::Database& db, MaskLists* lists,
                   std::string* error = nullptr);

// Each entry is tried with MatchMask(text, entry).
bool MatchesCompressMask(const MaskLists& lists, std::string_view text);
bool MatchesNoCompressMask(const MaskLists& lists, std::string_view text);
// Some send mask matches and no no-send mask does.
bool ShouldSendFile(const MaskLists& lists, std::string_view text);

// Every regular file of from_folder (ending with "/") for which
// ShouldSendFile(from_folder + name) holds is copied to to_folder + name,
// replacing a file of that name. Host names CP1251 cannot hold are skipped
// and listed in *skipped. Returns the number of files copied.
int CopyMatchingFiles(const MaskLists& lists, const std::string& from_folder,
                      const std::string& to_folder,
                      std::vector<std::string>* skipped = nullptr);
// The same, moving; a move that fails (the target exists, say) is skipped.
int MoveMatchingFiles(const MaskLists& lists, const std::string& from_folder,
                      const std::string& to_folder,
                      std::vector<std::string>* skipped = nullptr);

// One line of a mask list control of the options window.
struct MaskEntry {
  std::string mask;
  bool checked = true;
  int64_t key = 0;  // row key when read from the table; 0 for new entries

  friend bool operator==(const MaskEntry&, const MaskEntry&) = default;
};
using MaskEntries = std::vector<MaskEntry>;

// The characters a mask may hold: digits, "_", ".", "-", "?", "*", Latin
// and Cyrillic letters (CP1251).
bool IsMaskChar(char c);
// Non-empty after trimming blanks and made only of mask characters.
bool IsValidMaskText(std::string_view text);

enum class MaskEdit {
  kDone,       // list changed
  kUnchanged,  // the edit gave the entry its own text
  kDuplicate,  // the text is already in the list or its pair: Errors8
  kInvalid,    // empty or holds a character outside the mask set
};

// Appends the text checked, unless the list or its pair already holds it
// (ASCII letters compared without case, as the matcher folds them).
MaskEdit AddMaskEntry(MaskEntries& list, const MaskEntries& pair,
                      const std::string& text);
// Replaces the text of entry `index` (its check mark stays).
MaskEdit EditMaskEntry(MaskEntries& list, const MaskEntries& pair, size_t index,
                       const std::string& text);
// Removes entry `index`; returns the index to select afterwards (0), or -1
// when the list is empty or index was out of range.
int DeleteMaskEntry(MaskEntries& list, size_t index);

// The checked masks of a list control, in list order.
std::vector<std::string> CheckedMasks(const MaskEntries& list);

}  // namespace kx::client
