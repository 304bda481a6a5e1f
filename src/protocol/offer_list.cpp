// Offer and request lists: text forms and the three list procedures.
#include "protocol/offer_list.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "common/crc32unit.h"
#include "common/dos_time.h"
#include "common/filetools.h"
#include "common/host_text.h"
#include "net/connection.h"
#include "protocol/wire.h"

namespace kx::protocol {
namespace {

// DOS attribute bits used in the attributes field of the lists.
constexpr std::int32_t kAttrReadOnlyBit = 0x01;
constexpr std::int32_t kAttrHiddenBit = 0x02;
constexpr std::int32_t kAttrArchiveBit = 0x20;

// Lines per entry: name, size, time and attributes, plus the CRC in the checksum form.
std::size_t GroupSize(ListForm form) {
  return form == ListForm::kChecksum ? 5 : 4;
}

// Lines as the conversation reads them: up to LF, one CR before it dropped.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final LF ends the loop without an empty line after it: "a\r\nb\n" gives "a" and "b", while
  // "a\n\nb" keeps the empty middle line.
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// Accepts only lines that ParseNumberLine reads as a number within [min, max], both ends included.
std::optional<std::int64_t> Number(std::string_view line, std::int64_t min,
                                   std::int64_t max) {
  auto value = kx::net::ParseNumberLine(line);
  if (!value || *value < min || *value > max) return std::nullopt;
  return value;
}

// Returns false when the file cannot be opened or a read error occurred; reaching end of file
// alone counts as success.
bool ReadWhole(const std::string& path, std::string* text) {
  std::ifstream in(HostPath(path), std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

// Replaces the file's content. The stream is checked after close, so a failure in opening, writing
// or flushing all return false.
bool WriteWhole(const std::string& path, std::string_view text) {
  std::ofstream out(HostPath(path), std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return !out.fail();
}

// Loads and deletes the received "out.sync" of a folder.
bool TakeReceivedList(const std::string& inbuf_folder, std::string* text,
                      std::string* error) {
  // The list is deleted whether or not the read succeeded, so a received list is never read twice.
  std::string path = inbuf_folder + std::string(kListFile);
  bool ok = ReadWhole(path, text);
  DeleteFileIfExists(path);
  if (!ok) *error = "cannot read the received list " + path;
  return ok;
}

}  // namespace

// Always sets the archive bit. Adds read-only when stat succeeds and the owner write bit is clear,
// and hidden when the last path part starts with '.'. A read-only "/x/.cfg" gives kAttrArchiveBit,
// kAttrReadOnlyBit and kAttrHiddenBit together.
std::int32_t DosAttributes(std::string_view path) {
  std::int32_t attributes = kAttrArchiveBit;
  struct stat st {};
  if (::stat(HostPath(path).c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) {
    attributes |= kAttrReadOnlyBit;
  }
  std::size_t slash = path.rfind(kPathDelimiter);
  std::string_view name =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!name.empty() && name.front() == '.') attributes |= kAttrHiddenBit;
  return attributes;
}

// Each entry becomes four or five CRLF-ended lines, for example "a.txt", "12", the DOS time, "32"
// for archive only, and in the checksum form the CRC.
std::string FormatOfferList(const std::vector<OfferEntry>& entries,
                            ListForm form) {
  std::string text;
  for (const auto& e : entries) {
    text += e.name + "\r\n";
    text += std::to_string(e.size) + "\r\n";
    text += std::to_string(e.time) + "\r\n";
    text += std::to_string(e.attributes) + "\r\n";
    if (form == ListForm::kChecksum) text += std::to_string(e.crc) + "\r\n";
  }
  return text;
}

std::optional<std::vector<OfferEntry>> ParseOfferList(std::string_view text,
                                                      ListForm form) {
  auto lines = SplitLines(text);
  std::size_t group = GroupSize(form);
  std::vector<OfferEntry> entries;
  // Reads whole groups only: trailing lines too few for another entry are ignored, and a bad
  // number in any entry rejects the whole list.
  for (std::size_t i = 0; i + group <= lines.size(); i += group) {
    OfferEntry e;
    e.name = std::string(lines[i]);
    // Size must lie in 0..kMaxPayloadSize, and time and attributes must fit an int32; the name is
    // taken as is here.
    auto size = Number(lines[i + 1], 0, kMaxPayloadSize);
    auto time = Number(lines[i + 2], INT32_MIN, INT32_MAX);
    auto attributes = Number(lines[i + 3], INT32_MIN, INT32_MAX);
    if (!size || !time || !attributes) return std::nullopt;
    e.size = *size;
    e.time = static_cast<std::int32_t>(*time);
    e.attributes = static_cast<std::int32_t>(*attributes);
    if (form == ListForm::kChecksum) {
      auto crc = Number(lines[i + 4], 0, UINT32_MAX);
      if (!crc) return std::nullopt;
      e.crc = static_cast<std::uint32_t>(*crc);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string FormatRequestList(const std::vector<SendItem>& items) {
  std::string text;
  for (const auto& item : items) {
    text += item.name + "\r\n" + std::to_string(item.size) + "\r\n";
  }
  return text;
}

// Reads pairs of name and size; an odd last line is dropped, and one bad size rejects the whole
// list.
std::optional<std::vector<SendItem>> ParseRequestList(std::string_view text) {
  auto lines = SplitLines(text);
  std::vector<SendItem> items;
  for (std::size_t i = 0; i + 2 <= lines.size(); i += 2) {
    auto size = Number(lines[i + 1], 0, kMaxPayloadSize);
    if (!size) return std::nullopt;
    items.push_back({std::string(lines[i]), *size});
  }
  return items;
}

// Files above kMaxPayloadSize go to too_large instead of the list. In the checksum form, a busy or
// unreadable file is logged and left out of both the list and `items`, which may be null.
ListOutcome BuildOfferList(const std::string& list_file,
                           const std::string& out_folder, ListForm form,
                           SendItems* items, const ListLog& log) {
  ListOutcome outcome;
  std::vector<std::string> skipped;
  std::vector<OfferEntry> entries;
  for (const auto& file : FindFiles(out_folder, "*.*", &skipped)) {
    std::string path = out_folder + file.name;
    if (file.size > kMaxPayloadSize) {
      outcome.too_large.push_back(path);
      continue;
    }
    OfferEntry e;
    e.name = file.name;
    e.size = file.size;
    e.time = static_cast<std::int32_t>(ToDosDateTime(file.last_write));
    e.attributes = DosAttributes(path);
    if (form == ListForm::kChecksum) {
      int read_error = 0;
      if (!IsFileFree(path) || !FileCrc32(path, e.crc, read_error) ||
          read_error != 0) {
        if (log.in_use) log.in_use(path);
        continue;
      }
    }
    entries.push_back(e);
    if (items != nullptr) items->Add(e.name, e.size);
  }
  if (log.skipped_name) {
    for (const auto& name : skipped) log.skipped_name(name);
  }
  // With no entries, no list file is written and the outcome carries neither `any` nor an error.
  if (entries.empty()) return outcome;
  if (!WriteWhole(list_file, FormatOfferList(entries, form))) {
    outcome.error = "cannot write the list " + list_file;
    return outcome;
  }
  outcome.any = true;
  return outcome;
}

// Requests an offered file when it is missing or differs in size. For an equal size, it also
// requests one whose CRC differs or cannot be read (checksum form), or whose local DOS time is
// older than the offered one (other form).
ListOutcome CompareOfferList(ListForm form, const std::string& inbuf_folder,
                             const std::string& in_folder,
                             const std::string& outbuf_folder, Packer& packer,
                             const PackKey& key, const ListLog& log) {
  ListOutcome outcome;
  std::string text;
  if (!TakeReceivedList(inbuf_folder, &text, &outcome.error)) return outcome;
  auto offered = ParseOfferList(text, form);
  if (!offered) {
    outcome.error = "malformed offer list";
    return outcome;
  }
  std::map<std::string, FileEntry> present;
  for (auto& f : FindFiles(in_folder, "*.*")) present[f.name] = f;
  std::vector<SendItem> requested;
  for (const auto& e : *offered) {
    // Names that are not plain file names are dropped before being joined to in_folder.
    if (!IsPlainFileName(e.name)) continue;
    std::string path = in_folder + e.name;
    auto found = present.find(e.name);
    const FileEntry* own = found == present.end() ? nullptr : &found->second;
    bool want = own == nullptr || own->size != e.size;
    if (!want && form == ListForm::kChecksum) {
      // A busy local file is logged and neither compared nor requested.
      if (!IsFileFree(path)) {
        if (log.in_use) log.in_use(path);
        continue;
      }
      std::uint32_t crc = 0;
      int read_error = 0;
      want =
          !FileCrc32(path, crc, read_error) || read_error != 0 || crc != e.crc;
    } else if (!want) {
      // DOS date-times compare as integers because the date sits in the high bits; only a strictly
      // newer offer is requested.
      want = static_cast<std::int32_t>(ToDosDateTime(own->last_write)) < e.time;
    }
    if (want) requested.push_back({e.name, e.size});
  }
  // The request list is written even when empty but packed into the list container only when it
  // names something; the plain list is always removed afterwards.
  std::string list_path = outbuf_folder + std::string(kListFile);
  if (!WriteWhole(list_path, FormatRequestList(requested))) {
    outcome.error = "cannot write the list " + list_path;
    DeleteFileIfExists(list_path);
    return outcome;
  }
  if (!requested.empty()) {
    PackOutcome packed =
        PackList(packer, key, outbuf_folder + std::string(kListContainer),
                 outbuf_folder, std::string(kListFile));
    if (!packed.status) outcome.error = packed.status.message();
    // `any` is true only when packing succeeded; a packing failure puts its message into error.
    outcome.any = packed.status.ok();
  }
  DeleteFileIfExists(list_path);
  return outcome;
}

// Clears `items`, then for each new plain name either copies the file (send_action 1) or moves it
// from out_folder into outbuf_folder, recording the size found there.
ListOutcome ApplyRequestList(const std::string& inbuf_folder,
                             const std::string& out_folder,
                             const std::string& outbuf_folder, int send_action,
                             SendItems* items) {
  ListOutcome outcome;
  items->Clear();
  std::string text;
  if (!TakeReceivedList(inbuf_folder, &text, &outcome.error)) return outcome;
  auto requested = ParseRequestList(text);
  if (!requested) {
    outcome.error = "malformed request list";
    return outcome;
  }
  std::set<std::string> seen;
  for (const auto& item : *requested) {
    // Non-plain names and every repeat of a name already seen are skipped.
    if (!IsPlainFileName(item.name) || !seen.insert(item.name).second) {
      continue;
    }
    std::string source = out_folder + item.name;
    std::string target = outbuf_folder + item.name;
    // The file that would be sent: the copy, or what waits in the buffer.
    bool from_out = send_action == 1 ? FileExists(source) : !FileExists(target);
    // The size is checked before copying or moving: an item over kMaxPayloadSize, or one that
    // would push the running total past kMaxTotalSize, stays where it is.
    std::int64_t waiting = FileSizeOf(from_out ? source : target);
    if (waiting > kMaxPayloadSize || items->total + waiting > kMaxTotalSize) {
      continue;
    }
    if (send_action == 1) {
      // The copy keeps the source's last write time; after a failed copy, the target check below
      // decides.
      if (auto when = FileLastWriteTime(source); when && FileExists(source)) {
        std::error_code ec;
        std::filesystem::copy_file(
            HostPath(source), HostPath(target),
            std::filesystem::copy_options::overwrite_existing, ec);
        if (!ec) SetFileLastWriteTime(target, *when);
      }
    } else {
      MoveFileReplace(source, target, false);
    }
    // The item is counted only if a file is now in the buffer, using its real size there.
    std::int64_t size = FileSizeOf(target);
    if (size < 0 || !FileExists(target)) continue;
    items->Add(item.name, size);
  }
  outcome.any = !items->items.empty();
  return outcome;
}

}  // namespace kx::protocol
