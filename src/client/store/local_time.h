// Client data store: a broken-down local date and time, the form in which
// the client stores, compares and formats its moments (last run, messages).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx::client {

struct LocalDateTime {
  int year = 2008;
  int month = 3;
  int day = 25;
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The current local time of the host.
LocalDateTime NowLocal();

// ISO weekday of the date: 1 Monday to 7 Sunday.
int IsoWeekday(const LocalDateTime& t);

// The same moment one calendar month earlier; the day is clamped to the
// length of the earlier month (31 March gives the last day of February).
LocalDateTime OneMonthBefore(const LocalDateTime& t);

// "yyyy-mm-dd hh:mm:ss", the form kept in the database.
std::string FormatDbDateTime(const LocalDateTime& t);
// Reads the database form; nullopt for anything else.
std::optional<LocalDateTime> ParseDbDateTime(std::string_view text);

// "hh:mm:ss" and "dd.mm.yyyy hh:mm:ss".
std::string FormatTime(const LocalDateTime& t);
std::string FormatDateTime(const LocalDateTime& t);

// The date a fresh file carries in sys.last_run_dt: 25.03.2008 00:00:00.
inline LocalDateTime DefaultLastRun() { return LocalDateTime{}; }

}  // namespace kx::client
