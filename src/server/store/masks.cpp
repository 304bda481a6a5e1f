/*
 * Loads, saves and edits packing masks. LoadPackingMasks fills PackingMasks once with the enabled
 * masks of arcmasks and nonarcmasks, and MatchesCompressMask and MatchesNoCompressMask then test a
 * file name against them with MatchMask. The window works on MaskLists in memory through AddMask,
 * EditMask and DeleteMask, which refuse text either list already holds, ignoring case.
 * SaveMaskTables writes the lists back into masks, arcmasks and nonarcmasks under one savepoint.
 */
#include "server/store/masks.h"

#include "common/filetools.h"
#include "common/host_text.h"
#include "server/store/sql_util.h"

namespace kx::server {

namespace {

bool AnyMatch(const std::vector<std::string>& list, std::string_view name) {
  for (const std::string& mask : list)
    if (MatchMask(name, mask)) return true;
  return false;
}

Status ReadEnabled(db::Statement& q, const char* sql,
                   std::vector<std::string>* out) {
  // The list is emptied before the query, so a reload replaces rather than appends, and a failed
  // read leaves it empty.
  out->clear();
  if (!q.Prepare(sql) || !q.Open()) return StatementFailure(q, sql);
  for (; !q.Eof(); q.Next()) out->push_back(q.Text("mask"));
  return {};
}

Status Insert(db::Statement& q, const char* sql,
              const std::vector<MaskEntry>& list, bool with_idx) {
  if (!q.Prepare(sql)) return StatementFailure(q, sql);
  for (std::size_t k = 0; k < list.size(); ++k) {
    // Each mask is width-checked before binding. A mask that is too long stops the loop with the
    // rows before it already inserted, and the caller's savepoint undoes them.
    if (Status s = CheckWidth("mask", list[k].mask, kPathWidth); !s) return s;
    q.SetText(":mask", list[k].mask);
    q.SetBool(":enable", list[k].enable);
    // Only masks keeps an idx, the position in the list, which LoadMasksTable orders by; the two
    // packing tables are read back ordered by mask.
    if (with_idx) q.SetInt(":idx", static_cast<int64_t>(k));
    if (!q.Exec()) return StatementFailure(q, sql);
  }
  return {};
}

Result<std::vector<MaskEntry>> ReadEntries(db::DataModule& dm,
                                           const char* sql) {
  auto q = dm.Query().Lock();
  if (!q->Prepare(sql) || !q->Open()) return StatementFailure(*q, sql);
  std::vector<MaskEntry> list;
  for (; !q->Eof(); q->Next())
    list.push_back({q->Text("mask"), q->Bool("enable")});
  return list;
}

// Index of an entry of `list` equal to text ignoring case, other than skip.
bool HeldBy(const std::vector<MaskEntry>& list, std::string_view text,
            const MaskEntry* skip) {
  // The comparison is by address, so the entry being edited does not count as holding its own
  // text.
  for (const MaskEntry& e : list)
    if (&e != skip && Cp1251EqualNoCase(e.mask, text)) return true;
  return false;
}

}  // namespace

Status LoadPackingMasks(db::DataModule& dm, PackingMasks* masks) {
  auto q = dm.Query().Lock();
  // Both reads share one hold of Query; if the first fails, no_compress is left as it was.
  if (Status s = ReadEnabled(*q, "select mask from arcmasks where enable=1",
                             &masks->compress);
      !s)
    return s;
  return ReadEnabled(*q, "select mask from nonarcmasks where enable=1",
                     &masks->no_compress);
}

bool MatchesCompressMask(const PackingMasks& masks, std::string_view name) {
  return AnyMatch(masks.compress, name);
}

bool MatchesNoCompressMask(const PackingMasks& masks, std::string_view name) {
  return AnyMatch(masks.no_compress, name);
}

Result<std::vector<MaskEntry>> LoadMaskList(db::DataModule& dm,
                                            MaskTable table) {
  return ReadEntries(dm, table == MaskTable::kCompress
                             ? "select i, mask, enable from arcmasks "
                               "order by mask"
                             : "select i, mask, enable from nonarcmasks "
                               "order by mask");
}

Result<std::vector<MaskEntry>> LoadMasksTable(db::DataModule& dm) {
  return ReadEntries(dm, "select mask, enable from masks order by idx");
}

Status SaveMaskTables(db::DataModule& dm, const std::vector<MaskEntry>& masks,
                      const std::vector<MaskEntry>& compress,
                      const std::vector<MaskEntry>& no_compress) {
  auto q = dm.Query().Lock();
  // Savepoints nest inside whatever else the connection is doing and undo
  // only these statements.
  if (Status s = ExecPlain(*q, "savepoint save_masks"); !s) return s;
  // Each step runs only while s is good, so the first failure skips the rest and falls through to
  // the rollback.
  Status s = ExecPlain(*q, "delete from masks");
  if (s)
    s = Insert(*q,
               "insert into masks (mask,idx,enable) values "
               "(:mask,:idx,:enable)",
               masks, true);
  if (s) s = ExecPlain(*q, "delete from arcmasks");
  if (s)
    s = Insert(*q, "insert into arcmasks (mask,enable) values (:mask,:enable)",
               compress, false);
  if (s) s = ExecPlain(*q, "delete from nonarcmasks");
  if (s)
    s = Insert(*q,
               "insert into nonarcmasks (mask,enable) values (:mask,:enable)",
               no_compress, false);
  if (!s) {
    // Rolling back to the savepoint keeps it open, so it is released too. Errors of these two
    // statements are ignored, and the first failure is returned.
    ExecPlain(*q, "rollback to save_masks");
    ExecPlain(*q, "release save_masks");
    return s;
  }
  return ExecPlain(*q, "release save_masks");
}

bool IsMaskChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
      (c >= 'A' && c <= 'Z'))
    return true;
  switch (c) {
    case '_':
    case '.':
    case '-':
    case '?':
    case '*':
    case 0xB3:
    case 0xB2:  // і І
    case 0xB8:
    case 0xA8:  // ё Ё
    case 0xBF:
    case 0xAF:  // ї Ї
    case 0xBA:
    case 0xAA:  // є Є
      return true;
  }
  // Every byte from 0xC0 up counts as a letter; below that only the listed characters pass, so a
  // space or a slash is dropped.
  return c >= 0xC0;  // А..я
}

std::string FilterMaskInput(std::string_view typed) {
  std::string out;
  for (char c : typed)
    if (IsMaskChar(c)) out += c;
  return out;
}

MaskEditResult AddMask(MaskLists& lists, MaskTable t, std::string_view text,
                       std::size_t* selected) {
  if (text.empty()) return MaskEditResult::kUnchanged;
  // Both lists are searched, so one mask cannot sit in compress and no_compress at once: "*.ZIP"
  // is refused when either list holds "*.zip".
  if (HeldBy(lists.compress, text, nullptr) ||
      HeldBy(lists.no_compress, text, nullptr))
    return MaskEditResult::kDuplicate;
  auto& list = lists.Of(t);
  // New entries start enabled.
  list.push_back({std::string(text), true});
  if (selected) *selected = list.size() - 1;
  return MaskEditResult::kDone;
}

MaskEditResult EditMask(MaskLists& lists, MaskTable t, std::size_t index,
                        std::string_view text) {
  auto& list = lists.Of(t);
  if (index >= list.size() || text.empty()) return MaskEditResult::kUnchanged;
  MaskEntry& entry = list[index];
  // An unchanged text skips the search. A change of case only, such as "*.zip" to "*.ZIP", passes
  // because the entry itself is skipped.
  if (text != entry.mask && (HeldBy(lists.compress, text, &entry) ||
                             HeldBy(lists.no_compress, text, &entry)))
    return MaskEditResult::kDuplicateEdit;
  entry.mask = std::string(text);
  return MaskEditResult::kDone;
}

MaskEditResult DeleteMask(MaskLists& lists, MaskTable t, std::size_t index,
                          std::size_t* selected) {
  auto& list = lists.Of(t);
  if (index >= list.size()) return MaskEditResult::kUnchanged;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  // The selection returns to the first entry whatever index was removed.
  if (selected) *selected = 0;
  return MaskEditResult::kDone;
}

}  // namespace kx::server
