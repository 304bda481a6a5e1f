// Server data store: the process-wide options record, its row in `options`
// (LoadOptions / SaveOptions) and the record shared with session threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "db/guarded.h"
#include "server/store/result.h"

namespace kx::server {

inline constexpr const char* kDefaultDtFormat = "[dd.mm.yyyy hh:mm:ss]";

// The options record. The defaults are those in force before the row is
// loaded at start-up.
struct ServerOptions {
  int port = 3006;
  bool autostart = false;
  bool confirm_exit = false;
  bool run_after_win = false;
  bool hide_to_tray = false;
  bool timestamp = true;
  bool block_wrong_connects = false;
  bool diskspace_warning = true;
  std::string dtformat = kDefaultDtFormat;
  std::string reports_folder;  // ends with "/"
  std::string users_folder;    // ends with "/"
  bool report_daily = false;
  int report_daily_hours = 0;
  int report_daily_minutes = 0;
  int64_t diskspace_free = 100;  // megabytes

  // Kept in the record, not in `options`.
  std::string report_daily_last;  // "dd.mm.yyyy"
  std::string language;           // language file name from kestrix.ini
};

// "select * from options": copies every column of the first row that the
// record knows into it by name (columns a schema version lacks keep the
// record's value). Main busy flag.
Status LoadOptions(db::DataModule& dm, ServerOptions* record);

// Writes every stored field of the record into the one row. Main busy flag.
Status SaveOptions(db::DataModule& dm, const ServerOptions& record);

// The record of the process: the window thread changes it, session threads
// read it at any time; every read and write is of the whole record.
class OptionsRecord {
 public:
  ServerOptions Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return options_;
  }
  void Set(const ServerOptions& options) {
    std::lock_guard<std::mutex> lock(mutex_);
    options_ = options;
  }

 private:
  mutable std::mutex mutex_;
  ServerOptions options_;
};

// The one record of the server process.
OptionsRecord& TheOptions();

}  // namespace kx::server
