// Blocking socket reads and writes with a time-out, used while a proxy
// negotiates a connection before the socket becomes a Connection.
#pragma once

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace kx::net {

// Writes all bytes or throws NetError.
void WriteAllTimed(asio::ip::tcp::socket& socket, std::string_view bytes,
                   std::chrono::milliseconds timeout);

// Reads exactly n bytes or throws NetError (also when the peer closes).
std::string ReadExactTimed(asio::ip::tcp::socket& socket, std::size_t n,
                           std::chrono::milliseconds timeout);

}  // namespace kx::net
