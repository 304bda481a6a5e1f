// Client data store: the client's one settings record and its scheduler week,
// as loaded from the database and kestrix.ini at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "client/store/local_time.h"

namespace kx::client {

// Cipher index kept in encrypt_method when transfer encryption is off.
inline constexpr int32_t kNoEncryption = -1;

// What happens to a file after it was delivered (send_action).
enum SendAction : int32_t {
  kSendDelete = 0,
  kSendKeep = 1,
  kSendArchive = 2,
};

// Scheduler types (sheduletype).
enum ScheduleType : int32_t {
  kScheduleOnceADay = 0,
  kScheduleInterval = 1,
};

struct ClientOptions {
  // Columns of the options row: flags.
  bool auto_connect = false;
  bool hide_to_tray = false;
  bool timestamp = true;
  bool encrypted = false;
  bool noclose_afterwork = true;
  bool results_window = true;
  bool block_auto_import = false;
  bool reconnect = true;
  bool diskspace_warning = true;
  // Texts (CP1251). Folders end with the native delimiter.
  std::string dtformat;
  std::string dir_in;
  std::string dir_out;
  std::string dir_inbuf;
  std::string dir_outbuf;
  std::string dir_arc;
  std::string login;
  std::string psw;
  std::string encrypt_password;
  // Numbers.
  int32_t try_count = 3;
  int32_t encrypt_method = kNoEncryption;
  int32_t send_action = kSendDelete;
  int32_t diskspace_free = 100;
  // Scheduler.
  bool sheduler = false;
  int32_t sheduletype = kScheduleOnceADay;
  int32_t every_h = 1;
  int32_t every_m = 0;
  // Password guarding the options window; empty means none.
  std::string passwordoptions;
  // From kestrix.ini: language file name ("russian.ini") or the sentinel.
  std::string language;
  // From kestrix.ini: dial-up wait and proxy settings.
  int32_t rastimeout = 5;
  bool socksauthentication = false;
  std::string sockshost;
  std::string socksusername;
  std::string sockspassword;
  std::string socksversion;
  int32_t socksport = 1080;
  // sys.last_run_dt: start of the latest connection attempt.
  LocalDateTime last_run_dt;
  // From kestrix.ini.
  bool automode = false;
  // Column runatwinstart: start the program with the desktop session.
  bool runatwinstart = false;

  friend bool operator==(const ClientOptions&, const ClientOptions&) = default;
};

// One weekday of the scheduler (a row of shedulerweek).
struct ScheduleDay {
  int32_t start_hour = 9;
  int32_t start_minute = 0;
  int32_t end_hour = 18;
  int32_t end_minute = 0;
  bool active = true;

  friend bool operator==(const ScheduleDay&, const ScheduleDay&) = default;
};

// Weekdays 1 (Monday) to 7 (Sunday); use Day(d) to index by weekday.
struct ScheduleWeek {
  std::array<ScheduleDay, 7> days{};

  ScheduleDay& Day(int weekday) { return days.at(weekday - 1); }
  const ScheduleDay& Day(int weekday) const { return days.at(weekday - 1); }

  friend bool operator==(const ScheduleWeek&, const ScheduleWeek&) = default;
};

}  // namespace kx::client
