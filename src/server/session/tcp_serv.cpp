// Server session: the listener and its session threads.
#include "server/session/tcp_serv.h"

#include <asio/post.hpp>

namespace kx::server {

// Only stores the settings; nothing listens until Start.
TCPServ::TCPServ(const SessionEnv& env, std::chrono::milliseconds read_timeout)
    : env_(env), read_timeout_(read_timeout) {}

// Stopping here joins every thread before the members go away; destroying a joinable std::thread
// would terminate the program.
TCPServ::~TCPServ() { Stop(); }

std::string TCPServ::Start(std::uint16_t port, const std::string& address) {
  // Stopping first makes Start on a running listener a restart.
  Stop();
  io_ = std::make_unique<asio::io_context>();
  acceptor_ = std::make_unique<asio::ip::tcp::acceptor>(*io_);
  asio::error_code ec;
  asio::ip::address ip = asio::ip::make_address(address, ec);
  if (ec) return ec.message();
  asio::ip::tcp::endpoint endpoint(ip, port);
  acceptor_->open(endpoint.protocol(), ec);
  // Each step runs only if the previous one succeeded, so ec holds the first failure;
  // reuse_address allows rebinding a recently used port.
  if (!ec) acceptor_->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_->bind(endpoint, ec);
  if (!ec) acceptor_->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::string error = ec.message();
    acceptor_.reset();
    io_.reset();
    return error;
  }
  // With port 0 this reads the port the system chose.
  port_ = acceptor_->local_endpoint(ec).port();
  {
    // stopping_ is guarded by running_mutex_ because Launch reads it under the same lock.
    std::lock_guard lock(running_mutex_);
    stopping_ = false;
  }
  // The pending accept is queued before run, which would otherwise return at once for lack of
  // work.
  Accept();
  active_ = true;
  accept_thread_ = std::thread([this] { io_->run(); });
  return {};
}

void TCPServ::Accept() {
  acceptor_->async_accept(
      [this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        // Stop's close cancels the pending accept; not re-arming lets run run out of work so the
        // accept thread ends.
        if (ec == asio::error::operation_aborted || !acceptor_->is_open()) {
          return;
        }
        if (!ec) {
          Launch(std::move(socket));
        } else {
          // Out of descriptors or the like: give the sessions a moment to
          // end instead of spinning on the failing accept.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Accept();
      });
}

void TCPServ::Launch(asio::ip::tcp::socket socket) {
  // Threads that have finished are joined on each new connection, so they do not pile up until
  // Stop.
  ReapFinished();
  std::shared_ptr<net::Connection> connection;
  try {
    connection =
        std::make_shared<net::Connection>(std::move(socket), read_timeout_);
  } catch (const net::NetError&) {
    return;
  }
  std::lock_guard lock(running_mutex_);
  // After Stop has taken the list, a new session would never be joined, so the connection is
  // dropped.
  if (stopping_) return;
  auto running = std::make_unique<Running>();
  running->connection = connection;
  // The raw pointer stays valid after the move into running_, because the Running is destroyed
  // only after its thread is joined.
  Running* self = running.get();
  running->thread = std::thread([this, self] {
    TCPServExecute(*self->connection);
    TCPServDisconnect();
    // done is set last, so the reaper only joins a thread that has finished its work.
    self->done = true;
  });
  running_.push_back(std::move(running));
}

void TCPServ::ReapFinished() {
  std::list<std::unique_ptr<Running>> finished;
  {
    std::lock_guard lock(running_mutex_);
    for (auto it = running_.begin(); it != running_.end();) {
      if ((*it)->done) {
        finished.push_back(std::move(*it));
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joining outside the lock keeps Launch and Stop from waiting on a slow thread.
  for (auto& r : finished) r->thread.join();
}

void TCPServ::TCPServExecute(net::Connection& connection) {
  ++sessions_count_;
  server::TCPServExecute(connection, env_);
}

void TCPServ::TCPServDisconnect() {
  int current = sessions_count_.load();
  // On failure compare_exchange_weak reloads current, so the loop retries and never takes the
  // count below zero.
  while (current > 0 &&
         !sessions_count_.compare_exchange_weak(current, current - 1)) {
  }
}

void TCPServ::Stop() {
  if (io_) {
    // The close runs on the io_context's own thread, where the acceptor is used.
    asio::post(*io_, [this] {
      asio::error_code ignored;
      acceptor_->close(ignored);
    });
    if (accept_thread_.joinable()) accept_thread_.join();
    acceptor_.reset();
    io_.reset();
  }
  active_ = false;
  std::list<std::unique_ptr<Running>> all;
  {
    std::lock_guard lock(running_mutex_);
    stopping_ = true;
    // Under the same lock as stopping_, so no session is added after the swap; shutting the
    // connections down ends sessions blocked in reads.
    for (auto& r : running_) r->connection->Shutdown();
    all.swap(running_);
  }
  for (auto& r : all) r->thread.join();
}

}  // namespace kx::server
