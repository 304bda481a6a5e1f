// Network layer: framing and time-outs of one session connection.
#include "net/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

namespace kx::net {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// Reads errno when called, so it must run before anything else that can change errno.
std::string ErrnoText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// A write to a connection the peer has closed is an operation on a closed
// connection; every other failure of the socket is a socket error.
NetError::Kind ErrnoKind() {
  return errno == EPIPE ? NetError::Kind::kBroken : NetError::Kind::kSocket;
}

}  // namespace

// The digit check rejects "", "-" alone, "+5" and " 5" before parsing. from_chars then rejects
// values outside 64 bits: "9223372036854775808" gives nullopt, while "-9223372036854775808"
// parses.
std::optional<std::int64_t> ParseNumberLine(std::string_view line) {
  std::string_view digits = line;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [ptr, ec] =
      std::from_chars(line.data(), line.data() + line.size(), value);
  if (ec != std::errc() || ptr != line.data() + line.size()) {
    return std::nullopt;
  }
  return value;
}

Connection::Connection(asio::ip::tcp::socket&& socket,
                       std::chrono::milliseconds read_timeout)
    : io_(std::make_unique<asio::io_context>()),
      socket_(*io_),
      read_timeout_(read_timeout) {
  asio::error_code ec;
  // The new descriptor's protocol comes from the local endpoint; v4 is assumed when that cannot be
  // read.
  auto protocol = socket.local_endpoint(ec).protocol();
  if (ec) protocol = asio::ip::tcp::v4();
  // The descriptor leaves the caller's io_context for this connection's own one. Once released,
  // nothing else owns it, so a failed assign closes it here.
  int fd = socket.release(ec);
  if (ec) throw NetError(NetError::Kind::kBroken, ec.message());
  socket_.assign(protocol, fd, ec);
  if (ec) {
    ::close(fd);
    throw NetError(NetError::Kind::kBroken, ec.message());
  }
  Init();
}

Connection::Connection(int native_socket,
                       std::chrono::milliseconds read_timeout)
    : io_(std::make_unique<asio::io_context>()),
      socket_(*io_),
      read_timeout_(read_timeout) {
  // The family reported by getsockname picks v6 or v4; anything other than AF_INET6 is treated as
  // v4.
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  ::getsockname(native_socket, reinterpret_cast<sockaddr*>(&addr), &len);
  asio::error_code ec;
  socket_.assign(
      addr.ss_family == AF_INET6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(),
      native_socket, ec);
  if (ec) {
    ::close(native_socket);
    throw NetError(NetError::Kind::kBroken, ec.message());
  }
  Init();
}

void Connection::Init() {
  // fd_ caches the descriptor for the raw poll, recv and send calls. Non-blocking mode makes those
  // calls return EAGAIN instead of blocking, so every wait goes through Wait and its time-out.
  fd_ = socket_.native_handle();
  asio::error_code ec;
  socket_.native_non_blocking(true, ec);
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  buffer_.resize(kBufferSize);
}

Connection::~Connection() { Close(); }

void Connection::Shutdown() {
  // The flag is set before taking the mutex, so the owning thread, woken from poll by shutdown(),
  // already sees it and fails with kBroken.
  shut_ = true;
  std::lock_guard lock(fd_mutex_);
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Connection::Close() {
  Shutdown();
  std::lock_guard lock(fd_mutex_);
  // The mutex keeps a concurrent Shutdown from calling shutdown() on a descriptor being closed;
  // fd_ = -1 makes later calls fail with "connection closed".
  if (fd_ >= 0) {
    asio::error_code ec;
    socket_.close(ec);
    fd_ = -1;
  }
}

bool Connection::IsOpen() const {
  std::lock_guard lock(fd_mutex_);
  // False once Shutdown has run, even while the descriptor is still held.
  return fd_ >= 0 && !shut_;
}

std::string Connection::PeerAddress() const {
  std::lock_guard lock(fd_mutex_);
  if (fd_ < 0) return {};
  asio::error_code ec;
  auto endpoint = socket_.remote_endpoint(ec);
  if (ec) return {};
  return endpoint.address().to_string();
}

void Connection::Fail(NetError::Kind kind, const std::string& what) {
  // Shutting down before throwing makes every later call on the connection fail with kBroken.
  Shutdown();
  throw NetError(kind, what);
}

void Connection::Wait(short events) {
  if (shut_ || fd_ < 0) Fail(NetError::Kind::kBroken, "connection closed");
  pollfd pfd{fd_, events, 0};
  auto timeout_ms = read_timeout_.count();
  // poll takes milliseconds as an int, so a longer time-out is clamped: 3,000,000,000 ms becomes
  // 2,147,483,647.
  if (timeout_ms > std::numeric_limits<int>::max()) {
    timeout_ms = std::numeric_limits<int>::max();
  }
  for (;;) {
    int n = ::poll(&pfd, 1, static_cast<int>(timeout_ms));
    // Checked after each wake-up, so a Shutdown from another thread ends the wait even when poll
    // reported readiness.
    if (shut_) Fail(NetError::Kind::kBroken, "connection closed");
    if (n > 0) return;  // ready, or an error the next call reports
    if (n == 0) Fail(NetError::Kind::kTimeout, "read time-out");
    if (errno != EINTR) Fail(NetError::Kind::kSocket, ErrnoText("poll"));
  }
}

void Connection::Fill() {
  // The front move happens only when the buffer's end is reached. ReadLine fails before more than
  // 16385 unread bytes wait for a LF, so after the move at least 65536 − 16385 = 49151 bytes are
  // free and recv always has room.
  if (begin_ == end_) begin_ = end_ = 0;
  if (end_ == buffer_.size()) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    Wait(POLLIN);
    ssize_t n = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return;
    }
    // recv returning 0 means the peer closed its side.
    if (n == 0) Fail(NetError::Kind::kBroken, "connection closed by peer");
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    Fail(ErrnoKind(), ErrnoText("recv"));
  }
}

std::size_t Connection::ReadSome(char* dest, std::size_t max) {
  if (begin_ == end_) {
    // Large reads bypass the buffer.
    for (;;) {
      Wait(POLLIN);
      ssize_t n = ::recv(fd_, dest, max, 0);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) Fail(NetError::Kind::kBroken, "connection closed by peer");
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      Fail(ErrnoKind(), ErrnoText("recv"));
    }
  }
  // Buffered bytes are served first, and at most as many as are buffered, so a call can return
  // fewer than max bytes.
  std::size_t n = std::min(max, end_ - begin_);
  std::memcpy(dest, buffer_.data() + begin_, n);
  begin_ += n;
  return n;
}

std::string Connection::ReadLine() {
  std::size_t scanned = 0;  // bytes after begin_ known to hold no LF
  for (;;) {
    const char* start = buffer_.data() + begin_;
    // The search starts after the bytes already scanned, so each pass looks only at what the last
    // Fill added.
    const void* lf =
        std::memchr(start + scanned, '\n', end_ - begin_ - scanned);
    if (lf != nullptr) {
      std::size_t len = static_cast<const char*>(lf) - start;
      std::size_t take = len;
      // Only one CR before the LF is dropped: "ab\r\r\n" gives "ab\r".
      if (take > 0 && start[take - 1] == '\r') --take;
      if (take > kMaxLineLength) {
        Fail(NetError::Kind::kProtocol, "line too long");
      }
      std::string line(start, take);
      // The LF is consumed as well (len + 1), while the returned text excludes it and the dropped
      // CR.
      begin_ += len + 1;
      return line;
    }
    scanned = end_ - begin_;
    // One CR may still precede the LF, so allow one byte more.
    if (scanned > kMaxLineLength + 1) {
      Fail(NetError::Kind::kProtocol, "line too long");
    }
    Fill();
  }
}

std::int64_t Connection::ReadNumber(std::int64_t min, std::int64_t max) {
  std::string line = ReadLine();
  auto value = ParseNumberLine(line);
  // min and max are inclusive; a failing line throws kProtocol and shuts the connection through
  // Fail.
  if (!value || *value < min || *value > max) {
    Fail(NetError::Kind::kProtocol, "bad number line");
  }
  return *value;
}

void Connection::WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    if (shut_ || fd_ < 0) Fail(NetError::Kind::kBroken, "connection closed");
    // MSG_NOSIGNAL turns a send to a closed peer into EPIPE instead of a SIGPIPE signal, and
    // ErrnoKind maps EPIPE to kBroken. A partial send advances data and loops for the rest.
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full send buffer waits for POLLOUT under the same read time-out.
      Wait(POLLOUT);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    Fail(ErrnoKind(), ErrnoText("send"));
  }
}

void Connection::WriteLine(std::string_view line) {
  std::string out;
  // The line and its CR LF are sent from one buffer by a single WriteAll.
  out.reserve(line.size() + 2);
  out.append(line);
  out.append("\r\n");
  WriteAll(out.data(), out.size());
}

void Connection::WriteBlock(std::string_view bytes) {
  WriteAll(bytes.data(), bytes.size());
}

std::string Connection::ReadBlock(std::size_t size) {
  std::string out(size, '\0');
  std::size_t got = 0;
  while (got < size) got += ReadSome(out.data() + got, size - got);
  return out;
}

bool Connection::ReadBlockToFile(const std::filesystem::path& file,
                                 std::uint64_t size) {
  int out =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return false;
  // A failed ftruncate only marks the result false; the whole block is still read off the socket.
  bool ok = ::ftruncate(out, static_cast<off_t>(size)) == 0;
  std::vector<char> chunk(kBufferSize);
  std::uint64_t left = size;
  try {
    while (left > 0) {
      std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      std::size_t n = ReadSome(chunk.data(), want);
      left -= n;
      // Keep draining the socket after a write error so the caller can
      // decide; the result is reported once the block has passed.
      std::size_t done = 0;
      while (ok && done < n) {
        ssize_t w = ::write(out, chunk.data() + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          ok = false;
          break;
        }
        done += static_cast<std::size_t>(w);
      }
    }
  } catch (...) {
    ::close(out);
    // The descriptor is closed before the NetError propagates; the partial file stays on disk.
    throw;
  }
  // A failed close also makes the result false.
  if (::close(out) != 0) ok = false;
  return ok;
}

bool Connection::WriteBlockFromFile(const std::filesystem::path& file,
                                    std::uint64_t size) {
  int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::vector<char> chunk(kBufferSize);
  std::uint64_t left = size;
  try {
    while (left > 0) {
      std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      ssize_t n = ::read(in, chunk.data(), want);
      if (n < 0 && errno == EINTR) continue;
      // read returning 0 before size bytes means the file is shorter than size; bytes already sent
      // stay sent.
      if (n <= 0) {
        ::close(in);
        return false;
      }
      WriteAll(chunk.data(), static_cast<std::size_t>(n));
      left -= static_cast<std::uint64_t>(n);
    }
  } catch (...) {
    ::close(in);
    throw;
  }
  ::close(in);
  return true;
}

asio::ip::tcp::socket ConnectSocket(asio::io_context& io,
                                    const std::string& host, std::uint16_t port,
                                    std::chrono::milliseconds connect_timeout) {
  // Resolve and connect run on a private io_context so run_for can bound both by connect_timeout;
  // result starts as timed_out and done stays false until a handler runs.
  asio::io_context local;
  asio::ip::tcp::resolver resolver(local);
  asio::ip::tcp::socket socket(local);
  asio::error_code result = asio::error::timed_out;
  bool done = false;
  resolver.async_resolve(
      host, std::to_string(port),
      [&](const asio::error_code& ec,
          asio::ip::tcp::resolver::results_type endpoints) {
        if (ec) {
          result = ec;
          done = true;
          return;
        }
        // Each resolved endpoint is tried in turn until one connects or all fail.
        asio::async_connect(
            socket, endpoints,
            [&](const asio::error_code& ec2, const asio::ip::tcp::endpoint&) {
              result = ec2;
              done = true;
            });
      });
  local.run_for(connect_timeout);
  if (!done) {
    // The handlers capture locals by reference, so after the cancel, run() lets them finish before
    // this frame unwinds.
    resolver.cancel();
    asio::error_code ignored;
    socket.close(ignored);
    local.run();  // let the cancelled handlers finish
    throw NetError(
        NetError::Kind::kTimeout,
        "connect to " + host + ":" + std::to_string(port) + " timed out");
  }
  if (result) {
    throw NetError(NetError::Kind::kBroken, "connect to " + host + ":" +
                                                std::to_string(port) + ": " +
                                                result.message());
  }
  asio::error_code ec;
  auto protocol = socket.local_endpoint(ec).protocol();
  // The descriptor leaves the private io_context, which ends with this function, and is assigned
  // to a socket on the caller's io.
  int fd = socket.release(ec);
  if (ec) throw NetError(NetError::Kind::kBroken, ec.message());
  asio::ip::tcp::socket out(io);
  out.assign(protocol, fd, ec);
  if (ec) {
    ::close(fd);
    throw NetError(NetError::Kind::kBroken, ec.message());
  }
  return out;
}

std::unique_ptr<Connection> Connect(const std::string& host, std::uint16_t port,
                                    std::chrono::milliseconds connect_timeout,
                                    std::chrono::milliseconds read_timeout) {
  // The socket stays on this io_context only until the Connection constructor moves its descriptor
  // to the connection's own one, so io may end with this function.
  asio::io_context io;
  asio::ip::tcp::socket socket = ConnectSocket(io, host, port, connect_timeout);
  return std::make_unique<Connection>(std::move(socket), read_timeout);
}

}  // namespace kx::net
