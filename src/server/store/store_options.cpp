/*
 * Copies the options window's values into the server's options record and then pushes them
 * outward: the autorun entry, kestrix.ini, the live language, the mask tables and finally the
 * options row. All text boxes and the free-space value are validated before the record is touched,
 * so a bad entry leaves both record and window unchanged. After that, each outward step can still
 * fail and return early, leaving the record partly updated.
 */
#include "server/store/store_options.h"

#include <charconv>

#include "common/filetools.h"
#include "common/ini_file.h"

namespace kx::server {

namespace {

// Parses a whole decimal integer after trimming spaces at both ends; " 8080 " gives 8080, while
// "80a", "" and "+5" give nothing, because from_chars must consume every remaining character and
// takes no plus sign.
std::optional<int64_t> Number(const std::string& text) {
  std::size_t b = text.find_first_not_of(' ');
  std::size_t e = text.find_last_not_of(' ');
  if (b == std::string::npos) return std::nullopt;
  int64_t value = 0;
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

// True for an empty box or one holding only spaces; such a box counts as cleared, not as invalid.
bool Blank(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

// Items outside 0 to 2, including the window's -1, give an empty name, which StoreOptions takes as
// keeping the current language.
std::string LanguageFileOfItem(int item) {
  switch (item) {
    case 0:
      return "english.ini";
    case 1:
      return "russian.ini";
    case 2:
      return "ukrainian.ini";
  }
  return {};
}

Status StoreOptions(db::DataModule& dm, const StoreOptionsEnv& env,
                    OptionsWindowValues& w, ServerOptions& r) {
  // Everything the controls must hold is checked before the record changes.
  std::optional<int64_t> port = Number(w.port);
  if (!port || *port < 1 || *port > 65535)
    return Status::Fail("the port must be a number from 1 to 65535");
  std::optional<int64_t> hours, minutes;
  if (!Blank(w.report_hours)) {
    hours = Number(w.report_hours);
    if (!hours || *hours < 0 || *hours > 23)
      return Status::Fail("the report hour must be a number from 0 to 23");
  }
  if (!Blank(w.report_minutes)) {
    minutes = Number(w.report_minutes);
    if (!minutes || *minutes < 0 || *minutes > 59)
      return Status::Fail("the report minute must be a number from 0 to 59");
  }
  if (w.diskspace_free < 10 || w.diskspace_free > 1000000000)
    return Status::Fail("the free space must be 10 to 1000000000 megabytes");

  // 1. The controls.
  r.port = static_cast<int>(*port);
  r.autostart = w.autostart;
  r.confirm_exit = w.confirm_exit;
  r.hide_to_tray = w.hide_to_tray;
  r.run_after_win = w.run_after_win;
  r.timestamp = w.timestamp;
  r.block_wrong_connects = w.block_wrong_connects;
  r.dtformat = w.dtformat;
  r.report_daily = w.report_daily;
  r.reports_folder = w.reports_folder;

  // 2. The users folder only when it exists; no message otherwise.
  std::string users = w.users_folder;
  AddTrailingBackslash(users);
  // A blank or missing users folder is dropped silently, and the record keeps its previous folder.
  if (!users.empty() && DirectoryExists(users)) r.users_folder = users;
  AddTrailingBackslash(r.reports_folder);

  // 3. Report time; a cleared box switches the daily report off.
  auto clear_report = [&](std::string* box) {
    r.report_daily = false;
    w.report_daily = false;
    *box = "0";
    w.report_controls_enabled = false;
  };
  // This runs after the record copied report_daily from the window, so a cleared box wins; with
  // hours "7" and minutes blank, the result is hour 7, minute 0, daily report off, and the minutes
  // box reads "0".
  if (!hours) {
    r.report_daily_hours = 0;
    clear_report(&w.report_hours);
  } else {
    r.report_daily_hours = static_cast<int>(*hours);
  }
  if (!minutes) {
    r.report_daily_minutes = 0;
    clear_report(&w.report_minutes);
  } else {
    r.report_daily_minutes = static_cast<int>(*minutes);
  }

  // 4. Language.
  if (std::string file = LanguageFileOfItem(w.language_item); !file.empty())
    r.language = file;

  // 5. Free space.
  r.diskspace_warning = w.diskspace_warning;
  r.diskspace_free = w.diskspace_free;

  // 6. Autorun, on every store.
  if (env.autorun) {
    // Reached only when an autorun handler is given; a ticked run_after_win writes the program
    // path, an unticked one deletes the entry.
    Status s = r.run_after_win
                   ? env.autorun->Write(env.program_folder + "kxserv")
                   : env.autorun->Delete();
    if (!s) return s;
  }

  // 7. kestrix.ini.
  std::string error;
  // Writes r.language, which still holds the previous name when the language item matched nothing.
  if (!IniWriteString(env.program_folder + "kestrix.ini", "options", "language",
                      true, r.language, &error, 0600))
    return Status::Fail("cannot write kestrix.ini: " + error);

  // 8. The language, as start-up applies it.
  if (!r.language.empty() && r.language != kNotFound && env.apply_language &&
      !env.apply_language(env.program_folder + "languages/" + r.language,
                          &error))
    return Status::Fail(error.empty() ? "cannot load the language" : error);

  // 9. Tables.
  if (Status s = SaveMaskTables(dm, w.masks, w.compress, w.no_compress); !s)
    return s;
  // The options row is written last, so it is saved only when every earlier step has succeeded.
  return SaveOptions(dm, r);
}

}  // namespace kx::server
