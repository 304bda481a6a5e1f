/*
 * Checks that OpenConnection reaches a target through SOCKS 4, 4A and 5 proxies in two ways.
 * Scripted loopback peers capture the exact request bytes and answer with canned replies. A real
 * dante server is started as a child process when it is installed. Each accepted connection is
 * then checked by sending a line through the tunnel and reading it back from an echo peer, so the
 * client must consume the whole proxy reply before application data flows. Bad, short or refusing
 * replies must surface as NetError.
 */
#include "net/socks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/loopback_peer.h"
#include "support/temp_dir.h"

namespace kx::net {
namespace {

using asio::ip::tcp;
using std::chrono::milliseconds;

constexpr milliseconds kTimeout{5000};

// Binds port 0 and returns the chosen port. The acceptor closes when it goes out of scope, so the
// port is only likely, not certain, to still be free when the dante child binds it later.
uint16_t FreePort() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

using ScriptedPeer = kx::test::LoopbackPeer;

// asio::read fills the whole buffer or throws, so this blocks until exactly `n` bytes have
// arrived.
std::string ReadN(tcp::socket& s, std::size_t n) {
  std::string out(n, '\0');
  asio::read(s, asio::buffer(out));
  return out;
}

// Echo server: answers each connection's first line with itself.
void EchoOnce(tcp::socket& s) {
  // Reads one byte at a time so nothing past the newline is consumed. A closed peer makes
  // asio::read throw rather than return.
  std::string line;
  char c;
  while (asio::read(s, asio::buffer(&c, 1)) == 1 && c != '\n') line += c;
  asio::write(s, asio::buffer(line + "\n"));
}

std::string RoundTrip(Connection& c, const std::string& text) {
  c.WriteLine(text);
  return c.ReadLine();
}

TEST(SocksScripted, FourASendsNameAfterUserId) {
  std::string request;
  ScriptedPeer proxy([&](tcp::socket& s) {
    // 8 + 5 + 1 + 11 + 1 is the fixed eight-byte header, the five-byte user name and its NUL, then
    // the eleven-byte host name and its NUL. The password never appears in a 4A request.
    request = ReadN(s, 8 + 5 + 1 + 11 + 1);
    asio::write(s, asio::buffer(std::string("\0\x5a\0\0\0\0\0\0", 8)));
    EchoOnce(s);
  });
  ProxySettings p{SocksVersion::k4A, "127.0.0.1", proxy.port(), true,
                  "alice",           "unused"};
  auto c = OpenConnection("server.test", 3006, p, kTimeout, kTimeout);
  EXPECT_EQ(RoundTrip(*c, "hello"), "hello");
  EXPECT_EQ(request, std::string("\x04\x01\x0b\xbe\0\0\0\x01"
                                 "alice\0server.test\0",
                                 8 + 5 + 1 + 11 + 1));
}

TEST(SocksScripted, FourAWithAddressLiteralSendsTheAddress) {
  std::string request;
  ScriptedPeer proxy([&](tcp::socket& s) {
    // With an address literal, the address goes into the header itself. The request is then just
    // eight bytes plus the NUL that ends the empty user id, with no host name after it.
    request = ReadN(s, 9);
    asio::write(s, asio::buffer(std::string("\0\x5a\0\0\0\0\0\0", 8)));
  });
  ProxySettings p{SocksVersion::k4A, "127.0.0.1", proxy.port(), false, "", ""};
  OpenConnection("10.1.2.3", 80, p, kTimeout, kTimeout);
  EXPECT_EQ(request, std::string("\x04\x01\x00\x50\x0a\x01\x02\x03\0", 9));
}

TEST(SocksScripted, FiveWithUserNameSendsCredentials) {
  std::string greeting, auth, connect;
  ScriptedPeer proxy([&](tcp::socket& s) {
    greeting = ReadN(s, 4);
    asio::write(s, asio::buffer(std::string("\x05\x02", 2)));
    // 1 + 1 + 3 + 1 + 6 is the sub-version byte, then each length-prefixed field: the three-byte
    // user name and the six-byte password.
    auth = ReadN(s, 1 + 1 + 3 + 1 + 6);
    asio::write(s, asio::buffer(std::string("\x01\x00", 2)));
    // 4 + 1 + 4 + 2 is four header bytes, the host-name length byte, the four-byte host and the
    // two-byte port.
    connect = ReadN(s, 4 + 1 + 4 + 2);
    // The reply carries a variable-length domain-name bound address. The echo round trip only
    // succeeds if the client reads all eleven bytes before handing over the socket.
    asio::write(s,
                asio::buffer(std::string("\x05\0\0\x03\x04host\x01\x02", 11)));
    EchoOnce(s);
  });
  ProxySettings p{SocksVersion::k5, "127.0.0.1", proxy.port(), true, "bob",
                  "secret"};
  auto c = OpenConnection("kest", 3006, p, kTimeout, kTimeout);
  EXPECT_EQ(RoundTrip(*c, "after"), "after");
  EXPECT_EQ(greeting, std::string("\x05\x02\x00\x02", 4));
  EXPECT_EQ(auth, std::string("\x01\x03"
                              "bob\x06"
                              "secret"));
  EXPECT_EQ(connect, std::string("\x05\x01\x00\x03\x04kest\x0b\xbe", 11));
}

// `name` becomes the instance name, and `reply` is sent whole after the client's first write.
struct RefusalCase {
  const char* name;
  SocksVersion version;
  std::string reply;
};

class SocksRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(SocksRefusal, ThrowsNetError) {
  const RefusalCase& rc = GetParam();
  // A single read_some drains the first request, whatever its length, and the canned reply follows
  // regardless. So these cases test only how replies are handled.
  ScriptedPeer proxy([&](tcp::socket& s) {
    char buf[64];
    s.read_some(asio::buffer(buf));
    asio::write(s, asio::buffer(rc.reply));
  });
  ProxySettings p{rc.version, "127.0.0.1", proxy.port(), false, "", ""};
  EXPECT_THROW(OpenConnection("127.0.0.1", 1, p, kTimeout, kTimeout), NetError);
}

// The cases cover a rejection code, a truncated reply, no acceptable method, and a wrong version
// byte in the method reply.
INSTANTIATE_TEST_SUITE_P(
    Replies, SocksRefusal,
    testing::Values(RefusalCase{"Four91", SocksVersion::k4,
                                std::string("\0\x5b\0\0\0\0\0\0", 8)},
                    RefusalCase{"FourShort", SocksVersion::k4,
                                std::string("\0\x5a", 2)},
                    RefusalCase{"FiveNoMethod", SocksVersion::k5, "\x05\xff"},
                    RefusalCase{"FiveWrongVersion", SocksVersion::k5,
                                std::string("\x04\x00", 2)}),
    [](const auto& info) { return std::string(info.param.name); });

// A dante server on loopback, configured and started by the test.
class Dante {
 public:
  // Writes a config that admits loopback clients with no authentication or with a user name. The
  // two user lines are added only when running as root. The child calls _exit(127) if exec fails,
  // so it never continues into test code. Readiness is polled up to 200 times at 25 ms, about 5 s.
  explicit Dante(const kx::test::TempDir& dir) {
    port_ = FreePort();
    std::string conf = dir.Sub("danted.conf");
    std::ofstream(conf) << "logoutput: " << dir.Sub("danted.log") << "\n"
                        << "internal: 127.0.0.1 port = " << port_ << "\n"
                        << "external: 127.0.0.1\n"
                        << "clientmethod: none\n"
                        << "socksmethod: username none\n"
                        << (::geteuid() == 0 ? "user.privileged: root\n"
                                               "user.unprivileged: nobody\n"
                                             : "")
                        << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                        << "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
    std::string pid_file = dir.Sub("danted.pid");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/usr/sbin/danted", "danted", "-f", conf.c_str(), "-p",
              pid_file.c_str(), "-N", "1", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Wait until it accepts connections (it needs a moment to start).
    for (int i = 0; i < 200 && !ready(); ++i)
      std::this_thread::sleep_for(milliseconds(25));
  }
  // SIGTERM stops the server, and waitpid reaps the child so no zombie is left.
  ~Dante() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A TCP connect that succeeds means the server is listening. The error_code form keeps a refusal
  // from throwing.
  bool ready() const {
    asio::io_context io;
    tcp::socket s(io);
    asio::error_code ec;
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
    return !ec;
  }
  uint16_t port() const { return port_; }

 private:
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

class SocksDante : public testing::Test {
 protected:
  // Skips when the binary is absent. If dante did not start within the polling window, the ASSERT
  // fails the test before it runs.
  void SetUp() override {
    if (!std::filesystem::exists("/usr/sbin/danted"))
      GTEST_SKIP() << "dante-server is not installed";
    dante_ = std::make_unique<Dante>(dir_);
    ASSERT_TRUE(dante_->ready());
  }
  kx::test::TempDir dir_;
  std::unique_ptr<Dante> dante_;
};

TEST_F(SocksDante, FourAndFiveReachTheServer) {
  for (SocksVersion v : {SocksVersion::k4, SocksVersion::k5}) {
    // A fresh echo server is made for each version because EchoOnce serves only one connection.
    ScriptedPeer server(EchoOnce);
    ProxySettings p{v, "127.0.0.1", dante_->port(), false, "", ""};
    auto c = OpenConnection("127.0.0.1", server.port(), p, kTimeout, kTimeout);
    EXPECT_EQ(RoundTrip(*c, "through dante"), "through dante");
  }
}

TEST_F(SocksDante, FiveRejectsUnknownUser) {
  ScriptedPeer server([](tcp::socket&) {});
  ProxySettings p{SocksVersion::k5,  "127.0.0.1", dante_->port(), true,
                  "kx-no-such-user", "wrong"};
  try {
    OpenConnection("127.0.0.1", server.port(), p, kTimeout, kTimeout);
    ADD_FAILURE() << "the proxy let an unknown user through";
  } catch (const NetError& e) {
    // The message must name the authentication step, not just report some failure.
    EXPECT_NE(std::string(e.what()).find("authentication"), std::string::npos)
        << e.what();
  }
  // The scripted server never gets a connection; unblock its accept.
  asio::io_context io;
  tcp::socket s(io);
  // The error_code form ignores a failed connect, since only the wake-up matters here.
  asio::error_code ec;
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()),
            ec);
}

}  // namespace
}  // namespace kx::net
