// Server session: version check, credentials, access checks and the empty
// plain session, driven by a raw peer over loopback.
#include "session_fixture.h"

namespace kx::server::test {
namespace {

// Both accepted version lines run the same conversation: OK, then login, password and a
// twelve-digit adapter address, then YES. After DONESEND with nothing uploaded, the server sends
// the lines below and closes.
TEST_F(SessionTest, EmptyPlainSessionWithEitherVersion) {
  std::int64_t id = AddAccount("alice");
  for (const char* version : {"4.0", "2.1"}) {
    auto peer = Connect();
    peer->Send(version);
    peer->Expect("OK");
    peer->Send("alice");
    peer->Send("secret-alice");
    peer->Send("0011223344AA");
    peer->Expect("YES");
    peer->Send("DONESEND");
    // YES accepts the upload; the next two lines are the download count and total, in the order
    // DownloadAll reads them; DONESEND ends an empty download; the last two lines come just before
    // the close.
    for (const char* line : {"YES", "0", "0", "DONESEND", "0", "SETTINGS-NO"}) {
      peer->Expect(line);
    }
    EXPECT_TRUE(peer->Closed());
    WaitIdle();
    Account a = Read(id);
    // With no file moved in either direction, the account records kRcPlainNoFiles and gets a last
    // access time.
    EXPECT_EQ(a.last_returncode, kRcPlainNoFiles) << version;
    EXPECT_TRUE(a.lastaccess.has_value());
  }
  std::string log = ServerLogText();
  EXPECT_TRUE(Has(log, "Client Name alice connected."));
  EXPECT_TRUE(Has(log, "login alice, password ***"));
  // The password never reaches the server log; asterisks are written in its place.
  EXPECT_FALSE(Has(log, "secret-alice"));
  EXPECT_TRUE(
      Has(ReadFile(home_ + "alice/alice.txt"), "Session of Name alice ended."));
}

TEST_F(SessionTest, OtherVersionClosedWithoutReply) {
  std::int64_t id = AddAccount("alice");
  // Only the exact lines "4.0" and "2.1" are accepted. A trailing space, an empty line or another
  // word closes the connection with no answer.
  for (const char* version : {"3.0", "", "4.0 ", "OK"}) {
    auto peer = Connect();
    peer->Send(version);
    EXPECT_TRUE(peer->Closed()) << version;
  }
  // A client that goes away before its version line.
  Connect()->Cut();
  // The log line is awaited first, since the session may not even have started when the peer
  // disappears.
  EXPECT_TRUE(WaitForLog("Connection from 127.0.0.1 closed before login."));
  WaitIdle();
  // A rejected version stores no return code, so the account keeps -1.
  EXPECT_EQ(Read(id).last_returncode, -1);
  EXPECT_TRUE(Has(ServerLogText(), "unsupported protocol version"));
  // Before a login the line goes to the file only, not to the view.
  for (const auto& line : sink_.lines()) {
    EXPECT_FALSE(Has(line, "closed before login")) << line;
  }
}

// Every refusal answers "NO", closes and stores no return code (except a
// wrong password, which is recorded on the login's account).
TEST_F(SessionTest, Refusals) {
  struct Case {
    const char* what;
    std::function<void(SessionTest&, std::int64_t)> arrange;
    std::string password = "secret-bob";
    std::string adapter = "0011223344AA";
    const char* log_part;
    int code = -1;
  };
  // Each case gives a piece of text that must appear in the server log. code stays -1 unless set,
  // and only the wrong password sets it.
  std::vector<Case> cases = {
      {"wrong password", nullptr, "wrong", "0011223344AA",
       "Wrong login or password (login bob)", kRcWrongCredentials},
      {"in folder missing",
       [](SessionTest& t, std::int64_t) {
         std::filesystem::remove_all(t.Folder("bob", "in"));
       },
       "secret-bob", "0011223344AA", "incoming folder"},
      {"outbuf folder missing",
       [](SessionTest& t, std::int64_t) {
         std::filesystem::remove_all(t.Folder("bob", "outbuf"));
       },
       "secret-bob", "0011223344AA", "outgoing buffer folder"},
      {"log file cannot be created",
       [](SessionTest& t, std::int64_t id) {
         t.Change(id, [&](Account& a) {
           a.logfilename = t.home_ + "nowhere/bob.txt";
         });
       },
       "secret-bob", "0011223344AA", "log file"},
      {"blocked",
       [](SessionTest& t, std::int64_t id) {
         ASSERT_TRUE(BlockAccount(t.dm_, id));
       },
       "secret-bob", "0011223344AA", "is blocked. Connection refused"},
      {"adapter lock, lower-case digits",
       [](SessionTest& t, std::int64_t id) {
         // With lockmac set, the sent 0011223344aa is dashed to 00-11-22-33-44-aa, which differs
         // from the stored 00-11-22-33-44-AA in case alone.
         t.Change(id, [](Account& a) { a.lockmac = true; });
       },
       "secret-bob", "0011223344aa", "00-11-22-33-44-aa does not match"},
      {"adapter lock, no adapter",
       [](SessionTest& t, std::int64_t id) {
         // An empty adapter dashes to an empty string, which leaves two spaces in the expected log
         // text.
         t.Change(id, [](Account& a) { a.lockmac = true; });
       },
       "secret-bob", "", "the MAC address  does not match"},
      {"IP lock",
       [](SessionTest& t, std::int64_t id) {
         t.Change(id, [](Account& a) {
           a.lockip = true;
           a.ip = "10.1.2.3";
         });
       },
       "secret-bob", "0011223344AA", "IP address 127.0.0.1 does not match"},
      {"disk space",
       [](SessionTest& t, std::int64_t) {
         t.SetOptions([](ServerOptions& o) {
           o.diskspace_warning = true;
           o.diskspace_free = 3000;
         });
         // The free-space hook refuses every folder, so the refusal names the configured 3000 MB.
         t.env_.has_free_space = [](const std::string&, std::int64_t) {
           return false;
         };
       },
       "secret-bob", "0011223344AA", "less than 3000 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case restarts the listener and resets both options and the free-space hook, because an
    // earlier case's arrange may have changed them.
    TearDown();
    env_.has_free_space = nullptr;
    SetOptions([](ServerOptions& o) {
      o.diskspace_warning = false;
      o.block_wrong_connects = false;
    });
    ASSERT_EQ(serv_->Start(0, "127.0.0.1"), "");
    // Removing bob's folders and later deleting the account lets the next case create bob afresh
    // under the same login.
    std::filesystem::remove_all(home_ + "bob");
    std::int64_t id = AddAccount("bob");
    if (c.arrange) c.arrange(*this, id);
    auto peer = Connect();
    EXPECT_EQ(peer->Login("bob", c.password, c.adapter), "NO");
    EXPECT_TRUE(peer->Closed());
    WaitIdle();
    // Only the wrong password leaves kRcWrongCredentials; every other refusal keeps -1.
    EXPECT_EQ(Read(id).last_returncode, c.code);
    EXPECT_TRUE(Has(ServerLogText(), c.log_part)) << ServerLogText();
    EXPECT_FALSE(Has(ServerLogText(), "secret-bob"));
    ASSERT_TRUE(DeleteAccount(dm_, id));
  }
}

TEST_F(SessionTest, MatchingLocksAndSpaceAreAccepted) {
  std::int64_t id = AddAccount("carol", 0, 2);
  Change(id, [](Account& a) { a.lockmac = a.lockip = true; });
  SetOptions([](ServerOptions& o) {
    o.diskspace_warning = true;
    o.diskspace_free = 3000;
  });
  // Only the archive folder is short of space: it counts only for send
  // action 2, which this account has.
  std::vector<std::string> asked;
  std::mutex asked_mutex;
  // The hook is called from the session's thread, so the list of folders asked about is guarded by
  // a mutex.
  env_.has_free_space = [&](const std::string& folder, std::int64_t mb) {
    std::lock_guard lock(asked_mutex);
    asked.push_back(folder);
    // It passes only the configured 3000 MB and refuses the archive folder, so the first login
    // fails on arc alone.
    return mb == 3000 && folder != Folder("carol", "arc");
  };
  EXPECT_EQ(Connect()->Login("carol", "secret-carol"), "NO");
  WaitIdle();
  EXPECT_EQ(asked.size(), 5u);
  // Five space checks were made before that refusal. With send action 0, the archive folder's
  // shortage no longer refuses the login.
  Change(id, [](Account& a) { a.send_action = 0; });
  auto peer = Connect();
  EXPECT_EQ(peer->Login("carol", "secret-carol", "0011223344AA"), "YES");
}

// With block_wrong_connects on, a wrong password blocks the account found by the login, and a
// later correct password is refused as blocked.
TEST_F(SessionTest, WrongPasswordBlocksTheLoginsAccount) {
  std::int64_t id = AddAccount("dave");
  SetOptions([](ServerOptions& o) { o.block_wrong_connects = true; });
  EXPECT_EQ(Connect()->Login("dave", "guess"), "NO");
  WaitIdle();
  Account a = Read(id);
  EXPECT_TRUE(a.blocked);
  EXPECT_EQ(a.last_returncode, kRcWrongCredentials);
  EXPECT_TRUE(Has(ServerLogText(), "Account Name dave has been blocked."));
  EXPECT_EQ(Connect()->Login("dave", "secret-dave"), "NO");
  WaitIdle();
  EXPECT_TRUE(Has(ServerLogText(), "Account Name dave is blocked."));
  // A violated lock blocks the matched account as well.
  std::int64_t other = AddAccount("erin");
  Change(other, [](Account& a) { a.lockmac = true; });
  EXPECT_EQ(Connect()->Login("erin", "secret-erin", "AABBCCDDEEFF"), "NO");
  WaitIdle();
  EXPECT_TRUE(Read(other).blocked);
  // Unlike a wrong password, a violated lock blocks the account but leaves the return code at -1.
  EXPECT_EQ(Read(other).last_returncode, -1);
}

// A dash goes after every two characters, whatever the length: three characters give AB-C, and an
// empty string stays empty.
TEST(SessionHelpers, DashedAddress) {
  EXPECT_EQ(DashedAddress("0011223344AA"), "00-11-22-33-44-AA");
  EXPECT_EQ(DashedAddress(""), "");
  EXPECT_EQ(DashedAddress("000000000000"), "00-00-00-00-00-00");
  EXPECT_EQ(DashedAddress("ABC"), "AB-C");
}

}  // namespace
}  // namespace kx::server::test
