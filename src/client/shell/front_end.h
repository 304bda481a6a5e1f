// Client shell: what the program's front end (windows or terminal) does for
// the shell — the dialogs, the main window, the results and new-message
// windows, the gauges — and whether the user asked the program to end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kx::client {

// One row of the results window: label and value (CP1251); a row with an
// empty label is a separator line.
struct ResultsRow {
  std::string label;
  std::string value;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Error and information windows (caption, text).
  virtual void ShowError(const std::string& caption,
                         const std::string& text) = 0;
  virtual void ShowInfo(const std::string& caption,
                        const std::string& text) = 0;
  // Input window; nullopt on Cancel. `masked` shows the input as "*".
  virtual std::optional<std::string> AskInput(const std::string& caption,
                                              bool masked) = 0;
  // Shows the main window restored and in front.
  virtual void ShowMainWindow() = 0;
  // The options window; returns once it is closed.
  virtual void ShowOptionsWindow(const std::vector<std::string>& dial_entries) {
    (void)dial_entries;
  }
  // The results window (not opened a second time while it shows).
  virtual void ShowResults(const std::string& heading,
                           const std::vector<ResultsRow>& rows) = 0;
  // The new-message window over the unread keys, oldest first.
  virtual void ShowNewMessages(const std::vector<int64_t>& unread) = 0;
  virtual void SetGauges(int upload, int download) {
    (void)upload;
    (void)download;
  }
  virtual void SetCommandsEnabled(bool enabled) { (void)enabled; }
  // Lets pending events run during a wait (dial-up, echo wait).
  virtual void Pump() {}
  // True once the user or the system asked the program to end.
  virtual bool StopRequested() const { return false; }
};

}  // namespace kx::client
