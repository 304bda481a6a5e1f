// kxserv: the Kestrix server program. Runs the server with the terminal front
// end: log lines on standard output, console commands on standard input.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/filetools.h"
#include "common/host_text.h"
#include "common/ini_file.h"
#include "common/program_folder.h"
#include "db/guarded.h"
#include "net/connection.h"
#include "server/log/log_view.h"
#include "server/log/server_log.h"
#include "server/session/session.h"
#include "server/session/tcp_serv.h"
#include "server/shell/headless.h"
#include "server/shell/listener_adapter.h"
#include "server/shell/log_adapter.h"
#include "server/shell/net_disks.h"
#include "server/shell/server_shell.h"
#include "server/shell/store_backend.h"
#include "server/store/options.h"

namespace {

// Printed by --help, which is honoured anywhere on the command line and exits at once with 0.
constexpr const char* kUsage =
    "Usage: kxserv [--headless] [--no-console] [/SERVICE]\n"
    "\n"
    "Runs the KESTRIX Server of the installation in $KESTRIX_HOME, or in the\n"
    "folder of this program when KESTRIX_HOME is not set.\n"
    "\n"
    "  --headless    the terminal front end: log lines are printed on "
    "standard\n"
    "                output, console commands (START, STOP, RESTART, HELP,\n"
    "                CLS, CLH, EXIT) are read from standard input.\n"
    "  --no-console  do not read commands; run until SIGINT or SIGTERM (for\n"
    "                services whose standard input is empty).\n"
    "  /SERVICE      noted in the log as a start by the system.\n"
    "  SIGUSR1       (signal) write today's report now; its path is printed.\n"
    "  --help        this text.\n"
    "\n"
    "The server stops in order (sessions ended, console history stored) on\n"
    "EXIT, at the end of standard input, and on SIGINT or SIGTERM; it then\n"
    "exits with 0. Exit codes of a failed start: 1 database file missing,\n"
    "2 unknown schema version or wrong database password, 3 database not\n"
    "writable.\n";

// `[options] read_timeout` of kestrix.ini in seconds; the default when
// absent or not a positive number.
std::chrono::milliseconds ReadTimeout(const std::string& folder) {
  // The folder is joined to the file name as is, so it must end with its separator. "120" gives
  // 120 seconds, while "", "2m", "0" and "90000" give the default, the last being above the
  // one-day limit of 86400.
  const std::string value = kx::IniReadString(folder + "kestrix.ini", "options",
                                              "read_timeout", false);
  char* end = nullptr;
  const long seconds = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || seconds <= 0 || seconds > 86400) {
    return kx::net::kDefaultReadTimeout;
  }
  return std::chrono::seconds(seconds);
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  kx::server::HeadlessOptions options;
  std::vector<std::string> args;
  // Arguments other than the two flags, such as /SERVICE, are converted with kx::U and passed to
  // RunHeadless in their order.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--no-console") {
      options.read_commands = false;
    } else {
      args.push_back(kx::U(arg));
    }
  }
  // Without --headless the program still runs the terminal front end; the message only says so.
  if (!headless) {
    std::fputs(
        "kxserv: this build has no windows; running with the terminal front "
        "end (--headless). See kxserv --help.\n",
        stderr);
  }

  const std::string folder = kx::ProgramFolder();
  kx::db::DataModule dm;
  kx::server::ServerLog log(folder + "kxserv.log");
  kx::server::LogViewModel view;
  kx::server::TerminalLogSink terminal;
  // Each log line is delivered to both sinks: the view that ServerLogAdapter reads and the
  // terminal.
  log.AddSink(&view);
  log.AddSink(&terminal);

  kx::server::CifsMounter mounter(kx::HostPath(folder + "drives/").string());
  kx::server::StoreBackend backend(dm, log, folder, mounter);

  kx::server::SessionEnv env;
  env.dm = &dm;
  env.log = &log;
  // The sessions get these as functions, so each call reads the current options and masks rather
  // than values fixed at start.
  env.options = [] { return kx::server::TheOptions().Get(); };
  env.masks = [&backend] { return backend.Masks(); };
  kx::server::AccountSessions accounts;
  env.accounts = &accounts;
  // The read timeout is read once here, so a changed kestrix.ini takes effect only at the next
  // start.
  kx::server::TCPServ serv(env, ReadTimeout(folder));
  kx::server::TCPServListener listener(serv);

  kx::server::ServerLogAdapter shell_log(log, view);
  kx::server::TerminalView terminal_view;
  kx::server::ServerShell shell(backend, listener, shell_log, terminal_view);

  // Blocks until the shell ends; its code becomes the program's exit code.
  const int code = kx::server::RunHeadless(shell, args, options);
  // The server is stopped while both sinks are still attached. The sinks are removed before view
  // and terminal, declared after log, are destroyed ahead of it.
  serv.Stop();
  log.RemoveSink(&terminal);
  log.RemoveSink(&view);
  return code;
}
