/*
 * Connects the options window to the stored settings. FillOptionsForm copies the settings record,
 * the week and all four mask tables into the form values. StoreOptions validates them, builds a
 * new record from a copy of the current one, writes kestrix.ini, then rewrites last run, options,
 * week and masks in one transaction. Only after the commit does it replace the caller's record,
 * week and mask lists, and finally it updates the autostart entry. The remaining helpers cover the
 * key file, the options password and the default folder names.
 */
#include "client/store/options_form.h"

#include <cmath>
#include <limits>

#include "client/store/autorun.h"
#include "client/store/client_database.h"
#include "client/store/store_files.h"
#include "common/filetools.h"
#include "common/host_text.h"
#include "common/ini_file.h"

namespace kx::client {
namespace {

// The row key is carried as the entry key, and enable becomes the check mark.
MaskEntries EntriesOf(const std::vector<MaskRow>& rows) {
  MaskEntries entries;
  for (const MaskRow& row : rows) {
    entries.push_back({row.mask, row.enable, row.i});
  }
  return entries;
}

bool IsBlank(const std::string& text) {
  // Only spaces and tabs count as blank, and an empty string is blank too.
  return text.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

int LanguageIndex(const std::string& language) {
  // Only the first three language file names are tried, ignoring CP1251 case. The sentinel and any
  // unknown name give -1.
  for (int i = 0; i < 3; ++i) {
    if (Cp1251EqualNoCase(language, kLanguageFiles[i])) return i;
  }
  return -1;
}

bool FillOptionsForm(db::Database& db, const ClientOptions& o,
                     const ScheduleWeek& week, OptionsFormValues* v,
                     std::string* error) {
  v->login = o.login;
  v->psw = o.psw;
  v->encrypted = o.encrypted;
  v->cipher_index = o.encrypt_method;
  v->key = o.encrypt_password;
  v->auto_connect = o.auto_connect;
  v->reconnect = o.reconnect;
  v->try_count = o.try_count;
  v->hide_to_tray = o.hide_to_tray;
  v->noclose_afterwork = o.noclose_afterwork;
  v->results_window = o.results_window;
  v->timestamp = o.timestamp;
  v->dtformat = o.dtformat;
  v->automode = o.automode;
  v->runatwinstart = o.runatwinstart;
  v->diskspace_warning = o.diskspace_warning;
  v->diskspace_free = o.diskspace_free;
  v->language_index = LanguageIndex(o.language);
  v->dir_in = o.dir_in;
  v->dir_out = o.dir_out;
  v->dir_inbuf = o.dir_inbuf;
  v->dir_outbuf = o.dir_outbuf;
  v->dir_arc = o.dir_arc;
  v->send_action = o.send_action;
  v->sheduler = o.sheduler;
  v->sheduletype = o.sheduletype;
  v->every_h = o.every_h;
  v->every_m = o.every_m;
  v->week = week;
  v->block_auto_import = o.block_auto_import;
  // ListMasks orders rows by mask text, so the controls show each table sorted. The loop stops at
  // the first failing table, and the lists filled before it keep their rows.
  MaskEntries* lists[] = {&v->compress, &v->no_compress, &v->send, &v->no_send};
  for (int t = 0; t < 4; ++t) {
    std::string e;
    *lists[t] = EntriesOf(ListMasks(db, kAllMaskTables[t], &e));
    if (!e.empty()) {
      if (error) *error = e;
      return false;
    }
  }
  return true;
}

int ValidateOptionsForm(const OptionsFormValues& v) {
  // Codes are tried in order and the first failure wins: a login of "  " gives 1 even when every
  // folder is missing.
  if (IsBlank(v.login)) return 1;
  if (!DirectoryExists(v.dir_in)) return 2;
  if (!DirectoryExists(v.dir_out)) return 3;
  if (!DirectoryExists(v.dir_inbuf)) return 4;
  if (!DirectoryExists(v.dir_outbuf)) return 5;
  // The archive folder is checked only when files are to be archived after sending.
  if (v.send_action == kSendArchive && !DirectoryExists(v.dir_arc)) return 6;
  return 0;
}

// v is taken by value so that adding delimiters to its folders leaves the caller's form untouched.
// On any failure the caller's record, week and masks stay as they were.
StoreOptionsResult StoreOptions(db::Database& db, OptionsFormValues v,
                                const OptionsEnvironment& env,
                                ClientOptions* options, ScheduleWeek* week,
                                MaskLists* masks) {
  StoreOptionsResult result;
  // 1. Validation.
  result.error_number = ValidateOptionsForm(v);
  if (result.error_number != 0) return result;
  // 2. Trailing delimiters.
  for (std::string* dir :
       {&v.dir_in, &v.dir_out, &v.dir_inbuf, &v.dir_outbuf, &v.dir_arc}) {
    // Folders are normalised after validation, so the existence checks saw the text as typed.
    AddTrailingBackslash(*dir);
  }
  // 3. Controls into the settings record.
  ClientOptions o = *options;
  o.login = v.login;
  o.psw = v.psw;
  o.auto_connect = v.auto_connect;
  o.reconnect = v.reconnect;
  o.try_count = v.try_count;
  o.hide_to_tray = v.hide_to_tray;
  o.noclose_afterwork = v.noclose_afterwork;
  o.results_window = v.results_window;
  o.timestamp = v.timestamp;
  o.dtformat = v.dtformat;
  o.diskspace_warning = v.diskspace_warning;
  // nearbyint uses the current rounding mode, which under the default gives 2.5 -> 2. Values below
  // 1, for example 0.4 -> 0, become 1, and very large values are capped at INT32_MAX.
  const double rounded = std::nearbyint(v.diskspace_free);
  o.diskspace_free = rounded < 1 ? 1
                     : rounded > std::numeric_limits<int32_t>::max()
                         ? std::numeric_limits<int32_t>::max()
                         : static_cast<int32_t>(rounded);
  // Encryption is stored on only when a key was given. A negative cipher index then keeps
  // kNoEncryption even though encrypted is true.
  o.encrypted = v.encrypted && !v.key.empty();
  if (o.encrypted) {
    o.encrypt_method = v.cipher_index < 0 ? kNoEncryption : v.cipher_index;
    o.encrypt_password = v.key;
  } else {
    o.encrypt_method = kNoEncryption;
    o.encrypt_password.clear();
  }
  o.send_action = v.send_action;
  o.dir_in = v.dir_in;
  o.dir_out = v.dir_out;
  o.dir_inbuf = v.dir_inbuf;
  o.dir_outbuf = v.dir_outbuf;
  // The archive folder is kept only for the archive send action and is stored empty otherwise.
  o.dir_arc = v.send_action == kSendArchive ? v.dir_arc : std::string();
  // An out-of-range index keeps the language already set.
  if (v.language_index >= 0 && v.language_index < 3) {
    o.language = kLanguageFiles[v.language_index];
  }
  o.automode = v.automode;
  o.runatwinstart = v.runatwinstart;
  o.block_auto_import = v.block_auto_import;
  o.sheduler = v.sheduler;
  o.sheduletype = v.sheduletype;
  o.every_h = v.every_h;
  o.every_m = v.every_m;
  ScheduleWeek new_week = *week;
  // The edited week is taken only with the scheduler on; otherwise the stored week is written back
  // unchanged.
  if (v.sheduler) new_week = v.week;

  // 4. kestrix.ini and the language.
  const std::string ini = env.program_folder + "kestrix.ini";
  // The ini file is written before the database. If the automode write fails, the language may
  // already have been written while nothing else is stored.
  if (!IniWriteString(ini, "options", "language", true, o.language,
                      &result.error) ||
      !IniWriteString(ini, "options", "automode", true,
                      o.automode ? "yes" : "no", &result.error)) {
    return result;
  }
  // The language is applied before the database write, so a later database failure still leaves
  // the new language in effect.
  if (o.language != kNotFound && env.apply_language) {
    env.apply_language(o.language);
  }
  // 5. The in-memory mask lists.
  MaskLists new_masks;
  new_masks.compress_masks = CheckedMasks(v.compress);
  new_masks.no_compress_masks = CheckedMasks(v.no_compress);
  new_masks.send_masks = CheckedMasks(v.send);
  new_masks.no_send_masks = CheckedMasks(v.no_send);
  // 6.-8. The database, in one transaction.
  o.last_run_dt = OneMonthBefore(env.now);
  {
    db::Transaction tx(db);
    // When the transaction cannot start, the message comes from db.LastError, because Transaction
    // has no error out-parameter.
    if (!tx.ok()) {
      result.error = db.LastError();
      return result;
    }
    // Any early return below leaves the transaction uncommitted.
    if (!WriteLastRun(db, o.last_run_dt, &result.error) ||
        !SaveOptions(db, o, &result.error) ||
        !SaveWeek(db, new_week, &result.error)) {
      return result;
    }
    const MaskEntries* lists[] = {&v.compress, &v.no_compress, &v.send,
                                  &v.no_send};
    // Each table is emptied and refilled in list order with each entry's check mark. Entry keys
    // are not used, so rows get new keys.
    for (int t = 0; t < 4; ++t) {
      if (!ClearMasks(db, kAllMaskTables[t], &result.error)) return result;
      for (const MaskEntry& e : *lists[t]) {
        if (!AddMask(db, kAllMaskTables[t], e.mask, e.checked, &result.error)) {
          return result;
        }
      }
    }
    if (!tx.Commit(&result.error)) return result;
  }
  *options = std::move(o);
  *week = new_week;
  // The mask lists are optional, and the record and week are always replaced after a commit.
  if (masks) *masks = std::move(new_masks);
  // 9. Autostart entry.
  if (!env.autostart_folder.empty()) {
    SetAutorun(options->runatwinstart, env.program_file, env.autostart_folder,
               &result.autorun_error);
  }
  return result;
}

std::optional<std::string> LoadKeyFile(const std::string& file) {
  std::error_code ec;
  const int64_t size = FileSizeOf(file, &ec);
  // The size is checked before reading, and the read bytes are checked again in case the file
  // changed in between. Only 1 to 256 bytes are accepted.
  if (ec || size < 1 || size > 256) return std::nullopt;
  auto bytes = ReadWholeFile(file);
  if (!bytes || bytes->empty() || bytes->size() > 256) return std::nullopt;
  return bytes;
}

std::string InvalidKeyFileText() { return U("Неверный файл ключа!"); }

bool SetOptionsPassword(ClientOptions* options, const std::string& password) {
  // A blank password is refused and leaves the old one in place.
  if (IsBlank(password)) return false;
  options->passwordoptions = password;
  return true;
}

void ClearOptionsPassword(ClientOptions* options) {
  options->passwordoptions.clear();
}

// Returns the five folders in the order in, out, inbuf, outbuf, arc, under the program folder.
std::vector<std::string> StandardFolders(const std::string& program_folder) {
  return {program_folder + "in/", program_folder + "out/",
          program_folder + "inbuf/", program_folder + "outbuf",
          program_folder + "arc/"};
}

}  // namespace kx::client
