// Date-and-time pictures and packed DOS times.
#include "common/datetime_format.h"

#include <gtest/gtest.h>

#include "common/dos_time.h"

namespace kx {
namespace {

// The returned tm keeps the fields exactly as given. mktime runs on a copy only to obtain the
// weekday, because it may normalise other fields when tm_isdst is -1.
std::tm Time(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  std::tm copy = tm;
  std::mktime(&copy);  // fills the weekday
  tm.tm_wday = copy.tm_wday;
  return tm;
}

// A picture's "m" means minutes right after an hour token and month otherwise. Quoted text is
// copied without its quotes, and an unclosed quote copies the rest. zzz prints the 42 passed to
// FormatDateTime as three digits.
TEST(FormatDateTime, Pictures) {
  const std::tm t = Time(2009, 3, 5, 14, 7, 9);  // a Thursday
  const std::tm morning = Time(2024, 12, 25, 0, 5, 0);
  const struct {
    std::string picture;
    std::tm time;
    std::string out;
  } cases[] = {
      {std::string(kDefaultDateTimePicture), t, "[05.03.2009 14:07:09]"},
      {"d.m.yy h:n:s", t, "5.3.09 14:7:9"},
      {"dd mmm yyyy", t, "05 Mar 2009"},
      {"dddd, d mmmm", t, "Thursday, 5 March"},
      {"ddd", t, "Thu"},
      {"hh:mm", t, "14:07"},  // m after an hour: minutes
      {"hh-mm", t, "14-07"},
      {"mm hh", t, "03 14"},
      {"hh mm mm", t, "14 07 03"},  // only the first m after the hour
      {"hh nn", t, "14 07"},
      {"HH:MM:SS", t, "14:07:09"},
      {"yyyymmdd", t, "20090305"},
      {"\"dd\" dd 'mm' mm", t, "dd 05 mm 03"},
      {"<[x]> dd", t, "<[x]> 05"},
      {"h:nn am/pm", t, "2:07 pm"},
      {"h:nn AM/PM", morning, "12:05 AM"},
      {"h a/p", t, "2 p"},
      {"mmm", morning, "Dec"},
      {"zzz", t, "042"},
      {"", t, ""},
      {"'unclosed", t, "unclosed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.picture, c.time, 42), c.out) << c.picture;
  }
}

TEST(DosTime, RoundTripAndLimits) {
  std::tm tm = Time(2009, 3, 5, 14, 7, 9);
  const std::time_t t = std::mktime(&tm);
  const uint32_t dos = ToDosDateTime(t);
  // The high half packs years since 1980 (2009 gives 29) from bit 9, the month from bit 5 and the
  // day. The low half packs the hour from bit 11, the minute from bit 5 and seconds divided by
  // two, so 9 s gives 4.
  EXPECT_EQ(dos >> 16, (29u << 9) | (3u << 5) | 5u);
  EXPECT_EQ(dos & 0xFFFF, (14u << 11) | (7u << 5) | 4u);  // seconds halved
  // Halving loses the odd second, so decoding yields 14:07:08, one second before t.
  EXPECT_EQ(FromDosDateTime(dos), t - 1);
  EXPECT_EQ(ToDosDateTime(FromDosDateTime(dos)), dos);

  std::tm old = Time(1970, 1, 2, 0, 0, 0);
  // A time before 1980 is clamped to 1980-01-01: year 0, month 1 and day 1 pack to (1 << 5) | 1 =
  // 33 in the high half.
  EXPECT_EQ(ToDosDateTime(std::mktime(&old)), (33u << 16));  // 1980-01-01
  // A packed zero, whose month and day fields are zero, also comes back as 1980-01-01 after
  // decoding and encoding again.
  EXPECT_EQ(ToDosDateTime(FromDosDateTime(0)), (33u << 16));
}

}  // namespace
}  // namespace kx
