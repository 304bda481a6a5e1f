// Network layer: the one exception type for a failed connection (broken,
// timed out, or a peer that broke the framing of the conversation).
#pragma once

#include <stdexcept>
#include <string>

namespace kx::net {

class NetError : public std::runtime_error {
 public:
  enum class Kind {
    kBroken,    // connect failed, reset, closed by the peer or by Shutdown()
    kTimeout,   // no data within the read time-out
    kProtocol,  // over-long line, bad number line, value out of range
    kSocket,    // a session connection's socket error (reset, ...)
  };

  NetError(Kind kind, const std::string& what)
      : std::runtime_error(what), kind_(kind) {}

  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace kx::net
