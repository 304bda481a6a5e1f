// Client log: every line the client writes goes to kxcl.log in the program
// folder and to the front end's log view, with the optional time stamp.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace kx::client {

// Log(text, with_timestamp): the prefix, present only when the caller allows
// it and the `timestamp` option is on, is the local time in the `dtformat`
// picture followed by one blank. Lines are CP1251. Safe to call from any
// thread (one writer at a time).
class ClientLog {
 public:
  // Receives each finished line (the log view, the terminal).
  using View = std::function<void(const std::string& line)>;
  // Formats the current local time with a picture.
  using Clock = std::function<std::string(const std::string& picture)>;

  // log_file: CP1251 path of kxcl.log; empty keeps no file.
  explicit ClientLog(std::string log_file = {});

  void set_view(View view);
  // The two options the prefix depends on; both change with the options.
  void SetStamp(bool timestamp, std::string dtformat);
  // Replaces the clock (tests).
  void set_clock(Clock clock);

  void Log(std::string_view text, bool with_timestamp = true);
  void operator()(const std::string& text) { Log(text, true); }

  // The line Log would write now.
  std::string BuildLine(std::string_view text, bool with_timestamp) const;

  const std::string& log_file() const { return log_file_; }

 private:
  std::string log_file_;
  View view_;
  Clock clock_;
  bool timestamp_ = true;
  std::string dtformat_ = "[dd.mm.yyyy hh:mm:ss]";
  mutable std::mutex mutex_;
};

}  // namespace kx::client
