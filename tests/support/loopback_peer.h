// Test support: a loopback TCP peer that runs a script on the first
// connection it accepts, on a thread of its own. Needs Asio (kx::asio).
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

namespace kx::test {

class LoopbackPeer {
 public:
  using Script = std::function<void(asio::ip::tcp::socket&)>;

  // A script that throws simply ends the connection.
  explicit LoopbackPeer(Script script)
      : acceptor_(io_, asio::ip::tcp::endpoint(
                           asio::ip::make_address("127.0.0.1"), 0)),
        thread_([this, script] {
          asio::ip::tcp::socket s(io_);
          asio::error_code ec;
          acceptor_.accept(s, ec);
          if (ec) return;
          try {
            script(s);
          } catch (const std::exception&) {
          }
        }) {}
  ~LoopbackPeer() {
    asio::error_code ec;
    acceptor_.close(ec);
    thread_.join();
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

}  // namespace kx::test
