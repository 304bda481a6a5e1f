// Listening through the real listener: a port that another socket holds is
// refused with Errors24 and the server stays stopped.
#include "server/shell/listener_adapter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/shell/server_shell.h"
#include "shell_fakes.h"

namespace kx::server {
namespace {

// A listening socket on a free loopback port; closed at scope exit.
class HeldPort {
 public:
  HeldPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 1);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~HeldPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(ListenerAdapterTest, PortInUseOrOutOfRangeIsRefused) {
  SessionEnv env;
  TCPServ serv(env);
  TCPServListener listener(serv);
  test::FakeBackend backend;
  test::FakeLog log;
  test::FakeView view;
  ServerShell shell(backend, listener, log, view);

  HeldPort held;
  for (int port : {held.port(), 0, 70000}) {
    backend.options.port = port;
    shell.StartListening();
    EXPECT_FALSE(shell.listening()) << port;
    EXPECT_FALSE(listener.IsActive()) << port;
    EXPECT_EQ(log.Texts().back(), "E24(" + std::to_string(port) + ")");
  }
}

}  // namespace
}  // namespace kx::server
