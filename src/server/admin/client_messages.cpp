/*
 * Builds and stores rich-text messages for client accounts. A file's content becomes an RTF body:
 * plain text is escaped and wrapped, RTF is kept as it is, and every line end is turned into CR LF
 * by JoinLinesCrLf. The body is queued for each account through the message store. Stored message
 * rows become history entries with a day-first time and a delivered or waiting caption, and
 * messages are deleted one by one.
 */
#include "server/admin/client_messages.h"

#include <cstdio>
#include <optional>

#include "common/host_text.h"
#include "common/language.h"
#include "server/store/messages.h"

namespace kx::server {

std::string JoinLinesCrLf(std::string_view text) {
  std::string out;
  // Reserves room for about one extra byte per 32 input bytes plus a final CR LF. The string still
  // grows when lines are shorter than that.
  out.reserve(text.size() + text.size() / 32 + 2);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    // The last line has no line end of its own but still gets CR LF. A text ending in a line end
    // gets no extra empty line, since the loop stops once start reaches the size.
    if (end == std::string_view::npos) {
      out.append(text.substr(start));
      out.append("\r\n");
      break;
    }
    out.append(text.substr(start, end - start));
    out.append("\r\n");
    start = end + 1;
    // A CR directly followed by LF is one line end, so "a\r\nb" gives "a\r\nb\r\n". "a\n\rb", by
    // contrast, keeps an empty line between a and b.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
      ++start;
    }
  }
  return out;
}

bool LooksLikeRtf(std::string_view text) {
  // The byte order mark is skipped before the blanks, so it counts only at the very start.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  return text.substr(first, 5) == "{\\rtf";
}

std::string PlainTextToRtf(std::string_view text) {
  std::string out =
      "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 "
      "MS Sans Serif;}}\r\n\\viewkind4\\uc1\\pard\\f0\\fs16 ";
  for (size_t k = 0; k < text.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (c == '\r' || c == '\n') {
      // CR LF, a lone CR and a lone LF each become exactly one \par.
      if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
      out += "\\par\r\n";
    } else if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c >= 0x80) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\'%02x", c);
      out += hex;
    } else if (c >= 0x20) {
      out += static_cast<char>(c);
    }
  }
  out += "\\par\r\n}";
  return out;
}

std::string MessageBodyFromFile(std::string_view content) {
  // The mark is dropped here too so that RTF content is returned without it. LooksLikeRtf skips it
  // only for its own test.
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  if (LooksLikeRtf(content)) return JoinLinesCrLf(content);
  // Text files of this host are UTF-8; the system's text is CP1251.
  std::optional<std::string> converted;
  // Conversion is tried only when some byte is above 127, because pure ASCII is the same in both
  // encodings.
  for (char c : content) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      converted = kx::Utf8ToCp1251(content);
      break;
    }
  }
  if (converted) content = *converted;
  // The line end of the text's last line ends no further paragraph.
  if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  // The RTF from PlainTextToRtf already has CR LF inside it. JoinLinesCrLf adds CR LF after the
  // closing brace.
  return JoinLinesCrLf(PlainTextToRtf(content));
}

Status SendMessageToAccounts(db::DataModule& dm,
                             const std::vector<int64_t>& accounts,
                             std::string_view body) {
  for (int64_t account : accounts) {
    if (Status s = QueueMessage(dm, account, body); !s) return s;
  }
  return {};
}

std::string ShortDateLongTime(const std::string& stamp) {
  // yyyy-mm-dd hh:mm:ss
  if (stamp.size() < 19 || stamp[4] != '-' || stamp[7] != '-' ||
      stamp[10] != ' ') {
    return stamp;
  }
  return stamp.substr(8, 2) + "." + stamp.substr(5, 2) + "." +
         stamp.substr(0, 4) + " " + stamp.substr(11, 8);
}

Result<std::vector<HistoryEntry>> MessageHistory(db::DataModule& dm,
                                                 int64_t account) {
  auto rows = ListMessages(dm, account);
  if (!rows) return rows.status();
  std::vector<HistoryEntry> entries;
  entries.reserve(rows->size());
  for (const MessageListEntry& row : *rows) {
    HistoryEntry e;
    e.message = row.i;
    e.delivered = row.sended;
    e.time = ShortDateLongTime(row.timestamp);
    // Messages 117 is the delivered caption and 118 the waiting one; the caption and the time are
    // joined by one space.
    e.text = kx::Messages(row.sended ? 117 : 118) + " " + e.time;
    entries.push_back(std::move(e));
  }
  return entries;
}

Status DeleteMessages(db::DataModule& dm,
                      const std::vector<int64_t>& messages) {
  for (int64_t message : messages) {
    if (Status s = DeleteMessage(dm, message); !s) return s;
  }
  return {};
}

}  // namespace kx::server
