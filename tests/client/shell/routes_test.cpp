/*
 * Tests how the shell walks its list of routes. Because the fixture's connector refuses every TCP
 * connection, each test runs Connect and then the reconnect timer, and checks the order of
 * host:port attempts, whether the shell asks to end, and the RouteList counters. The fixture sets
 * two checked routes with two tries per route and reconnect on, and single tests change try_count,
 * reconnect or noclose_afterwork first. The last tests check RouteList's counting on its own, and
 * that too little free space stops Connect before any attempt.
 */
#include <gtest/gtest.h>

#include "client/store/client_database.h"
#include "shell_fixture.h"

namespace kx::client::test {
namespace {

// Runs the connect action, then the reconnect timer as long as it is on.
void RunUntilIdle(ShellUnderTest& t, int limit = 20) {
  // Ticks the timer at most limit times and stops early once the timer is off or the shell has
  // asked to end, so a shell that keeps retrying cannot loop forever.
  t.shell->Connect();
  for (int i = 0;
       i < limit && t.shell->reconnect_timer_on() && !t.shell->end_requested();
       ++i)
    t.shell->ReconnectTimerTick();
}

class Routes : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(t_.Start(), std::nullopt);
    ClientOptions& o = t_.shell->options();
    o.diskspace_warning = false;
    o.reconnect = true;
    o.try_count = 2;
    o.noclose_afterwork = false;
    t_.SetRoutes({{0, "10.0.0.1", 1001, true, 1, false, ""},
                  {0, "10.0.0.2", 1002, true, 2, false, ""}});
  }
  Installation install_;
  ShellUnderTest t_{install_};
};

TEST_F(Routes, RetriesTwiceOnEachRouteThenEnds) {
  RunUntilIdle(t_);
  // With try_count 2, each route gets two attempts in list order before the list is exhausted.
  EXPECT_EQ(t_.connects,
            (std::vector<std::string>{"10.0.0.1:1001", "10.0.0.1:1001",
                                      "10.0.0.2:1002", "10.0.0.2:1002"}));
  EXPECT_TRUE(t_.shell->end_requested());
  // Ending after all routes failed still gives exit code 0.
  EXPECT_EQ(t_.shell->exit_code(), 0);
  EXPECT_EQ(t_.CountLogged("Connection error: refused by the test"), 4);
}

TEST_F(Routes, StayingRunningReloadsTheListAndStopsRetrying) {
  t_.shell->options().noclose_afterwork = true;
  // Limit 3: Connect plus three timer ticks give the four attempts.
  RunUntilIdle(t_, 3);
  ASSERT_EQ(t_.connects.size(), 4u);
  // The fifth, timer-driven attempt finds the list exhausted.
  ASSERT_TRUE(t_.shell->reconnect_timer_on());
  t_.shell->ReconnectTimerTick();
  EXPECT_EQ(t_.connects.size(), 4u);
  EXPECT_FALSE(t_.shell->end_requested());
  EXPECT_FALSE(t_.shell->reconnect_timer_on());
  EXPECT_TRUE(t_.shell->connect_enabled());
  // The reloaded list is back at position 1 with the first route's counter cleared.
  EXPECT_EQ(t_.shell->routes().position(), 1);
  EXPECT_EQ(t_.shell->routes().routes()[0].attempts, 0);
}

TEST_F(Routes, OneRouteOneTryEndsAtTheFirstFailure) {
  t_.shell->options().try_count = 1;
  t_.SetRoutes({{0, "10.0.0.9", 9, true, 1, false, ""}});
  RunUntilIdle(t_);
  EXPECT_EQ(t_.connects.size(), 1u);
  EXPECT_TRUE(t_.shell->end_requested());
}

TEST_F(Routes, WithoutReconnectOnlyTheFirstRouteIsUsed) {
  t_.shell->options().reconnect = false;
  t_.shell->options().noclose_afterwork = true;
  // Three separate Connect calls all take the first route, and without reconnect its attempts
  // counter stays 0.
  for (int i = 0; i < 3; ++i) t_.shell->Connect();
  EXPECT_EQ(t_.connects, std::vector<std::string>(3, "10.0.0.1:1001"));
  EXPECT_FALSE(t_.shell->reconnect_timer_on());
  EXPECT_EQ(t_.shell->routes().routes()[0].attempts, 0);
}

TEST_F(Routes, ListCountingRules) {
  RouteList list;
  // With try_count 1, the first CountAttempt selects a and the second moves on to b.
  list.Load({{0, "a", 1, true, 1, false, ""}, {0, "b", 2, true, 2, false, ""}});
  // try_count 1: a, then b, then exhausted.
  EXPECT_TRUE(list.CountAttempt(1));
  EXPECT_EQ(list.Current()->ip, "a");
  EXPECT_TRUE(list.CountAttempt(1));
  EXPECT_EQ(list.Current()->ip, "b");
  EXPECT_TRUE(list.LastAttemptOfLastRoute(1));
  list.Succeeded();  // success keeps the position, clears the counter
  EXPECT_EQ(list.position(), 2);
  EXPECT_EQ(list.Current()->attempts, 0);
  // With b's counter cleared, b gets one more try; the next call finds no route left, Current
  // becomes null, and later calls keep returning false.
  EXPECT_TRUE(list.CountAttempt(1));
  EXPECT_FALSE(list.CountAttempt(1));
  EXPECT_EQ(list.Current(), nullptr);
  EXPECT_FALSE(list.CountAttempt(1));
}

TEST_F(Routes, NotEnoughFreeSpaceStartsNothing) {
  ClientOptions& o = t_.shell->options();
  o.diskspace_warning = true;
  o.diskspace_free = 2147483647;  // far more than any test disk holds
  // The free-space check runs before any route is taken, so nothing is tried, the timer stays off
  // and the buttons stay enabled.
  EXPECT_EQ(t_.shell->Connect(), SessionOutcome::kNoFreeSpace);
  EXPECT_TRUE(t_.connects.empty());
  EXPECT_TRUE(t_.shell->connect_enabled());
  EXPECT_FALSE(t_.shell->reconnect_timer_on());
  EXPECT_TRUE(t_.Logged("Not enough free disk space at " + o.dir_in));
}

}  // namespace
}  // namespace kx::client::test
