// Client data store: the logic behind the options window — its values,
// filling them from memory and the database, validation, and the OK
// sequence that stores them (StoreOptions); plus the key file, the settings
// password and the standard folders.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/store/client_options.h"
#include "client/store/local_time.h"
#include "client/store/masks.h"
#include "db/database.h"

namespace kx::client {

// Language box items: 0 English, 1 Russian, 2 Ukrainian.
inline constexpr const char* kLanguageFiles[] = {"english.ini", "russian.ini",
                                                 "ukrainian.ini"};
// Item of a language file name, -1 when it is none of the three.
int LanguageIndex(const std::string& language);

// What the controls of the options window hold.
struct OptionsFormValues {
  // Network.
  std::string login;
  std::string psw;
  bool encrypted = false;
  int cipher_index = -1;  // -1: none selected
  std::string key;
  // General.
  bool auto_connect = false;
  bool reconnect = true;
  int32_t try_count = 3;
  bool hide_to_tray = false;
  bool noclose_afterwork = true;
  bool results_window = true;
  bool timestamp = true;
  std::string dtformat;
  bool automode = false;
  bool runatwinstart = false;
  bool diskspace_warning = true;
  double diskspace_free = 100;
  int language_index = -1;  // -1: none selected
  // Folders.
  std::string dir_in;
  std::string dir_out;
  std::string dir_inbuf;
  std::string dir_outbuf;
  std::string dir_arc;
  int send_action = 0;  // -1: none selected
  // Compression and masks pages.
  MaskEntries compress;
  MaskEntries no_compress;
  MaskEntries send;
  MaskEntries no_send;
  // Scheduler page.
  bool sheduler = false;
  int32_t sheduletype = kScheduleOnceADay;  // -1: none selected
  int32_t every_h = 1;
  int32_t every_m = 0;
  ScheduleWeek week;
  // Profiles page.
  bool block_auto_import = false;
};

// The controls as the window shows them when it opens.
bool FillOptionsForm(db::Database& db, const ClientOptions& options,
                     const ScheduleWeek& week, OptionsFormValues* values,
                     std::string* error = nullptr);

// 0 when the values may be stored, else the number of the Errors text
// (caption Messages2): 1 empty login, 2..5 a working folder that is not an
// existing folder (in, out, inbuf, outbuf), 6 archive action without an
// existing archive folder.
int ValidateOptionsForm(const OptionsFormValues& values);

// What StoreOptions needs from the program around it.
struct OptionsEnvironment {
  std::string program_folder;  // CP1251, ends with "/"
  LocalDateTime now;
  // Applies a language file (program folder + "languages/" + name); may be
  // empty.
  std::function<void(const std::string& language_file)> apply_language;
  // Autostart entry: folder (host path; empty leaves autostart alone) and
  // the program started by it.
  std::string autostart_folder;
  std::string program_file;
};

struct StoreOptionsResult {
  int error_number = 0;  // Errors text when validation failed
  std::string error;     // a storage failure (database, kestrix.ini, ...)
  // The autostart entry could not be changed; everything else was stored.
  std::string autorun_error;
  bool ok() const { return error_number == 0 && error.empty(); }
};

// The OK sequence: validate; trailing delimiters on the five folders;
// controls into options (encryption off when the key is empty, method -1
// and no key when off, archive folder only for the archive action, the week
// only while the scheduler is on); language and automode into kestrix.ini
// and the language applied; the mask lists rebuilt from the ticked entries;
// last_run_dt one month back; options row and week saved; mask tables
// rewritten; autostart entry written or removed. Nothing is stored when
// validation fails; the database writes are one transaction.
StoreOptionsResult StoreOptions(db::Database& db, OptionsFormValues values,
                                const OptionsEnvironment& env,
                                ClientOptions* options, ScheduleWeek* week,
                                MaskLists* masks);

// A key file of 1 to 256 bytes gives the key (its bytes in order); any other
// size or a missing file gives nullopt ("Неверный файл ключа!").
std::optional<std::string> LoadKeyFile(const std::string& file);
std::string InvalidKeyFileText();

// Settings password: set (false for a blank text, nothing changes) and clear.
bool SetOptionsPassword(ClientOptions* options, const std::string& password);
void ClearOptionsPassword(ClientOptions* options);

// The five standard folders under the program folder: in/, out/, inbuf/,
// outbuf (its delimiter is added by OK like any other) and arc/.
std::vector<std::string> StandardFolders(const std::string& program_folder);

}  // namespace kx::client
