// Offer and request lists of the two list modes: building the offer of an
// outgoing folder, comparing a received offer with the incoming folder into
// a request list, and applying a received request list to the outgoing
// buffer. Both programs run the same three procedures on their own folders.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/packing.h"

namespace kx::protocol {

// Checksum form: 5 lines per file (name, size, time, attributes, CRC-32);
// date/time form: 4 lines (no CRC-32). Request lists: name, size.
enum class ListForm { kChecksum, kDateTime };

struct OfferEntry {
  std::string name;
  std::int64_t size = 0;
  std::int32_t time = 0;  // packed DOS date (high 16 bits) and time, local
  std::int32_t attributes = 0;
  std::uint32_t crc = 0;  // checksum form only
};

// One file the coming file phase sends, with the size to announce.
struct SendItem {
  std::string name;
  std::int64_t size = 0;
};

struct SendItems {
  std::vector<SendItem> items;
  std::int64_t total = 0;
  void Clear() {
    items.clear();
    total = 0;
  }
  void Add(std::string name, std::int64_t size) {
    total += size;
    items.push_back({std::move(name), size});
  }
};

// Receives what the list procedures report: a file in use (full path) and a
// host file name the system text cannot hold.
struct ListLog {
  std::function<void(const std::string& path)> in_use;
  std::function<void(const std::string& host_name)> skipped_name;
};

// Result of a procedure: `any` is true when something was listed or
// requested; a non-empty `error` means the list or a file could not be read
// or written and the session must end.
struct ListOutcome {
  bool any = false;
  std::string error;
  // Files left out because no size line can carry them (2 GiB or more);
  // full paths, for the caller's log.
  std::vector<std::string> too_large;
  bool ok() const { return error.empty(); }
};

// DOS attribute bits of a local file: archive, plus read-only when the file
// cannot be written, plus hidden for a dot name.
std::int32_t DosAttributes(std::string_view path);

// The text forms (CR LF lines). Parsing takes whole groups only, ignores a
// trailing incomplete group, and fails (nullopt) when a number line does not
// parse or a size lies outside 0..2^31-1. Names are not checked here.
std::string FormatOfferList(const std::vector<OfferEntry>& entries,
                            ListForm form);
std::optional<std::vector<OfferEntry>> ParseOfferList(std::string_view text,
                                                      ListForm form);
std::string FormatRequestList(const std::vector<SendItem>& items);
std::optional<std::vector<SendItem>> ParseRequestList(std::string_view text);

// Lists every file of `out_folder` into `list_file` and `items`. Checksum
// form leaves out (and reports) files in use; files of 2 GiB or more are
// left out and named in `too_large`. Writes no file when nothing was listed.
ListOutcome BuildOfferList(const std::string& list_file,
                           const std::string& out_folder, ListForm form,
                           SendItems* items, const ListLog& log = {});

// Reads the received offer "out.sync" from `inbuf_folder` (and deletes it),
// requests what `in_folder` lacks, writes the request list and, when
// something is requested, packs it into "$$$.sync" in `outbuf_folder`.
// Names that are not plain file names are skipped.
ListOutcome CompareOfferList(ListForm form, const std::string& inbuf_folder,
                             const std::string& in_folder,
                             const std::string& outbuf_folder, Packer& packer,
                             const PackKey& key, const ListLog& log = {});

// Reads the received request "out.sync" from `inbuf_folder` (and deletes
// it) into `items`, moving (send action 0 or 2) or copying (1, replacing)
// each requested file from `out_folder` into `outbuf_folder`. A move never
// replaces a file already waiting in the buffer; that file is sent instead.
// A requested file that is in neither folder is dropped, so every item can
// be sent; an item's size is the size of the file in the buffer. Names that
// are not plain file names, and repeated names, are skipped. Items stop
// before the total would pass kMaxTotalSize (what the total line can carry);
// the files not taken stay in `out_folder` for a later session.
ListOutcome ApplyRequestList(const std::string& inbuf_folder,
                             const std::string& out_folder,
                             const std::string& outbuf_folder, int send_action,
                             SendItems* items);

}  // namespace kx::protocol
