// Server shell: the shell's log port over the server log and the log view
// model.
#pragma once

#include "server/log/log_view.h"
#include "server/log/server_log.h"
#include "server/shell/shell_ports.h"

namespace kx::server {

class ServerLogAdapter : public ShellLog {
 public:
  ServerLogAdapter(ServerLog& log, LogViewModel& view)
      : log_(log), view_(view) {}
  void Log(const std::string& text, bool stamp_allowed, bool show) override {
    log_.Log(text, stamp_allowed, show);
  }
  void ClearView() override { view_.Clear(); }
  void TrimView() override { view_.TrimLogView(); }

 private:
  ServerLog& log_;
  LogViewModel& view_;
};

}  // namespace kx::server
