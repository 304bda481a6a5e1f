// The session driver against the real server session over loopback.
#include <gtest/gtest.h>

#include "client/store/client_database.h"
#include "common/filetools.h"
#include "server/store/messages.h"
#include "server/store/profiles.h"
#include "session_fixture.h"

namespace kx::client::test {
namespace {

using kx::test::ReadFile;
using kx::test::WriteFile;
using Names = std::vector<std::string>;

// Uses the account exactly as the fixture made it, with no SetAccount call, and shows that the
// server's copy replaces the older local s.txt.
TEST_F(ClientSessionTest, PlainModeExchangesFilesBothWays) {
  WriteFile(options_.dir_out + "a.txt", std::string(5000, 'a'));
  WriteFile(options_.dir_out + "b.dat", "bbb");
  WriteFile(ServerFolder("out") + "s.txt", "from the server");
  WriteFile(options_.dir_in + "s.txt", "an older copy");

  EXPECT_EQ(Run(), SessionOutcome::kSuccess);
  EXPECT_EQ(Files(ServerFolder("in")), (Names{"a.txt", "b.dat"}));
  EXPECT_EQ(ReadFile(ServerFolder("in") + "a.txt"), std::string(5000, 'a'));
  EXPECT_EQ(ReadFile(options_.dir_in + "s.txt"), "from the server");
  // The fixture's kSendDelete removes sent files from both the outgoing folder and its buffer.
  EXPECT_TRUE(Files(options_.dir_out).empty());
  EXPECT_TRUE(Files(options_.dir_outbuf).empty());
  EXPECT_EQ(counters_.files_sent, 2u);
  // Byte counters sum file contents: 5000 + 3 = 5003 sent, and the 15 characters of "from the
  // server" received.
  EXPECT_EQ(counters_.file_bytes_sent, 5003u);
  EXPECT_EQ(counters_.files_received, 1u);
  EXPECT_EQ(counters_.file_bytes_received, 15u);
  EXPECT_EQ(host_->succeeded, 1);
  // One CheckGiveUp(true) call, made after the successful session.
  EXPECT_EQ(host_->give_up, std::vector<bool>{true});
  EXPECT_TRUE(host_->commands_enabled);
  ASSERT_EQ(host_->results.size(), 1u);
  EXPECT_EQ(host_->results_unread, 0);
  // The last gauge update returns both bars to zero.
  EXPECT_EQ(host_->gauges.back(), (std::pair<int, int>{0, 0}));
  EXPECT_TRUE(Logged("Files to send: 2"));
  EXPECT_TRUE(Logged("Files to receive: 1"));
  EXPECT_TRUE(Logged("Session ended."));
}

TEST_F(ClientSessionTest, SendActionsKeepOrArchiveTheSentFile) {
  struct Case {
    int32_t action;
    bool in_out;
    bool in_arc;
  } cases[] = {{kSendKeep, true, false}, {kSendArchive, false, true}};
  for (const Case& c : cases) {
    options_.send_action = c.action;
    WriteFile(options_.dir_out + "r.txt", "report");
    ASSERT_EQ(Run(), SessionOutcome::kSuccess);
    // kSendKeep leaves r.txt in the outgoing folder; kSendArchive moves it to the archive folder.
    EXPECT_EQ(FileExists(options_.dir_out + "r.txt"), c.in_out) << c.action;
    EXPECT_EQ(FileExists(options_.dir_arc + "r.txt"), c.in_arc) << c.action;
    EXPECT_TRUE(Files(options_.dir_outbuf).empty());
    // Clears r.txt so the next case writes a fresh file; in the archive case it is already gone.
    DeleteFileIfExists(options_.dir_out + "r.txt");
  }
}

TEST_F(ClientSessionTest, ListModesSendOnlyWhatThePeerLacks) {
  for (int mode : {1, 2}) {
    // Mode 1 compares by checksums and mode 2 by file date and time, as the log line below checks.
    SetAccount(mode, 0);
    WriteFile(options_.dir_out + "same.txt", "same");
    WriteFile(options_.dir_out + "new.txt", "new " + std::to_string(mode));
    WriteFile(ServerFolder("in") + "same.txt", "same");
    WriteFile(ServerFolder("out") + "down.txt", "down");
    WriteFile(ServerFolder("out") + "have.txt", "have");
    WriteFile(options_.dir_in + "have.txt", "have");
    // Same size and time for the date/time form.
    for (const char* f : {"same.txt"})
      SetFileLastWriteTime(ServerFolder("in") + f,
                           *FileLastWriteTime(options_.dir_out + f));
    // have.txt gets the server copy's time, so only down.txt is downloaded.
    SetFileLastWriteTime(options_.dir_in + "have.txt",
                         *FileLastWriteTime(ServerFolder("out") + "have.txt"));
    // Cleared so Logged sees only this round's lines.
    lines_.clear();

    ASSERT_EQ(Run(), SessionOutcome::kSuccess) << mode;
    // Only new.txt is sent, because same.txt already matches the server's in folder.
    EXPECT_EQ(counters_.files_sent, 1u) << mode;
    EXPECT_EQ(ReadFile(ServerFolder("in") + "new.txt"),
              "new " + std::to_string(mode));
    EXPECT_EQ(counters_.files_received, 1u) << mode;
    EXPECT_EQ(ReadFile(options_.dir_in + "down.txt"), "down");
    EXPECT_TRUE(Logged(mode == 1 ? "Synchronisation by checksums."
                                 : "Synchronisation by file date and time."));
    // Empties these folders so the next mode starts without this round's files; the server's out
    // folder is not cleared, and its two files are simply rewritten.
    for (const std::string& folder :
         {options_.dir_out, options_.dir_in, ServerFolder("in")})
      for (const auto& f : Files(folder)) DeleteFileIfExists(folder + f);
  }
}

struct KeyCase {
  const char* name;
  std::string server_key;
  bool client_encrypted;
  std::string client_key;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyMismatch : public ClientSessionTest,
                    public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyMismatch, EndsWithTheBadKeyExit) {
  const KeyCase& c = GetParam();
  // SetAccount keeps the account's encryption method and sets its key; the client then uses a
  // different key or no encryption at all.
  SetAccount(0, 0, c.server_key);
  options_.encrypted = c.client_encrypted;
  // -1 is the method set here when encryption is off.
  options_.encrypt_method = c.client_encrypted ? 4 : -1;
  options_.encrypt_password = c.client_key;
  WriteFile(ServerFolder("out") + "s.txt", "secret data");

  EXPECT_EQ(Run(), SessionOutcome::kBadKey);
  EXPECT_TRUE(Logged("Received data cannot be opened with the encryption key"));
  EXPECT_EQ(lines_.back(), "Session ended.");
  EXPECT_FALSE(FileExists(options_.dir_in + "s.txt"));
  // No downloaded container is left behind in the incoming buffer.
  EXPECT_FALSE(FileExists(options_.dir_inbuf + "$$$.$$$"));
  EXPECT_TRUE(host_->commands_enabled);
  EXPECT_TRUE(host_->give_up.empty());  // no retry, no program end
  EXPECT_EQ(host_->failed, 0);
}

// The name generator makes each test's suffix the case name, such as OtherKey.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMismatch,
    testing::Values(KeyCase{"OtherKey", "shared-key", true, "wrong-key"},
                    KeyCase{"ClientNotEncrypted", "shared-key", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientSessionTest, MessagesAreStoredUnreadAndProfileApplied) {
  ASSERT_TRUE(server::QueueMessage(dm_, account_, "{\\rtf1 first}"));
  ASSERT_TRUE(server::QueueMessage(dm_, account_, "{\\rtf1 second}"));
  ASSERT_TRUE(server::StoreSettingsProfile(dm_, account_,
                                           "[options]\r\ntry_count=7\r\n"));

  EXPECT_EQ(Run(), SessionOutcome::kSuccess);
  // Both queued messages arrive and stay unread in the client store.
  EXPECT_EQ(CountUnreadMessages(db_), 2);
  EXPECT_EQ(host_->new_messages.size(), 2u);
  ASSERT_TRUE(ReadMessageBody(db_, host_->new_messages[0]).has_value());
  EXPECT_NE(ReadMessageBody(db_, host_->new_messages[0])->find("first"),
            std::string::npos);
  EXPECT_EQ(host_->results_unread, 2);
  // The value 7 comes from the profile text, so the host applied it to options_.
  EXPECT_EQ(options_.try_count, 7);
  EXPECT_TRUE(Logged("The settings profile has been applied."));
  EXPECT_FALSE(FileExists(options_.dir_inbuf + "$$$.kpf"));
  EXPECT_FALSE(FileExists(options_.dir_inbuf + "$$$.rtf"));
}

// With import blocked, try_count keeps its old value, but the received profile file is still
// deleted.
TEST_F(ClientSessionTest, BlockedProfileIsDeletedWithoutImport) {
  options_.block_auto_import = true;
  ASSERT_TRUE(server::StoreSettingsProfile(dm_, account_,
                                           "[options]\r\ntry_count=7\r\n"));
  EXPECT_EQ(Run(), SessionOutcome::kSuccess);
  EXPECT_NE(options_.try_count, 7);
  EXPECT_TRUE(Logged("Automatic profile import is forbidden"));
  EXPECT_FALSE(FileExists(options_.dir_inbuf + "$$$.kpf"));
}

TEST_F(ClientSessionTest, WrongPasswordIsRefused) {
  options_.psw = "wrong";
  WriteFile(options_.dir_out + "a.txt", "a");
  // A wrong password ends as kRefused without a retry, and a.txt stays in the outgoing folder.
  EXPECT_EQ(Run(), SessionOutcome::kRefused);
  EXPECT_TRUE(Logged("The server refused the connection."));
  EXPECT_EQ(lines_.back(), "Session ended.");
  EXPECT_TRUE(host_->commands_enabled);
  EXPECT_TRUE(host_->give_up.empty());
  EXPECT_TRUE(FileExists(options_.dir_out + "a.txt"));
}

}  // namespace
}  // namespace kx::client::test
