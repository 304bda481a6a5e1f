/*
 * Checks the client scheduler by probing every minute of one Monday through IsScheduleDue and
 * listing the minutes reported due, then checks day flags, the scheduler switch, the tick that
 * logs and connects, and the clock line. Plan holds one schedule setting. OptionsFor turns it into
 * ClientOptions with the scheduler switched on. WeekFor copies the same window into all days of a
 * ScheduleWeek and marks each day active. Log lines are compared as the "M<n>" texts of the test
 * language that SetUp loads.
 */
#include "client/store/scheduler.h"

#include "store_fixture.h"

namespace kx::client::test {
namespace {

// 2024-01-01 was a Monday (weekday 1).
LocalDateTime Monday(int h, int m, int s = 0) { return {2024, 1, 1, h, m, s}; }

// Filled positionally as {type, start_h, start_m, end_h, end_m, every_h, every_m}, so {1, 9, 0,
// 18, 0, 0, 30} means type 1 with a 9:00 to 18:00 window and a 0:30 interval.
struct Plan {
  int type;
  int start_h, start_m, end_h, end_m;
  int every_h, every_m;
};

ClientOptions OptionsFor(const Plan& s) {
  ClientOptions o;
  o.sheduler = true;
  o.sheduletype = s.type;
  o.every_h = s.every_h;
  o.every_m = s.every_m;
  return o;
}

ScheduleWeek WeekFor(const Plan& s) {
  ScheduleWeek w;
  for (auto& d : w.days) d = {s.start_h, s.start_m, s.end_h, s.end_m, true};
  return w;
}

// The minutes of Monday on which a session starts.
std::vector<std::string> Starts(const Plan& s) {
  std::vector<std::string> starts;
  for (int minute = 0; minute < 24 * 60; ++minute) {
    // Each minute is probed at second 42, and the expectations still list that minute, so a due
    // minute is recognised partway through it.
    LocalDateTime t = Monday(minute / 60, minute % 60, 42);
    if (IsScheduleDue(OptionsFor(s), WeekFor(s), t) != ScheduleDue::kNo) {
      // The first five characters of FormatTime are hh:mm, which is the form the expected lists
      // use.
      starts.push_back(FormatTime(t).substr(0, 5));
    }
  }
  return starts;
}

class ClientSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadTestLanguage(dir_); }
  kx::test::TempDir dir_;
};

TEST_F(ClientSchedulerTest, StartsOfADay) {
  struct Case {
    const char* name;
    Plan setup;
    std::vector<std::string> starts;
  } cases[] = {
      {"once at 9:05", {0, 9, 5, 18, 0, 1, 0}, {"09:05"}},
      {"every 30 min 9-18",
       {1, 9, 0, 18, 0, 0, 30},
       {"09:30", "10:00", "10:30", "11:00", "11:30", "12:00", "12:30", "13:00",
        "13:30", "14:00", "14:30", "15:00", "15:30", "16:00", "16:30", "17:00",
        "17:30"}},
      {"every hour 9-18",
       {1, 9, 0, 18, 0, 1, 0},
       {"10:00", "11:00", "12:00", "13:00", "14:00", "15:00", "16:00",
        "17:00"}},
      {"window shorter than the interval", {1, 9, 0, 9, 30, 1, 0}, {}},
      {"interval of zero", {1, 9, 0, 18, 0, 0, 0}, {}},
      {"type not selected", {-1, 9, 0, 18, 0, 1, 0}, {}},
      {"unknown type", {2, 9, 0, 18, 0, 1, 0}, {}},
  };
  // In the 30-minute case, starts run from 09:30 to 17:30, so neither the window start nor its end
  // is itself a start. A window shorter than the interval, a zero interval, type -1 and type 2
  // each give no start at all.
  for (const Case& c : cases) {
    EXPECT_EQ(Starts(c.setup), c.starts) << c.name;
  }
}

TEST_F(ClientSchedulerTest, InactiveDayOrSchedulerOffNeverStarts) {
  Plan s{0, 9, 5, 18, 0, 1, 0};
  ClientOptions o = OptionsFor(s);
  ScheduleWeek w = WeekFor(s);
  // Day 1 is Monday, the weekday of every probe here.
  w.Day(1).active = false;
  EXPECT_EQ(IsScheduleDue(o, w, Monday(9, 5)), ScheduleDue::kNo);
  w.Day(1).active = true;
  w.Day(2).active = false;  // another day's flag does not matter
  EXPECT_EQ(IsScheduleDue(o, w, Monday(9, 5)), ScheduleDue::kOnceADay);
  // With the scheduler switched off, an active day at the exact start time is still not due.
  o.sheduler = false;
  EXPECT_EQ(IsScheduleDue(o, w, Monday(9, 5)), ScheduleDue::kNo);
}

TEST_F(ClientSchedulerTest, TickLogsAndConnectsOnlyWhenTheButtonIsEnabled) {
  struct Case {
    int type;
    bool enabled;
    bool connects;
    std::string line;
  } cases[] = {
      {0, true, true, "M55 09:00:17"},
      {1, true, true, "M62 09:00:17"},
      {0, false, false, "M56 09:00:17"},
      {1, false, false, "M56 09:00:17"},
  };
  // The tick logs one line with the time of day: message 55 for once a day and 62 for an interval
  // when the button is enabled. It logs message 56 for either type when the button is disabled,
  // and then it never calls connect.
  for (const Case& c : cases) {
    // Once a day at 9:00; interval 1:00 in a window from 8:00.
    Plan s =
        c.type == 0 ? Plan{0, 9, 0, 18, 0, 1, 0} : Plan{1, 8, 0, 18, 0, 1, 0};
    std::vector<std::string> log;
    int connects = 0;
    // SchedulerTick returns whether it connected; the two lambdas collect log lines and count
    // connect calls.
    bool started = SchedulerTick(
        OptionsFor(s), WeekFor(s), Monday(9, 0, 17), c.enabled,
        [&](const std::string& l) { log.push_back(l); }, [&] { ++connects; });
    EXPECT_EQ(started, c.connects);
    EXPECT_EQ(connects, c.connects ? 1 : 0);
    EXPECT_EQ(log, std::vector<std::string>{c.line});
  }
  // Not due: nothing logged.
  std::vector<std::string> log;
  Plan s{0, 9, 0, 18, 0, 1, 0};
  // At 9:01 the 9:00 once-a-day plan is not due, so the tick returns false with no line logged,
  // and the test passes no connect callback.
  EXPECT_FALSE(SchedulerTick(
      OptionsFor(s), WeekFor(s), Monday(9, 1), true,
      [&](const std::string& l) { log.push_back(l); }, nullptr));
  EXPECT_TRUE(log.empty());
}

// The clock line is message 65 followed by the weekday message, the date as dd.mm.yyyy and the
// time as hh:mm:ss.
TEST_F(ClientSchedulerTest, ClockLine) {
  // Wednesday 3 January 2024: weekday 3 is Messages69.
  EXPECT_EQ(SchedulerClockLine({2024, 1, 3, 8, 5, 9}),
            "M65 m69, 03.01.2024 08:05:09");
}

}  // namespace
}  // namespace kx::client::test
