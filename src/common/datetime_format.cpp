/*
 * Renders a date and time from a picture of letter tokens, copying quoted text as it is. The
 * picture is first scanned for am/pm or a/p to choose the 12-hour clock. It is then walked left to
 * right: each run of one letter becomes a field, and other characters pass through unchanged. The
 * time_point overload converts to local time and splits off the milliseconds, then calls the tm
 * overload.
 */
#include "common/datetime_format.h"

#include <array>
#include <cstdio>

namespace kx {
namespace {

constexpr std::array<const char*, 12> kShortMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed",
                                                   "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongDays = {
    "Sunday",   "Monday", "Tuesday", "Wednesday",
    "Thursday", "Friday", "Saturday"};

char Up(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool IsLetter(char c) { return Up(c) >= 'A' && Up(c) <= 'Z'; }

bool StartsNoCase(std::string_view s, size_t pos, std::string_view what) {
  if (s.size() - pos < what.size()) return false;
  for (size_t k = 0; k < what.size(); ++k) {
    if (Up(s[pos + k]) != Up(what[k])) return false;
  }
  return true;
}

void Number(std::string& out, int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  out += buf;
}

// An index out of range, for example from a bad tm field, yields an empty string instead of a read
// past the array.
const char* Pick(const auto& names, int index) {
  return (index >= 0 && index < static_cast<int>(names.size())) ? names[index]
                                                                : "";
}

// True when the picture (outside quotes) holds am/pm or a/p.
bool HasTwelveHourMarker(std::string_view p) {
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '"' || p[i] == '\'') {
      const size_t close = p.find(p[i], i + 1);
      // An unclosed quote hides the rest of the picture, so no marker can follow it.
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (StartsNoCase(p, i, "am/pm") || StartsNoCase(p, i, "a/p")) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string FormatDateTime(std::string_view picture, const std::tm& time,
                           int milliseconds) {
  const bool twelve = HasTwelveHourMarker(picture);
  std::string out;
  // This lets an m run after an h run mean minutes: 'hh:mm' gives 14:05 at 14:05, while 'mm' alone
  // gives the month. Only letters update it, so separators between the two runs do not break the
  // link.
  char last = 0;  // last letter seen, upper case, outside quotes
  size_t i = 0;
  while (i < picture.size()) {
    const char c = picture[i];
    if (c == '"' || c == '\'') {
      const size_t close = picture.find(c, i + 1);
      const size_t end =
          close == std::string_view::npos ? picture.size() : close;
      out.append(picture.substr(i + 1, end - i - 1));
      // An unclosed quote copies everything after it and ends the walk.
      i = end == picture.size() ? end : end + 1;
      continue;
    }
    if (!IsLetter(c)) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (StartsNoCase(picture, i, "am/pm")) {
      // The picture's own letters are copied, so 'am/pm' gives am or pm and 'AM/PM' gives AM or
      // PM. At 14:05, 'h:nn am/pm' gives '2:05 pm'.
      out +=
          time.tm_hour < 12 ? picture.substr(i, 2) : picture.substr(i + 3, 2);
      i += 5;
      last = 'A';
      continue;
    }
    if (StartsNoCase(picture, i, "a/p")) {
      out +=
          time.tm_hour < 12 ? picture.substr(i, 1) : picture.substr(i + 2, 1);
      i += 3;
      last = 'A';
      continue;
    }
    char token = Up(c);
    size_t count = 1;
    while (i + count < picture.size() && Up(picture[i + count]) == token)
      ++count;
    // Only one or two m's switch to minutes; 'mmm' after an hour still gives the month name.
    if (token == 'M' && last == 'H' && count <= 2) token = 'N';
    last = token;
    switch (token) {
      case 'D':
        if (count <= 2) {
          Number(out, time.tm_mday, static_cast<int>(count));
        } else if (count == 3) {
          out += Pick(kShortDays, time.tm_wday);
        } else {
          out += Pick(kLongDays, time.tm_wday);
          count = 4;
        }
        break;
      case 'M':
        if (count <= 2) {
          Number(out, time.tm_mon + 1, static_cast<int>(count));
        } else if (count == 3) {
          out += Pick(kShortMonths, time.tm_mon);
        } else {
          out += Pick(kLongMonths, time.tm_mon);
          count = 4;
        }
        break;
      case 'Y':
        if (count <= 2) {
          Number(out, (time.tm_year + 1900) % 100, 2);
        } else {
          Number(out, time.tm_year + 1900, 4);
          count = 4;
        }
        break;
      case 'H': {
        int hour = time.tm_hour;
        // On the 12-hour clock, hours 0 and 12 both show as 12, and hour 13 shows as 1.
        if (twelve) hour = hour % 12 == 0 ? 12 : hour % 12;
        count = std::min<size_t>(count, 2);
        Number(out, hour, static_cast<int>(count));
        break;
      }
      case 'N':
        count = std::min<size_t>(count, 2);
        Number(out, time.tm_min, static_cast<int>(count));
        break;
      case 'S':
        count = std::min<size_t>(count, 2);
        Number(out, time.tm_sec, static_cast<int>(count));
        break;
      case 'Z':
        if (count <= 2) {
          // One or two z's print the milliseconds unpadded, and three or more pad them to three
          // digits: 7 ms gives '7' or '007'.
          Number(out, milliseconds, 1);
          count = 1;
        } else {
          Number(out, milliseconds, 3);
          count = 3;
        }
        break;
      default:
        // Any other letter, such as T, is copied as its whole run.
        out.append(picture.substr(i, count));
        break;
    }
    i += count;
  }
  return out;
}

std::string FormatDateTime(std::string_view picture,
                           std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      when.time_since_epoch())
                      .count() %
                  1000;
  // Before the epoch the remainder is negative, so 1000 is added to bring it into 0..999.
  return FormatDateTime(picture, tm, static_cast<int>(ms < 0 ? ms + 1000 : ms));
}

}  // namespace kx
