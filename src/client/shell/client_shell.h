// Client shell: the main window's state and operations without a window —
// start-up, command line, connect action with routes, dial-up and retries,
// options and upload actions, the timers' ticks and closing. A front end
// (windows or terminal) drives it and answers its dialogs.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/log/client_log.h"
#include "client/session/session_driver.h"
#include "client/session/session_host.h"
#include "client/shell/dialup.h"
#include "client/shell/front_end.h"
#include "client/shell/route_list.h"
#include "client/store/client_options.h"
#include "client/store/masks.h"
#include "common/language.h"
#include "db/database.h"
#include "net/connection.h"

namespace kx::client {

class ClientShell : public SessionHost {
 public:
  // program_folder: CP1251, ending with "/".
  ClientShell(std::string program_folder, FrontEnd& front_end,
              DialBackend& dial_backend);
  ~ClientShell() override;

  // The start-up sequence with the command-line parameters (switch and its
  // argument). Returns the exit code when the program must end now (a
  // database failure, or a command-line import or export), else nullopt.
  std::optional<int> StartUp(const std::vector<std::string>& params);

  // Connect: one session when the connect command is enabled and the
  // program is not ending. Returns the outcome, nullopt when not run.
  std::optional<SessionOutcome> Connect();
  // Upload files: copies each existing file into dir_out (logging
  // Messages60), then Connect when enabled.
  void UploadFiles(const std::vector<std::string>& files);
  // Options: settings-password check, options window, re-evaluation.
  void OptionsAction();

  // Timer ticks: scheduler (60 s), reconnect (5 s), dial-up status (1 s).
  void SchedulerTick();
  void ReconnectTimerTick();
  void StatusTimerTick();
  bool reconnect_timer_on() const { return reconnect_timer_on_; }
  bool status_timer_on() const { return status_timer_on_; }

  // Closing: drops an open connection, stops the status timer and logs the
  // end of the program.
  void Close();
  // Ends an open session's connection; safe from any thread.
  void DropConnection();

  // The program-end rule asked to end with this code.
  bool end_requested() const { return exit_code_.has_value(); }
  int exit_code() const { return exit_code_.value_or(0); }

  // tb1 (with tb2 and tb7): set by the folder and route checks, disabled
  // during a session.
  bool connect_enabled() const { return connect_enabled_; }
  ClientOptions& options() { return options_; }
  ClientLog& log() { return log_; }
  db::Database& database() { return db_; }
  RouteList& routes() { return routes_; }
  const std::string& adapter_address() const { return adapter_address_; }
  bool dialup_connected() const { return connected_; }

  // The folder check (Messages53 per missing folder, no time stamp) and the
  // route check (Messages54 when no route is checked).
  bool FolderCheck();
  bool RouteCheck();
  // LoadRoutes: position 1, every attempt counter 0.
  void LoadRoutes();
  // HangUp of the dial-up connection (active, or the dial in progress).
  void HangUp();
  // One state report of the dial-up back end.
  void HandleDialReport(const DialReport& report);

  // Test hooks: the echo request, the one-second wait of the echo wait and
  // the TCP connection.
  void set_echo(std::function<void(const std::string& host)> echo) {
    echo_ = std::move(echo);
  }
  void set_wait(std::function<void(std::chrono::milliseconds)> wait) {
    wait_ = std::move(wait);
  }
  void set_connector(
      std::function<std::unique_ptr<net::Connection>(const RouteTarget&)>
          connector) {
    connector_ = std::move(connector);
  }
  void set_temp_folder(std::string folder) { temp_folder_ = std::move(folder); }

  // SessionHost.
  bool CheckFreeSpace() override;
  void BeginConnectionStart() override;
  std::optional<RouteTarget> BeginConnectionRoute() override;
  std::unique_ptr<net::Connection> Connect(const RouteTarget& target) override;
  void ConnectionChanged(net::Connection* connection) override;
  void ReconnectTimerOff() override { reconnect_timer_on_ = false; }
  void HangUpIfConnected() override;
  void ConnectionFailed() override;
  void SessionSucceeded() override;
  void CheckGiveUp(bool success) override;
  void SetCommandsEnabled(bool enabled) override;
  void SetGauges(int upload, int download) override;
  void ApplyReceivedProfile(const std::string& profile_file) override;
  void ShowResults(const SessionCounters& counters,
                   int64_t unread_messages) override;
  void ShowNewMessages(const std::vector<int64_t>& unread) override;
  void ReportError(const std::string& text) override;

 private:
  template <typename... Args>
  void LogMessage(int n, const Args&... args) {
    log_.Log(FormatMessage(Messages(n), args...));
  }
  std::optional<SessionOutcome> RunConnect();
  void Dial(const ServerRoute& route);
  void ApplyStampOptions();
  void ReloadMasks();
  void RequestEnd(int code);

  std::string program_folder_;
  FrontEnd& front_;
  DialBackend& dial_;
  ClientLog log_;
  db::Database db_;
  ClientOptions options_;
  ScheduleWeek week_;
  MaskLists masks_;
  RouteList routes_;
  std::string adapter_address_;
  std::string temp_folder_;
  std::chrono::milliseconds read_timeout_{std::chrono::seconds(120)};

  bool connect_enabled_ = false;
  bool in_session_ = false;
  bool reconnect_timer_on_ = false;
  bool status_timer_on_ = true;
  std::optional<int> exit_code_;

  // Dial-up state.
  bool connected_ = false;
  bool dialling_ = false;
  DialHandle dial_handle_ = 0;
  DialHandle active_handle_ = 0;
  std::string active_name_;
  std::optional<int> last_code_;
  std::vector<ActiveDialConnection> last_active_list_;

  std::mutex connection_mutex_;
  net::Connection* connection_ = nullptr;

  std::function<void(const std::string&)> echo_;
  std::function<void(std::chrono::milliseconds)> wait_;
  std::function<std::unique_ptr<net::Connection>(const RouteTarget&)>
      connector_;
};

}  // namespace kx::client
