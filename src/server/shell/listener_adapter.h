// Server shell: the shell's listener port over the listening component.
#pragma once

#include "server/session/tcp_serv.h"
#include "server/shell/shell_ports.h"

namespace kx::server {

class TCPServListener : public Listener {
 public:
  explicit TCPServListener(TCPServ& serv) : serv_(serv) {}
  bool Start(int port) override;
  void Stop() override { serv_.Stop(); }
  bool IsActive() const override { return serv_.IsActive(); }
  int ActiveSessions() const override { return serv_.ActiveSessions(); }
  // Stopping waits for every session thread, so a stopped listener already
  // counts 0; nothing is reset under running sessions.
  void ResetActiveSessions() override {}
  // The reason of the last failed Start, for the log.
  const std::string& last_error() const { return last_error_; }

 private:
  TCPServ& serv_;
  std::string last_error_;
};

}  // namespace kx::server
