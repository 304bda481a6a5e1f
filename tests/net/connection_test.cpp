// Framing, time-outs and shutdown of a session connection over loopback.
#include "net/connection.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <thread>

#include "net/connection_settings.h"
#include "support/temp_dir.h"

namespace kx::net {
namespace {

using namespace std::chrono_literals;

// A connected pair: `client` made by Connect(), `server` accepted.
struct Pair {
  // The acceptor binds port 0, so the system picks a free port. Connect runs on another thread
  // because accept() blocks this one, and join() comes before `server` is built so that `client`
  // is already set. Both ends get the same `timeout`.
  explicit Pair(std::chrono::milliseconds timeout = 10s) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(
        io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::thread t([&] {
      client =
          Connect("127.0.0.1", acceptor.local_endpoint().port(), 5s, timeout);
    });
    asio::ip::tcp::socket s(io);
    acceptor.accept(s);
    t.join();
    server = std::make_unique<Connection>(std::move(s), timeout);
  }
  std::unique_ptr<Connection> client;
  std::unique_ptr<Connection> server;
};

// Only an optional leading minus followed by decimal digits is accepted. Whitespace, '+', hex, a
// lone '-' and an empty string all give nullopt. So does a value past the int64 range, such as the
// 20-digit case, instead of wrapping.
TEST(ParseNumberLine, StrictDigits) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"0", 0},
      {"123", 123},
      {"-5", -5},
      {"2147483647", 2147483647},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"+1", std::nullopt},
      {"1a", std::nullopt},
      {"-", std::nullopt},
      {"0x10", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseNumberLine(c.text), c.want) << '"' << c.text << '"';
  }
}

// ReadLine splits at LF and removes at most one CR directly before it. "x\r\r\n" becomes "x\r",
// and a CR inside a line ("mid\rcr") stays. Bytes above 0x7F pass through unchanged.
TEST(Connection, LinesKeepBytesAndDropOneCr) {
  Pair p;
  // Raw bytes as a peer may send them: LF only, CR LF, a stray CR kept,
  // an empty line, CP1251 bytes and spaces kept.
  p.client->WriteBlock(std::string(
      "plain\nwith cr\r\nmid\rcr\r\n\r\nx\r\r\n\xCF\xF0 \xE8.txt\r\n"));
  const char* want[] = {"plain", "with cr", "mid\rcr",
                        "",      "x\r",     "\xCF\xF0 \xE8.txt"};
  for (const char* w : want) EXPECT_EQ(p.server->ReadLine(), w);
  p.server->WriteLine("OK");
  // The raw four bytes show that WriteLine ends each line with CR LF.
  EXPECT_EQ(p.client->ReadBlock(4), "OK\r\n");
}

// A line of exactly kMaxLineLength characters is accepted. One character more is a kProtocol error
// and also closes the connection, so the caller cannot keep reading after it.
TEST(Connection, LineLimit) {
  Pair p;
  p.client->WriteLine(std::string(kMaxLineLength, 'a'));
  EXPECT_EQ(p.server->ReadLine().size(), kMaxLineLength);
  p.client->WriteLine(std::string(kMaxLineLength + 1, 'a'));
  try {
    p.server->ReadLine();
    FAIL() << "over-long line accepted";
  } catch (const NetError& e) {
    EXPECT_EQ(e.kind(), NetError::Kind::kProtocol);
  }
  EXPECT_FALSE(p.server->IsOpen());
}

TEST(Connection, NumberLineOutOfRangeEndsSession) {
  Pair p;
  p.client->WriteLine("42");
  p.client->WriteLine("2147483648");
  // The range is inclusive. 2147483648 is one past the upper bound, so the second read throws even
  // though it parses as a number.
  EXPECT_EQ(p.server->ReadNumber(0, 2147483647), 42);
  EXPECT_THROW(p.server->ReadNumber(0, 2147483647), NetError);
}

TEST(Connection, BlocksStreamThroughFilesWithLinesAround) {
  test::TempDir dir;
  // The payload is 300 * 1024 + 7 = 307207 bytes, filled with i * 31 + 7 truncated to a byte, so a
  // shifted or dropped byte changes the comparison.
  std::string payload(300 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<char>(i * 31 + 7);
  }
  test::WriteFile(dir.path() / "src.bin", payload);
  Pair p;
  // The sender runs on its own thread because a block this large can fill the socket buffers and
  // block the writer until the main thread reads. The lines around the block check that block
  // framing consumes exactly payload.size() bytes and leaves the next line intact.
  std::thread sender([&] {
    p.client->WriteLine("MORE");
    EXPECT_TRUE(
        p.client->WriteBlockFromFile(dir.path() / "src.bin", payload.size()));
    p.client->WriteLine("DONESEND");
  });
  EXPECT_EQ(p.server->ReadLine(), "MORE");
  EXPECT_TRUE(
      p.server->ReadBlockToFile(dir.path() / "dst.bin", payload.size()));
  EXPECT_EQ(p.server->ReadLine(), "DONESEND");
  sender.join();
  EXPECT_EQ(test::ReadFile(dir.path() / "dst.bin"), payload);
  // A zero-byte block yields an empty file; a missing source is refused.
  EXPECT_TRUE(p.server->ReadBlockToFile(dir.path() / "empty.bin", 0));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "empty.bin"));
  // A missing source makes WriteBlockFromFile return false rather than throw.
  EXPECT_FALSE(p.client->WriteBlockFromFile(dir.path() / "none", 1));
}

TEST(Connection, FailuresAreNetErrors) {
  // Silent peer: time-out.
  {
    // With a 100 ms time-out and nothing sent, ReadLine must fail with kTimeout.
    Pair p(100ms);
    try {
      p.server->ReadLine();
      FAIL();
    } catch (const NetError& e) {
      EXPECT_EQ(e.kind(), NetError::Kind::kTimeout);
    }
  }
  // Peer goes away in the middle of a block.
  {
    test::TempDir dir;
    Pair p;
    // Only 3 of the 10 promised bytes arrive before the close, so the read must fail with kBroken.
    p.client->WriteBlock("abc");
    p.client->Close();
    try {
      p.server->ReadBlockToFile(dir.path() / "part", 10);
      FAIL();
    } catch (const NetError& e) {
      EXPECT_EQ(e.kind(), NetError::Kind::kBroken);
    }
  }
  // Shutdown from another thread ends a blocked read.
  {
    // The 60 s time-out is far longer than the 50 ms delay, so only Shutdown() can end this read.
    Pair p(60s);
    std::thread stopper([&] {
      std::this_thread::sleep_for(50ms);
      p.server->Shutdown();
    });
    EXPECT_THROW(p.server->ReadLine(), NetError);
    stopper.join();
  }
  // Nobody listening.
  EXPECT_THROW(Connect("127.0.0.1", 1, 2s), NetError);
}

}  // namespace
}  // namespace kx::net

namespace kx::net {
namespace {

// read_timeout is taken in seconds from [options], so 30 becomes 30 s. A missing key, zero, a
// non-numeric value, an empty file and a missing file all fall back to kDefaultReadTimeout.
TEST(ReadTimeoutSetting, FromIniWithDefault) {
  test::TempDir dir;
  struct Case {
    const char* ini;
    std::chrono::milliseconds want;
  } cases[] = {
      {"[options]\r\nread_timeout=30\r\n", std::chrono::seconds(30)},
      {"[options]\r\nlanguage=english.ini\r\n", kDefaultReadTimeout},
      {"[options]\r\nread_timeout=0\r\n", kDefaultReadTimeout},
      {"[options]\r\nread_timeout=ten\r\n", kDefaultReadTimeout},
      {"", kDefaultReadTimeout},
  };
  for (const auto& c : cases) {
    test::WriteFile(dir.path() / "kestrix.ini", c.ini);
    EXPECT_EQ(ReadTimeoutSetting((dir.path() / "kestrix.ini").string()), c.want)
        << c.ini;
  }
  EXPECT_EQ(ReadTimeoutSetting((dir.path() / "none.ini").string()),
            kDefaultReadTimeout);
}

}  // namespace
}  // namespace kx::net
