// Server shell: the terminal front end of the server — log lines on standard
// output, console commands from standard input, the once-a-second tick, and
// an orderly close on EXIT, end of input, SIGINT or SIGTERM.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "server/shell/server_shell.h"
#include "server/shell/shell_ports.h"

namespace kx::server {

// The dialogs of a terminal: errors on standard error, nothing asked of a
// person who is not there (questions "no", input cancelled), except the
// exit question, answered "yes" because a close was asked for. "Open"
// prints the path.
class TerminalView : public ShellView {
 public:
  void ShowError(const std::string& caption, const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  bool AskQuestion(const std::string& caption,
                   const std::string& text) override;
  std::optional<std::string> AskInput(const std::string& caption,
                                      const std::string& text,
                                      const std::string& allowed) override;
  bool AskExit() override { return true; }
  void ShowMainWindow() override {}
  void ListeningChanged(bool) override {}
  void UptimeChanged(const std::string&) override {}
  void IndicatorsChanged(int) override {}
  void Open(const std::string& path) override;
};

struct HeadlessOptions {
  // Read console commands from standard input; end of input closes the
  // server. Off: commands are not read, only a signal ends the server.
  bool read_commands = true;
};

// StartUp, then the event loop until the server closes. SIGUSR1 writes the
// daily report now and prints its path (when the reports folder exists).
// Returns the process exit code: the start-up's code (1 to 3) or 0 after an
// orderly close.
int RunHeadless(ServerShell& shell, const std::vector<std::string>& args,
                const HeadlessOptions& options);

}  // namespace kx::server
