// Client session: what the session driver needs from the program around it
// (routes and dial-up, the windows, the timers), as one interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/connection.h"

namespace kx::client {

// Counters of one session, zero at its start. The six totals are unsigned
// 32-bit as the results window shows them; the gauge sums are 64-bit.
struct SessionCounters {
  uint32_t files_sent = 0;
  uint32_t transfer_bytes_sent = 0;
  uint32_t file_bytes_sent = 0;
  uint32_t files_received = 0;
  uint32_t transfer_bytes_received = 0;
  uint32_t file_bytes_received = 0;
  uint64_t total_to_send = 0;
  uint64_t sent_so_far = 0;
  uint64_t total_to_receive = 0;
  uint64_t received_so_far = 0;
};

// Host and port of the route chosen for an attempt.
struct RouteTarget {
  std::string host;
  uint16_t port = 0;
};

class SessionHost {
 public:
  virtual ~SessionHost() = default;

  // True when every folder in use has enough free space (logs otherwise).
  virtual bool CheckFreeSpace() = 0;
  // First step of the connection start: last run time stored, reconnect
  // timer off, connect/options/upload commands disabled.
  virtual void BeginConnectionStart() = 0;
  // The rest of it: attempt counting, dial-up and its wait; the route to
  // connect to, or nullopt when the attempt ends here.
  virtual std::optional<RouteTarget> BeginConnectionRoute() = 0;
  // Opens the TCP connection (through the proxy when one is set). Throws
  // net::NetError.
  virtual std::unique_ptr<net::Connection> Connect(
      const RouteTarget& target) = 0;
  // The open connection of the session, or nullptr once it is closed; the
  // program drops it when it must end during a session.
  virtual void ConnectionChanged(net::Connection* connection) = 0;

  virtual void ReconnectTimerOff() = 0;
  // Hangs up a dial-up connection made for this attempt, if one is up.
  virtual void HangUpIfConnected() = 0;
  virtual void ConnectionFailed() = 0;
  virtual void SessionSucceeded() = 0;
  virtual void CheckGiveUp(bool success) = 0;

  virtual void SetCommandsEnabled(bool enabled) = 0;
  // Upload and download gauges, 0 to 100.
  virtual void SetGauges(int upload, int download) = 0;

  // A settings profile received from the server (logs, import unless
  // blocked, file deleted).
  virtual void ApplyReceivedProfile(const std::string& profile_file) = 0;
  // The results window, filled with the session's counters.
  virtual void ShowResults(const SessionCounters& counters,
                           int64_t unread_messages) = 0;
  // The new-message window over the unread keys, oldest first.
  virtual void ShowNewMessages(const std::vector<int64_t>& unread) = 0;
  // A failure that is neither a network error nor a refusal (file system,
  // archiver, database), for the program's general error handling.
  virtual void ReportError(const std::string& text) = 0;
};

}  // namespace kx::client
