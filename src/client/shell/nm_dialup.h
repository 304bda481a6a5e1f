// Client shell: the dial-up back end of this host — NetworkManager
// connections driven through nmcli, run directly (never through a shell).
// Secrets stay in NetworkManager; no password is ever put on a command line.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "client/shell/child_process.h"
#include "client/shell/dialup.h"

namespace kx::client {

// Connection types NetworkManager uses for dial-up like links.
bool IsDialUpType(const std::string& nm_type);

// Splits one line of `nmcli -t` output into its fields ("\:" is a colon).
std::vector<std::string> SplitTerseLine(const std::string& line);

class NmDialBackend : public DialBackend {
 public:
  // nmcli: the program to run (looked up in PATH).
  explicit NmDialBackend(std::string nmcli = "nmcli");

  DialStart Dial(const std::string& entry) override;
  std::vector<DialReport> TakeReports(std::chrono::milliseconds wait) override;
  void HangUp(DialHandle handle, std::chrono::milliseconds wait) override;
  std::vector<ActiveDialConnection> ActiveConnections() override;
  std::optional<std::vector<std::string>> PhonebookEntries() override;

 private:
  DialHandle HandleOf(const std::string& name);
  // Rows of `nmcli -t -f NAME,TYPE connection show [--active]`.
  std::optional<std::vector<std::pair<std::string, std::string>>> ListRows(
      bool active_only);

  std::string nmcli_;
  std::unique_ptr<ChildProcess> dial_;
  DialHandle dial_handle_ = 0;
  std::deque<DialReport> queued_;
  std::map<std::string, DialHandle> handles_;
  DialHandle next_handle_ = 1;
};

}  // namespace kx::client
