// kxadmin: administration of a Kestrix server from scripts — accounts, keys,
// messages, files and settings profiles for clients, export and the report —
// on the database of the installation in $KESTRIX_HOME.

#include <iostream>
#include <string>
#include <vector>

#include "common/host_text.h"
#include "common/program_folder.h"
#include "db/guarded.h"
#include "server/admin/admin_tool.h"
#include "server/log/server_log.h"
#include "server/shell/headless.h"
#include "server/shell/net_disks.h"
#include "server/shell/server_shell.h"
#include "server/shell/shell_ports.h"
#include "server/shell/store_backend.h"
#include "server/store/options.h"

namespace {

using kx::server::kToolOk;
using kx::server::kToolRefused;
using kx::server::kToolUsage;

// The report is written by the server shell; kxadmin never listens, maps
// drives or shows a log view.
class NoListener : public kx::server::Listener {
 public:
  bool Start(int) override { return false; }
  void Stop() override {}
  bool IsActive() const override { return false; }
  int ActiveSessions() const override { return 0; }
  void ResetActiveSessions() override {}
};

class NoMounter : public kx::server::DriveMounter {
 public:
  void Mount(const kx::server::NetDrive&) override {}
};

class FileOnlyLog : public kx::server::ShellLog {
 public:
  explicit FileOnlyLog(kx::server::ServerLog& log) : log_(log) {}
  void Log(const std::string& text, bool stamp_allowed, bool) override {
    log_.Log(text, stamp_allowed, false);
  }
  void ClearView() override {}
  void TrimView() override {}

 private:
  kx::server::ServerLog& log_;
};

kx::server::Result<std::string> WriteReportNow(
    kx::db::DataModule& dm, kx::server::ServerLog& log,
    const std::string& folder, const kx::server::ServerOptions& options) {
  // Until the server's first start has stored the reports folder, the
  // installation's own reports/ is the one to use.
  kx::server::ServerOptions record = options;
  if (record.reports_folder.empty())
    record.reports_folder = folder + "reports/";
  kx::server::TheOptions().Set(record);
  NoMounter mounter;
  kx::server::StoreBackend backend(dm, log, folder, mounter);
  const std::string language_file = backend.ApplyConfiguredLanguage();
  NoListener listener;
  FileOnlyLog shell_log(log);
  kx::server::TerminalView view;
  kx::server::ServerShell shell(backend, listener, shell_log, view);
  shell.set_language_file(language_file);
  if (!backend.FolderExists(backend.Options().reports_folder)) {
    return kx::server::Result<std::string>::Fail(
        "the reports folder " + backend.Options().reports_folder +
        " does not exist");
  }
  return shell.WriteReport();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int k = 1; k < argc; ++k) {
    auto text = kx::Utf8ToCp1251(argv[k]);
    if (!text) {
      std::cerr << "kxadmin: the argument " << argv[k]
                << " holds characters the system's code page cannot hold\n";
      return kToolUsage;
    }
    args.push_back(std::move(*text));
  }

  kx::server::ToolContext ctx;
  ctx.in = &std::cin;
  ctx.out = &std::cout;
  ctx.err = &std::cerr;
  if (!kx::server::CommandNeedsDatabase(args)) {
    return kx::server::RunToolCommand(ctx, args);
  }

  const std::string folder = kx::ProgramFolder();
  kx::db::DataModule dm;
  kx::server::ServerLog log(folder + "kxserv.log");
  std::string error;
  if (!kx::server::OpenToolContext(folder, dm, log, &ctx, &error)) {
    std::cerr << "kxadmin: " << kx::ToTerminal(error) << '\n';
    return kToolRefused;
  }
  ctx.report_now = [&]() {
    return WriteReportNow(dm, log, folder, ctx.options);
  };
  const int code = kx::server::RunToolCommand(ctx, args);
  return code == kToolOk || code == kToolUsage ? code : kToolRefused;
}
