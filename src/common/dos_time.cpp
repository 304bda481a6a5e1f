/*
 * Packs a time_t into the 32-bit DOS form through localtime_r and unpacks it through mktime. The
 * date half holds year minus 1980 in 7 bits, month in 4 and day in 5. The time half holds hour in
 * 5 bits, minute in 6 and seconds halved in 5.
 */
#include "common/dos_time.h"

#include <algorithm>

namespace kx {

uint32_t ToDosDateTime(std::time_t t) {
  std::tm tm{};
  // Before 1980 gives year field 0, month 1, day 1 and time 0, which is 1980-01-01 00:00:00.
  if (!::localtime_r(&t, &tm) || tm.tm_year < 80) return (1u << 5 | 1u) << 16;
  if (tm.tm_year > 80 + 127) {
    // Year field 127 with 12-31, 23:59 and seconds field 29 (58 s) is the largest value.
    return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  }
  const uint32_t date = static_cast<uint32_t>(
      (tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  const uint32_t time = static_cast<uint32_t>(
      tm.tm_hour << 11 | tm.tm_min << 5 | std::min(tm.tm_sec, 59) / 2);
  return date << 16 | time;
}

std::time_t FromDosDateTime(uint32_t dos) {
  const uint32_t date = dos >> 16;
  const uint32_t time = dos & 0xFFFF;
  std::tm tm{};
  tm.tm_year = static_cast<int>(80 + (date >> 9));
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1F);
  if (tm.tm_mon < 0 || tm.tm_mday == 0) {
    tm.tm_year = 80;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
  }
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace kx
