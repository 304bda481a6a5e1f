// Server administration: rich-text messages to clients — queuing one body
// for chosen accounts, the history list of an account, viewing and
// deleting messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/guarded.h"
#include "server/store/result.h"

namespace kx::server {

// The text's lines (split at CR LF, CR or LF) joined, each followed by
// CR LF; the empty text stays empty.
std::string JoinLinesCrLf(std::string_view text);

// True when the text is RTF source (starts with "{\rtf", after a UTF-8 byte
// order mark or blanks).
bool LooksLikeRtf(std::string_view text);

// A minimal RTF document holding plain CP1251 text: backslashes and braces
// escaped, bytes above 127 as \'xx, line breaks as \par.
std::string PlainTextToRtf(std::string_view text);

// The body a message file gives (a UTF-8 byte order mark dropped): RTF as
// it stands; plain text — converted from UTF-8 when it is valid UTF-8 that
// CP1251 can hold, else taken as CP1251 — without the line end of its last
// line, wrapped by PlainTextToRtf. Either way the lines are joined by
// JoinLinesCrLf.
std::string MessageBodyFromFile(std::string_view content);

// Queues the body once for every account, in the given order, each row with
// its own time stamp. Stops at the first failure; accounts handled before
// keep their message.
Status SendMessageToAccounts(db::DataModule& dm,
                             const std::vector<int64_t>& accounts,
                             std::string_view body);

// One entry of the history list.
struct HistoryEntry {
  int64_t message = 0;
  bool delivered = false;
  std::string time;  // "dd.mm.yyyy hh:mm:ss"
  std::string text;  // Messages117 (delivered) / Messages118 (waiting),
                     // a space, the time
};

// The account's messages, newest first.
Result<std::vector<HistoryEntry>> MessageHistory(db::DataModule& dm,
                                                 int64_t account);

// The stored time "yyyy-mm-dd hh:mm:ss[.zzz]" as "dd.mm.yyyy hh:mm:ss"; the
// text unchanged when it has another form.
std::string ShortDateLongTime(const std::string& stamp);

// Deletes every message of the list (a withdrawn waiting message is never
// delivered). Stops at the first failure.
Status DeleteMessages(db::DataModule& dm, const std::vector<int64_t>& messages);

}  // namespace kx::server
