/*
 * Tests the message queue, per-account settings profiles, console history, the daily report reads
 * and the drive folder list, all on a database upgraded to the newest schema. Delivery follows the
 * session pattern: ListUnsentMessages hands each unsent id to a callback, which writes the body to
 * a file and marks the message sent. The tests check delivery order, that the walk lets a thrown
 * exception pass and releases its handle, and that QueueMessage cannot finish while a walk is
 * running.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "server/store/accounts.h"
#include "server/store/console_store.h"
#include "server/store/messages.h"
#include "server/store/profiles.h"
#include "server/store/report_store.h"
#include "store_fixture.h"

namespace kx::server::test {
namespace {

// Add gives every account its own folders except inbuf, which all accounts share, so the drive
// folder list can show that repeated paths appear once.
class QueueTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    UpgradeToLatest();
  }
  int64_t Add(const std::string& name, int send_action = 0) {
    Account a;
    a.name = a.login = name;
    a.in_folder = "/" + name + "/in/";
    a.out_folder = "/" + name + "/out/";
    a.inbuf_folder = "/shared/inbuf/";
    a.outbuf_folder = "/" + name + "/outbuf/";
    a.arc_folder = "/" + name + "/arc/";
    a.send_action = send_action;
    return *InsertAccount(dm_, a);
  }
};

TEST_F(QueueTest, MessagesAreDeliveredOldestFirstAndListedNewestFirst) {
  int64_t a = Add("a"), b = Add("b"), c = Add("c");
  // a gets two messages and b and c get one each, so the counts show the queue is kept per
  // account.
  for (int64_t u : {a, b, c}) ASSERT_TRUE(QueueMessage(dm_, u, "first").ok());
  ASSERT_TRUE(QueueMessage(dm_, a, "second").ok());
  EXPECT_EQ(*CountUnsentMessages(dm_, a), 2);
  EXPECT_EQ(*CountUnsentMessages(dm_, b), 1);

  // The session: Q for the walk, Query inside for body and mark.
  std::vector<std::string> bodies;
  const std::string file = folder_ + "$$$.rtf";
  // Each body is written to the same file and read back before the message is marked. The callback
  // returns true for every message.
  Status walk = ListUnsentMessages(dm_, a, [&](int64_t m) {
    EXPECT_TRUE(WriteMessageBody(dm_, m, file).ok());
    bodies.push_back(kx::test::ReadFile(file));
    EXPECT_TRUE(MarkMessageSent(dm_, m).ok());
    return true;
  });
  ASSERT_TRUE(walk.ok()) << walk.error();
  // Delivery runs oldest first, while ListMessages gives the newest first, so history[0] has the
  // higher id.
  EXPECT_EQ(bodies, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(*CountUnsentMessages(dm_, a), 0);

  auto history = *ListMessages(dm_, a);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_GE(history[0].i, history[1].i);
  EXPECT_TRUE(history[0].sended && history[1].sended);
  EXPECT_TRUE(ListMessages(dm_, 999)->empty());
}

TEST_F(QueueTest, FailedDeliveryStaysUnsentAndDeletedMessageIsWithdrawn) {
  int64_t a = Add("a");
  // The body holds a NUL and CR LF. The explicit length of 9 keeps the bytes after the NUL, and
  // the read-back at the end shows they were stored intact.
  ASSERT_TRUE(QueueMessage(dm_, a, std::string("bin\0ary\r\n", 9)).ok());
  ASSERT_TRUE(QueueMessage(dm_, a, "two").ok());
  // A throwing callback leaves the walk through the exception, and both messages stay unsent.
  EXPECT_THROW(ListUnsentMessages(dm_, a,
                                  [&](int64_t) -> bool {
                                    throw std::runtime_error("peer closed");
                                  }),
               std::runtime_error);
  EXPECT_TRUE(dm_.Q().TryLock().has_value());  // released on the throw
  EXPECT_EQ(*CountUnsentMessages(dm_, a), 2);

  auto history = *ListMessages(dm_, a);
  // history[0] is the newest message, two, so deleting it leaves only the binary message to be
  // offered.
  ASSERT_TRUE(DeleteMessage(dm_, history[0].i).ok());
  std::vector<int64_t> offered;
  ListUnsentMessages(dm_, a, [&](int64_t m) {
    offered.push_back(m);
    return true;
  });
  ASSERT_EQ(offered.size(), 1u);
  ASSERT_TRUE(WriteMessageBody(dm_, offered[0], folder_ + "m.rtf").ok());
  EXPECT_EQ(kx::test::ReadFile(dir_.path() / "m.rtf"),
            std::string("bin\0ary\r\n", 9));
  // An id with no message gives an error status.
  EXPECT_FALSE(WriteMessageBody(dm_, 12345, folder_ + "n.rtf").ok());
}

// The session thread keeps the walk open while it spins. queued only turns true after QueueMessage
// returns, so reading false on every one of 50 checks inside the callback shows the queue call was
// held back. After m is marked sent, only new remains unsent.
TEST_F(QueueTest, QueuingWaitsForARunningDelivery) {
  int64_t a = Add("a");
  ASSERT_TRUE(QueueMessage(dm_, a, "m").ok());
  std::atomic<bool> in_walk{false}, queued{false};
  std::thread session([&] {
    ListUnsentMessages(dm_, a, [&](int64_t m) {
      in_walk = true;
      // A queue attempt from the window thread cannot finish meanwhile.
      for (int k = 0; k < 50; ++k) {
        EXPECT_FALSE(queued.load());
        std::this_thread::yield();
      }
      MarkMessageSent(dm_, m);
      return true;
    });
  });
  while (!in_walk) std::this_thread::yield();
  // Runs only once the walk's callback has started.
  ASSERT_TRUE(QueueMessage(dm_, a, "new").ok());
  queued = true;
  session.join();
  EXPECT_EQ(*CountUnsentMessages(dm_, a), 1);
}

// Storing twice replaces the profile instead of adding a second one, and deleting a's profile
// leaves b's.
TEST_F(QueueTest, OneProfilePerAccount) {
  int64_t a = Add("a"), b = Add("b");
  EXPECT_FALSE(FetchSettingsProfile(dm_, a)->has_value());
  ASSERT_TRUE(StoreSettingsProfile(dm_, a, "one\r\n").ok());
  ASSERT_TRUE(StoreSettingsProfile(dm_, a, "two\r\n").ok());
  ASSERT_TRUE(StoreSettingsProfile(dm_, b, "two\r\n").ok());
  EXPECT_EQ(**FetchSettingsProfile(dm_, a), "two\r\n");
  ASSERT_TRUE(DeleteSettingsProfile(dm_, a).ok());
  EXPECT_FALSE(FetchSettingsProfile(dm_, a)->has_value());
  EXPECT_TRUE(FetchSettingsProfile(dm_, b)->has_value());
}

TEST_F(QueueTest, ConsoleHistoryRoundTrip) {
  EXPECT_TRUE(LoadHistory(dm_)->empty());
  std::vector<std::string> items = {"start now", "STOP", "help"};
  ASSERT_TRUE(StoreHistory(dm_, items).ok());
  EXPECT_EQ(*LoadHistory(dm_), items);
  // Storing an empty list clears the history.
  ASSERT_TRUE(StoreHistory(dm_, {}).ok());
  EXPECT_TRUE(LoadHistory(dm_)->empty());
}

// Rows come back sorted by name. An account never accessed shows a fixed lastaccess text and code
// -1. An account with a stored return code has a 19-character stamp with a dot at index 2, so the
// day comes first.
TEST_F(QueueTest, ReportRowsMarkTheDayAndMidnightResets) {
  int64_t b = Add("B");
  int64_t a = Add("A");
  ASSERT_TRUE(StoreReturnCode(dm_, b, 7).ok());
  auto rows = *ReadReportRowsAndMarkDay(dm_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "A");
  EXPECT_EQ(rows[0].lastaccess, "30.12.1899 00:00:00");
  EXPECT_EQ(rows[0].last_returncode, -1);
  EXPECT_EQ(rows[1].last_returncode, 7);
  EXPECT_EQ(rows[1].lastaccess.size(), 19u);
  EXPECT_EQ(rows[1].lastaccess[2], '.');

  // Reading the rows records yesterday, as dd.mm.yyyy in local time, as the last report day. The
  // expected text is built the same way here.
  std::time_t t = std::time(nullptr) - 24 * 3600;
  std::tm tm{};
  localtime_r(&t, &tm);
  char yesterday[16];
  std::strftime(yesterday, sizeof yesterday, "%d.%m.%Y", &tm);
  EXPECT_EQ(*LoadLastReportDay(dm_), yesterday);

  // MidnightReset puts every account's return code back to -1.
  ASSERT_TRUE(MidnightReset(dm_).ok());
  EXPECT_EQ((*ReadAccount(dm_, b))->last_returncode, -1);
  EXPECT_EQ((*ReadAccount(dm_, a))->last_returncode, -1);
}

// The archive folder is listed only for the account with send_action 2. The shared inbuf folder
// appears once. Sorting makes the comparison independent of the returned order.
TEST_F(QueueTest, DriveFoldersCountArchiveOnlyForActionTwo) {
  Add("x", 0);
  Add("y", 2);
  auto folders = *DriveFolders(dm_);
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{
                         "/shared/inbuf/", "/x/in/", "/x/out/", "/x/outbuf/",
                         "/y/arc/", "/y/in/", "/y/out/", "/y/outbuf/"}));
}

}  // namespace
}  // namespace kx::server::test
