// The fixture's definitions (this folder builds every *_test.cpp).
#include "shell_fixture.h"

#include <filesystem>

#include "client/store/client_database.h"
#include "client/store/initial_database.h"

namespace kx::client::test {

// Builds the installation in its TempDir: a new database at kxcl.abs, a kestrix.ini that selects
// english.ini, and a copy of the source tree's English texts. A database failure throws with its
// error text.
Installation::Installation(const std::string& ini_options) {
  std::string error;
  if (!CreateInitialDatabase(dir_.Sub("kxcl.abs"), "57208463", &error))
    throw std::runtime_error(error);
  // ini_options is appended right after the language line, so its lines fall under [options].
  kx::test::WriteFile(dir_.path() / "kestrix.ini",
                      "[options]\r\nlanguage=english.ini\r\n" + ini_options);
  std::filesystem::create_directories(dir_.path() / "languages");
  std::filesystem::copy_file(kx::test::SourceDir() / "lang/client/english.ini",
                             dir_.path() / "languages/english.ini");
}

std::string Installation::folder() const { return dir_.path().string() + "/"; }

// front and dial are declared before shell, so they already exist when ClientShell is built over
// them.
ShellUnderTest::ShellUnderTest(const Installation& install)
    : shell(std::make_unique<ClientShell>(install.folder(), front, dial)) {
  // Each log line, echo and wait is recorded in the struct's vectors instead of being shown or
  // performed.
  shell->log().set_view([this](const std::string& l) { lines.push_back(l); });
  shell->set_echo([this](const std::string& host) { echoes.push_back(host); });
  shell->set_wait([this](std::chrono::milliseconds) { ++waits; });
  shell->set_temp_folder(install.folder());
  shell->set_connector(
      [this](const RouteTarget& t) -> std::unique_ptr<net::Connection> {
        connects.push_back(t.host + ":" + std::to_string(t.port));
        // Every connection attempt is recorded as host:port and then refused with a
        // broken-connection error, so no session ever starts.
        throw net::NetError(net::NetError::Kind::kBroken,
                            "refused by the test");
      });
}

std::optional<int> ShellUnderTest::Start(
    const std::vector<std::string>& params) {
  return shell->StartUp(params);
}

// Clears the database's servers, adds each row, has the shell reload its route list and turns the
// commands back on.
void ShellUnderTest::SetRoutes(const std::vector<ServerRow>& rows) {
  db::Database& db = shell->database();
  ClearServers(db);
  for (const ServerRow& row : rows)
    AddServer(db, row.ip, row.port, row.ras, row.ras_connection);
  shell->LoadRoutes();
  shell->SetCommandsEnabled(true);
}

bool ShellUnderTest::Logged(const std::string& text) const {
  return CountLogged(text) > 0;
}

int ShellUnderTest::CountLogged(const std::string& text) const {
  int n = 0;
  // Counts lines that contain text, not occurrences, so a line holding it twice counts once.
  for (const auto& l : lines) n += l.find(text) != std::string::npos;
  return n;
}

}  // namespace kx::client::test
