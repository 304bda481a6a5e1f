/*
 * Parses INI text in one pass into sections in file order, each holding its keys in file order.
 * Lookups then search these lists linearly, so the first matching section and the first matching
 * key win. GroupNumbers scans every section of a name for keys shaped like "n_...".
 * ParseWholeNumber and ParseYesNo are the strict value parsers that profile import relies on.
 */
#include "client/store/profile_reader.h"

#include <algorithm>
#include <limits>

#include "common/host_text.h"

namespace kx::client {
namespace {

// Leading blanks are only spaces and tabs; at the end CR and LF are removed too.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' ||
                        s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool NameEquals(std::string_view a, std::string_view b, bool case_sensitive) {
  return case_sensitive ? a == b : Cp1251EqualNoCase(a, b);
}

}  // namespace

ProfileReader::ProfileReader(std::string_view text) {
  Section* current = nullptr;
  size_t pos = 0;
  // Using <= lets a last line without a line break still be read. A CR LF pair yields an empty
  // line between CR and LF, which is skipped, so "a=1\r\nb=2" gives the lines "a=1", "" and "b=2".
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // A header without "]" sets current to null, so its keys are dropped until the next valid
      // header. Text after "]" is ignored.
      if (close == std::string_view::npos) {
        current = nullptr;
        continue;
      }
      sections_.push_back({std::string(Trim(line.substr(1, close - 1))), {}});
      current = &sections_.back();
      continue;
    }
    size_t eq = line.find('=');
    // Keys before the first header are dropped.
    if (eq == std::string_view::npos || current == nullptr) continue;
    std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    // The value keeps any blanks right after "=", since only the line as a whole was trimmed.
    // ParseWholeNumber skips such blanks; ParseYesNo does not.
    current->keys.emplace_back(std::string(key),
                               std::string(line.substr(eq + 1)));
  }
}

const ProfileReader::Section* ProfileReader::Find(std::string_view section,
                                                  bool case_sensitive) const {
  for (const Section& s : sections_) {
    if (NameEquals(s.name, section, case_sensitive)) return &s;
  }
  return nullptr;
}

// case_sensitive applies to both the section name and the key name; the value is returned as
// stored.
std::optional<std::string> ProfileReader::Get(std::string_view section,
                                              std::string_view key,
                                              bool case_sensitive) const {
  const Section* s = Find(section, case_sensitive);
  if (!s) return std::nullopt;
  for (const auto& [name, value] : s->keys) {
    if (NameEquals(name, key, case_sensitive)) return value;
  }
  return std::nullopt;
}

std::vector<int64_t> ProfileReader::GroupNumbers(std::string_view section,
                                                 int64_t limit) const {
  std::vector<int64_t> numbers;
  for (const Section& s : sections_) {
    // Section names match here without regard to case, and every section of the name is scanned,
    // not only the first.
    if (!NameEquals(s.name, section, false)) continue;
    for (const auto& entry : s.keys) {
      const std::string& name = entry.first;
      size_t digits = 0;
      int64_t n = 0;
      // At most 12 leading digits are read, so n cannot overflow. A longer digit run is then
      // followed by a digit, not "_", and is skipped.
      while (digits < name.size() && digits < 12 && name[digits] >= '0' &&
             name[digits] <= '9') {
        n = n * 10 + (name[digits] - '0');
        ++digits;
      }
      // At least one digit followed by "_" is required: "12_port" gives 12, while "3x_ip" and
      // "_ip" are skipped.
      if (digits == 0 || digits >= name.size() || name[digits] != '_') {
        continue;
      }
      if (n >= 1 && n <= limit) numbers.push_back(n);
    }
  }
  // Sorting and removing duplicates turns "2_ip", "2_port", "1_ip" into [1, 2].
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::optional<int32_t> ParseWholeNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The 11-character cap keeps the 64-bit accumulation from overflowing before the range check,
  // and leading zeros count toward it. A lone sign leaves the text empty and fails.
  if (text.empty() || text.size() > 11) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  // "-2147483648" is accepted; "2147483648" is over the range and gives nullopt. Trailing blanks
  // also fail, because the digit loop rejects them.
  if (value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

// The whole text must be the word with no blanks around it, so " yes" gives nullopt.
std::optional<bool> ParseYesNo(std::string_view text) {
  if (Cp1251EqualNoCase(text, "YES")) return true;
  if (Cp1251EqualNoCase(text, "NO")) return false;
  return std::nullopt;
}

}  // namespace kx::client
