// Network layer: one TCP connection of a session with the conversation's
// framing: CR LF lines, strict number lines and raw payload blocks that
// stream between the socket and a file. Every wait has a time-out.
#pragma once

#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/net_error.h"

namespace kx::net {

// Longest line accepted from a peer (without CR LF).
inline constexpr std::size_t kMaxLineLength = 16384;
// Read time-out when the caller names none (`[options] read_timeout`).
inline constexpr std::chrono::seconds kDefaultReadTimeout{120};

// Parses a number line strictly: ASCII digits only, an optional leading
// "-", no spaces, no "+", no empty text, within the 64-bit range.
std::optional<std::int64_t> ParseNumberLine(std::string_view line);

// A connected TCP socket with the conversation's framing. All calls except
// Shutdown() belong to one thread (the session's). Every failure of the
// connection, a time-out and a framing error throw NetError; after a
// NetError the connection is unusable.
class Connection {
 public:
  // Takes over an already-connected socket (any io_context; the socket is
  // moved onto the connection's own one).
  explicit Connection(
      asio::ip::tcp::socket&& socket,
      std::chrono::milliseconds read_timeout = kDefaultReadTimeout);
  // Takes over a connected native socket descriptor.
  explicit Connection(
      int native_socket,
      std::chrono::milliseconds read_timeout = kDefaultReadTimeout);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Reads up to the next LF; the LF and one CR before it are dropped.
  // Throws NetError on a line longer than kMaxLineLength.
  std::string ReadLine();
  // Reads a line and parses it with ParseNumberLine; throws NetError
  // (kProtocol) when it is not a number or lies outside [min, max].
  std::int64_t ReadNumber(std::int64_t min, std::int64_t max);
  // Sends the text followed by CR LF.
  void WriteLine(std::string_view line);

  // Reads exactly `size` bytes into memory. Use only for small payloads
  // whose size the caller has checked.
  std::string ReadBlock(std::size_t size);
  // Sends raw bytes.
  void WriteBlock(std::string_view bytes);

  // Reads exactly `size` bytes into the file `file` (created or truncated,
  // sized to `size` first), streaming through a small buffer. Returns false
  // when the file cannot be created or written; the connection is then out
  // of step and must be closed. Throws NetError on a connection failure; the
  // partial file is left for the caller to delete.
  bool ReadBlockToFile(const std::filesystem::path& file, std::uint64_t size);
  // Sends exactly `size` bytes from the start of `file`. Returns false when
  // the file cannot be opened or holds fewer bytes (nothing more is sent;
  // the connection is then out of step and must be closed).
  bool WriteBlockFromFile(const std::filesystem::path& file,
                          std::uint64_t size);

  // Ends the connection at once: a blocked read or write in the owning
  // thread fails with NetError. Safe to call from any thread, any time.
  void Shutdown();
  // Shutdown() and release of the socket; owning thread only.
  void Close();
  bool IsOpen() const;

  // Peer IP address as text ("127.0.0.1"); empty when unknown.
  std::string PeerAddress() const;
  std::chrono::milliseconds read_timeout() const { return read_timeout_; }
  void set_read_timeout(std::chrono::milliseconds t) { read_timeout_ = t; }

 private:
  void Init();
  // Waits until the socket is readable/writable; throws on time-out or
  // shutdown.
  void Wait(short events);
  // Fills the read buffer with at least one more byte.
  void Fill();
  // Takes up to `max` bytes from the buffer or the socket.
  std::size_t ReadSome(char* dest, std::size_t max);
  void WriteAll(const char* data, std::size_t size);
  [[noreturn]] void Fail(NetError::Kind kind, const std::string& what);

  std::unique_ptr<asio::io_context> io_;
  asio::ip::tcp::socket socket_;
  int fd_ = -1;
  mutable std::mutex fd_mutex_;  // guards fd_ against Close() vs Shutdown()
  std::atomic<bool> shut_{false};
  std::chrono::milliseconds read_timeout_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
};

// Opens a connection to host:port, giving up after `connect_timeout`.
// Throws NetError when the name does not resolve or nobody answers.
std::unique_ptr<Connection> Connect(
    const std::string& host, std::uint16_t port,
    std::chrono::milliseconds connect_timeout,
    std::chrono::milliseconds read_timeout = kDefaultReadTimeout);

// Same as Connect() but returns the bare connected socket on `io`, for a
// caller that speaks to a proxy first and then wraps it in a Connection.
asio::ip::tcp::socket ConnectSocket(asio::io_context& io,
                                    const std::string& host, std::uint16_t port,
                                    std::chrono::milliseconds connect_timeout);

}  // namespace kx::net
