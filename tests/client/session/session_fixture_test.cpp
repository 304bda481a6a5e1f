// The fixture's definitions (this folder builds every *_test.cpp).
#include "session_fixture.h"

#include <filesystem>

#include "client/store/client_database.h"
#include "client/store/initial_database.h"
#include "client/store/profile_file.h"
#include "client/store/startup.h"
#include "common/filetools.h"
#include "common/language.h"
#include "server/store/initial_database.h"
#include "server/store/startup_db.h"

namespace kx::client::test {

using namespace std::chrono_literals;

// Opens a real TCP connection to the route's host and port; the scripted tests reach their own
// server by changing port.
std::unique_ptr<net::Connection> RecordingHost::Connect(const RouteTarget& t) {
  return net::Connect(t.host, t.port, 5s, 10s);
}

// Keeps the received file's text in profiles, then applies it with the client's own
// ApplyReceivedProfile on the host's options, week and masks, so a test sees the change directly
// in options_.
void RecordingHost::ApplyReceivedProfile(const std::string& file) {
  profiles.push_back(kx::test::ReadFile(file));
  kx::client::ApplyReceivedProfile(
      db_, &options_, &week_, &masks_,
      [this](const std::string& line) { log_.Log(line); });
}

// Runs once for the suite, loading the message tables and the English language file from the
// source tree; Logged() searches for English texts, so this must come before any test.
void ClientSessionTest::SetUpTestSuite() {
  InitMessageTables(kClientErrors, kClientMessages);
  std::string error;
  ASSERT_TRUE(ApplyLanguage(
      (kx::test::SourceDir() / "lang/client/english.ini").string(), &error))
      << error;
}

// Server first: a database created and opened, one account with its five folders, and a listener
// on loopback; then the client store, log and host, with the client's login and key matching the
// account.
void ClientSessionTest::SetUp() {
  // Server with one account.
  server_home_ = server_dir_.path().string() + "/";
  std::string error;
  ASSERT_TRUE(server::CreateInitialDatabase(server_home_ + "kestrix.abs", "pw",
                                            3006, &error))
      << error;
  server::DatabaseStartUp up = server::OpenAndUpgradeDatabase(
      dm_, server_home_, "pw", &server_options_, nullptr);
  ASSERT_EQ(up.exit_code, 0) << up.text << up.detail;
  server_options_.diskspace_warning = false;
  server_log_ =
      std::make_unique<server::ServerLog>(server_home_ + "kxserv.log");
  env_.dm = &dm_;
  env_.log = server_log_.get();
  // env_.options returns a copy of server_options_ on each call, so later changes to the fixture's
  // options reach new sessions.
  env_.options = [this] { return server_options_; };
  env_.masks = [] { return server::PackingMasks{}; };
  server::Account a;
  a.name = "Branch";
  a.login = "branch";
  a.psw = "secret";
  for (auto [field, role] : {std::pair{&a.in_folder, "in"},
                             {&a.out_folder, "out"},
                             {&a.inbuf_folder, "inbuf"},
                             {&a.outbuf_folder, "outbuf"},
                             {&a.arc_folder, "arc"}}) {
    *field = server_home_ + "acc/" + role + "/";
    // Each folder is server_home_ + "acc/" + role + "/", the same path ServerFolder builds.
    ForceDirectories(*field);
  }
  a.encryptmethod = 4;
  a.encrypted = true;
  a.encryptpassword = "shared-key";
  auto id = server::InsertAccount(dm_, a);
  ASSERT_TRUE(id) << id.error();
  account_ = *id;
  serv_ = std::make_unique<server::TCPServ>(env_, 10s);
  // Port 0 lets the system choose a free port; an empty string from Start means success, and the
  // port is read back below.
  ASSERT_EQ(serv_->Start(0, "127.0.0.1"), "");

  // Client installation matching the account.
  client_home_ = client_dir_.path().string() + "/";
  ASSERT_TRUE(
      CreateInitialDatabase(client_home_ + "kxcl.abs", "57208463", &error))
      << error;
  log_ = std::make_unique<ClientLog>(client_home_ + "kxcl.log");
  log_->set_view([this](const std::string& l) { lines_.push_back(l); });
  StartupResult started = OpenClientStore(
      db_, client_home_, "57208463",
      [this](const std::string& l) { log_->Log(l); }, &options_, &week_);
  ASSERT_TRUE(started.ok()) << started.text << started.detail;
  // Stamps are off, so a logged line equals its text and lines_.back() can be compared exactly.
  log_->SetStamp(false, "");
  LoadMaskLists(db_, &masks_);
  // Leaves the outgoing folder holding only the files a test writes.
  DeleteFileIfExists(options_.dir_out + "test.txt");
  options_.login = "branch";
  options_.psw = "secret";
  options_.encrypted = true;
  options_.encrypt_method = 4;
  options_.encrypt_password = "shared-key";
  // Sent files are deleted unless a test chooses another send action.
  options_.send_action = kSendDelete;
  host_ = std::make_unique<RecordingHost>(options_, week_, masks_, db_, *log_);
  host_->port = serv_->port();
}

void ClientSessionTest::TearDown() {
  if (serv_) serv_->Stop();
}

// An empty key switches encryption off at the server, and the encryption method is left as stored.
void ClientSessionTest::SetAccount(int sync_action, int send_action,
                                   const std::string& key) {
  auto a = server::ReadAccount(dm_, account_);
  ASSERT_TRUE(a && a->has_value());
  server::Account account = **a;
  account.sync_action = sync_action;
  account.send_action = send_action;
  account.encrypted = !key.empty();
  account.encryptpassword = key;
  ASSERT_TRUE(server::UpdateAccount(dm_, account_, account));
}

SessionOutcome ClientSessionTest::Run() {
  SessionContext context{options_,       db_,         *log_, masks_,
                         "0011223344AA", client_home_};
  // The wait after RunSession allows up to 500 × 10 ms = 5 s for server sessions to end, so
  // server-side files and records are in place before assertions run.
  SessionOutcome outcome = RunSession(context, *host_, &counters_);
  // The server records the session after the client has gone.
  for (int i = 0; i < 500 && serv_->ActiveSessions() > 0; ++i)
    std::this_thread::sleep_for(10ms);
  return outcome;
}

bool ClientSessionTest::Logged(const std::string& text) const {
  // Substring match against every captured line.
  for (const auto& l : lines_)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

std::vector<std::string> ClientSessionTest::Files(
    const std::string& folder) const {
  std::vector<std::string> names;
  // Only the names are kept, in the order FindFiles returns them.
  for (const auto& f : FindFiles(folder, "*.*")) names.push_back(f.name);
  return names;
}

std::string ClientSessionTest::ServerFolder(const std::string& role) const {
  return server_home_ + "acc/" + role + "/";
}

}  // namespace kx::client::test
