// Test fixture of the client session driver: a real server (store and
// listener, in this process, on loopback) with one account, a client
// installation with its store, and a host that records what the driver asks
// of the program around it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/log/client_log.h"
#include "client/session/session_driver.h"
#include "client/store/masks.h"
#include "server/log/server_log.h"
#include "server/session/tcp_serv.h"
#include "server/store/accounts.h"
#include "support/temp_dir.h"

namespace kx::client::test {

// The program around the driver, reduced to records.
class RecordingHost : public SessionHost {
 public:
  RecordingHost(ClientOptions& options, ScheduleWeek& week, MaskLists& masks,
                db::Database& db, ClientLog& log)
      : options_(options), week_(week), masks_(masks), db_(db), log_(log) {}

  bool CheckFreeSpace() override { return true; }
  void BeginConnectionStart() override { commands_enabled = false; }
  std::optional<RouteTarget> BeginConnectionRoute() override {
    return RouteTarget{"127.0.0.1", port};
  }
  std::unique_ptr<net::Connection> Connect(const RouteTarget& t) override;
  void ConnectionChanged(net::Connection*) override {}
  void ReconnectTimerOff() override {}
  void HangUpIfConnected() override {}
  void ConnectionFailed() override { ++failed; }
  void SessionSucceeded() override { ++succeeded; }
  void CheckGiveUp(bool success) override { give_up.push_back(success); }
  void SetCommandsEnabled(bool enabled) override { commands_enabled = enabled; }
  void SetGauges(int upload, int download) override {
    gauges.push_back({upload, download});
  }
  void ApplyReceivedProfile(const std::string& file) override;
  void ShowResults(const SessionCounters& c, int64_t unread) override {
    results.push_back(c);
    results_unread = unread;
  }
  void ShowNewMessages(const std::vector<int64_t>& unread) override {
    new_messages = unread;
  }
  void ReportError(const std::string& text) override { errors.push_back(text); }

  uint16_t port = 0;
  bool commands_enabled = true;
  int failed = 0;
  int succeeded = 0;
  std::vector<bool> give_up;
  std::vector<std::pair<int, int>> gauges;
  std::vector<SessionCounters> results;
  int64_t results_unread = -1;
  std::vector<int64_t> new_messages;
  std::vector<std::string> errors;
  std::vector<std::string> profiles;

 private:
  ClientOptions& options_;
  ScheduleWeek& week_;
  MaskLists& masks_;
  db::Database& db_;
  ClientLog& log_;
};

// One server account and one client installation that match it.
class ClientSessionTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // The account's exchange and send modes and its key (empty: encryption
  // off at the server).
  void SetAccount(int sync_action, int send_action,
                  const std::string& key = "shared-key");
  SessionOutcome Run();

  bool Logged(const std::string& text) const;
  std::vector<std::string> Files(const std::string& folder) const;
  std::string ServerFolder(const std::string& role) const;

  kx::test::TempDir server_dir_;
  kx::test::TempDir client_dir_;
  std::string server_home_;
  std::string client_home_;
  // Server.
  db::DataModule dm_;
  server::ServerOptions server_options_;
  std::unique_ptr<server::ServerLog> server_log_;
  server::SessionEnv env_;
  std::unique_ptr<server::TCPServ> serv_;
  int64_t account_ = 0;
  // Client.
  db::Database db_;
  ClientOptions options_;
  ScheduleWeek week_;
  MaskLists masks_;
  std::unique_ptr<ClientLog> log_;
  std::vector<std::string> lines_;
  std::unique_ptr<RecordingHost> host_;
  SessionCounters counters_;
};

}  // namespace kx::client::test
