/*
 * Builds the client program around a session. StartUp deletes leftover files, reads the ini
 * options and the language, opens the store and handles /SETUP, /IMPORT and /EXPORT. As the
 * SessionHost it picks a route, drives a dial-up attempt through the dial back end's reports,
 * opens the connection and shows results. The connect paths share connect_enabled_, in_session_
 * and the timer flags. The dial-up state lives in dialling_, connected_ and the two handles, and
 * the report handler and HangUp keep these consistent.
 */
#include "client/shell/client_shell.h"

#include <thread>

#include "client/shell/free_space.h"
#include "client/shell/proxy_settings.h"
#include "client/shell/results_rows.h"
#include "client/store/client_database.h"
#include "client/store/profile_file.h"
#include "client/store/scheduler.h"
#include "client/store/startup.h"
#include "common/filetools.h"
#include "common/host_text.h"
#include "common/ini_file.h"
#include "common/language.h"
#include "net/adapter.h"
#include "net/icmp.h"
#include "net/socks.h"

namespace kx::client {
namespace {

// kHangUpWait bounds each dial_.HangUp, kDialPoll is the report wait in each turn of the dial
// loop, and kConnectTimeout is handed to OpenConnection.
constexpr std::chrono::milliseconds kHangUpWait{3000};
constexpr std::chrono::milliseconds kDialPoll{200};
constexpr std::chrono::seconds kConnectTimeout{30};

// Temporary files of a session that a start removes from the program folder.
constexpr const char* kStartupLeftovers[] = {"$$$.$$$", "$$$.rtf", "out.sync",
                                             "$$$.sync"};

// Upper-casing makes the ini and command-line comparisons ignore case, so "/setup" matches
// "/SETUP".
std::string Upper(const std::string& text) { return Cp1251Upper(text); }

// The folder part of a path ("" for a bare name).
std::string FolderPart(const std::string& path) {
  auto slash = path.rfind('/');
  // For example, "out/a.kpf" gives "out/" and "a.kpf" gives "".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  auto slash = path.rfind('/');
  // For example, "x/y/z.txt" gives "z.txt", which is the name a file gets in dir_out.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ClientShell::ClientShell(std::string program_folder, FrontEnd& front_end,
                         DialBackend& dial_backend)
    : program_folder_(std::move(program_folder)),
      front_(front_end),
      dial_(dial_backend),
      log_(program_folder_ + "kxcl.log"),
      echo_([](const std::string& host) {
        net::SendIcmpEcho(host, std::chrono::milliseconds(1000));
      }),
      wait_([](std::chrono::milliseconds ms) {
        std::this_thread::sleep_for(ms);
      }) {}

ClientShell::~ClientShell() = default;

void ClientShell::ApplyStampOptions() {
  log_.SetStamp(options_.timestamp, options_.dtformat);
}

void ClientShell::ReloadMasks() {
  std::string error;
  LoadMaskLists(db_, &masks_, &error);
}

void ClientShell::RequestEnd(int code) {
  // A code that is already recorded is never overwritten by a later request.
  if (!exit_code_) exit_code_ = code;
}

// Returns the code to exit with when the program must end now, or nullopt to keep running.
std::optional<int> ClientShell::StartUp(
    const std::vector<std::string>& params) {
  const std::string ini = program_folder_ + "kestrix.ini";
  for (const char* name : kStartupLeftovers)
    DeleteFileIfExists(program_folder_ + name);

  options_.language = IniReadString(ini, "options", "language", false);
  options_.automode =
      Upper(IniReadString(ini, "options", "automode", false)) == "YES";
  ReadProxySettings(ini, &options_);
  read_timeout_ = ReadTimeoutSetting(ini);

  // The message tables are set up before any Messages or LogMessage call below.
  InitMessageTables(kClientErrors, kClientMessages);
  // The language is only applied when the ini has the key; a failure is logged and the built-in
  // tables stay.
  if (options_.language != kNotFound) {
    std::string error;
    if (!TryApplyLanguage(program_folder_ + "languages/" + options_.language,
                          &error))
      log_.Log(error);
  }
  const std::string first = params.empty() ? "" : Upper(params[0]);
  const std::string second = params.size() > 1 ? params[1] : "";
  if (first == "/SERVICE") LogMessage(16);

  StartupResult started = OpenClientStore(
      db_, program_folder_, DatabasePasswordSetting(ini),
      [this](const std::string& line) { log_.Log(line); }, &options_, &week_);
  // When the store does not open, the error is shown only outside automode and the program ends
  // with the store's code.
  if (!started.ok()) {
    if (!options_.automode) front_.ShowError(started.caption, started.text);
    return started.exit_code;
  }
  ApplyStampOptions();
  if (temp_folder_.empty()) temp_folder_ = SessionTempFolder(program_folder_);
  // If no per-user temporary folder can be had, sessions use the program folder.
  if (temp_folder_.empty()) temp_folder_ = program_folder_;

  // The startup value is kept here because anything that changes options_ later, such as a profile
  // received during the first session, must not affect it.
  const bool auto_connect = options_.auto_connect;
  if (!options_.hide_to_tray) front_.ShowMainWindow();
  ReloadMasks();
  LogMessage(18);
  LogMessage(19);
  // Commands are enabled only when all folders exist and there is an active route. The && skips
  // the route check and its log line once a folder is missing.
  SetCommandsEnabled(FolderCheck() && RouteCheck());
  adapter_address_ = net::AdapterAddressString(net::ReadAdapterAddresses());
  LoadRoutes();

  bool setup = false;
  // /SETUP shows the main window even when hide_to_tray is set, and it blocks auto-connect.
  if (first == "/SETUP") {
    log_.Log(Messages(66), false);
    front_.ShowMainWindow();
    setup = true;
  } else if (first == "/IMPORT" && !second.empty() && FileExists(second)) {
    std::string error;
    if (ImportProfile(
            db_, second, &options_, &week_, &masks_,
            [this](const std::string& line) { log_.Log(line); }, &error)) {
      ApplyStampOptions();
      LoadRoutes();
      LogMessage(57);
    } else {
      log_.Log(error);
    }
    return 0;
  } else if (first == "/EXPORT" && !second.empty() &&
             (FolderPart(second).empty() ||
              DirectoryExists(FolderPart(second)))) {
    std::string error;
    if (ExportProfile(db_, options_, week_, second, &error))
      LogMessage(59, second);
    else
      log_.Log(error);
    return 0;
  }

  std::string error;
  ReadLastRun(db_, &options_.last_run_dt, &error);
  if (auto_connect && !setup && connect_enabled_) Connect();
  options_.auto_connect = auto_connect;
  return std::nullopt;
}

bool ClientShell::FolderCheck() {
  std::vector<std::string> folders = {options_.dir_in, options_.dir_out,
                                      options_.dir_inbuf, options_.dir_outbuf};
  // The archive folder is checked only when sending archives. Every missing folder is logged, not
  // just the first.
  if (options_.send_action == kSendArchive) folders.push_back(options_.dir_arc);
  bool ok = true;
  for (const std::string& folder : folders) {
    if (!DirectoryExists(folder)) {
      log_.Log(FormatMessage(Messages(53), folder), false);
      ok = false;
    }
  }
  return ok;
}

bool ClientShell::RouteCheck() {
  std::string error;
  if (CountActiveRoutes(db_, &error) > 0) return true;
  log_.Log(Messages(54), false);
  return false;
}

void ClientShell::LoadRoutes() {
  std::string error;
  routes_.Load(ListActiveRoutes(db_, &error));
}

// Only the user's command paths check connect_enabled_. The reconnect timer calls RunConnect
// directly, so a retry also runs while commands are disabled.
std::optional<SessionOutcome> ClientShell::Connect() {
  if (!connect_enabled_) return std::nullopt;
  return RunConnect();
}

std::optional<SessionOutcome> ClientShell::RunConnect() {
  // in_session_ blocks a second session that a timer or an upload might start while the session's
  // windows are being pumped.
  if (in_session_ || end_requested() || front_.StopRequested())
    return std::nullopt;
  in_session_ = true;
  SessionContext context{options_,         db_,         log_, masks_,
                         adapter_address_, temp_folder_};
  SessionOutcome outcome = RunSession(context, *this);
  in_session_ = false;
  return outcome;
}

void ClientShell::UploadFiles(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (!FileExists(file)) continue;
    std::error_code ec;
    // An existing file of the same name in dir_out is overwritten. A failed copy is logged and
    // skipped, and one connect follows the whole batch.
    std::filesystem::copy_file(
        HostPath(file), HostPath(options_.dir_out + NamePart(file)),
        std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      log_.Log(file + ": " + ec.message());
      continue;
    }
    LogMessage(60, file);
  }
  if (connect_enabled_) Connect();
}

void ClientShell::OptionsAction() {
  if (!options_.passwordoptions.empty()) {
    std::optional<std::string> answer = front_.AskInput(Messages(14), true);
    // Cancelling or giving an empty answer leaves without a message; only a wrong password is
    // reported.
    if (!answer || answer->empty()) return;
    if (*answer != options_.passwordoptions) {
      front_.ShowInfo(Messages(4), Messages(15));
      return;
    }
  }
  std::vector<std::string> entries =
      dial_.PhonebookEntries().value_or(std::vector<std::string>{});
  front_.ShowOptionsWindow(entries);
  // Everything derived from the options is rebuilt after the window closes.
  ApplyStampOptions();
  ReloadMasks();
  SetCommandsEnabled(FolderCheck() && RouteCheck());
  LoadRoutes();
}

void ClientShell::SchedulerTick() {
  kx::client::SchedulerTick(
      options_, week_, NowLocal(), connect_enabled_ && !in_session_,
      [this](const std::string& line) { log_.Log(line); },
      [this] { Connect(); });
}

void ClientShell::ReconnectTimerTick() {
  if (!reconnect_timer_on_) return;
  RunConnect();
}

void ClientShell::StatusTimerTick() {
  if (!status_timer_on_) return;
  // Asking the back end costs a program start on this host: only routes
  // that dial, or a connection already recorded, make it worth asking.
  bool dials = active_handle_ != 0;
  for (const ServerRoute& route : routes_.routes()) dials = dials || route.ras;
  if (!dials) return;
  std::vector<ActiveDialConnection> list = dial_.ActiveConnections();
  // Only the first active connection is recorded, and only when the list changed. An empty list
  // clears a recorded handle.
  if (!list.empty() && list != last_active_list_) {
    active_handle_ = list.front().handle;
    active_name_ = list.front().name;
  } else if (list.empty() && active_handle_ != 0) {
    active_handle_ = 0;
    active_name_.clear();
  }
  last_active_list_ = std::move(list);
}

void ClientShell::Close() {
  DropConnection();
  status_timer_on_ = false;
  log_.Log(U("Завершение приложения"));
}

void ClientShell::DropConnection() {
  // The mutex orders this call against ConnectionChanged, so the shutdown never hits a pointer
  // that the session is replacing.
  std::lock_guard lock(connection_mutex_);
  if (connection_) connection_->Shutdown();
}

// --- Routes and dial-up -----------------------------------------------------

bool ClientShell::CheckFreeSpace() {
  return kx::client::CheckFreeSpace(options_, log_);
}

void ClientShell::BeginConnectionStart() {
  options_.last_run_dt = NowLocal();
  std::string error;
  WriteLastRun(db_, options_.last_run_dt, &error);
  reconnect_timer_on_ = false;
  SetCommandsEnabled(false);
}

std::optional<RouteTarget> ClientShell::BeginConnectionRoute() {
  // With reconnect on, running out of attempts either re-enables the commands and reloads the
  // routes, or ends the program with code 0 when noclose_afterwork is off.
  if (options_.reconnect && !routes_.CountAttempt(options_.try_count)) {
    if (options_.noclose_afterwork) {
      SetCommandsEnabled(true);
      LoadRoutes();
    } else {
      RequestEnd(0);
    }
    return std::nullopt;
  }
  const ServerRoute* route = routes_.Current();
  if (!route) {
    SetCommandsEnabled(true);
    return std::nullopt;
  }
  connected_ = false;
  if (route->ras) {
    dialling_ = true;
    Dial(*route);
    // dialling_ is cleared by Dial when the start fails, or by HandleDialReport on connect or
    // error, and those are what end this loop.
    while (dialling_ && !front_.StopRequested()) {
      for (const DialReport& report : dial_.TakeReports(kDialPoll))
        HandleDialReport(report);
      front_.Pump();
    }
    if (dialling_) {  // the program is ending: give the dial up
      dialling_ = false;
      HangUp();
      SetCommandsEnabled(true);
      return std::nullopt;
    }
    // After the line is up, the route's ip is pinged once a second for rastimeout rounds. With
    // rastimeout 5 this is five pings and at least 5 s, plus each echo's own wait of up to 1 s.
    for (int i = 0; i < options_.rastimeout && !front_.StopRequested(); ++i) {
      echo_(route->ip);
      wait_(std::chrono::milliseconds(1000));
      // State reports keep arriving: a line dropped now ends the attempt.
      for (const DialReport& report :
           dial_.TakeReports(std::chrono::milliseconds(0)))
        HandleDialReport(report);
      front_.Pump();
    }
    // A failed dial schedules a retry only with reconnect on; without it, the attempt goes on to
    // the TCP connect.
    if (!connected_ && options_.reconnect) {
      reconnect_timer_on_ = true;
      return std::nullopt;
    }
  }
  LogMessage(23, route->ip, route->port);
  return RouteTarget{route->ip, static_cast<uint16_t>(route->port)};
}

void ClientShell::Dial(const ServerRoute& route) {
  const std::string& entry = route.ras_connection;
  log_.Log(U("Соединение через RAS: ") + "\"" + entry + "\"");
  // The status timer stays off while dialling, so StatusTimerTick cannot replace active_handle_ in
  // the middle of a dial.
  status_timer_on_ = false;
  dial_handle_ = 0;
  DialStart start = dial_.Dial(entry);
  if (start.error != 0) {
    LogMessage(64, start.state_text);
    status_timer_on_ = true;
    connected_ = false;
    dialling_ = false;
    return;
  }
  dial_handle_ = start.handle;
}

void ClientShell::HandleDialReport(const DialReport& report) {
  std::string prefix;
  if (report.kind == kReportDialling)
    prefix = "Dial: ";
  else if (report.kind == kReportStatus)
    prefix = "Status: ";
  else
    return;
  // Repeated codes are logged only once, for example "Status" 5 after "Dial" 5. last_code_ carries
  // over from one report to the next.
  if (last_code_ == report.code) return;
  last_code_ = report.code;
  log_.Log("RAS: " + prefix + report.text + " (" + std::to_string(report.code) +
           ")");
  // The connected flag drops on these codes even when no dial is in progress.
  if (report.code < kDialConnected || report.code == kDialDisconnected)
    connected_ = false;
  // The handle changes below apply only to a dial this program started.
  if (dial_handle_ == 0) return;
  if (report.code == kDialConnected) {
    active_handle_ = dial_handle_;
    dial_handle_ = 0;
    status_timer_on_ = true;
    connected_ = true;
    dialling_ = false;
  } else if ((report.code >= kDialErrorFirst &&
              report.code <= kDialErrorLast) ||
             report.code == kDialDisconnected) {
    active_handle_ = dial_handle_;
    dial_handle_ = 0;
    dial_.HangUp(active_handle_, kHangUpWait);
    active_handle_ = 0;
    status_timer_on_ = true;
    connected_ = false;
    dialling_ = false;
    SetCommandsEnabled(true);
    last_code_ = report.code;
  }
}

void ClientShell::HangUp() {
  if (active_handle_ == 0 && dial_handle_ == 0) return;
  // The connected handle is hung up in preference to one still dialling, and the field holding it
  // is cleared.
  DialHandle handle = active_handle_ != 0 ? active_handle_ : dial_handle_;
  dial_.HangUp(handle, kHangUpWait);
  if (handle == active_handle_) active_handle_ = 0;
  if (handle == dial_handle_) dial_handle_ = 0;
  connected_ = false;
}

void ClientShell::HangUpIfConnected() {
  if (connected_) HangUp();
}

std::unique_ptr<net::Connection> ClientShell::Connect(
    const RouteTarget& target) {
  // A connector_, when set, replaces the real connection opening.
  if (connector_) return connector_(target);
  return net::OpenConnection(target.host, target.port, MakeProxy(options_),
                             kConnectTimeout, read_timeout_);
}

void ClientShell::ConnectionChanged(net::Connection* connection) {
  std::lock_guard lock(connection_mutex_);
  connection_ = connection;
}

void ClientShell::ConnectionFailed() {
  if (options_.reconnect) reconnect_timer_on_ = true;
}

void ClientShell::SessionSucceeded() { routes_.Succeeded(); }

void ClientShell::CheckGiveUp(bool success) {
  if (options_.noclose_afterwork) return;
  // Unless noclose_afterwork is set, the program ends after a success or after the last attempt of
  // the last route.
  if (success || routes_.LastAttemptOfLastRoute(options_.try_count))
    RequestEnd(0);
}

void ClientShell::SetCommandsEnabled(bool enabled) {
  connect_enabled_ = enabled;
  front_.SetCommandsEnabled(enabled);
}

void ClientShell::SetGauges(int upload, int download) {
  front_.SetGauges(upload, download);
}

void ClientShell::ApplyReceivedProfile(const std::string& profile_file) {
  (void)profile_file;  // always dir_inbuf + "$$$.kpf"
  std::string error;
  bool imported = kx::client::ApplyReceivedProfile(
      db_, &options_, &week_, &masks_,
      [this](const std::string& line) { log_.Log(line); }, &error);
  if (!error.empty()) log_.Log(error);
  if (imported) {
    ApplyStampOptions();
    LoadRoutes();
  }
}

void ClientShell::ShowResults(const SessionCounters& counters,
                              int64_t unread_messages) {
  front_.ShowResults(ResultsHeading(), ResultsRows(counters, unread_messages));
}

void ClientShell::ShowNewMessages(const std::vector<int64_t>& unread) {
  // At most the first 100 keys are shown; for example, 250 unread keys give keys 1 to 100, the
  // oldest.
  std::vector<int64_t> first(
      unread.begin(),
      unread.begin() + std::min<std::size_t>(unread.size(), 100));
  front_.ShowNewMessages(first);
}

void ClientShell::ReportError(const std::string& text) {
  log_.Log(text);
  // The error is both logged and shown, with Messages(2) as the caption.
  front_.ShowError(Messages(2), text);
}

}  // namespace kx::client
