// SOCKS 4, 4A and 5 client: asks a proxy, over an already-connected socket,
// to open a TCP connection to the server on our behalf.
#pragma once

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "net/connection.h"

namespace kx::net {

enum class SocksVersion { kNone, k4, k4A, k5 };

// How the connection to the server goes through a proxy. The password is a
// secret: it travels only to the proxy and is never logged.
struct ProxySettings {
  SocksVersion version = SocksVersion::kNone;
  std::string host;
  uint16_t port = 1080;
  bool authentication = false;
  std::string username;
  std::string password;
};

// Runs the proxy's CONNECT negotiation for host:port on `socket`, which is
// connected to the proxy. On return the socket carries the server's byte
// stream. Every read and write waits at most `timeout`. Throws NetError when
// the proxy refuses, answers something malformed, or the socket fails.
// SOCKS 4 needs an IPv4 address: a host name is resolved here first; 4A and 5
// pass the name to the proxy.
void SocksConnect(asio::ip::tcp::socket& socket, const ProxySettings& proxy,
                  const std::string& host, uint16_t port,
                  std::chrono::milliseconds timeout);

// Opens the session's connection to host:port, directly or through the
// proxy, waiting `connect_timeout` for each TCP connect and `read_timeout`
// for each read afterwards. Throws NetError.
std::unique_ptr<Connection> OpenConnection(
    const std::string& host, uint16_t port, const ProxySettings& proxy,
    std::chrono::milliseconds connect_timeout,
    std::chrono::milliseconds read_timeout);

}  // namespace kx::net
