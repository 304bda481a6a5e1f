// Test fixture of the server session: a real store on a temporary database,
// a listener on loopback, and a scripted raw peer that speaks the
// conversation line by line and makes and opens real containers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/filetools.h"
#include "common/language.h"
#include "net/connection.h"
#include "protocol/packing.h"
#include "protocol/wire.h"
#include "server/log/server_log.h"
#include "server/session/tcp_serv.h"
#include "server/store/accounts.h"
#include "server/store/initial_database.h"
#include "server/store/messages.h"
#include "server/store/profiles.h"
#include "server/store/startup_db.h"
#include "support/temp_dir.h"

namespace kx::server::test {

using namespace std::chrono_literals;
using kx::test::ReadFile;
using kx::test::TempDir;
using kx::test::WriteFile;

// Lines shown in the log view.
class CaptureSink : public LogSink {
 public:
  void ShowLine(const std::string& line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The client side of one connection, written as the conversation's lines.
class Peer {
 public:
  explicit Peer(std::uint16_t port)
      : c_(net::Connect("127.0.0.1", port, 5s, 10s)) {}

  void Send(std::string_view line) { c_->WriteLine(line); }
  std::string Line() { return c_->ReadLine(); }
  void Expect(std::string_view line) { EXPECT_EQ(Line(), line); }
  // True when the server has closed the connection (no more lines).
  bool Closed() {
    try {
      std::string extra = c_->ReadLine();
      ADD_FAILURE() << "unexpected line: " << extra;
      return false;
    } catch (const net::NetError&) {
      return true;
    }
  }
  void Cut() { c_->Close(); }
  net::Connection& connection() { return *c_; }

  // "4.0" ... credentials ... and the answer.
  std::string Login(const std::string& login, const std::string& password,
                    const std::string& adapter = "0011223344AA") {
    Send("4.0");
    Expect("OK");
    Send(login);
    Send(password);
    Send(adapter);
    return Line();
  }

  // Sends a packed container of `folder` + `name` (the size line first).
  void SendContainer(const std::string& container) {
    std::int64_t size = FileSizeOf(container);
    Send(std::to_string(size));
    ASSERT_TRUE(c_->WriteBlockFromFile(container, size));
  }

  // One upload block: "MORE", name, size, transfer size, the container.
  void Upload(const std::string& folder, const std::string& name,
              const protocol::PackKey& key, const std::string& temp) {
    protocol::Packer packer;
    std::string container = temp + "up.$$$";
    auto packed = protocol::PackOne(packer, key, container, folder, name,
                                    protocol::PackLevel::kMaximum,
                                    protocol::PackAlgorithm::kBzip2);
    ASSERT_TRUE(packed.status) << packed.status.message();
    Send("MORE");
    Send(name);
    Send(std::to_string(FileSizeOf(folder + name)));
    SendContainer(container);
    DeleteFileIfExists(container);
  }

  // Receives a container of `size` bytes and extracts its `item` into
  // `folder`; false when it does not open with the key.
  bool Receive(std::int64_t size, const std::string& item,
               const std::string& folder, const protocol::PackKey& key) {
    std::string container = folder + "in.$$$";
    EXPECT_TRUE(c_->ReadBlockToFile(container, size));
    protocol::Packer packer;
    if (!protocol::OpenChecked(packer, key, container, folder, item)) {
      DeleteFileIfExists(container);
      return false;
    }
    return protocol::ExtractAll(packer).ok();
  }

  // The download header and blocks of a session: every file is stored in
  // `folder` and acknowledged. Returns the names received.
  std::vector<std::string> DownloadAll(const std::string& folder,
                                       const protocol::PackKey& key) {
    std::int64_t count = std::stoll(Line());
    Line();  // total
    std::vector<std::string> names;
    for (std::int64_t i = 0; i < count; ++i) {
      Expect("MORE");
      std::string name = Line();
      Line();  // file size
      std::int64_t transfer = std::stoll(Line());
      std::string packed = Line();
      EXPECT_TRUE(packed == "PACKED" || packed == "NOPACK") << packed;
      EXPECT_TRUE(Receive(transfer, name, folder, key));
      Send("OK");
      names.push_back(name);
    }
    Expect("DONESEND");
    return names;
  }

 private:
  std::unique_ptr<net::Connection> c_;
};

class SessionTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    InitMessageTables(kServerErrors, kServerMessages);
    std::string error;
    ASSERT_TRUE(ApplyLanguage(
        (kx::test::SourceDir() / "lang/server/english.ini").string(), &error))
        << error;
  }

  void SetUp() override {
    home_ = dir_.path().string() + "/";
    std::string error;
    ASSERT_TRUE(
        CreateInitialDatabase(home_ + "kestrix.abs", "pw", 3006, &error))
        << error;
    DatabaseStartUp up =
        OpenAndUpgradeDatabase(dm_, home_, "pw", &options_, nullptr);
    ASSERT_EQ(up.exit_code, 0) << up.text << up.detail;
    options_.diskspace_warning = false;
    log_ = std::make_unique<ServerLog>(home_ + "kxserv.log");
    log_->AddSink(&sink_);
    env_.dm = &dm_;
    env_.log = log_.get();
    env_.options = [this] {
      std::lock_guard lock(options_mutex_);
      return options_;
    };
    env_.accounts = &accounts_;
    serv_ = std::make_unique<TCPServ>(env_, 10s);
    ASSERT_EQ(serv_->Start(0, "127.0.0.1"), "");
  }

  void TearDown() override { serv_->Stop(); }

  void SetOptions(const std::function<void(ServerOptions&)>& change) {
    std::lock_guard lock(options_mutex_);
    change(options_);
  }

  // An account with its five folders under home/<login>/.
  std::int64_t AddAccount(const std::string& login, int sync_action = 0,
                          int send_action = 0) {
    Account a;
    std::string base = home_ + login + "/";
    a.name = "Name " + login;
    a.login = login;
    a.psw = "secret-" + login;
    a.in_folder = base + "in/";
    a.out_folder = base + "out/";
    a.inbuf_folder = base + "inbuf/";
    a.outbuf_folder = base + "outbuf/";
    a.arc_folder = base + "arc/";
    for (auto* f : {&a.in_folder, &a.out_folder, &a.inbuf_folder,
                    &a.outbuf_folder, &a.arc_folder}) {
      ForceDirectories(*f);
    }
    a.logging = true;
    a.logfilename = base + login + ".txt";
    a.ip = "127.0.0.1";
    a.mac = "00-11-22-33-44-AA";
    a.encryptmethod = 4;
    a.encrypted = true;
    a.encryptpassword = "key-" + login;
    a.sync_action = sync_action;
    a.send_action = send_action;
    auto id = InsertAccount(dm_, a);
    EXPECT_TRUE(id) << id.error();
    return *id;
  }

  Account Read(std::int64_t id) {
    auto a = ReadAccount(dm_, id);
    EXPECT_TRUE(a && a->has_value());
    return a->value_or(Account());
  }
  void Change(std::int64_t id, const std::function<void(Account&)>& change) {
    Account a = Read(id);
    change(a);
    ASSERT_TRUE(UpdateAccount(dm_, id, a));
  }

  protocol::PackKey KeyOf(const std::string& login) {
    return {true, 4, "key-" + login};
  }
  std::string Folder(const std::string& login, const std::string& role) {
    return home_ + login + "/" + role + "/";
  }
  std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& f : FindFiles(folder, "*.*")) names.push_back(f.name);
    return names;
  }

  std::unique_ptr<Peer> Connect() {
    return std::make_unique<Peer>(serv_->port());
  }
  // Waits until every session has finished (its records are written).
  void WaitIdle() {
    for (int i = 0; i < 1000 && serv_->ActiveSessions() > 0; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(serv_->ActiveSessions(), 0);
  }
  std::string ServerLogText() { return ReadFile(home_ + "kxserv.log"); }
  // Waits until the server log file holds `part`: a peer that goes away
  // without a line may be gone before its session has even started.
  bool WaitForLog(const std::string& part) {
    for (int i = 0; i < 1000; ++i) {
      if (Has(ServerLogText(), part)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  TempDir dir_;
  std::string home_;
  db::DataModule dm_;
  std::mutex options_mutex_;
  ServerOptions options_;
  std::unique_ptr<ServerLog> log_;
  CaptureSink sink_;
  AccountSessions accounts_;
  SessionEnv env_;
  std::unique_ptr<TCPServ> serv_;
};

}  // namespace kx::server::test
