/*
 * Implements the dial-up back end over NetworkManager by running nmcli as a child process. Dial
 * starts one `connection up` with a time limit and queues an opening report. A later TakeReports
 * waits on that process and turns its exit into a connected or failed report, so a dial only
 * advances while the caller keeps polling. Handles are small numbers given to each connection name
 * the first time it is seen and kept for the back end's life, which lets HangUp and
 * ActiveConnections map between names and handles.
 */
#include "client/shell/nm_dialup.h"

#include <sstream>

namespace kx::client {
namespace {

// Report code of a dial that NetworkManager could not complete (a dial
// error in the range the routes hang up on).
constexpr int kDialFailed = 651;
// Report code of the first stage of a dial.
constexpr int kDialOpening = 0;
// Passed to nmcli --wait as the dial's limit in seconds; kListLimit bounds each listing run.
constexpr std::chrono::seconds kDialLimit{90};
constexpr std::chrono::seconds kListLimit{10};

std::string FirstLine(const std::string& text) {
  // With no newline, find gives npos and substr takes the whole text.
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

}  // namespace

bool IsDialUpType(const std::string& nm_type) {
  static const char* const kTypes[] = {"gsm",       "cdma", "pppoe",
                                       "bluetooth", "vpn",  "adsl"};
  for (const char* t : kTypes)
    if (nm_type == t) return true;
  return false;
}

std::vector<std::string> SplitTerseLine(const std::string& line) {
  // Starts with one empty field, so an empty line gives one empty field and a trailing ':' gives
  // an empty last field; e.g. "a\:b:gsm" gives "a:b" and "gsm".
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A lone backslash at the very end is kept as an ordinary character.
    if (line[i] == '\\' && i + 1 < line.size()) {
      fields.back().push_back(line[++i]);
    } else if (line[i] == ':') {
      fields.emplace_back();
    } else {
      fields.back().push_back(line[i]);
    }
  }
  return fields;
}

NmDialBackend::NmDialBackend(std::string nmcli) : nmcli_(std::move(nmcli)) {}

DialHandle NmDialBackend::HandleOf(const std::string& name) {
  // try_emplace leaves a known name's handle as it is, so the counter moves only for new names;
  // the first name gets 1, which keeps 0 free to mean none.
  auto [it, added] = handles_.try_emplace(name, next_handle_);
  if (added) ++next_handle_;
  return it->second;
}

DialStart NmDialBackend::Dial(const std::string& entry) {
  DialStart start;
  // Only one dial runs at a time; a second is refused with the failure code and does not replace
  // the running child.
  if (dial_ && dial_->running()) {
    start.error = kDialFailed;
    start.state_text = "another dial is in progress";
    return start;
  }
  dial_ = std::make_unique<ChildProcess>();
  std::string error;
  if (!dial_->Start({nmcli_, "--wait", std::to_string(kDialLimit.count()),
                     "connection", "up", "id", entry},
                    &error)) {
    dial_.reset();
    start.error = kDialFailed;
    start.state_text = error;
    return start;
  }
  dial_handle_ = HandleOf(entry);
  start.handle = dial_handle_;
  queued_.push_back({kReportDialling, kDialOpening, "Opening " + entry});
  return start;
}

std::vector<DialReport> NmDialBackend::TakeReports(
    std::chrono::milliseconds wait) {
  // Queued reports go out first, and the child is waited on only when none are pending, so the
  // opening report and the outcome arrive in separate calls.
  if (queued_.empty() && dial_ && dial_->Wait(wait)) {
    if (dial_->exit_code() == 0) {
      queued_.push_back({kReportDialling, kDialConnected, "Connected"});
    } else {
      std::string why = FirstLine(dial_->output());
      queued_.push_back(
          {kReportDialling, kDialFailed, why.empty() ? "dial failed" : why});
    }
    // Once the child is released, later calls neither wait nor report again for this dial.
    dial_.reset();
  }
  std::vector<DialReport> reports(queued_.begin(), queued_.end());
  queued_.clear();
  return reports;
}

void NmDialBackend::HangUp(DialHandle handle, std::chrono::milliseconds wait) {
  if (dial_ && handle == dial_handle_) dial_.reset();  // kills the dial
  // The handle is mapped back to its name by a linear search; an unknown handle does nothing.
  for (const auto& [name, h] : handles_) {
    if (h == handle) {
      RunProcess({nmcli_, "connection", "down", "id", name}, wait);
      return;
    }
  }
}

std::optional<std::vector<std::pair<std::string, std::string>>>
NmDialBackend::ListRows(bool active_only) {
  std::vector<std::string> argv = {nmcli_,      "-t",         "-f",
                                   "NAME,TYPE", "connection", "show"};
  if (active_only) argv.push_back("--active");
  ProcessResult r = RunProcess(argv, kListLimit);
  // A run that times out or exits non-zero makes the whole list unavailable.
  if (!r.finished || r.exit_code != 0) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> rows;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    auto fields = SplitTerseLine(line);
    if (fields.size() < 2) continue;
    // NetworkManager names types like "802-3-ethernet" or "gsm".
    rows.emplace_back(fields[0], fields[1]);
  }
  return rows;
}

std::vector<ActiveDialConnection> NmDialBackend::ActiveConnections() {
  std::vector<ActiveDialConnection> list;
  auto rows = ListRows(true);
  if (!rows) return list;
  for (const auto& [name, type] : *rows) {
    if (!IsDialUpType(type)) continue;
    list.push_back({HandleOf(name), name});
    // Stops at kMaxActiveConnections, the limit the interface states.
    if (list.size() == kMaxActiveConnections) break;
  }
  return list;
}

std::optional<std::vector<std::string>> NmDialBackend::PhonebookEntries() {
  auto rows = ListRows(false);
  if (!rows) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& [name, type] : *rows)
    if (IsDialUpType(type)) names.push_back(name);
  return names;
}

}  // namespace kx::client
