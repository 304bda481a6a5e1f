// Test fixture of the client shell: a complete installation in a scratch
// folder (database, kestrix.ini, English texts) and a recording front end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/shell/client_shell.h"
#include "client/shell/scripted_dialup.h"
#include "support/temp_dir.h"

namespace kx::client::test {

class RecordingFrontEnd : public FrontEnd {
 public:
  void ShowError(const std::string& caption, const std::string& text) override {
    errors.push_back(caption + ": " + text);
  }
  void ShowInfo(const std::string& caption, const std::string& text) override {
    infos.push_back(caption + ": " + text);
  }
  std::optional<std::string> AskInput(const std::string&, bool) override {
    return input;
  }
  void ShowMainWindow() override { ++main_window_shown; }
  void ShowOptionsWindow(const std::vector<std::string>&) override {
    ++options_shown;
  }
  void ShowResults(const std::string&,
                   const std::vector<ResultsRow>& rows) override {
    results.push_back(rows);
  }
  void ShowNewMessages(const std::vector<int64_t>& unread) override {
    new_messages.push_back(unread);
  }
  void SetCommandsEnabled(bool on) override { commands_enabled = on; }

  std::vector<std::string> errors, infos;
  std::optional<std::string> input;
  int main_window_shown = 0;
  int options_shown = 0;
  std::vector<std::vector<ResultsRow>> results;
  std::vector<std::vector<int64_t>> new_messages;
  std::optional<bool> commands_enabled;  // as the buttons show it
};

// An installation folder with kxcl.abs at its first version, kestrix.ini
// (extra lines appended to [options]) and languages/english.ini.
class Installation {
 public:
  explicit Installation(const std::string& ini_options = "");
  std::string folder() const;  // with trailing "/"
  const kx::test::TempDir& dir() const { return dir_; }

 private:
  kx::test::TempDir dir_;
};

// A shell over an installation, with the log collected, echo and waits
// recorded instead of performed, and TCP connections made by `connector`.
struct ShellUnderTest {
  explicit ShellUnderTest(const Installation& install);

  // StartUp with the parameters; the working folders exist after it.
  std::optional<int> Start(const std::vector<std::string>& params = {});
  // Replaces the checked routes with these (ip, port, ras, entry).
  void SetRoutes(const std::vector<ServerRow>& rows);
  bool Logged(const std::string& text) const;
  int CountLogged(const std::string& text) const;

  RecordingFrontEnd front;
  ScriptedDialBackend dial;
  std::unique_ptr<ClientShell> shell;
  std::vector<std::string> lines;
  std::vector<std::string> echoes;
  int waits = 0;
  std::vector<std::string> connects;  // "host:port"
};

}  // namespace kx::client::test
