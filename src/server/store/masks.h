// Server data store: the packing mask lists (`arcmasks` compress,
// `nonarcmasks` never compress), the untouched `masks` table, and the rules
// of adding, editing and deleting masks in the options window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/guarded.h"
#include "server/store/result.h"

namespace kx::server {

// The enabled masks packing uses, loaded once at start-up.
struct PackingMasks {
  std::vector<std::string> compress;
  std::vector<std::string> no_compress;
};

// Enabled masks of both tables, in the order the database returns them.
Status LoadPackingMasks(db::DataModule& dm, PackingMasks* masks);
// True when MatchMask of the name and any mask of the list is true.
bool MatchesCompressMask(const PackingMasks& masks, std::string_view name);
bool MatchesNoCompressMask(const PackingMasks& masks, std::string_view name);

// One entry of a mask list as the window shows it.
struct MaskEntry {
  std::string mask;
  bool enable = true;
};

enum class MaskTable { kCompress, kNoCompress };
// "select i, mask, enable from arcmasks order by mask" (or nonarcmasks).
Result<std::vector<MaskEntry>> LoadMaskList(db::DataModule& dm,
                                            MaskTable table);
// "select mask, enable from masks order by idx".
Result<std::vector<MaskEntry>> LoadMasksTable(db::DataModule& dm);

// Replaces the three tables with the lists, in list order, under one hold
// of the main busy flag; all or nothing.
Status SaveMaskTables(db::DataModule& dm, const std::vector<MaskEntry>& masks,
                      const std::vector<MaskEntry>& compress,
                      const std::vector<MaskEntry>& no_compress);

// --- editing in the window -------------------------------------------------

// Characters a mask may hold: digits, "_", ".", "-", "?", "*", Latin and
// Russian letters, and і І ё Ё ї Ї є Є (CP1251); no space.
bool IsMaskChar(char c);
// The typed text with every other character left out.
std::string FilterMaskInput(std::string_view typed);

// The two lists of the window.
struct MaskLists {
  std::vector<MaskEntry> compress;
  std::vector<MaskEntry> no_compress;
  std::vector<MaskEntry>& Of(MaskTable t) {
    return t == MaskTable::kCompress ? compress : no_compress;
  }
};

enum class MaskEditResult {
  kDone,
  kUnchanged,      // nothing to do (empty text, no entry selected)
  kDuplicate,      // add refused: Messages84
  kDuplicateEdit,  // edit refused: Messages90 with the new text
};

// Appends the mask, checked, to list `t` unless either list holds it
// (letter case ignored); *selected becomes its index.
MaskEditResult AddMask(MaskLists& lists, MaskTable t, std::string_view text,
                       std::size_t* selected);
// Replaces the text of entry `index` (keeping its check mark) unless the new
// text differs from the old one and another entry of either list holds it
// (letter case ignored).
MaskEditResult EditMask(MaskLists& lists, MaskTable t, std::size_t index,
                        std::string_view text);
// Removes entry `index`; *selected becomes 0 when entries remain.
MaskEditResult DeleteMask(MaskLists& lists, MaskTable t, std::size_t index,
                          std::size_t* selected);

}  // namespace kx::server
