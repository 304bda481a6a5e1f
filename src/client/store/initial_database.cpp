/*
 * Creates a fresh client database file at the oldest schema the client upgrades from (version 4)
 * and fills it with starting data. The CP1251 name is turned into a host path, an existing file is
 * refused, and then the file is opened in create mode and the whole schema script runs inside one
 * transaction. If any step fails, the half-made file is removed, so a failed call never leaves a
 * partial database for a later open to find. Only arcmasks and sendfilesmasks get a '*.*' row, so
 * a new installation compresses and sends every file, and the two exclusion tables start empty.
 */
#include "client/store/initial_database.h"

#include <system_error>

#include "common/host_text.h"
#include "db/database.h"
#include "db/statement.h"

namespace kx::client {
namespace {

// The schema of a version-4 file; the options row of version 4 still has
// sheduleday and sheduletime, which the upgrade to 8 drops.
constexpr char kVersion4Schema[] =
    "create table sys (ver INTEGER, first_run LOGICAL, test_multi_run "
    "INTEGER);"
    "create table options (auto_connect LOGICAL, hide_to_tray LOGICAL, "
    "login VARCHAR(255), psw VARCHAR(255), dtformat VARCHAR(255), "
    "timestamp LOGICAL, dir_in VARCHAR(255), dir_out VARCHAR(255), "
    "dir_inbuf VARCHAR(255), dir_outbuf VARCHAR(255), dir_arc VARCHAR(255), "
    "try_count INTEGER, encrypt_method INTEGER, encrypted LOGICAL, "
    "encrypt_password VARCHAR(255), noclose_afterwork LOGICAL, "
    "results_window LOGICAL, sheduler LOGICAL, sheduletype INTEGER, "
    "passwordoptions VARCHAR(255), send_action INTEGER, sheduleday INTEGER, "
    "sheduletime DATETIME);"
    "create table servers (i INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "ip VARCHAR(255), port INTEGER, checked LOGICAL, idx INTEGER, "
    "ras LOGICAL, ras_connection VARCHAR(255));"
    "create table arcmasks (i INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "mask VARCHAR(255) NOT NULL, enable LOGICAL NOT NULL);"
    "create table nonarcmasks (i INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "mask VARCHAR(255) NOT NULL, enable LOGICAL NOT NULL);"
    "create table sendfilesmasks (i INTEGER PRIMARY KEY AUTOINCREMENT NOT "
    "NULL, mask VARCHAR(255) NOT NULL, enable LOGICAL NOT NULL);"
    "create table nonsendfilesmasks (i INTEGER PRIMARY KEY AUTOINCREMENT NOT "
    "NULL, mask VARCHAR(255) NOT NULL, enable LOGICAL NOT NULL);"
    "create table messages (i INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "[timestamp] DATETIME, body TEXT, showed LOGICAL);"
    "insert into sys (ver, first_run, test_multi_run) values (4, 1, 0);"
    "insert into options (auto_connect, hide_to_tray, login, psw, dtformat, "
    "timestamp, dir_in, dir_out, dir_inbuf, dir_outbuf, dir_arc, try_count, "
    "encrypt_method, encrypted, encrypt_password, noclose_afterwork, "
    "results_window, sheduler, sheduletype, passwordoptions, send_action, "
    "sheduleday, sheduletime) values (0, 0, '', '', "
    "'[dd.mm.yyyy hh:mm:ss]', 1, '', '', '', '', '', 3, -1, 0, '', 1, 1, 0, "
    "0, '', 0, 1, '2008-03-25 09:00:00');"
    "insert into arcmasks (mask, enable) values ('*.*', 1);"
    "insert into sendfilesmasks (mask, enable) values ('*.*', 1);";

}  // namespace

bool CreateInitialDatabase(const std::string& file_cp1251,
                           const std::string& db_password, std::string* error) {
  // HostPath turns the CP1251 name into the path type the filesystem calls take.
  const std::filesystem::path file = HostPath(file_cp1251);
  // The error_code overloads of exists and remove keep both filesystem calls from throwing.
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    if (error) *error = "the database file already exists: " + file.string();
    return false;
  }
  // ok is declared outside the inner block so the result survives the end of the Database object's
  // life.
  bool ok = false;
  {
    // The inner scope ends the Database object before the file is removed on failure.
    db::Database db;
    // The && chain stops at the first failing step, and that step fills *error. Open, Begin, the
    // script and Commit run in this order, so the file gets either all of its tables and rows or
    // none of them.
    ok = db.Open(file, db_password, db::Database::Mode::kCreate, error) &&
         db.Begin(error) && db.ExecScript(kVersion4Schema, error) &&
         db.Commit(error);
  }
  // Removal errors are ignored; the caller already has the cause in *error.
  if (!ok) std::filesystem::remove(file, ec);
  return ok;
}

}  // namespace kx::client
