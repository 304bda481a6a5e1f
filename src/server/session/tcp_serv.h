// Server session: the listening component `TCPServ` — accepts connections
// on the options port and runs each session on a thread of its own; keeps
// the count of active sessions.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/connection.h"
#include "server/session/session.h"

namespace kx::server {

class TCPServ {
 public:
  // `env` must stay valid while the listener runs. Each session's reads
  // time out after `read_timeout` (`[options] read_timeout`).
  explicit TCPServ(
      const SessionEnv& env,
      std::chrono::milliseconds read_timeout = net::kDefaultReadTimeout);
  ~TCPServ();
  TCPServ(const TCPServ&) = delete;
  TCPServ& operator=(const TCPServ&) = delete;

  // Starts listening on `port` of `address` ("0.0.0.0" every IPv4 address;
  // port 0 picks a free one). Returns the empty string on success, else the
  // error text. Starting a running listener restarts it.
  std::string Start(std::uint16_t port, const std::string& address = "0.0.0.0");
  // Closes the listening socket, ends every running session (connections
  // shut down, each session cleans up as after a broken connection) and
  // waits for their threads.
  void Stop();
  bool IsActive() const { return active_; }
  // Sessions running now.
  int ActiveSessions() const { return sessions_count_; }
  // The port actually listened on (useful after Start(0)).
  std::uint16_t port() const { return port_; }

  // The counter's two handlers: raised when a session starts, lowered when
  // its connection has gone (never below 0).
  void TCPServExecute(net::Connection& connection);
  void TCPServDisconnect();

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<net::Connection> connection;
    std::atomic<bool> done{false};
  };

  void Accept();
  void Launch(asio::ip::tcp::socket socket);
  void ReapFinished();

  const SessionEnv& env_;
  std::chrono::milliseconds read_timeout_;
  std::atomic<bool> active_{false};
  std::atomic<int> sessions_count_{0};
  std::uint16_t port_ = 0;

  std::unique_ptr<asio::io_context> io_;
  std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
  std::thread accept_thread_;

  std::mutex running_mutex_;
  std::list<std::unique_ptr<Running>> running_;
  bool stopping_ = false;
};

}  // namespace kx::server
