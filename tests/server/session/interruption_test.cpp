// Server session: a connection cut in each phase records the return code of
// that phase, removes the session's temporary files and loses no file; the
// listener ends running sessions when it stops.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "session_fixture.h"

namespace kx::server::test {
namespace {

class InterruptionTest : public SessionTest {
 public:
  // Every file of the session's account is somewhere: out, outbuf, arc or
  // the client's folder.
  std::vector<std::string> Everywhere(const std::string& login,
                                      const std::string& got) {
    // Gathers the names from the four places and sorts them, so the result does not depend on
    // which folder holds a file or on listing order; a file found twice would show up as a
    // repeated name.
    std::vector<std::string> all;
    for (const auto& folder : {Folder(login, "out"), Folder(login, "outbuf"),
                               Folder(login, "arc"), got}) {
      for (const auto& name : Files(folder)) all.push_back(name);
    }
    std::sort(all.begin(), all.end());
    return all;
  }
};

// Each case logs in, plays the conversation up to a point and then cuts the connection. The
// expected code names the phase the session was in. For list upload, sync action 1 with no lines
// after login leaves the session waiting for the peer's list.
TEST_F(InterruptionTest, CutInEachPhase) {
  struct Case {
    const char* what;
    int sync_action;
    std::function<void(InterruptionTest&, Peer&, const std::string& got)> run;
    int code;
  };
  std::vector<Case> cases = {
      {"plain upload, inside a block", 0,
       [](InterruptionTest&, Peer& p, const std::string&) {
         // Announces a 100-byte file with a 100-byte transfer, then writes only a short block, so
         // the server is left waiting inside the upload.
         p.Send("MORE");
         p.Send("f.txt");
         p.Send("100");
         p.Send("100");
         p.connection().WriteBlock("only part of it");
       },
       kRcNetPlainUpload},
      {"plain download, after the first of three files", 0,
       [](InterruptionTest& t, Peer& p, const std::string& got) {
         // Reads the download header (count 3, then the total), then the first file's name, size,
         // transfer size and packing line. It stores and acknowledges that file, then waits for
         // the second MORE before the cut.
         p.Send("DONESEND");
         p.Expect("YES");
         p.Expect("3");
         p.Line();
         p.Expect("MORE");
         std::string name = p.Line();
         p.Line();
         std::int64_t transfer = std::stoll(p.Line());
         p.Line();
         EXPECT_TRUE(p.Receive(transfer, name, got, t.KeyOf("cut")));
         p.Send("OK");
         p.Expect("MORE");
       },
       kRcNetPlainDownload},
      {"list upload, before the offer", 1,
       [](InterruptionTest&, Peer&, const std::string&) {}, kRcNetListUpload},
      {"list download, after the offer", 2,
       [](InterruptionTest&, Peer& p, const std::string&) {
         // With sync action 2 both sides decline the list first. After DONESEND the server answers
         // YES-DATE&TIME-SYNC, then offers its list with SYNC-YES and a size. The block is read,
         // and the cut comes before any reply.
         p.Send("SYNC-NO");
         p.Expect("SYNC-NO");
         p.Send("DONESEND");
         p.Expect("YES-DATE&TIME-SYNC");
         p.Expect("SYNC-YES");
         std::int64_t size = std::stoll(p.Line());
         p.connection().ReadBlock(size);
       },
       kRcNetListDownload},
      {"message phase", 0,
       [](InterruptionTest& t, Peer& p, const std::string& got) {
         // All three files are downloaded and acknowledged, so the cut comes after the download,
         // which records kRcNetIdle.
         p.Send("DONESEND");
         p.Expect("YES");
         p.DownloadAll(got, t.KeyOf("cut"));
       },
       kRcNetIdle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a fresh account, with a previous f.txt in its in folder and three
    // files waiting in out.
    std::filesystem::remove_all(home_ + "cut");
    std::int64_t id = AddAccount("cut", c.sync_action, 0);
    std::string got = home_ + "cut/got/";
    ForceDirectories(got);
    WriteFile(Folder("cut", "in") + "f.txt", "previous copy");
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
      WriteFile(Folder("cut", "out") + name, name);
    }
    {
      // The peer lives in its own scope and is destroyed only after WaitIdle has seen the session
      // end.
      auto peer = Connect();
      ASSERT_NE(peer->Login("cut", "secret-cut"), "NO");
      c.run(*this, *peer, got);
      peer->Cut();
      WaitIdle();
    }
    EXPECT_EQ(Read(id).last_returncode, c.code);
    // Nothing is lost or doubled: each of the three out files is in exactly one of out, outbuf,
    // arc or the peer's folder, whatever the phase of the cut.
    EXPECT_EQ(Everywhere("cut", got),
              (std::vector<std::string>{"1.txt", "2.txt", "3.txt"}));
    // The incoming buffer is left empty, and no name containing '$' remains in outbuf.
    EXPECT_TRUE(Files(Folder("cut", "inbuf")).empty());
    for (const auto& name : Files(Folder("cut", "outbuf"))) {
      EXPECT_EQ(name.find('$'), std::string::npos) << name;
    }
    // The in folder has lost the previous copy only when a new one started.
    EXPECT_EQ(FileExists(Folder("cut", "in") + "f.txt"),
              c.code != kRcNetPlainUpload);
    ASSERT_TRUE(DeleteAccount(dm_, id));
  }
}

TEST_F(InterruptionTest, FilesLeftInTheBufferGoFirstNextTime) {
  AddAccount("next");
  std::string got = home_ + "next/got/";
  ForceDirectories(got);
  for (const char* name : {"1.txt", "2.txt"}) {
    WriteFile(Folder("next", "outbuf") + name, name);
  }
  WriteFile(Folder("next", "out") + "3.txt", "3.txt");
  auto peer = Connect();
  ASSERT_EQ(peer->Login("next", "secret-next"), "YES");
  peer->Send("DONESEND");
  peer->Expect("YES");
  // Files left in outbuf by an earlier session are sent before the out folder's file, so the names
  // come back as 1, 2, then 3.
  EXPECT_EQ(peer->DownloadAll(got, KeyOf("next")),
            (std::vector<std::string>{"1.txt", "2.txt", "3.txt"}));
}

TEST_F(InterruptionTest, StopEndsRunningSessions) {
  std::int64_t a = AddAccount("one");
  std::int64_t b = AddAccount("two", 1);
  auto peer_a = Connect();
  auto peer_b = Connect();
  ASSERT_EQ(peer_a->Login("one", "secret-one"), "YES");
  // Sync action 1 makes the login answer YES-CRC-SYNC instead of YES.
  ASSERT_EQ(peer_b->Login("two", "secret-two"), "YES-CRC-SYNC");
  EXPECT_EQ(serv_->ActiveSessions(), 2);
  serv_->Stop();
  EXPECT_FALSE(serv_->IsActive());
  EXPECT_EQ(serv_->ActiveSessions(), 0);
  EXPECT_TRUE(peer_a->Closed());
  EXPECT_TRUE(peer_b->Closed());
  // Stop cuts each session in the phase it reached right after login: plain upload for the first
  // account and list upload for the second.
  EXPECT_EQ(Read(a).last_returncode, kRcNetPlainUpload);
  EXPECT_EQ(Read(b).last_returncode, kRcNetListUpload);
  // With the listener stopped, the connect itself throws.
  EXPECT_THROW(Connect(), net::NetError);
  // The counter never goes below zero, and the listener starts again.
  serv_->TCPServDisconnect();
  EXPECT_EQ(serv_->ActiveSessions(), 0);
  ASSERT_EQ(serv_->Start(0, "127.0.0.1"), "");
  EXPECT_EQ(Connect()->Login("one", "secret-one"), "YES");
}

TEST_F(InterruptionTest, SilentPeerTimesOutLikeABrokenConnection) {
  std::int64_t id = AddAccount("quiet");
  serv_->Stop();
  // A listener with a 200 ms read time-out ends the idle peer's session quickly, and the session
  // records the code of a broken upload.
  serv_ = std::make_unique<TCPServ>(env_, 200ms);
  ASSERT_EQ(serv_->Start(0, "127.0.0.1"), "");
  auto peer = Connect();
  ASSERT_EQ(peer->Login("quiet", "secret-quiet"), "YES");
  EXPECT_TRUE(peer->Closed());
  WaitIdle();
  EXPECT_EQ(Read(id).last_returncode, kRcNetPlainUpload);
  EXPECT_TRUE(Has(ServerLogText(), "Network error: read time-out"));
}

// A connection reset is a socket error, logged with its text; an orderly
// close ends the session with the account's end line. Both store the code
// of the phase.
TEST_F(InterruptionTest, ResetIsLoggedAsANetworkError) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset);
    std::filesystem::remove_all(home_ + "rst");
    std::int64_t id = AddAccount("rst");
    // A raw socket is used because it can be set to reset on close.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(serv_->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)),
              0);
    // The whole login goes in one write: version, login, password and adapter, each ended by CR
    // LF.
    std::string hello = "4.0\r\nrst\r\nsecret-rst\r\n0011223344AA\r\n";
    ASSERT_EQ(::send(fd, hello.data(), hello.size(), 0),
              static_cast<ssize_t>(hello.size()));
    std::string answer;
    char c;
    while (answer.size() < 9 && ::recv(fd, &c, 1, 0) == 1) answer += c;
    EXPECT_EQ(answer, "OK\r\nYES\r\n");
    if (reset) {
      // SO_LINGER on with a zero time makes close send a reset instead of an orderly shutdown.
      linger hard{1, 0};
      ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard)),
                0);
    }
    ::close(fd);
    WaitIdle();
    EXPECT_EQ(Read(id).last_returncode, kRcNetPlainUpload);
    std::string account_log = ReadFile(home_ + "rst/rst.txt");
    // A reset puts the network error text in the account log and no end line; an orderly close
    // gives the end line and no error.
    EXPECT_EQ(Has(account_log, "Network error: "), reset) << account_log;
    EXPECT_EQ(Has(account_log, "Session of Name rst ended."), !reset)
        << account_log;
    ASSERT_TRUE(DeleteAccount(dm_, id));
  }
}

// A copy into the buffer cut short by a killed server is removed by the
// account's next session, never sent as a file.
TEST_F(InterruptionTest, PartialCopyInTheBufferIsNotSent) {
  AddAccount("copy", 0, 1);
  // A file shaped like a cut-short copy sits in outbuf. The download that follows has a count of
  // 0, so the file is never offered, and outbuf is empty afterwards.
  WriteFile(Folder("copy", "outbuf") + ".~a.txt.kxcopy", "half");
  auto peer = Connect();
  ASSERT_EQ(peer->Login("copy", "secret-copy"), "YES");
  peer->Send("DONESEND");
  for (const char* line : {"YES", "0", "0", "DONESEND", "0", "SETTINGS-NO"}) {
    peer->Expect(line);
  }
  EXPECT_TRUE(peer->Closed());
  WaitIdle();
  EXPECT_TRUE(Files(Folder("copy", "outbuf")).empty());
}

TEST_F(InterruptionTest, PortInUseIsReported) {
  TCPServ other(env_);
  // Starting a second listener on a port already taken returns a non-empty error text and leaves
  // it inactive.
  EXPECT_NE(other.Start(serv_->port(), "127.0.0.1"), "");
  EXPECT_FALSE(other.IsActive());
}

TEST_F(InterruptionTest, ReconnectEndsTheEarlierSessionOfTheAccount) {
  std::int64_t id = AddAccount("twice");
  auto first = Connect();
  ASSERT_EQ(first->Login("twice", "secret-twice"), "YES");
  auto second = Connect();
  ASSERT_EQ(second->Login("twice", "secret-twice"), "YES");
  // The second login to the same account closes the first connection. The second session then runs
  // to its normal end with kRcPlainNoFiles, and the server log notes the account connected again.
  EXPECT_TRUE(first->Closed());
  second->Send("DONESEND");
  second->Expect("YES");
  for (const char* line : {"0", "0", "DONESEND", "0", "SETTINGS-NO"}) {
    second->Expect(line);
  }
  WaitIdle();
  EXPECT_EQ(Read(id).last_returncode, kRcPlainNoFiles);
  EXPECT_TRUE(Has(ServerLogText(), "connected again"));
}

}  // namespace
}  // namespace kx::server::test
