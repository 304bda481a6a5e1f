// Server data store: storing the options window — the window's values go
// into the record, the autorun entry, kestrix.ini, the language, the mask
// tables and the options row, in that order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/guarded.h"
#include "server/store/autorun.h"
#include "server/store/masks.h"
#include "server/store/options.h"
#include "server/store/result.h"

namespace kx::server {

// The controls of the options window.
struct OptionsWindowValues {
  std::string port;  // spin box text
  bool autostart = false;
  bool confirm_exit = false;
  bool hide_to_tray = false;
  bool run_after_win = false;
  bool timestamp = true;
  bool block_wrong_connects = false;
  std::string dtformat;
  int language_item = -1;  // 0 english, 1 russian, 2 ukrainian, -1 none
  bool report_daily = false;
  std::string report_hours;    // spin box text; empty when cleared
  std::string report_minutes;  // spin box text; empty when cleared
  bool report_controls_enabled = true;
  std::string reports_folder;
  std::string users_folder;
  bool diskspace_warning = true;
  int64_t diskspace_free = 100;
  // The mask lists as the window holds them, and `masks` as it was read.
  std::vector<MaskEntry> masks;
  std::vector<MaskEntry> compress;
  std::vector<MaskEntry> no_compress;
};

struct StoreOptionsEnv {
  std::string program_folder;  // ends with "/"
  Autorun* autorun = nullptr;
  // Loads a language file (full path); false with *error when it cannot.
  std::function<bool(const std::string& path, std::string* error)>
      apply_language;
};

// Steps, in order: the controls into the record (the port must be a number
// 1..65535, else nothing changes); users_folder only when that folder
// exists, then a trailing "/" on reports_folder; an empty hour or minute box
// turns the daily report off (values written back into `window`); the
// language; the free-space fields; the autorun entry written or deleted;
// the language into kestrix.ini; the language applied; SaveMaskTables;
// SaveOptions. A failure stops there with the record already changed as far
// as the steps went (the caller then sees the error).
Status StoreOptions(db::DataModule& dm, const StoreOptionsEnv& env,
                    OptionsWindowValues& window, ServerOptions& record);

// "english.ini", "russian.ini", "ukrainian.ini" for items 0, 1, 2; empty
// otherwise.
std::string LanguageFileOfItem(int item);

}  // namespace kx::server
