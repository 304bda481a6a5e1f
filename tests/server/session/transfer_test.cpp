// Server session: the file phases in plain and list modes, send actions,
// messages, the settings profile, refused payloads and names.
#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "common/host_text.h"
#include "protocol/offer_list.h"
#include "session_fixture.h"

namespace kx::server::test {
namespace {

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

class TransferTest : public SessionTest {
 public:
  // The base SetUp runs first so home_ is ready. Then peer/ is created under it as the peer's own
  // source folder for uploads, apart from the account folders.
  void SetUp() override {
    SessionTest::SetUp();
    peer_dir_ = home_ + "peer/";
    ForceDirectories(peer_dir_);
  }
  std::string peer_dir_;
};

TEST_F(TransferTest, PlainModeBothWays) {
  std::int64_t id = AddAccount("alice");
  auto key = KeyOf("alice");
  std::string text(100 * 1024, 'a');
  WriteFile(peer_dir_ + "report.txt", text);
  WriteFile(peer_dir_ + "noise.bin", RandomBytes(5000, 1));
  WriteFile(Folder("alice", "in") + "report.txt", "old copy");
  for (const char* name : {"one.txt", "two.dat", "\xD4\xE0\xE9\xEB 3.txt"}) {
    WriteFile(HostPath(Folder("alice", "out") + name),
              std::string("body of ") + name);
  }
  auto peer = Connect();
  ASSERT_EQ(peer->Login("alice", "secret-alice"), "YES");
  // Each upload is answered with "OK" before the next one starts. DONESEND then ends the upload
  // phase, and the server answers with its mode line, which is "YES" for this account.
  for (const char* name : {"report.txt", "noise.bin"}) {
    peer->Upload(peer_dir_, name, key, home_);
    peer->Expect("OK");
  }
  peer->Send("DONESEND");
  peer->Expect("YES");
  std::string got = home_ + "got/";
  ForceDirectories(got);
  // DownloadAll takes every file the server sends: the three from out. The "0" that follows is the
  // count of waiting messages and "SETTINGS-NO" says no profile is pending, as the message test
  // shows with "2" and "SETTINGS-YES".
  auto names = peer->DownloadAll(got, key);
  EXPECT_EQ(names.size(), 3u);
  peer->Expect("0");
  peer->Expect("SETTINGS-NO");
  EXPECT_TRUE(peer->Closed());
  WaitIdle();

  EXPECT_EQ(ReadFile(Folder("alice", "in") + "report.txt"), text);
  EXPECT_EQ(ReadFile(Folder("alice", "in") + "noise.bin"),
            RandomBytes(5000, 1));
  for (const char* name : {"one.txt", "two.dat", "\xD4\xE0\xE9\xEB 3.txt"}) {
    EXPECT_EQ(ReadFile(HostPath(got + name)), std::string("body of ") + name);
  }
  // With this account's send action, every folder ends empty: delivery emptied out, both buffers
  // were drained and nothing was archived.
  EXPECT_TRUE(Files(Folder("alice", "out")).empty());
  EXPECT_TRUE(Files(Folder("alice", "outbuf")).empty());
  EXPECT_TRUE(Files(Folder("alice", "inbuf")).empty());
  EXPECT_TRUE(Files(Folder("alice", "arc")).empty());
  EXPECT_EQ(Read(id).last_returncode, kRcPlainFiles);
  std::string log = ServerLogText();
  // 102400 is 100 * 1024, the length of text.
  EXPECT_TRUE(Has(log, "received file report.txt, 102400 bytes"));
  EXPECT_TRUE(Has(log, "sent file one.txt"));
}

// A file of 2 GiB or more fits no size line: in plain mode it stays in the
// out folder, named in the log, and the other files are sent; in a list
// mode it is not offered.
TEST_F(TransferTest, FileTooLargeForTheWireStaysInOut) {
  struct Case {
    int sync_action;
    int send_action;
  };
  // The cases are plain mode with send actions 0 and 1, and list mode 2 with send action 2. The
  // trace tags failures as sync * 10 + send, so the third case shows as 22.
  for (Case c : {Case{0, 0}, Case{0, 1}, Case{2, 2}}) {
    SCOPED_TRACE(c.sync_action * 10 + c.send_action);
    std::string login =
        "big" + std::to_string(c.sync_action) + std::to_string(c.send_action);
    AddAccount(login, c.sync_action, c.send_action);
    auto key = KeyOf(login);
    std::string out = Folder(login, "out");
    WriteFile(out + "small.txt", "small");
    int fd = ::open((out + "big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length to one byte past kMaxPayloadSize without writing data, so the test
    // does not need gigabytes of disk.
    ASSERT_EQ(::ftruncate(fd, protocol::kMaxPayloadSize + 1), 0);  // sparse
    ::close(fd);

    auto peer = Connect();
    std::string mode(
        protocol::ModeLine(protocol::SyncModeFromInt(c.sync_action)));
    ASSERT_EQ(peer->Login(login, "secret-" + login), mode);
    // In list mode the peer first declines to offer its own files with SYNC-NO, and the server
    // echoes SYNC-NO, before DONESEND is sent.
    if (c.sync_action != 0) peer->Send("SYNC-NO");
    if (c.sync_action != 0) peer->Expect("SYNC-NO");
    peer->Send("DONESEND");
    peer->Expect(mode);
    std::string got = home_ + login + "-got/";
    ForceDirectories(got);
    // In list mode the server sends its offer list. The peer checks that big.bin is absent, then
    // requests small.txt with size 5, the length of "small", packed as a container.
    if (c.sync_action != 0) {
      peer->Expect("SYNC-YES");
      std::int64_t size = std::stoll(peer->Line());
      ASSERT_TRUE(peer->Receive(size, "out.sync", got, key));
      auto offered = protocol::ParseOfferList(ReadFile(got + "out.sync"),
                                              protocol::ListForm::kDateTime);
      ASSERT_TRUE(offered.has_value());
      ASSERT_EQ(offered->size(), 1u);
      EXPECT_EQ(offered->front().name, "small.txt");
      // The received offer is overwritten with the request list, keeping the name out.sync because
      // PackList packs that name from got.
      WriteFile(got + "out.sync",
                protocol::FormatRequestList({{"small.txt", 5}}));
      protocol::Packer packer;
      ASSERT_TRUE(
          protocol::PackList(packer, key, got + "req.$$$", got, "out.sync")
              .status);
      peer->Send("SYNC-YES");
      peer->SendContainer(got + "req.$$$");
    }
    // In every case only small.txt arrives; big.bin stays in out and never reaches outbuf.
    EXPECT_EQ(peer->DownloadAll(got, key),
              (std::vector<std::string>{"small.txt"}));
    peer->Expect("0");
    peer->Expect("SETTINGS-NO");
    EXPECT_TRUE(peer->Closed());
    WaitIdle();
    EXPECT_EQ(ReadFile(got + "small.txt"), "small");
    EXPECT_TRUE(FileExists(out + "big.bin"));
    EXPECT_FALSE(FileExists(Folder(login, "outbuf") + "big.bin"));
    EXPECT_TRUE(Has(ServerLogText(), "big.bin is 2 GB or more"));
  }
}

// A host file name the system text cannot hold is skipped and logged as
// such, not as a file in use.
TEST_F(TransferTest, UnrepresentableNameIsSkippedAndSaysSo) {
  AddAccount("alice");
  WriteFile(Folder("alice", "out") + "\xE6\x97\xA5.txt", "kept");
  WriteFile(Folder("alice", "out") + "a.txt", "sent");
  auto peer = Connect();
  ASSERT_EQ(peer->Login("alice", "secret-alice"), "YES");
  peer->Send("DONESEND");
  peer->Expect("YES");
  std::string got = home_ + "got/";
  ForceDirectories(got);
  EXPECT_EQ(peer->DownloadAll(got, KeyOf("alice")),
            (std::vector<std::string>{"a.txt"}));
  peer->Expect("0");
  peer->Expect("SETTINGS-NO");
  EXPECT_TRUE(peer->Closed());
  WaitIdle();
  std::string log = ServerLogText();
  // The log is streamed on failure so the actual wording can be seen.
  EXPECT_TRUE(Has(log, "File ?.txt is skipped")) << log;
  EXPECT_FALSE(Has(log, "in use")) << log;
}

// What a delivered file leaves behind, by send action; a file still waiting
// in the buffer goes first and the newer copy waits in the out folder.
TEST_F(TransferTest, SendActions) {
  struct Case {
    int action;
    bool out_keeps;
    bool archived;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    std::string login = "acct" + std::to_string(c.action);
    std::int64_t id = AddAccount(login, 0, c.action);
    WriteFile(Folder(login, "out") + "a.txt", "new a");
    WriteFile(Folder(login, "out") + "b.txt", "new b");
    // a.txt already waits in outbuf and b.txt has an old archived copy. Together they show which
    // copy of a.txt is sent and whether the archive is overwritten.
    WriteFile(Folder(login, "outbuf") + "a.txt", "waiting a");
    WriteFile(Folder(login, "arc") + "b.txt", "archived long ago");
    std::string got = home_ + login + "-got/";
    ForceDirectories(got);
    auto peer = Connect();
    ASSERT_EQ(peer->Login(login, "secret-" + login), "YES");
    peer->Send("DONESEND");
    peer->Expect("YES");
    peer->DownloadAll(got, KeyOf(login));
    peer->Expect("0");
    peer->Expect("SETTINGS-NO");
    WaitIdle();
    EXPECT_EQ(ReadFile(got + "b.txt"), "new b");
    EXPECT_EQ(Read(id).last_returncode, kRcPlainFiles);
    EXPECT_TRUE(Files(Folder(login, "outbuf")).empty());
    if (c.action == 1) {
      // Copies replace the buffer's copy.
      EXPECT_EQ(ReadFile(got + "a.txt"), "new a");
    } else {
      EXPECT_EQ(ReadFile(got + "a.txt"), "waiting a");
    }
    auto out = Files(Folder(login, "out"));
    if (c.out_keeps) {
      EXPECT_EQ(out, (std::vector<std::string>{"a.txt", "b.txt"}));
    } else {
      EXPECT_EQ(out, std::vector<std::string>{"a.txt"});
      EXPECT_EQ(ReadFile(Folder(login, "out") + "a.txt"), "new a");
    }
    // Action 2 overwrote the old archived b.txt and also archived the waiting a.txt that was sent.
    if (c.archived) {
      EXPECT_EQ(ReadFile(Folder(login, "arc") + "b.txt"), "new b");
      EXPECT_EQ(ReadFile(Folder(login, "arc") + "a.txt"), "waiting a");
    } else {
      // With actions 0 and 1, arc holds only the b.txt put there before the session.
      EXPECT_EQ(Files(Folder(login, "arc")), std::vector<std::string>{"b.txt"});
    }
  }
}

// The peer's side of a list exchange: its offer of `folder` as a container.
void SendOffer(Peer& peer, const std::string& folder, protocol::ListForm form,
               const protocol::PackKey& key, const std::string& scratch) {
  // BuildOfferList writes out.sync in scratch, listing folder in the given form. Asserting .any
  // makes an empty folder fail the test.
  ASSERT_TRUE(
      protocol::BuildOfferList(scratch + "out.sync", folder, form, nullptr)
          .any);
  protocol::Packer packer;
  // out.sync is packed under the account key into $$$.sync. Both files are deleted afterwards so
  // later exchanges in scratch start clean.
  ASSERT_TRUE(
      protocol::PackList(packer, key, scratch + "$$$.sync", scratch, "out.sync")
          .status);
  DeleteFileIfExists(scratch + "out.sync");
  peer.Send("SYNC-YES");
  peer.SendContainer(scratch + "$$$.sync");
  DeleteFileIfExists(scratch + "$$$.sync");
}

// Reads a list the server sends ("SYNC-YES", size, container) as text.
std::string ReceiveList(Peer& peer, const std::string& scratch,
                        const protocol::PackKey& key) {
  // EXPECT is used rather than ASSERT because gtest's fatal asserts need a function returning
  // void, and this one returns the text.
  EXPECT_EQ(peer.Line(), "SYNC-YES");
  std::int64_t size = std::stoll(peer.Line());
  // The list lands in scratch as out.sync and is deleted once read, so the next exchange never
  // sees a stale file.
  EXPECT_TRUE(peer.Receive(size, "out.sync", scratch, key));
  std::string text = ReadFile(scratch + "out.sync");
  DeleteFileIfExists(scratch + "out.sync");
  return text;
}

// Parses a request list and returns its names sorted, so tests do not depend on the server's
// order. A parse failure records a test failure and yields an empty vector.
std::vector<std::string> Names(const std::string& request_text) {
  std::vector<std::string> names;
  auto items = protocol::ParseRequestList(request_text);
  EXPECT_TRUE(items.has_value());
  for (const auto& item : items.value_or(std::vector<protocol::SendItem>{})) {
    names.push_back(item.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(TransferTest, ChecksumModeRequestsOnlyWhatDiffers) {
  std::int64_t id = AddAccount("crc", 1, 0);
  auto key = KeyOf("crc");
  std::string offer = home_ + "offer/";
  std::string scratch = home_ + "scratch/";
  ForceDirectories(offer);
  ForceDirectories(scratch);
  std::string in = Folder("crc", "in");
  // The five files cover: identical content, same size but other content, a different size, a file
  // held open, and a file missing from in.
  WriteFile(offer + "same.txt", "identical");
  WriteFile(in + "same.txt", "identical");
  WriteFile(offer + "diff.txt", "content A");
  WriteFile(in + "diff.txt", "content B");
  WriteFile(offer + "size.txt", "longer content");
  WriteFile(in + "size.txt", "short");
  WriteFile(offer + "held.txt", "content A");
  WriteFile(in + "held.txt", "content B");
  WriteFile(offer + "new.txt", "brand new");
  int held = ::open((in + "held.txt").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);

  auto peer = Connect();
  // Sync action 1 gives the reply "YES-CRC-SYNC".
  ASSERT_EQ(peer->Login("crc", "secret-crc"), "YES-CRC-SYNC");
  SendOffer(*peer, offer, protocol::ListForm::kChecksum, key, scratch);
  EXPECT_EQ(Names(ReceiveList(*peer, scratch, key)),
            (std::vector<std::string>{"diff.txt", "new.txt", "size.txt"}));
  ::close(held);
  peer->Upload(offer, "new.txt", key, scratch);
  peer->Expect("OK");
  // Download: the out folder is offered; the peer wants none of it.
  WriteFile(Folder("crc", "out") + "x.txt", "for the client");
  peer->Send("DONESEND");
  peer->Expect("YES-CRC-SYNC");
  std::string offered = ReceiveList(*peer, scratch, key);
  auto entries =
      protocol::ParseOfferList(offered, protocol::ListForm::kChecksum);
  ASSERT_TRUE(entries && entries->size() == 1);
  EXPECT_EQ((*entries)[0].name, "x.txt");
  peer->Send("SYNC-NO");
  for (const char* line : {"0", "0", "DONESEND", "0", "SETTINGS-NO"}) {
    peer->Expect(line);
  }
  WaitIdle();
  // The account is recorded as kRcListFiles because a file came in.
  EXPECT_EQ(Read(id).last_returncode, kRcListFiles);
  EXPECT_EQ(ReadFile(in + "new.txt"), "brand new");
  EXPECT_EQ(Files(Folder("crc", "out")), std::vector<std::string>{"x.txt"});
  EXPECT_TRUE(Files(Folder("crc", "outbuf")).empty());
  EXPECT_TRUE(Files(Folder("crc", "inbuf")).empty());
  EXPECT_TRUE(Has(ServerLogText(), "held.txt is in use"));
}

TEST_F(TransferTest, DateTimeModeAndRequestedDownload) {
  std::int64_t id = AddAccount("dt", 2, 0);
  auto key = KeyOf("dt");
  std::string offer = home_ + "offer/";
  std::string scratch = home_ + "scratch/";
  ForceDirectories(offer);
  ForceDirectories(scratch);
  std::string in = Folder("dt", "in");
  // Only the order matters: old_time is before new_time.
  const std::time_t old_time = 1600000000, new_time = 1700000000;
  // A file is requested when the offered copy is newer, when the sizes differ (resized.txt at 4
  // versus 2 bytes, same time), or when the server has none. An older or equal time with the same
  // size is left alone.
  struct File {
    const char* name;
    const char* offered;
    std::time_t offered_time;
    const char* own;  // nullptr: not in the in folder
    std::time_t own_time;
  } files[] = {
      {"newer.txt", "aaaa", new_time, "bbbb", old_time},  // requested
      {"older.txt", "aaaa", old_time, "bbbb", new_time},  // left alone
      {"equal.txt", "aaaa", old_time, "bbbb", old_time},  // left alone
      {"resized.txt", "aaaa", old_time, "bb", old_time},  // requested
      {"missing.txt", "aaaa", old_time, nullptr, 0},      // requested
  };
  for (const auto& f : files) {
    WriteFile(offer + f.name, f.offered);
    SetFileLastWriteTime(offer + f.name, f.offered_time);
    if (f.own) {
      WriteFile(in + f.name, f.own);
      SetFileLastWriteTime(in + f.name, f.own_time);
    }
  }
  auto peer = Connect();
  ASSERT_EQ(peer->Login("dt", "secret-dt"), "YES-DATE&TIME-SYNC");
  SendOffer(*peer, offer, protocol::ListForm::kDateTime, key, scratch);
  EXPECT_EQ(
      Names(ReceiveList(*peer, scratch, key)),
      (std::vector<std::string>{"missing.txt", "newer.txt", "resized.txt"}));
  // Download: the peer requests one of two offered files, plus a name that
  // is not plain and one the server does not have.
  WriteFile(Folder("dt", "out") + "want.txt", "wanted");
  WriteFile(Folder("dt", "out") + "skip.txt", "not wanted");
  peer->Send("DONESEND");
  peer->Expect("YES-DATE&TIME-SYNC");
  // The server's offer is read and ignored; the peer writes its own request below.
  ReceiveList(*peer, scratch, key);
  WriteFile(scratch + "out.sync",
            protocol::FormatRequestList(
                {{"want.txt", 6}, {"../skip.txt", 10}, {"gone.txt", 3}}));
  protocol::Packer packer;
  ASSERT_TRUE(
      protocol::PackList(packer, key, scratch + "$$$.sync", scratch, "out.sync")
          .status);
  peer->Send("SYNC-YES");
  peer->SendContainer(scratch + "$$$.sync");
  std::string got = home_ + "got/";
  ForceDirectories(got);
  EXPECT_EQ(peer->DownloadAll(got, key), std::vector<std::string>{"want.txt"});
  peer->Expect("0");
  peer->Expect("SETTINGS-NO");
  WaitIdle();
  EXPECT_EQ(ReadFile(got + "want.txt"), "wanted");
  EXPECT_EQ(Files(Folder("dt", "out")), std::vector<std::string>{"skip.txt"});
  EXPECT_EQ(Read(id).last_returncode, kRcListFiles);
}

TEST_F(TransferTest, ListModeWithNothingEitherWay) {
  std::int64_t id = AddAccount("empty", 1, 0);
  auto peer = Connect();
  ASSERT_EQ(peer->Login("empty", "secret-empty"), "YES-CRC-SYNC");
  // The peer offers nothing and the server echoes SYNC-NO. After DONESEND, with an empty out
  // folder, the server sends SYNC-NO instead of a list, the peer answers SYNC-NO, and the code is
  // kRcListNoFiles.
  peer->Send("SYNC-NO");
  peer->Expect("SYNC-NO");
  peer->Send("DONESEND");
  peer->Expect("YES-CRC-SYNC");
  peer->Expect("SYNC-NO");
  peer->Send("SYNC-NO");
  for (const char* line : {"0", "0", "DONESEND", "0", "SETTINGS-NO"}) {
    peer->Expect(line);
  }
  EXPECT_TRUE(peer->Closed());
  WaitIdle();
  EXPECT_EQ(Read(id).last_returncode, kRcListNoFiles);
}

TEST_F(TransferTest, MessagesMarkedOnlyAfterOkAndProfileSentOnce) {
  std::int64_t id = AddAccount("mail");
  auto key = KeyOf("mail");
  // Two messages and a settings profile are stored in dm_ for this account before any session.
  ASSERT_TRUE(QueueMessage(dm_, id, "{\\rtf1 first}"));
  ASSERT_TRUE(QueueMessage(dm_, id, "{\\rtf1 second}"));
  ASSERT_TRUE(StoreSettingsProfile(dm_, id, "[options]\r\nport=1"));
  // A failed count becomes -1, so it can never match an expected count.
  auto count_unsent = [&] { return CountUnsentMessages(dm_, id).value_or(-1); };
  std::string got = home_ + "got/";
  ForceDirectories(got);

  // First session: the first message is confirmed, then the line is cut.
  {
    auto peer = Connect();
    ASSERT_EQ(peer->Login("mail", "secret-mail"), "YES");
    peer->Send("DONESEND");
    peer->Expect("YES");
    peer->DownloadAll(got, key);
    // "2" is the number of waiting messages; each one arrives as a container unpacked to $$$.rtf.
    peer->Expect("2");
    ASSERT_TRUE(peer->Receive(std::stoll(peer->Line()), "$$$.rtf", got, key));
    EXPECT_EQ(ReadFile(got + "$$$.rtf"), "{\\rtf1 first}");
    peer->Send("OK");
    std::int64_t size = std::stoll(peer->Line());
    peer->connection().ReadBlock(size);
    peer->Cut();
    WaitIdle();
  }
  EXPECT_EQ(count_unsent(), 1);
  // kRcNetIdle is what the cut session leaves as the account's return code.
  EXPECT_EQ(Read(id).last_returncode, kRcNetIdle);
  EXPECT_TRUE(Files(Folder("mail", "outbuf")).empty());

  // Second and third sessions: the rest, the profile once.
  for (int round = 0; round < 2; ++round) {
    auto peer = Connect();
    ASSERT_EQ(peer->Login("mail", "secret-mail"), "YES");
    peer->Send("DONESEND");
    peer->Expect("YES");
    peer->DownloadAll(got, key);
    if (round == 0) {
      peer->Expect("1");
      ASSERT_TRUE(peer->Receive(std::stoll(peer->Line()), "$$$.rtf", got, key));
      EXPECT_EQ(ReadFile(got + "$$$.rtf"), "{\\rtf1 second}");
      peer->Send("OK");
      peer->Expect("SETTINGS-YES");
      std::int64_t size = std::stoll(peer->Line());
      // The profile arrives with a trailing CRLF that was not in the stored text.
      EXPECT_EQ(peer->connection().ReadBlock(size), "[options]\r\nport=1\r\n");
    } else {
      peer->Expect("0");
      peer->Expect("SETTINGS-NO");
    }
    EXPECT_TRUE(peer->Closed());
    WaitIdle();
  }
  EXPECT_EQ(count_unsent(), 0);
  // The account's own log file under home_/mail/ records the profile delivery.
  EXPECT_TRUE(Has(ReadFile(home_ + "mail/mail.txt"), "settings profile sent"));
}

TEST_F(TransferTest, RefusedPayloadsAndNames) {
  std::int64_t id = AddAccount("eve");
  std::string in = Folder("eve", "in");
  WriteFile(in + "keep.txt", "untouched");
  // The peer's keep.txt holds the would-be replacement.
  WriteFile(peer_dir_ + "keep.txt", "replacement");
  // A name with a folder part ends the session before anything is touched.
  for (const char* name :
       {"../keep.txt", "..", "sub/keep.txt", "..\\keep.txt", "c:keep.txt"}) {
    SCOPED_TRACE(name);
    auto peer = Connect();
    ASSERT_EQ(peer->Login("eve", "secret-eve"), "YES");
    // This is a hand-written upload header: MORE, the name, two size lines of 11 (the length of
    // "replacement"), then the raw block. Every name has a folder, parent or drive part, and each
    // one closes the session.
    peer->Send("MORE");
    peer->Send(name);
    peer->Send("11");
    peer->Send("11");
    peer->connection().WriteBlock("replacement");
    EXPECT_TRUE(peer->Closed());
    WaitIdle();
  }
  EXPECT_EQ(ReadFile(in + "keep.txt"), "untouched");
  // The account's home holds no keep.txt either, for example from "../keep.txt" resolved against
  // in.
  EXPECT_FALSE(FileExists(home_ + "eve/keep.txt"));
  EXPECT_TRUE(Files(Folder("eve", "inbuf")).empty());
  // -1 means no return code was stored for these sessions.
  EXPECT_EQ(Read(id).last_returncode, -1);

  // A container made with another key: return code 4, no "OK".
  {
    auto peer = Connect();
    ASSERT_EQ(peer->Login("eve", "secret-eve"), "YES");
    // The key text differs from KeyOf("eve"), so the server cannot open the container.
    peer->Upload(peer_dir_, "keep.txt", {true, 4, "not the key"}, home_);
    EXPECT_TRUE(peer->Closed());
    WaitIdle();
  }
  EXPECT_EQ(Read(id).last_returncode, kRcBadKey);
  EXPECT_TRUE(Files(Folder("eve", "inbuf")).empty());
  EXPECT_TRUE(Has(ServerLogText(), "cannot be opened with the account key"));

  // A bad number line ends the session without a return code.
  Change(id, [](Account& a) { a.last_returncode = -1; });
  {
    auto peer = Connect();
    ASSERT_EQ(peer->Login("eve", "secret-eve"), "YES");
    peer->Send("MORE");
    peer->Send("a.txt");
    // "12x" is not a number, so the session closes after this line.
    peer->Send("12x");
    EXPECT_TRUE(peer->Closed());
    WaitIdle();
  }
  // Anything but "OK" after a sent file: the file waits in the buffer.
  WriteFile(Folder("eve", "out") + "later.txt", "later");
  {
    auto peer = Connect();
    ASSERT_EQ(peer->Login("eve", "secret-eve"), "YES");
    peer->Send("DONESEND");
    peer->Expect("YES");
    // The server's lines are read in turn. Only the size line at 497 is used, to read exactly that
    // many bytes before answering "NO" instead of "OK".
    peer->Expect("1");
    peer->Line();
    peer->Expect("MORE");
    peer->Expect("later.txt");
    peer->Line();
    std::int64_t transfer = std::stoll(peer->Line());
    peer->Line();
    peer->connection().ReadBlock(transfer);
    peer->Send("NO");
    EXPECT_TRUE(peer->Closed());
    WaitIdle();
  }
  EXPECT_EQ(Files(Folder("eve", "outbuf")),
            std::vector<std::string>{"later.txt"});
}

}  // namespace
}  // namespace kx::server::test
