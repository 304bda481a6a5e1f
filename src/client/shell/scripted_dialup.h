// Client shell: a dial-up back end that plays a script, for tests and for
// trying the routes on a machine without dial-up hardware.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "client/shell/dialup.h"

namespace kx::client {

class ScriptedDialBackend : public DialBackend {
 public:
  // What the next Dial does: start (reports follow) or fail at once.
  struct DialScript {
    DialStart start;
    std::vector<DialReport> reports;
    // Reports that arrive one wait later (after the dial has ended).
    std::vector<DialReport> later = {};
  };

  void AddDial(DialScript script) { dials_.push_back(std::move(script)); }
  void set_active(std::vector<ActiveDialConnection> active) {
    active_ = std::move(active);
  }
  void set_entries(std::optional<std::vector<std::string>> entries) {
    entries_ = std::move(entries);
  }

  DialStart Dial(const std::string& entry) override {
    dialled_.push_back(entry);
    if (dials_.empty()) return {0, 651, "no script"};
    DialScript s = std::move(dials_.front());
    dials_.pop_front();
    for (auto& r : s.reports) pending_.push_back(std::move(r));
    later_ = std::move(s.later);
    return s.start;
  }
  std::vector<DialReport> TakeReports(std::chrono::milliseconds) override {
    std::vector<DialReport> out(pending_.begin(), pending_.end());
    pending_.assign(later_.begin(), later_.end());
    later_.clear();
    return out;
  }
  void HangUp(DialHandle handle, std::chrono::milliseconds) override {
    hung_up_.push_back(handle);
  }
  std::vector<ActiveDialConnection> ActiveConnections() override {
    return active_;
  }
  std::optional<std::vector<std::string>> PhonebookEntries() override {
    return entries_;
  }

  const std::vector<std::string>& dialled() const { return dialled_; }
  const std::vector<DialHandle>& hung_up() const { return hung_up_; }

 private:
  std::deque<DialScript> dials_;
  std::deque<DialReport> pending_;
  std::vector<DialReport> later_;
  std::vector<ActiveDialConnection> active_;
  std::optional<std::vector<std::string>> entries_;
  std::vector<std::string> dialled_;
  std::vector<DialHandle> hung_up_;
};

}  // namespace kx::client
