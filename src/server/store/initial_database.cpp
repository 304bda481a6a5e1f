/*
 * Checks the port and password and refuses an existing file, then creates and keys the database
 * and lays down schema version 1; any failure after creation deletes the file.
 */
#include "server/store/initial_database.h"

#include <filesystem>
#include <system_error>

#include "common/host_text.h"
#include "db/database.h"
#include "server/store/schema.h"

namespace kx::server {

bool CreateInitialDatabase(const std::string& file_cp1251,
                           const std::string& db_password, int port,
                           std::string* error) {
  std::string ignored;
  // A null error pointer is pointed at a local string, so the later writes need no checks.
  if (!error) error = &ignored;
  if (port < 1 || port > 65535) {
    *error = "port must be 1 to 65535";
    return false;
  }
  if (db_password.empty()) {
    *error = "the database password must not be empty";
    return false;
  }
  const std::filesystem::path file = HostPath(file_cp1251);
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    *error = "the database file already exists";
    return false;
  }
  bool ok = false;
  {
    db::Database db;
    if (db.Open(file, db_password, db::Database::Mode::kCreate, error)) {
      Status s = CreateSchemaVersion1(db, port);
      if (s) {
        ok = true;
      } else {
        *error = s.error();
      }
    }
  }
  if (!ok) std::filesystem::remove(file, ec);
  return ok;
}

}  // namespace kx::server
