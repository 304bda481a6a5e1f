/*
 * Calendar arithmetic and text forms for LocalDateTime, with no dependence on a time zone library
 * beyond reading the host clock. The leap-year and month-length helpers serve both OneMonthBefore,
 * which clamps days, and ParseDbDateTime, which rejects impossible dates. The database form
 * "yyyy-mm-dd hh:mm:ss" is written by FormatDbDateTime and read back by ParseDbDateTime.
 */
#include "client/store/local_time.h"

#include <cstdio>
#include <ctime>

namespace kx::client {
namespace {

// Gregorian rule: 2000 is a leap year, and 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Expects month 1 to 12, and each caller here checks or keeps that range before calling.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  if (m == 2 && IsLeap(y)) return 29;
  return kDays[(m - 1) % 12];
}

}  // namespace

LocalDateTime NowLocal() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r is the POSIX reentrant form. tm_year counts from 1900 and tm_mon from 0, hence the
  // +1900 and +1.
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
          tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

int IsoWeekday(const LocalDateTime& t) {
  // Sakamoto's method gives 0 for Sunday.
  static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as part of the previous year, so a leap day falls after them.
  int y = t.year - (t.month < 3 ? 1 : 0);
  // Worked example for 25.03.2008: 2008 + 502 - 20 + 5 + offset 2 + day 25 = 2522, and 2522 % 7 =
  // 2, which is Tuesday.
  int w =
      (y + y / 4 - y / 100 + y / 400 + kOffsets[(t.month - 1) % 12] + t.day) %
      7;
  // Sunday's 0 becomes ISO 7, and Monday to Saturday stay 1 to 6.
  return w == 0 ? 7 : w;
}

LocalDateTime OneMonthBefore(const LocalDateTime& t) {
  LocalDateTime r = t;
  // For January 15, 2008 the result is December 15, 2007.
  if (r.month == 1) {
    r.month = 12;
    --r.year;
  } else {
    --r.month;
  }
  int last = DaysInMonth(r.year, r.month);
  // Clamping gives 29.02.2008 for 31.03.2008, because 2008 is a leap year.
  if (r.day > last) r.day = last;
  return r;
}

std::string FormatDbDateTime(const LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year,
                t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

// A 10-character date gets hour, minute and second of 0 from the value-initialised t.
std::optional<LocalDateTime> ParseDbDateTime(std::string_view text) {
  // Exactly "yyyy-mm-dd hh:mm:ss"; a date alone reads as midnight.
  auto digits = [&](size_t pos, size_t n, int* out) {
    // The bounds check is needed only for safety; the length test below already limits positions
    // to 10 or 19.
    if (pos + n > text.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v = v * 10 + (text[i] - '0');
    }
    *out = v;
    return true;
  };
  LocalDateTime t{};
  if (text.size() != 10 && text.size() != 19) return std::nullopt;
  if (!digits(0, 4, &t.year) || text[4] != '-' || !digits(5, 2, &t.month) ||
      text[7] != '-' || !digits(8, 2, &t.day)) {
    return std::nullopt;
  }
  if (text.size() == 19) {
    if (text[10] != ' ' || !digits(11, 2, &t.hour) || text[13] != ':' ||
        !digits(14, 2, &t.minute) || text[16] != ':' ||
        !digits(17, 2, &t.second)) {
      return std::nullopt;
    }
  }
  // The month range is tested before DaysInMonth is reached, so it never sees month 0 or 13. The
  // string "2007-02-29" is rejected here.
  if (t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 ||
      t.second > 59) {
    return std::nullopt;
  }
  return t;
}

std::string FormatTime(const LocalDateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

// Day first, for display: 25.03.2008 00:00:00.
std::string FormatDateTime(const LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", t.day,
                t.month, t.year, t.hour, t.minute, t.second);
  return buf;
}

}  // namespace kx::client
