/*
 * Exercises the client database operations on a store that the fixture has opened. These cover
 * adding, editing, checking, listing, moving and deleting routes, mask table rows, stored
 * messages, the last-run time and the saved week. They also cover pure helpers for list lines,
 * dialog input and calendar arithmetic. Every check goes through the fixture's shared db_ handle
 * and reads results back through the same listing calls, so expected orders are the orders those
 * calls return.
 */
#include "client/store/client_database.h"
#include "client/store/route_editing.h"
#include "db/statement.h"
#include "store_fixture.h"

namespace kx::client::test {
namespace {

// Starts the store before every test, so each case begins on an opened database.
class ClientOpsTest : public ClientStoreTest {
 protected:
  void SetUp() override {
    ClientStoreTest::SetUp();
    // StartOk runs after the base SetUp, which prepares the folder and the handle it uses.
    StartOk();
  }
  // Keys and Orders query ListServers again on each call, so after a move they show the current
  // row order and not an earlier copy.
  std::vector<int64_t> Keys() {
    std::vector<int64_t> keys;
    for (const ServerRow& r : ListServers(db_)) keys.push_back(r.i);
    return keys;
  }
  std::vector<int32_t> Orders() {
    std::vector<int32_t> idx;
    for (const ServerRow& r : ListServers(db_)) idx.push_back(r.idx);
    return idx;
  }
};

TEST_F(ClientOpsTest, AddServerPlacesAfterTheLastAndRefusesDuplicates) {
  int64_t k1 = 0, k2 = 0, k3 = 0;
  // The first route on an empty table gets order 1 and starts checked. Each later add takes the
  // order after the last one.
  ASSERT_EQ(AddRoute(db_, "10.0.0.1", 3006, false, "", &k1), RouteEdit::kDone);
  EXPECT_EQ(ReadServer(db_, k1)->idx, 1);  // empty table gives 1
  EXPECT_TRUE(ReadServer(db_, k1)->checked);
  // Same address and port as a dial-up route: a different route.
  ASSERT_EQ(AddRoute(db_, "10.0.0.1", 3006, true, "Modem", &k2),
            RouteEdit::kDone);
  EXPECT_EQ(ReadServer(db_, k2)->idx, 2);
  EXPECT_EQ(AddRoute(db_, "10.0.0.1", 3006, false, "ignored", &k3),
            RouteEdit::kDuplicate);  // a direct route stores no entry
  // A dial-up route with the same address, port and entry name as an existing route is refused.
  EXPECT_EQ(AddRoute(db_, "10.0.0.1", 3006, true, "Modem", &k3),
            RouteEdit::kDuplicate);
  ASSERT_EQ(AddRoute(db_, "10.0.0.2", 3006, false, "", &k3), RouteEdit::kDone);

  // Edit: unchanged, identical to another route, a real change.
  EXPECT_EQ(EditRoute(db_, k3, "10.0.0.2", 3006, false, ""),
            RouteEdit::kUnchanged);
  // Editing a route into the exact values of another route is refused, while saving its own values
  // again reports kUnchanged.
  EXPECT_EQ(EditRoute(db_, k3, "10.0.0.1", 3006, true, "Modem"),
            RouteEdit::kDuplicate);
  EXPECT_EQ(EditRoute(db_, k3, "10.0.0.3", 4000, false, ""), RouteEdit::kDone);
  EXPECT_EQ(ReadServer(db_, k3)->port, 4000);

  // With k2 unchecked, only k1 and k3 stay active, and they are listed in their order.
  ASSERT_TRUE(SetServerChecked(db_, k2, false));
  EXPECT_EQ(CountActiveRoutes(db_), 2);
  auto active = ListActiveRoutes(db_);
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0].i, k1);
  EXPECT_EQ(active[1].i, k3);

  // After deletion ReadServer returns an empty result and the active count drops by one.
  ASSERT_TRUE(DeleteServer(db_, k1));
  EXPECT_FALSE(ReadServer(db_, k1));
  EXPECT_EQ(CountActiveRoutes(db_), 1);
}

TEST_F(ClientOpsTest, MovingRoutesRenumbersFromZero) {
  for (const char* ip : {"1.1.1.1", "2.2.2.2", "3.3.3.3"}) {
    ASSERT_NE(AddServer(db_, ip, 3006, false, ""), 0);
  }
  std::vector<int64_t> keys = Keys();
  const std::vector<int64_t> original = keys;
  // Moving the first entry up or the last entry down is refused and changes neither the keys nor
  // the stored orders.
  EXPECT_FALSE(MoveRoute(db_, keys, 0, /*up=*/true));
  EXPECT_FALSE(MoveRoute(db_, keys, 2, /*up=*/false));
  EXPECT_EQ(Keys(), original);
  EXPECT_EQ(Orders(), (std::vector<int32_t>{1, 2, 3}));

  // A successful move swaps positions 2 and 1 in the caller's keys vector as well. Every order is
  // then rewritten from 0, so three rows become 0, 1 and 2 instead of 1, 2 and 3.
  ASSERT_TRUE(MoveRoute(db_, keys, 2, /*up=*/true));
  EXPECT_EQ(Keys(),
            (std::vector<int64_t>{original[0], original[2], original[1]}));
  EXPECT_EQ(Keys(), keys);
  EXPECT_EQ(Orders(), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(ClientOpsTest, ServerListLines) {
  // The rows differ in port and in their sixth field and entry name. Only the row with the sixth
  // field set gets the quoted entry name before the address.
  ServerRow direct{0, "10.1.2.3", 3006, true, 0, false, ""};
  ServerRow dial{0, "10.1.2.3", 21, true, 0, true, "Office"};
  EXPECT_EQ(ServerListLine(direct), "IP 10.1.2.3, M75 3006");
  EXPECT_EQ(ServerListLine(dial), "M76 (\"Office\") IP 10.1.2.3, M75 21");
}

TEST_F(ClientOpsTest, AddServerDialogInput) {
  struct Case {
    const char* ip;
    const char* port;
    bool ras;
    const char* entry;
    bool ok;
  } cases[] = {
      {"192.168.0.01", "3006", false, "", true},
      {"192.168.00.1", "3006", false, "", false},
      {"256.1.1.1", "3006", false, "", false},
      {"1.2.3", "3006", false, "", false},
      {"1.2.3.4", "", false, "", false},
      {"1.2.3.4", "70000", false, "", false},
      {"1.2.3.4", "21", true, "", false},
      {"1.2.3.4", "21", true, "Modem", true},
  };
  // Each case checks the address, the port text and the entry rule together. One leading zero in
  // an octet passes, but a doubled zero fails. An octet above 255, a three-part address, an empty
  // or out-of-range port, and a dial-up route with no entry name also fail.
  for (const Case& c : cases) {
    EXPECT_EQ(AddServerInputValid(c.ip, c.port, c.ras, c.entry), c.ok)
        << c.ip << " " << c.port;
  }
}

TEST_F(ClientOpsTest, MaskTablesKeepOrderAndFlags) {
  ASSERT_TRUE(ClearMasks(db_, MaskTable::kArc));
  ASSERT_TRUE(AddMask(db_, MaskTable::kArc, "*.txt", true));
  ASSERT_TRUE(AddMask(db_, MaskTable::kArc, "*.doc", false));
  ASSERT_TRUE(AddMask(db_, MaskTable::kArc, "*.bmp", true));
  // ListEnabledMasks returns only enabled masks in insertion order. ListMasks returns rows in mask
  // text order, so "*.bmp" comes first there.
  EXPECT_EQ(ListEnabledMasks(db_, MaskTable::kArc),
            (std::vector<std::string>{"*.txt", "*.bmp"}));
  auto rows = ListMasks(db_, MaskTable::kArc);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].mask, "*.bmp");
  EXPECT_EQ(rows[1].mask, "*.doc");
  EXPECT_FALSE(rows[1].enable);
  // Rows added to kArc do not appear in the kNonArc table.
  EXPECT_TRUE(ListEnabledMasks(db_, MaskTable::kNonArc).empty());
}

TEST_F(ClientOpsTest, MessagesAreStoredWithCrLfAndListed) {
  struct Case {
    std::string file_text;
    std::string body;
  } cases[] = {
      {"{\\rtf1 a}", "{\\rtf1 a}\r\n"},
      {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"one\ntwo", "one\r\ntwo\r\n"},
      {"", ""},
  };
  LocalDateTime when{2024, 5, 1, 10, 0, 0};
  // Each case stores the file as a new message and reads back the newest one, which
  // ListAllMessages lists first. Bodies are rewritten so every line ends in CR LF, a missing final
  // break is added, and an empty file stays empty.
  for (const Case& c : cases) {
    kx::test::WriteFile(folder_ + "msg.rtf", c.file_text);
    ASSERT_TRUE(StoreMessage(db_, folder_ + "msg.rtf", when));
    const int64_t key = ListAllMessages(db_).front().i;
    ASSERT_TRUE(WriteMessageBody(db_, key, folder_ + "out.rtf"));
    EXPECT_EQ(kx::test::ReadFile(folder_ + "out.rtf"), c.body);
    // Each message gets a distinct minute, so the newest-first order is fixed.
    ++when.minute;
  }
  EXPECT_EQ(CountUnreadMessages(db_), 4);
  auto unread = ListUnreadMessages(db_);
  auto all = ListAllMessages(db_);
  ASSERT_EQ(all.size(), 4u);
  // The list is newest first, so the fourth message, at minute 3, leads.
  EXPECT_EQ(all.front().timestamp, (LocalDateTime{2024, 5, 1, 10, 3, 0}));
  EXPECT_EQ(unread.front(), all.back().i);  // oldest unread first
  ASSERT_TRUE(MarkMessageShown(db_, unread.front()));
  EXPECT_EQ(CountUnreadMessages(db_), 3);
  // A missing source file stores nothing and returns false.
  EXPECT_FALSE(StoreMessage(db_, folder_ + "missing.rtf", when));
}

TEST_F(ClientOpsTest, LastRunAndWeekRoundTrip) {
  LocalDateTime t{2025, 12, 31, 23, 59, 58};
  ASSERT_TRUE(WriteLastRun(db_, t));
  LocalDateTime back;
  // The last-run time survives the round trip to the second.
  ASSERT_TRUE(ReadLastRun(db_, &back));
  EXPECT_EQ(back, t);

  ScheduleWeek week;
  // Days are indexed 1 to 7. Each holds a start hour and minute, an end hour and minute, and an
  // active flag.
  week.Day(1) = {7, 15, 20, 45, false};
  week.Day(7) = {0, 0, 23, 59, true};
  ASSERT_TRUE(SaveWeek(db_, week));
  ScheduleWeek loaded;
  // Changing a day of the target first shows that LoadWeek overwrites every day instead of
  // merging.
  loaded.Day(3).active = false;
  ASSERT_TRUE(LoadWeek(db_, &loaded));
  EXPECT_EQ(loaded, week);
}

TEST(ClientLocalTimeTest, CalendarHelpers) {
  // OneMonthBefore keeps the time of day and clamps the day to the end of the shorter month. Day
  // 31 becomes day 29 in a leap year and day 28 otherwise. Month 1 rolls back to month 12 of the
  // year before.
  EXPECT_EQ(OneMonthBefore({2024, 3, 31, 12, 0, 0}),
            (LocalDateTime{2024, 2, 29, 12, 0, 0}));
  EXPECT_EQ(OneMonthBefore({2023, 3, 31, 0, 0, 0}),
            (LocalDateTime{2023, 2, 28, 0, 0, 0}));
  EXPECT_EQ(OneMonthBefore({2024, 1, 15, 1, 2, 3}),
            (LocalDateTime{2023, 12, 15, 1, 2, 3}));
  EXPECT_EQ(IsoWeekday({2024, 1, 1, 0, 0, 0}), 1);   // Monday
  EXPECT_EQ(IsoWeekday({2024, 3, 3, 0, 0, 0}), 7);   // Sunday
  EXPECT_EQ(IsoWeekday({2000, 2, 29, 0, 0, 0}), 2);  // Tuesday
  // ParseDbDateTime rejects a day that does not exist in its month, as well as text that is not a
  // timestamp.
  EXPECT_FALSE(ParseDbDateTime("2024-02-30 00:00:00"));
  EXPECT_FALSE(ParseDbDateTime("garbage"));
}

}  // namespace
}  // namespace kx::client::test
