// Client data store: the log hook through which store operations report
// lines to the client log (the caller decides where they go).
#pragma once

#include <functional>
#include <string>

namespace kx::client {

// Receives one finished CP1251 log line; may be empty (then lines are lost).
using StoreLog = std::function<void(const std::string&)>;

inline void LogLine(const StoreLog& log, const std::string& line) {
  if (log) log(line);
}

}  // namespace kx::client
