// The session driver against a scripted server that breaks the rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/filetools.h"
#include "protocol/packing.h"
#include "session_fixture.h"
#include "support/loopback_peer.h"

namespace kx::client::test {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using kx::test::WriteFile;

// A loopback server that runs `script` on the first connection.
class ScriptedServer : public kx::test::LoopbackPeer {
 public:
  // The script is captured by value, so it outlives the constructor argument; each socket the peer
  // hands over is wrapped in a Connection built with 5s.
  explicit ScriptedServer(std::function<void(net::Connection&)> script)
      : LoopbackPeer([script](tcp::socket& s) {
          net::Connection c(std::move(s), 5s);
          script(c);
        }) {}
};

// Reads the client's first line and accepts it with OK, reads three more lines without checking
// them, then answers with mode, which picks the exchange form: "YES" for plain, or a list-mode
// answer such as "YES-DATE&TIME-SYNC".
void Handshake(net::Connection& c, std::string_view mode = "YES") {
  c.ReadLine();  // 4.0
  c.WriteLine("OK");
  for (int i = 0; i < 3; ++i) c.ReadLine();
  c.WriteLine(mode);
}

// Reads the plain upload phase up to "DONESEND", answering each block.
void ReadUploads(net::Connection& c, std::string_view answer = "OK") {
  // Each upload starts with a line other than DONESEND, followed by name and size lines and a line
  // giving the block's byte count, read with limits 0 and 1 << 30.
  for (std::string line = c.ReadLine(); line != "DONESEND";
       line = c.ReadLine()) {
    c.ReadLine();  // name
    c.ReadLine();  // size
    c.ReadBlock(static_cast<size_t>(c.ReadNumber(0, 1 << 30)));
    // Every block gets the same answer, so passing "FAIL" rejects them all.
    c.WriteLine(answer);
  }
}

class ScriptedSessionTest : public ClientSessionTest {
 protected:
  SessionOutcome RunAgainst(std::function<void(net::Connection&)> script) {
    // The scripted server lives only for this call, and the host is pointed at its port instead of
    // the fixture's real server.
    ScriptedServer server(std::move(script));
    host_->port = server.port();
    return Run();
  }
  // A container of one file made with the session key.
  std::string Container(const std::string& name, const std::string& body) {
    const std::string folder = client_dir_.Sub("made") + "/";
    WriteFile(folder + name, body);
    protocol::Packer packer;
    // Packs with encryption on, method 4 and the fixture's shared key, so the client can open the
    // container with its own settings.
    protocol::PackOutcome o = protocol::PackOne(
        packer, {true, 4, "shared-key"}, folder + "c.$$$", folder, name,
        protocol::PackLevel::kMaximum, protocol::PackAlgorithm::kBzip2);
    EXPECT_TRUE(o.status) << o.status.message();
    return kx::test::ReadFile(folder + "c.$$$");
  }
};

TEST_F(ScriptedSessionTest, CutDuringDownloadSchedulesAReconnect) {
  options_.reconnect = true;
  const std::string block = Container("big.txt", std::string(10000, 'x'));
  SessionOutcome outcome = RunAgainst([&](net::Connection& c) {
    Handshake(c);
    ReadUploads(c);
    c.WriteLine("YES");
    c.WriteLine("1");
    c.WriteLine("10000");
    c.WriteLine("MORE");
    c.WriteLine("big.txt");
    c.WriteLine("10000");
    c.WriteLine(std::to_string(block.size()));
    c.WriteLine("PACKED");
    // Only the first half of the container is sent before the close, so the client's block read
    // ends early.
    c.WriteBlock(block.substr(0, block.size() / 2));
    c.Close();
  });
  // A cut counts as a network error, with one ConnectionFailed call, CheckGiveUp(false) and no
  // partial big.txt.
  EXPECT_EQ(outcome, SessionOutcome::kNetworkError);
  EXPECT_TRUE(Logged("Connection error: "));
  EXPECT_EQ(host_->failed, 1);
  EXPECT_EQ(host_->succeeded, 0);  // the route's attempts stay counted
  EXPECT_EQ(host_->give_up, std::vector<bool>{false});
  EXPECT_TRUE(host_->commands_enabled);
  EXPECT_TRUE(host_->results.empty());
  EXPECT_FALSE(FileExists(options_.dir_in + "big.txt"));
}

TEST_F(ScriptedSessionTest, FolderPartInAFileNameEndsLikeABadKey) {
  const std::string block = Container("evil.txt", "payload");
  SessionOutcome outcome = RunAgainst([&](net::Connection& c) {
    Handshake(c);
    ReadUploads(c);
    c.WriteLine("YES");
    c.WriteLine("1");
    c.WriteLine("7");
    c.WriteLine("MORE");
    // The announced name carries a folder part, while the container itself holds evil.txt.
    c.WriteLine("../evil.txt");
    c.WriteLine("7");
    c.WriteLine(std::to_string(block.size()));
    c.WriteLine("PACKED");
    c.WriteBlock(block);
    // Waits for one line from the client before the script returns.
    c.ReadLine();
  });
  // The client treats the bad name like an unopenable block and writes nothing inside or above the
  // incoming folder.
  EXPECT_EQ(outcome, SessionOutcome::kBadKey);
  EXPECT_TRUE(Logged("Received data cannot be opened"));
  EXPECT_FALSE(FileExists(options_.dir_in + "../evil.txt"));
  EXPECT_FALSE(FileExists(options_.dir_in + "evil.txt"));
}

TEST_F(ScriptedSessionTest, RepliesOutsideTheConversationEndQuietly) {
  struct Case {
    const char* name;
    std::function<void(net::Connection&)> script;
    SessionOutcome outcome;
  } cases[] = {
      {"version not accepted",
       [](net::Connection& c) {
         c.ReadLine();
         // Rejects the version line straight away.
         c.WriteLine("NO");
       },
       SessionOutcome::kRefused},
      {"file not confirmed",
       [](net::Connection& c) {
         Handshake(c);
         ReadUploads(c, "FAIL");
       },
       SessionOutcome::kBadReply},
  };
  for (const Case& c : cases) {
    WriteFile(options_.dir_out + "a.txt", "a");
    lines_.clear();
    host_->give_up.clear();
    EXPECT_EQ(RunAgainst(c.script), c.outcome) << c.name;
    // Neither case logs the refusal or connection-error texts, and no give-up check is made.
    EXPECT_FALSE(Logged("The server refused")) << c.name;
    EXPECT_FALSE(Logged("Connection error")) << c.name;
    EXPECT_TRUE(host_->commands_enabled) << c.name;
    EXPECT_TRUE(host_->give_up.empty()) << c.name;
    // The unconfirmed file waits in the buffer for the next session.
    EXPECT_TRUE(FileExists(options_.dir_outbuf + "a.txt") ||
                FileExists(options_.dir_out + "a.txt"))
        << c.name;
  }
}

TEST_F(ScriptedSessionTest, NoSendMaskKeepsMatchingFilesOut) {
  // Masks see the whole path and "*" stops at the first match of the next
  // character, so the outgoing folder's path must hold no dot here.
  const auto plain = std::filesystem::temp_directory_path() /
                     ("kxclout" + std::to_string(::getpid()));
  std::filesystem::create_directories(plain);
  options_.dir_out = plain.string() + "/";
  // Removes the folder when the test body ends, whatever the expectations found.
  struct Remove {
    std::filesystem::path p;
    ~Remove() { std::filesystem::remove_all(p); }
  } remove{plain};
  masks_.send_masks = {"*.*"};
  // keep.tmp matches "*.*" but also "*.tmp", so the no-send list keeps it out.
  masks_.no_send_masks = {"*.tmp"};
  WriteFile(options_.dir_out + "keep.tmp", "t");
  WriteFile(options_.dir_out + "go.txt", "g");
  std::vector<std::string> sent;
  SessionOutcome outcome = RunAgainst([&](net::Connection& c) {
    Handshake(c);
    for (std::string line = c.ReadLine(); line != "DONESEND";
         line = c.ReadLine()) {
      // Records the name line of each upload.
      sent.push_back(c.ReadLine());
      c.ReadLine();
      c.ReadBlock(static_cast<size_t>(c.ReadNumber(0, 1 << 30)));
      c.WriteLine("OK");
    }
    // After the uploads, these lines leave nothing to download, which the client logs as "No files
    // received."
    c.WriteLine("YES");
    c.WriteLine("0");
    c.WriteLine("0");
    c.WriteLine("DONESEND");
    c.WriteLine("0");
    c.WriteLine("SETTINGS-NO");
  });
  EXPECT_EQ(outcome, SessionOutcome::kSuccess);
  EXPECT_EQ(sent, std::vector<std::string>{"go.txt"});
  EXPECT_TRUE(FileExists(options_.dir_out + "keep.tmp"));
  EXPECT_TRUE(Logged("No files received."));
}

TEST_F(ScriptedSessionTest, ListModeNamesAFileTooLargeToOffer) {
  // Sparse: no size line can carry 2 GiB, so the file is never offered.
  const std::string big = options_.dir_out + "huge.bin";
  WriteFile(big, "");
  // 1 << 31 is 2147483648, one more than the largest signed 32-bit value.
  std::filesystem::resize_file(big, int64_t{1} << 31);
  SessionOutcome outcome = RunAgainst([](net::Connection& c) {
    Handshake(c, "YES-DATE&TIME-SYNC");
    c.ReadLine();  // SYNC-NO: nothing else to offer
    c.WriteLine("SYNC-NO");
    c.ReadLine();  // DONESEND
    c.WriteLine("YES");
    c.WriteLine("0");
    c.WriteLine("0");
    c.WriteLine("DONESEND");
    c.WriteLine("0");
    c.WriteLine("SETTINGS-NO");
  });
  EXPECT_EQ(outcome, SessionOutcome::kSuccess);
  EXPECT_TRUE(Logged("Too large to send") && Logged(big));
  // The oversize file is logged with its full path and left where it is.
  EXPECT_TRUE(FileExists(big));
}

}  // namespace
}  // namespace kx::client::test
