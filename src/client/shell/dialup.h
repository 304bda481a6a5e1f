// Client shell: the dial-up back end the routes use — dial a phonebook entry,
// report state changes, hang up, list active connections and entries.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kx::client {

// State codes of the reports: below 8192 a stage of the dial, 601 to 4095 a
// dial error, 8192 connected, 8193 disconnected.
inline constexpr int kDialConnected = 8192;
inline constexpr int kDialDisconnected = 8193;
inline constexpr int kDialErrorFirst = 601;
inline constexpr int kDialErrorLast = 4095;

// Kind of a report: 0 dialling, 1 status, 2 other.
enum DialReportKind {
  kReportDialling = 0,
  kReportStatus = 1,
  kReportOther = 2
};

struct DialReport {
  int kind = kReportDialling;
  int code = 0;
  std::string text;
};

// Handle of a dial or of an active connection; 0 is none.
using DialHandle = int64_t;

struct DialStart {
  DialHandle handle = 0;   // set when the dial is under way
  int error = 0;           // non-zero when it could not start
  std::string state_text;  // the back end's text for the error
};

struct ActiveDialConnection {
  DialHandle handle = 0;
  std::string name;
  friend bool operator==(const ActiveDialConnection&,
                         const ActiveDialConnection&) = default;
};

inline constexpr std::size_t kMaxActiveConnections = 8;

class DialBackend {
 public:
  virtual ~DialBackend() = default;
  // Dials the phonebook entry with its own number and credentials.
  virtual DialStart Dial(const std::string& entry) = 0;
  // State reports that arrived, waiting at most `wait` for the first one.
  virtual std::vector<DialReport> TakeReports(
      std::chrono::milliseconds wait) = 0;
  // Hangs up and waits at most `wait` for the disconnected state.
  virtual void HangUp(DialHandle handle, std::chrono::milliseconds wait) = 0;
  // Up to kMaxActiveConnections active dial-up connections.
  virtual std::vector<ActiveDialConnection> ActiveConnections() = 0;
  // Names of the phonebook entries; nullopt when they cannot be listed.
  virtual std::optional<std::vector<std::string>> PhonebookEntries() = 0;
};

}  // namespace kx::client
