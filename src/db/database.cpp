/*
 * Opens one keyed SQLite connection with full mutexing and checks the key by reading the schema
 * before keeping the handle. Every failure path closes the handle, so the object stays closed.
 * Transaction wraps Begin, Commit and Rollback, so a transaction left without Commit is rolled
 * back when the object goes away.
 */
#include "db/database.h"

// Defined before including sqlite3.h so that the header declares sqlite3_key.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

namespace kx::db {

namespace {

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

Database::~Database() { Close(); }

bool Database::Open(const std::filesystem::path& file, std::string_view key,
                    Mode mode, std::string* error, int busy_timeout_ms) {
  // Any earlier connection is closed first, so a failed reopen leaves the object closed rather
  // than still on the old file.
  Close();
  std::error_code ec;
  if (mode == Mode::kOpenExisting && !std::filesystem::exists(file, ec)) {
    SetError(error, "database file not found: " + file.string());
    return false;
  }
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
  if (mode == Mode::kCreate) flags |= SQLITE_OPEN_CREATE;
  // A file without any write permission is read-only for every user, the
  // superuser included (the permission check would let it through).
  const auto perms = std::filesystem::status(file, ec).permissions();
  using std::filesystem::perms;
  // Example: a file with mode 0444 opens read-only even for the superuser, while one with mode
  // 0644 opens read-write.
  if (!ec && std::filesystem::exists(file, ec) &&
      (perms & (perms::owner_write | perms::group_write |
                perms::others_write)) == perms::none)
    flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    SetError(error, std::string("cannot open database: ") +
                        (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    // sqlite3_open_v2 may return a handle even when it fails, and that handle must still be
    // closed; closing a null handle does nothing.
    sqlite3_close_v2(db);
    return false;
  }
  sqlite3_extended_result_codes(db, 1);
  // An empty key means a plain file.
  rc = key.empty() ? SQLITE_OK
                   : sqlite3_key(db, key.data(), static_cast<int>(key.size()));
  if (rc != SQLITE_OK) {
    SetError(error,
             std::string("cannot set database key: ") + sqlite3_errmsg(db));
    sqlite3_close_v2(db);
    return false;
  }
  sqlite3_busy_timeout(db, busy_timeout_ms);
  // A wrong key only shows when the first page is read.
  rc = sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr,
                    nullptr);
  if (rc != SQLITE_OK) {
    SetError(error,
             (rc & 0xff) == SQLITE_NOTADB
                 ? std::string("wrong database password or not a "
                               "database file")
                 : std::string("cannot read database: ") + sqlite3_errmsg(db));
    sqlite3_close_v2(db);
    return false;
  }
  db_ = db;
  file_ = file;
  return true;
}

void Database::Close() {
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

bool Database::IsReadOnly() const {
  return db_ && sqlite3_db_readonly(db_, "main") == 1;
}

bool Database::ExecScript(std::string_view sql, std::string* error) {
  if (!db_) {
    SetError(error, "database is not open");
    return false;
  }
  std::string text(sql);
  char* message = nullptr;
  sqlite3_mutex_enter(sqlite3_db_mutex(db_));
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  sqlite3_mutex_leave(sqlite3_db_mutex(db_));
  if (rc != SQLITE_OK) {
    SetError(error, message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return false;
  }
  return true;
}

bool Database::Begin(std::string* error) {
  // "begin immediate" takes the write lock at once, so waiting on another process happens here
  // rather than at a later write.
  return ExecScript("begin immediate", error);
}

bool Database::Commit(std::string* error) {
  return ExecScript("commit", error);
}

bool Database::Rollback() {
  // With autocommit on, no transaction is open, so nothing is rolled back and false is returned.
  if (!db_ || sqlite3_get_autocommit(db_)) return false;
  return ExecScript("rollback");
}

std::string Database::LastError() const {
  return db_ ? sqlite3_errmsg(db_) : "database is not open";
}

Transaction::Transaction(Database& db) : db_(db) { active_ = db_.Begin(); }

Transaction::~Transaction() {
  if (active_) db_.Rollback();
}

bool Transaction::Commit(std::string* error) {
  if (!active_) {
    SetError(error, "no transaction");
    return false;
  }
  // Cleared before committing, so the destructor never rolls back a committed transaction; after a
  // failed commit, the explicit Rollback ends any transaction still open.
  active_ = false;
  if (db_.Commit(error)) return true;
  db_.Rollback();
  return false;
}

}  // namespace kx::db
