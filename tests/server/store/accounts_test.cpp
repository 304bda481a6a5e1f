/*
 * Exercises the account store against a database that the fixture upgrades to the newest schema
 * before each test. Accounts are inserted through InsertAccount, directly or through Add. They are
 * then read back through the full read, the list, the uniqueness lookups and the login-based reads
 * a session uses, to check which columns each write sets, keeps or ignores. Blocking, deletion and
 * its effect on profiles and queued messages, width limits, and failures after the users table is
 * dropped are covered too.
 */
#include "server/store/accounts.h"

#include <gtest/gtest.h>

#include "server/store/messages.h"
#include "server/store/profiles.h"
#include "store_fixture.h"

namespace kx::server::test {
namespace {

class AccountsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    UpgradeToLatest();
  }
  // Derives every folder and the log file from the login, so alpha gets /srv/alpha/in/,
  // /srv/alpha/out/ and so on. Distinct paths let each sharing lookup name a single owner. A
  // failed insert is recorded as a non-fatal failure.
  int64_t Add(const std::string& name, const std::string& login,
              const std::string& psw = "pw") {
    Account a;
    a.name = name;
    a.login = login;
    a.psw = psw;
    a.in_folder = "/srv/" + login + "/in/";
    a.out_folder = "/srv/" + login + "/out/";
    a.inbuf_folder = "/srv/" + login + "/inbuf/";
    a.outbuf_folder = "/srv/" + login + "/outbuf/";
    a.logfilename = "/srv/" + login + "/log.txt";
    Result<int64_t> i = InsertAccount(dm_, a);
    EXPECT_TRUE(i.ok()) << i.error();
    return *i;
  }
};

// Uses quotes, CR LF, a 256-character key and a negative encryptmethod, so the read-back shows
// each value is stored exactly as given.
TEST_F(AccountsTest, InsertReadUpdateRoundTrip) {
  Account a;
  a.name = "Branch \"North\"";
  a.login = "north";
  a.psw = "p'w";
  a.in_folder = "/in/";
  a.logging = true;
  a.logfilename = "/log/n.txt";
  a.ip = "10.0.0.2";
  a.mac = "00-11-22-33-44-AA";
  a.lockip = true;
  a.notes = "line1\r\nline2";
  a.encryptmethod = -1;
  a.encrypted = true;
  a.encryptpassword = std::string(256, 'k');
  a.send_action = 2;
  a.arc_folder = "/arc/";
  a.sync_action = 1;
  a.log_screen = false;
  a.blocked = true;  // ignored: a new account is active
  Result<int64_t> i = InsertAccount(dm_, a);
  ASSERT_TRUE(i.ok()) << i.error();

  Result<std::optional<Account>> read = ReadAccount(dm_, *i);
  ASSERT_TRUE(read.ok() && read->has_value());
  const Account& r = **read;
  EXPECT_EQ(r.name, a.name);
  EXPECT_EQ(r.psw, "p'w");
  EXPECT_EQ(r.notes, a.notes);
  EXPECT_EQ(r.encryptmethod, -1);
  EXPECT_TRUE(r.encrypted);
  EXPECT_EQ(r.encryptpassword.size(), 256u);
  // Whatever the input held, a new account reads back unblocked, with a registration stamp, no
  // last access and return code -1.
  EXPECT_FALSE(r.blocked);
  EXPECT_FALSE(r.registered.empty());
  EXPECT_FALSE(r.lastaccess.has_value());
  EXPECT_EQ(r.last_returncode, -1);
  EXPECT_FALSE(r.log_screen);
  EXPECT_EQ(r.send_action, 2);

  // Block and return code are set through their own commands before the update. The checks after
  // it show that UpdateAccount replaces the edited fields but keeps blocked, registered and
  // last_returncode.
  ASSERT_TRUE(BlockAccount(dm_, *i).ok());
  ASSERT_TRUE(StoreReturnCode(dm_, *i, 7).ok());
  Account changed = r;
  changed.name = "Renamed";
  changed.encrypted = false;
  ASSERT_TRUE(UpdateAccount(dm_, *i, changed).ok());
  Account after = **ReadAccount(dm_, *i);
  EXPECT_EQ(after.name, "Renamed");
  EXPECT_FALSE(after.encrypted);
  EXPECT_TRUE(after.blocked);                 // kept
  EXPECT_EQ(after.registered, r.registered);  // kept
  EXPECT_EQ(after.last_returncode, 7);        // kept
  // Absent right after the insert, lastaccess is present now, so one of the block, return code or
  // update calls stamps it.
  EXPECT_TRUE(after.lastaccess.has_value());

  // An unknown id is not an error: the Result is ok and holds an empty optional.
  EXPECT_FALSE(ReadAccount(dm_, 999)->has_value());
}

// The store itself rejects a 257-character key, where 256 passed in the round trip, and it rejects
// a 256-character folder. The final check shows that neither rejected insert left a row.
TEST_F(AccountsTest, WidthsTheEngineDoesNotEnforceAreChecked) {
  Account a;
  a.name = a.login = "x";
  a.encryptpassword = std::string(257, 'k');
  EXPECT_FALSE(InsertAccount(dm_, a).ok());
  a.encryptpassword.clear();
  a.in_folder = std::string(256, 'f');
  EXPECT_FALSE(InsertAccount(dm_, a).ok());
  EXPECT_TRUE(ListAccounts(dm_)->empty());
}

TEST_F(AccountsTest, ListIsByNameAndBlockingCommandsApply) {
  // B is inserted first, so only ordering by name puts A at index 0.
  int64_t b = Add("B", "b");
  int64_t a = Add("A", "a");
  ASSERT_TRUE(BlockAllAccounts(dm_).ok());
  ASSERT_TRUE(UnblockAccount(dm_, b).ok());
  auto list = *ListAccounts(dm_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].i, a);
  EXPECT_EQ(list[0].name, "A");
  EXPECT_TRUE(list[0].blocked);
  EXPECT_FALSE(list[1].blocked);
  ASSERT_TRUE(UnblockAllAccounts(dm_).ok());
  EXPECT_FALSE((*ListAccounts(dm_))[0].blocked);
}

TEST_F(AccountsTest, UniquenessChecks) {
  int64_t a = Add("Alpha", "alpha");
  Add("Beta", "beta");
  // Login lookups are case-sensitive and treat quote-laden text as a plain value, so neither ALPHA
  // nor the injection string matches.
  EXPECT_TRUE(*LoginExists(dm_, "alpha"));
  EXPECT_FALSE(*LoginExists(dm_, "ALPHA"));
  EXPECT_FALSE(*LoginExists(dm_, "' or '1'='1"));
  // LoginHeldByOther skips the account passed in, so alpha keeping its own login is no clash,
  // while beta is held by another account.
  EXPECT_FALSE(*LoginHeldByOther(dm_, "alpha", a));
  EXPECT_TRUE(*LoginHeldByOther(dm_, "beta", a));
  EXPECT_TRUE(*AccountNameExists(dm_, "Beta"));
  EXPECT_FALSE(*AccountNameExists(dm_, "Gamma"));

  // Matching uses the exact stored text within the column asked for. The in folder without its
  // trailing slash finds nobody, and a path stored as an in folder finds nothing when looked up as
  // an outbuf folder.
  struct Case {
    SharedColumn column;
    std::string text;
    std::optional<std::string> owner;
  } cases[] = {
      {SharedColumn::kInFolder, "/srv/alpha/in/", "Alpha"},
      {SharedColumn::kInFolder, "/srv/alpha/in", std::nullopt},  // as typed
      {SharedColumn::kOutFolder, "/srv/beta/out/", "Beta"},
      {SharedColumn::kInbufFolder, "/srv/beta/inbuf/", "Beta"},
      {SharedColumn::kOutbufFolder, "/srv/beta/in/", std::nullopt},
      {SharedColumn::kLogFile, "/srv/alpha/log.txt", "Alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto found = FindAccountSharing(dm_, c.column, c.text);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, c.owner);
  }
  // Ids follow insert order here, so beta, added right after alpha, has id a + 1. An unknown login
  // gives 0 rather than an error.
  EXPECT_EQ(*FindAccountByLogin(dm_, "beta"), a + 1);
  EXPECT_EQ(*FindAccountByLogin(dm_, "nobody"), 0);
}

// Deleting A drops only A's settings profile, yet its queued message still counts as unsent.
// DeleteAllAccounts then clears every account and B's profile but still leaves that message.
TEST_F(AccountsTest, DeleteRemovesProfileButKeepsMessages) {
  int64_t a = Add("A", "a");
  int64_t b = Add("B", "b");
  ASSERT_TRUE(StoreSettingsProfile(dm_, a, "pa").ok());
  ASSERT_TRUE(StoreSettingsProfile(dm_, b, "pb").ok());
  ASSERT_TRUE(QueueMessage(dm_, a, "{\\rtf1}").ok());
  ASSERT_TRUE(DeleteAccount(dm_, a).ok());
  EXPECT_FALSE(FetchSettingsProfile(dm_, a)->has_value());
  EXPECT_EQ(**FetchSettingsProfile(dm_, b), "pb");
  EXPECT_EQ(*CountUnsentMessages(dm_, a), 1);

  ASSERT_TRUE(DeleteAllAccounts(dm_).ok());
  EXPECT_TRUE(ListAccounts(dm_)->empty());
  EXPECT_FALSE(FetchSettingsProfile(dm_, b)->has_value());
  EXPECT_EQ(*CountUnsentMessages(dm_, a), 1);
}

TEST_F(AccountsTest, SessionReads) {
  Account acc;
  acc.name = "Depot";
  acc.login = "depot";
  acc.psw = "secret";
  acc.in_folder = "/i/";
  acc.out_folder = "/o/";
  acc.inbuf_folder = "/ib/";
  acc.outbuf_folder = "/ob/";
  acc.arc_folder = "/a/";
  acc.send_action = 2;
  acc.sync_action = 1;
  acc.logging = true;
  acc.logfilename = "/l.txt";
  acc.ip = "10.1.1.1";
  acc.mac = "00-11-22-33-44-AA";
  acc.lockip = acc.lockmac = true;
  acc.encryptmethod = 4;
  acc.encrypted = true;
  acc.encryptpassword = "key";
  acc.log_screen = false;
  int64_t i = *InsertAccount(dm_, acc);

  EXPECT_TRUE(*CheckCredentials(dm_, "depot", "secret"));
  // Passwords compare exactly: a case change, empty text, an injection string and a trailing space
  // all fail.
  for (const char* psw : {"Secret", "", "' or '1'='1", "secret "})
    EXPECT_FALSE(*CheckCredentials(dm_, "depot", psw)) << psw;
  EXPECT_EQ(*FindAccountId(dm_, "depot", "secret"), i);
  EXPECT_EQ(*FindAccountId(dm_, "depot", "x"), 0);
  EXPECT_EQ(*ReadAccountName(dm_, "depot"), "Depot");
  // For an unknown login these reads fall back instead of failing: log_screen reads true, and
  // logging reads false with an empty file name.
  EXPECT_FALSE(*ReadLogScreenFlag(dm_, "depot"));
  EXPECT_TRUE(*ReadLogScreenFlag(dm_, "unknown"));
  AccountLogging logging = *ReadAccountLogging(dm_, "depot");
  EXPECT_TRUE(logging.logging);
  EXPECT_EQ(logging.logfilename, "/l.txt");
  AccountLogging none = *ReadAccountLogging(dm_, "unknown");
  EXPECT_FALSE(none.logging);
  EXPECT_EQ(none.logfilename, "");

  AccountFolders f = *ReadAccountFolders(dm_, i);
  EXPECT_EQ(f.in_folder + f.out_folder + f.inbuf_folder + f.outbuf_folder +
                f.arc_folder,
            "/i//o//ib//ob//a/");
  AccountActions actions = *ReadAccountActions(dm_, i);
  EXPECT_EQ(actions.send_action, 2);
  EXPECT_EQ(actions.sync_action, 1);
  AccountCipher cipher = *ReadAccountCipher(dm_, "depot");
  EXPECT_EQ(cipher.encryptmethod, 4);
  EXPECT_TRUE(cipher.encrypted);
  EXPECT_EQ(cipher.encryptpassword, "key");

  // With both locks on, each check reports true when the given address breaks that lock. The MAC
  // matches only in its stored letter case, the IP only as exact text, and an empty address breaks
  // both.
  struct Lock {
    const char* address;
    bool mac_violated;
    bool ip_violated;
  } locks[] = {{"00-11-22-33-44-AA", false, true},
               {"00-11-22-33-44-aa", true, true},
               {"", true, true},
               {"10.1.1.1", true, false}};
  for (const Lock& l : locks) {
    SCOPED_TRACE(l.address);
    EXPECT_EQ(*CheckMacLock(dm_, "depot", "secret", l.address), l.mac_violated);
    EXPECT_EQ(*CheckIpLock(dm_, "depot", "secret", l.address), l.ip_violated);
  }

  EXPECT_FALSE(*IsAccountBlocked(dm_, "depot", "secret"));
  ASSERT_TRUE(BlockAccount(dm_, i).ok());
  EXPECT_TRUE(*IsAccountBlocked(dm_, "depot", "secret"));

  ASSERT_TRUE(StoreReturnCode(dm_, 0, 3).ok());  // no account changes
  EXPECT_EQ((*ReadAccount(dm_, i))->last_returncode, -1);
  ASSERT_TRUE(StoreReturnCode(dm_, i, 8).ok());
  EXPECT_EQ((*ReadAccount(dm_, i))->last_returncode, 8);
}

// After the users table is dropped, reads and writes each return a failed status. The shared Query
// handle is left unlocked, which the final TryLock proves.
TEST_F(AccountsTest, OperationsReportStatementErrorsAndReleaseTheFlag) {
  Sql("drop table users");
  EXPECT_FALSE(ListAccounts(dm_).ok());
  EXPECT_FALSE(LoginExists(dm_, "x").ok());
  EXPECT_FALSE(StoreReturnCode(dm_, 1, 0).ok());
  EXPECT_TRUE(dm_.Query().TryLock().has_value());
}

}  // namespace
}  // namespace kx::server::test
