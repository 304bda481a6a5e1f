#include "net/icmp.h"

#include <gtest/gtest.h>

namespace kx::net {
namespace {

// The outcome of an echo is ignored by its callers; what matters is that a
// host that cannot be reached or named gives false without an exception.
TEST(IcmpEcho, UnusableHostsGiveFalse) {
  for (const char* host : {"", "no-such-host.invalid", "256.1.1.1"})
    EXPECT_FALSE(SendIcmpEcho(host, std::chrono::milliseconds(200))) << host;
}

}  // namespace
}  // namespace kx::net
