// ICMP echo ("ping") to a host, used to give a fresh dial-up link traffic
// while the client waits for it to settle.
#pragma once

#include <chrono>
#include <string>

namespace kx::net {

// Sends one echo request to `host` and waits up to `timeout` for the reply.
// Uses an unprivileged ICMP datagram socket where the host allows it, else
// a raw socket. True when a reply came; every failure gives false and is
// otherwise silent (callers ignore the outcome).
bool SendIcmpEcho(const std::string& host, std::chrono::milliseconds timeout);

}  // namespace kx::net
