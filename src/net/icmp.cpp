/*
 * Resolves a host to an IPv4 address, sends it one ICMP echo request and polls for an echo reply
 * until a deadline. A datagram ICMP socket is tried first and a raw socket second. The kind of
 * socket decides whether a received packet still starts with its IP header, which must then be
 * skipped. Checksum supplies the Internet checksum of the 16-byte request before it is sent.
 */
#include "net/icmp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "common/unique_fd.h"

namespace kx::net {
namespace {

// Adds big-endian 16-bit words, counts an odd last byte as a high half, folds carries back in and
// complements the result; a sum of 0x1FFFE folds to 0xFFFF and so gives 0.
uint16_t Checksum(const unsigned char* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (size % 2) sum += data[size - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

bool SendIcmpEcho(const std::string& host, std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
    return false;
  sockaddr_in target{};
  std::memcpy(&target, found->ai_addr, sizeof target);
  ::freeaddrinfo(found);

  bool raw = false;
  int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    raw = true;
  }
  if (fd < 0) return false;
  UniqueFd socket(fd);

  // Bytes 2 and 3 stay zero until the checksum is computed, because the checksum must cover its
  // own field as zero.
  unsigned char packet[16] = {ICMP_ECHO, 0, 0, 0};
  const uint16_t id = static_cast<uint16_t>(::getpid());
  packet[4] = id >> 8;
  packet[5] = id & 0xFF;
  packet[7] = 1;  // sequence number
  std::memcpy(packet + 8, "kestrix!", 8);
  uint16_t sum = Checksum(packet, sizeof packet);
  packet[2] = sum >> 8;
  packet[3] = sum & 0xFF;
  if (::sendto(fd, packet, sizeof packet, 0,
               reinterpret_cast<sockaddr*>(&target), sizeof target) < 0)
    return false;

  // The time left is recomputed on each pass, so packets that are not replies cannot stretch the
  // wait past timeout; less than 1 ms left truncates to 0 and ends the wait.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    unsigned char reply[1500];
    ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    if (n <= 0) return false;
    const unsigned char* icmp = reply;
    if (raw) {  // a raw socket hands over the IP header too
      // The low nibble counts 32-bit words, so a first byte of 0x45 means a 20-byte IP header.
      size_t header = (reply[0] & 0x0F) * 4u;
      if (static_cast<size_t>(n) < header + 8) continue;
      icmp += header;
      n -= static_cast<ssize_t>(header);
    }
    if (n >= 8 && icmp[0] == ICMP_ECHOREPLY) return true;
  }
}

}  // namespace kx::net
