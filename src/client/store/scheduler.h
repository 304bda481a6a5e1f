// Client data store: the weekly scheduler that starts sessions by itself,
// checked once a minute against the local clock.
#pragma once

#include <functional>
#include <string>

#include "client/store/client_options.h"
#include "client/store/local_time.h"
#include "client/store/store_log.h"

namespace kx::client {

enum class ScheduleDue {
  kNo,
  kOnceADay,  // the start minute of the day has come
  kInterval,  // a step of the interval inside the day's window
};

// Whether a session is due in the minute of now (seconds ignored).
// An interval of zero minutes never makes a start due.
ScheduleDue IsScheduleDue(const ClientOptions& options,
                          const ScheduleWeek& week, const LocalDateTime& now);

// The once-a-minute check. When a start is due: with connect_enabled it logs
// Messages55 (once a day) or Messages62 (interval) with the time and calls
// connect; otherwise it logs Messages56 with the time and starts nothing.
// Returns true when connect was called.
bool SchedulerTick(const ClientOptions& options, const ScheduleWeek& week,
                   const LocalDateTime& now, bool connect_enabled,
                   const StoreLog& log, const std::function<void()>& connect);

// The clock line of the scheduler page: Messages65, a blank, the lower-cased
// weekday name (Messages67..73), ", " and "dd.mm.yyyy hh:mm:ss".
std::string SchedulerClockLine(const LocalDateTime& now);

}  // namespace kx::client
