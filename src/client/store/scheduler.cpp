/*
 * Decides whether the current local minute starts a session, and acts on that decision.
 * IsScheduleDue reads the options and today's ScheduleWeek entry and matches whole minutes only.
 * SchedulerTick logs the outcome and calls connect only when connecting is enabled.
 * SchedulerClockLine builds the scheduler page's clock text.
 */
#include "client/store/scheduler.h"

#include "client/store/store_text.h"

namespace kx::client {

ScheduleDue IsScheduleDue(const ClientOptions& options,
                          const ScheduleWeek& week, const LocalDateTime& now) {
  if (!options.sheduler) return ScheduleDue::kNo;
  const ScheduleDay& day = week.Day(IsoWeekday(now));
  if (!day.active) return ScheduleDue::kNo;
  if (options.sheduletype == kScheduleOnceADay) {
    return now.hour == day.start_hour && now.minute == day.start_minute
               ? ScheduleDue::kOnceADay
               : ScheduleDue::kNo;
  }
  if (options.sheduletype == kScheduleInterval) {
    // All four values are minutes since midnight. Example: start 9:00 (540) and every 1 h 30 min
    // (90); at 10:30 (630), 630-540=90 and 90%90=0, so a start is due. The start minute itself and
    // the end minute are never due, because both bounds are strict.
    const long minute_now = now.hour * 60L + now.minute;
    const long start = day.start_hour * 60L + day.start_minute;
    const long end = day.end_hour * 60L + day.end_minute;
    const long interval = options.every_h * 60L + options.every_m;
    if (interval <= 0) return ScheduleDue::kNo;
    if (start < minute_now && minute_now < end &&
        (minute_now - start) % interval == 0) {
      return ScheduleDue::kInterval;
    }
  }
  return ScheduleDue::kNo;
}

bool SchedulerTick(const ClientOptions& options, const ScheduleWeek& week,
                   const LocalDateTime& now, bool connect_enabled,
                   const StoreLog& log, const std::function<void()>& connect) {
  const ScheduleDue due = IsScheduleDue(options, week, now);
  if (due == ScheduleDue::kNo) return false;
  const std::string t = FormatTime(now);
  if (!connect_enabled) {
    LogLine(log, Msg(56, t));
    return false;
  }
  LogLine(log, Msg(due == ScheduleDue::kOnceADay ? 55 : 62, t));
  if (connect) connect();
  return true;
}

std::string SchedulerClockLine(const LocalDateTime& now) {
  std::string day = Message(66 + IsoWeekday(now));
  return Message(65) + " " + LowerCase(day) + ", " + FormatDateTime(now);
}

}  // namespace kx::client
