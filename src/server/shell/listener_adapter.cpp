/*
 * Checks that the port fits 1 to 65535 before passing it to TCPServ, and keeps its error text.
 */
#include "server/shell/listener_adapter.h"

namespace kx::server {

bool TCPServListener::Start(int port) {
  if (port < 1 || port > 65535) {
    last_error_ = "port out of range";
    return false;
  }
  last_error_ = serv_.Start(static_cast<std::uint16_t>(port));
  return last_error_.empty();
}

}  // namespace kx::server
