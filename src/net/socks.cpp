/*
 * Negotiates a CONNECT through a SOCKS proxy on a socket already connected to it. SocksConnect
 * picks SocksFour (4 without names, 4A with names) or SocksFive. Each builds the request bytes,
 * sends them with WriteAllTimed and reads fixed-size answers with ReadExactTimed. A refusal or
 * malformed answer throws NetError kBroken through ProxyError, and a slow proxy throws kTimeout
 * from the I/O helpers. OpenConnection connects directly when no proxy is set. Otherwise it
 * connects to the proxy, negotiates, then wraps the socket in a Connection.
 */
#include "net/socks.h"

#include <asio/ip/address.hpp>

#include "net/connection.h"
#include "net/net_error.h"
#include "net/socks_io.h"

namespace kx::net {
namespace {

[[noreturn]] void ProxyError(const std::string& what) {
  throw NetError(NetError::Kind::kBroken, what);
}

// Network byte order, high byte first: port 8080 (0x1F90) appends 0x1F then 0x90.
void AppendPort(std::string& out, uint16_t port) {
  out.push_back(static_cast<char>(port >> 8));
  out.push_back(static_cast<char>(port & 0xFF));
}

// Code 90 means granted and is checked by the caller, so only failure codes reach here.
std::string SocksFourReplyText(unsigned char code) {
  switch (code) {
    case 91:
      return "request rejected or failed";
    case 92:
      return "proxy cannot reach the identification service";
    case 93:
      return "proxy identification did not match";
    default:
      return "unknown reply " + std::to_string(code);
  }
}

// The table index is the reply code, 0 through 8; any code of 9 or more gets the numeric text.
std::string SocksFiveReplyText(unsigned char code) {
  static const char* const kTexts[] = {"succeeded",
                                       "general failure",
                                       "not allowed by rule",
                                       "network unreachable",
                                       "host unreachable",
                                       "connection refused",
                                       "TTL expired",
                                       "command not supported",
                                       "address type not supported"};
  if (code < sizeof kTexts / sizeof kTexts[0]) return kTexts[code];
  return "unknown reply " + std::to_string(code);
}

// IPv4 address of host: the literal itself, or the first IPv4 result of a
// lookup done here (SOCKS 4 carries no names).
asio::ip::address_v4 ResolveV4(asio::ip::tcp::socket& socket,
                               const std::string& host) {
  // A literal needs no lookup; only a name goes to the resolver, and only IPv4 results are asked
  // for.
  asio::error_code ec;
  auto literal = asio::ip::make_address_v4(host, ec);
  if (!ec) return literal;
  asio::ip::tcp::resolver resolver(socket.get_executor());
  auto results = resolver.resolve(asio::ip::tcp::v4(), host, "", ec);
  if (ec || results.empty())
    ProxyError("cannot resolve " + host + " for SOCKS 4");
  return results.begin()->endpoint().address().to_v4();
}

void SocksFour(asio::ip::tcp::socket& socket, const ProxySettings& proxy,
               const std::string& host, uint16_t port, bool with_name,
               std::chrono::milliseconds timeout) {
  std::string request{'\x04', '\x01'};
  AppendPort(request, port);
  asio::error_code ec;
  auto literal = asio::ip::make_address_v4(host, ec);
  // A name is sent only for 4A and only when host is not an IPv4 literal. A plain SOCKS 4 name
  // reaches the else branch with ec set, so it is resolved here.
  bool send_name = with_name && ec;
  if (send_name) {
    // 0.0.0.x with x non-zero tells a 4A proxy that a name follows.
    request.append({'\0', '\0', '\0', '\x01'});
  } else {
    auto bytes = (ec ? ResolveV4(socket, host) : literal).to_bytes();
    request.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // The user id field carries the user name only when authentication is on; otherwise it is just
  // the NUL terminator.
  if (proxy.authentication) request += proxy.username;
  request.push_back('\0');
  if (send_name) {
    request += host;
    request.push_back('\0');
  }
  WriteAllTimed(socket, request, timeout);
  std::string reply = ReadExactTimed(socket, 8, timeout);
  // The 8-byte answer must start with 0, and code 90 grants the connection.
  auto code = static_cast<unsigned char>(reply[1]);
  if (reply[0] != 0 || code != 90)
    ProxyError("SOCKS 4 proxy: " + SocksFourReplyText(code));
}

void SocksFiveAuth(asio::ip::tcp::socket& socket, const ProxySettings& proxy,
                   std::chrono::milliseconds timeout) {
  // Each length travels in one byte, so 255 is the most either field can hold.
  if (proxy.username.size() > 255 || proxy.password.size() > 255)
    ProxyError("SOCKS 5 proxy: user name or password too long");
  std::string request{'\x01'};
  request.push_back(static_cast<char>(proxy.username.size()));
  request += proxy.username;
  request.push_back(static_cast<char>(proxy.password.size()));
  request += proxy.password;
  WriteAllTimed(socket, request, timeout);
  std::string reply = ReadExactTimed(socket, 2, timeout);
  // Only the status byte is checked; any non-zero value is a refusal.
  if (reply[1] != 0)
    ProxyError("SOCKS 5 proxy: user name authentication failed");
}

void SocksFive(asio::ip::tcp::socket& socket, const ProxySettings& proxy,
               const std::string& host, uint16_t port,
               std::chrono::milliseconds timeout) {
  // Version 5, then the method count and the methods: 0 (no authentication) and 2 (user name and
  // password) when authentication is on, else 0 alone.
  std::string greeting{'\x05'};
  if (proxy.authentication)
    greeting.append({'\x02', '\x00', '\x02'});
  else
    greeting.append({'\x01', '\x00'});
  WriteAllTimed(socket, greeting, timeout);
  std::string choice = ReadExactTimed(socket, 2, timeout);
  if (choice[0] != 5) ProxyError("SOCKS 5 proxy: malformed answer");
  auto method = static_cast<unsigned char>(choice[1]);
  // Method 2 is accepted only if it was offered. Any other non-zero choice, such as 0xFF for none
  // acceptable, is an error.
  if (method == 2 && proxy.authentication) {
    SocksFiveAuth(socket, proxy, timeout);
  } else if (method != 0) {
    ProxyError("SOCKS 5 proxy: no acceptable authentication method");
  }

  // Version 5, command 1 (connect), a reserved zero, then the address type: 1 for IPv4, 4 for IPv6
  // or 3 for a name with a length byte.
  std::string request{'\x05', '\x01', '\x00'};
  asio::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (!ec && address.is_v4()) {
    auto b = address.to_v4().to_bytes();
    request.push_back('\x01');
    request.append(reinterpret_cast<const char*>(b.data()), b.size());
  } else if (!ec) {
    auto b = address.to_v6().to_bytes();
    request.push_back('\x04');
    request.append(reinterpret_cast<const char*>(b.data()), b.size());
  } else {
    if (host.empty() || host.size() > 255)
      ProxyError("SOCKS 5 proxy: bad host name");
    request.push_back('\x03');
    request.push_back(static_cast<char>(host.size()));
    request += host;
  }
  AppendPort(request, port);
  WriteAllTimed(socket, request, timeout);

  std::string head = ReadExactTimed(socket, 4, timeout);
  if (head[0] != 5) ProxyError("SOCKS 5 proxy: malformed answer");
  auto code = static_cast<unsigned char>(head[1]);
  if (code != 0) ProxyError("SOCKS 5 proxy: " + SocksFiveReplyText(code));
  std::size_t address_size;
  // The bound address in the answer has a size that varies with its type and must be consumed so
  // that the next byte read is the server's. A name answer with length byte 11 needs 13 more bytes
  // with the port; the default case throws, so address_size is always set after the switch.
  switch (head[3]) {
    case 1:
      address_size = 4;
      break;
    case 4:
      address_size = 16;
      break;
    case 3:
      address_size =
          static_cast<unsigned char>(ReadExactTimed(socket, 1, timeout)[0]);
      break;
    default:
      ProxyError("SOCKS 5 proxy: malformed answer");
  }
  ReadExactTimed(socket, address_size + 2, timeout);  // bound address, port
}

}  // namespace

void SocksConnect(asio::ip::tcp::socket& socket, const ProxySettings& proxy,
                  const std::string& host, uint16_t port,
                  std::chrono::milliseconds timeout) {
  switch (proxy.version) {
    case SocksVersion::kNone:
      return;
    case SocksVersion::k4:
      SocksFour(socket, proxy, host, port, false, timeout);
      return;
    case SocksVersion::k4A:
      SocksFour(socket, proxy, host, port, true, timeout);
      return;
    case SocksVersion::k5:
      SocksFive(socket, proxy, host, port, timeout);
      return;
  }
}

std::unique_ptr<Connection> OpenConnection(
    const std::string& host, uint16_t port, const ProxySettings& proxy,
    std::chrono::milliseconds connect_timeout,
    std::chrono::milliseconds read_timeout) {
  // The direct path skips the proxy negotiation altogether.
  if (proxy.version == SocksVersion::kNone)
    return Connect(host, port, connect_timeout, read_timeout);
  asio::io_context io;
  asio::ip::tcp::socket socket =
      ConnectSocket(io, proxy.host, proxy.port, connect_timeout);
  SocksConnect(socket, proxy, host, port, read_timeout);
  return std::make_unique<Connection>(std::move(socket), read_timeout);
}

}  // namespace kx::net
