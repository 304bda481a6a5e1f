/*
 * Tests the dial-up step of the shell's connect action against a ScriptedDialBackend. Each test
 * queues a dial script (a start result, then groups of state reports), calls Connect, and checks
 * the log lines, the recorded echoes and waits, the TCP attempts and which dial handles were hung
 * up. The fixture's connector refuses every TCP connection, so even a successful dial ends with
 * its handle hung up. The parameterised FailedDial suite runs the same checks for dials that
 * cannot start, report an error or drop the line, each with and without reconnect. The last tests
 * cover the status timer and the nmcli helpers.
 */
#include <gtest/gtest.h>

#include "client/shell/nm_dialup.h"
#include "client/store/client_database.h"
#include "shell_fixture.h"

namespace kx::client::test {
namespace {

using Script = ScriptedDialBackend::DialScript;

// Each test starts with the disk-space check off, the shell kept running after its work, no echo
// wait, and one checked route whose dial-up entry is Office.
class DialUp : public testing::Test {
 protected:
  void SetUp() override {
    // StartUp returns nullopt when the shell keeps running; a number would be an exit code, and
    // the test stops there.
    ASSERT_EQ(t_.Start(), std::nullopt);
    ClientOptions& o = t_.shell->options();
    o.diskspace_warning = false;
    o.noclose_afterwork = true;
    // A rastimeout of 0 skips the echo wait once the line is up.
    o.rastimeout = 0;
    t_.SetRoutes({{0, "192.0.2.7", 3006, true, 1, true, "Office"}});
  }
  Installation install_;
  // Declared after install_, so the installation exists before the shell is built over its folder.
  ShellUnderTest t_{install_};
};

TEST_F(DialUp, StateReportsAreLoggedOnceAndConnectLeadsToTcp) {
  // The script repeats one dialling report and adds one report of kind kReportOther; the checks
  // below show that the repeat is logged once and the other kind is not logged at all.
  t_.dial.AddDial({{7, 0, ""},
                   {{kReportDialling, 0, "OpenPort"},
                    {kReportDialling, 0, "OpenPort"},
                    {kReportOther, 5, "ignored"},
                    {kReportStatus, 20, "Authenticate"},
                    {kReportDialling, kDialConnected, "Connected"}}});
  t_.shell->Connect();
  EXPECT_EQ(t_.dial.dialled(), std::vector<std::string>{"Office"});
  EXPECT_TRUE(t_.Logged("\"Office\""));
  EXPECT_EQ(t_.CountLogged("RAS: Dial: OpenPort (0)"), 1);
  EXPECT_FALSE(t_.Logged("ignored"));
  EXPECT_TRUE(t_.Logged("RAS: Status: Authenticate (20)"));
  // Log lines carry the state number in parentheses, so kDialConnected appears as 8192.
  EXPECT_TRUE(t_.Logged("RAS: Dial: Connected (8192)"));
  // rastimeout 0: no echo, no wait.
  EXPECT_TRUE(t_.echoes.empty());
  EXPECT_EQ(t_.waits, 0);
  // The TCP connection failed: the dial-up connection is hung up.
  EXPECT_EQ(t_.connects, std::vector<std::string>{"192.0.2.7:3006"});
  // Handle 7 is the one the script's start result returned.
  EXPECT_EQ(t_.dial.hung_up(), std::vector<DialHandle>{7});
  EXPECT_FALSE(t_.shell->dialup_connected());
}

TEST_F(DialUp, EchoWaitSendsOneEchoPerSecond) {
  // With rastimeout 3 the shell echoes the route's host and waits once per second, three times;
  // the fixture records both instead of performing them.
  t_.shell->options().rastimeout = 3;
  t_.dial.AddDial({{7, 0, ""}, {{kReportDialling, kDialConnected, "up"}}});
  t_.shell->Connect();
  EXPECT_EQ(t_.echoes, std::vector<std::string>(3, "192.0.2.7"));
  EXPECT_EQ(t_.waits, 3);
}

TEST_F(DialUp, LineDroppedDuringTheEchoWaitEndsTheAttempt) {
  t_.shell->options().rastimeout = 2;
  t_.shell->options().reconnect = true;
  // The third group of reports arrives during the echo wait and reports the line as dropped.
  t_.dial.AddDial({{7, 0, ""},
                   {{kReportDialling, kDialConnected, "up"}},
                   {{kReportStatus, kDialDisconnected, "dropped"}}});
  t_.shell->Connect();
  EXPECT_TRUE(t_.Logged("RAS: Status: dropped (8193)"));
  EXPECT_FALSE(t_.shell->dialup_connected());
  // The drop ends the attempt before any TCP connection is tried.
  EXPECT_TRUE(t_.connects.empty());
  EXPECT_TRUE(t_.shell->reconnect_timer_on());
}

// One row of the FailedDial suite; name labels the case in gtest output through PrintTo and the
// name generator.
struct FailedDialCase {
  const char* name;
  Script script;
  bool reconnect;
  const char* logged;
  // A dial that cannot start leaves the commands as they were (disabled
  // until the retry); a reported dial error enables them.
  bool enabled_after = true;
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const FailedDialCase& c, std::ostream* os) { *os << c.name; }

class FailedDial : public DialUp,
                   public testing::WithParamInterface<FailedDialCase> {};

TEST_P(FailedDial, RetriesOnlyWithReconnect) {
  const FailedDialCase& c = GetParam();
  t_.shell->options().reconnect = c.reconnect;
  t_.dial.AddDial(c.script);
  t_.shell->Connect();
  EXPECT_TRUE(t_.Logged(c.logged)) << c.logged;
  EXPECT_FALSE(t_.shell->dialup_connected());
  // Only the cannot-start case with reconnect sets enabled_after to false.
  EXPECT_EQ(t_.shell->connect_enabled(), c.enabled_after);
  if (c.reconnect) {
    // The attempt ends; the reconnect timer tries again later.
    EXPECT_TRUE(t_.connects.empty());
    EXPECT_TRUE(t_.shell->reconnect_timer_on());
  } else {
    // Without reconnect the route is still tried over TCP.
    EXPECT_EQ(t_.connects.size(), 1u);
    EXPECT_FALSE(t_.shell->reconnect_timer_on());
  }
}

// A start result with handle 0, an error code and its text, and no reports.
const Script kCannotStart{{0, 633, "port busy"}, {}};
// Starts with handle 9, sends an ordinary progress report, then a dialling error.
const Script kDialError{{9, 0, ""},
                        {{kReportDialling, 1, "PortOpened"},
                         {kReportDialling, 651, "modem error"}}};
// Starts with handle 9, then reports the line dropped while dialling.
const Script kLineDropped{{9, 0, ""},
                          {{kReportDialling, kDialDisconnected, "dropped"}}};

// The dropped case appears only with reconnect; the generator makes each case's name its test
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedDial,
    testing::Values(
        FailedDialCase{"CannotStartReconnect", kCannotStart, true,
                       "The dial-up connection cannot start: port busy", false},
        FailedDialCase{"CannotStartNoReconnect", kCannotStart, false,
                       "The dial-up connection cannot start: port busy"},
        FailedDialCase{"ErrorReconnect", kDialError, true,
                       "RAS: Dial: modem error (651)"},
        FailedDialCase{"ErrorNoReconnect", kDialError, false,
                       "RAS: Dial: modem error (651)"},
        FailedDialCase{"DroppedReconnect", kLineDropped, true,
                       "RAS: Dial: dropped (8193)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A dial that reported an error is hung up through the handle its start returned.
TEST_F(DialUp, FailedDialHangsUpTheDialHandle) {
  t_.shell->options().reconnect = true;
  t_.dial.AddDial(kDialError);
  t_.shell->Connect();
  EXPECT_EQ(t_.dial.hung_up(), std::vector<DialHandle>{9});
}

TEST_F(DialUp, StatusTimerFollowsTheActiveConnections) {
  // set_active lists one open connection, and the status timer tick records it, so HangUp has a
  // handle to hang up.
  t_.dial.set_active({{5, "Office"}});
  t_.shell->StatusTimerTick();
  t_.shell->HangUp();
  EXPECT_EQ(t_.dial.hung_up(), std::vector<DialHandle>{5});
  // After a hang-up the recorded handle is gone, so the second HangUp adds nothing.
  t_.shell->HangUp();  // nothing recorded any more
  EXPECT_EQ(t_.dial.hung_up().size(), 1u);
}

TEST(NmDialUp, TerseLinesAndTypes) {
  // The escaped colon stays inside the first field; only the unescaped one splits.
  EXPECT_EQ(SplitTerseLine("My\\:Link:gsm"),
            (std::vector<std::string>{"My:Link", "gsm"}));
  EXPECT_TRUE(IsDialUpType("pppoe"));
  EXPECT_FALSE(IsDialUpType("802-3-ethernet"));
}

TEST(NmDialUp, MissingNmcliFailsTheDialAndListsNothing) {
  // An nmcli path that does not exist makes every backend call fail: Dial returns a nonzero error
  // with text, PhonebookEntries has no value and ActiveConnections is empty.
  NmDialBackend backend("/nonexistent/nmcli");
  DialStart start = backend.Dial("Office");
  EXPECT_NE(start.error, 0);
  EXPECT_FALSE(start.state_text.empty());
  EXPECT_FALSE(backend.PhonebookEntries().has_value());
  EXPECT_TRUE(backend.ActiveConnections().empty());
}

}  // namespace
}  // namespace kx::client::test
