// Database wrapper: one keyed SQLCipher connection shared by every thread of
// the process. Statements live in statement.h, the guarded pair in guarded.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct sqlite3;

namespace kx::db {

class Database {
 public:
  enum class Mode {
    kOpenExisting,  // the file must exist; never created
    kCreate,        // created when missing (installers only)
  };

  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens `file` with `key` and checks that the key fits by reading the
  // schema. On failure returns false, stays closed and fills *error (never
  // with the key). The connection is serialised, so several threads may use
  // it; a second process sharing the file waits up to `busy_timeout_ms`.
  bool Open(const std::filesystem::path& file, std::string_view key, Mode mode,
            std::string* error, int busy_timeout_ms = 10000);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }

  // True when the file was opened read-only: a file without write
  // permission bits, or one the process may not write.
  bool IsReadOnly() const;

  // Runs one or more statements without parameters (schema changes). Never
  // pass outside values here; use Statement and its bound parameters.
  bool ExecScript(std::string_view sql, std::string* error = nullptr);

  // Transactions of the whole connection; the caller keeps other threads
  // away (upgrade steps at start-up, or while holding a guard).
  bool Begin(std::string* error = nullptr);
  bool Commit(std::string* error = nullptr);
  bool Rollback();

  // Text of the last error of this connection (any thread).
  std::string LastError() const;

  const std::filesystem::path& file() const { return file_; }
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::filesystem::path file_;
};

// Rolls back unless Commit() was called.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool ok() const { return active_; }
  bool Commit(std::string* error = nullptr);

 private:
  Database& db_;
  bool active_ = false;
};

}  // namespace kx::db
