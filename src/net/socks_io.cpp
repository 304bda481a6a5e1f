/*
 * Gives socket I/O a time-out while a proxy negotiates. Each call puts the socket in non-blocking
 * mode through NonBlockingScope and tries the read or write. On would_block it polls with
 * WaitReady before looping. The time-out limits each single wait, not the whole call, so a peer
 * that trickles bytes can make a call last longer than timeout.
 */
#include "net/socks_io.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "net/net_error.h"

namespace kx::net {
namespace {

// Waits until the socket is ready for `events`; false on time-out.
bool WaitReady(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  for (;;) {
    // A poll interrupted by a signal is retried with the full time-out again.
    int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR)
      throw NetError(NetError::Kind::kBroken, std::strerror(errno));
  }
}

// Restores the socket's blocking mode on every way out.
class NonBlockingScope {
 public:
  explicit NonBlockingScope(asio::ip::tcp::socket& s) : s_(s) {
    s_.non_blocking(true);
  }
  // The error_code overload keeps the destructor from throwing while an exception from the I/O is
  // unwinding.
  ~NonBlockingScope() {
    asio::error_code ignored;
    s_.non_blocking(false, ignored);
  }
  NonBlockingScope(const NonBlockingScope&) = delete;
  NonBlockingScope& operator=(const NonBlockingScope&) = delete;

 private:
  asio::ip::tcp::socket& s_;
};

}  // namespace

void WriteAllTimed(asio::ip::tcp::socket& socket, std::string_view bytes,
                   std::chrono::milliseconds timeout) {
  NonBlockingScope scope(socket);
  while (!bytes.empty()) {
    asio::error_code ec;
    std::size_t n = socket.write_some(asio::buffer(bytes), ec);
    if (ec == asio::error::would_block) {
      if (!WaitReady(socket.native_handle(), POLLOUT, timeout))
        throw NetError(NetError::Kind::kTimeout, "write timed out");
      continue;
    }
    if (ec) throw NetError(NetError::Kind::kBroken, ec.message());
    bytes.remove_prefix(n);
  }
}

std::string ReadExactTimed(asio::ip::tcp::socket& socket, std::size_t n,
                           std::chrono::milliseconds timeout) {
  NonBlockingScope scope(socket);
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    asio::error_code ec;
    std::size_t r =
        socket.read_some(asio::buffer(out.data() + got, n - got), ec);
    if (ec == asio::error::would_block) {
      if (!WaitReady(socket.native_handle(), POLLIN, timeout))
        throw NetError(NetError::Kind::kTimeout, "read timed out");
      continue;
    }
    if (ec == asio::error::eof)
      throw NetError(NetError::Kind::kBroken, "connection closed by peer");
    if (ec) throw NetError(NetError::Kind::kBroken, ec.message());
    // A partial read only advances got; the loop asks for the bytes still missing.
    got += r;
  }
  return out;
}

}  // namespace kx::net
