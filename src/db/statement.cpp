/*
 * Wraps one SQLite prepared statement for a Database connection. Prepare compiles the text and
 * maps each lower-cased column name to its index, and the Set calls resolve a parameter name and
 * bind a copy of the value. Exec, Open and Next step the statement and keep has_row_ true only
 * while a row is current, and the typed reads look names up in the map. Failures are stored as
 * text in error_; a failed bind also sets bind_failed_, which makes Exec and Open refuse until the
 * next Prepare.
 */
#include "db/statement.h"

#include <algorithm>
#include <cctype>

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

namespace kx::db {

namespace {

// Each byte goes through unsigned char because std::tolower is undefined for negative char values;
// this lets column lookups ignore case.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return out;
}

// Holds the connection's mutex so an error text read after a failed call
// belongs to that call, not to another thread's.
class ConnectionLock {
 public:
  explicit ConnectionLock(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) {
    sqlite3_mutex_enter(mutex_);
  }
  ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }

 private:
  sqlite3_mutex* mutex_;
};

}  // namespace

Statement::~Statement() { Finalize(); }

// Clears the column map and row flag together with the handle, so reads after a failed Prepare
// find no columns and no row.
void Statement::Finalize() {
  if (stmt_) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  columns_.clear();
  has_row_ = false;
}

void Statement::Fail(std::string text) const { error_ = std::move(text); }

bool Statement::Prepare(std::string_view sql) {
  Finalize();
  // Error, bind failure and change count are reset first, so a new statement carries none of the
  // previous one's state.
  error_.clear();
  bind_failed_ = false;
  changes_ = 0;
  if (!db_.IsOpen()) {
    Fail("database is not open");
    return false;
  }
  ConnectionLock lock(db_.handle());
  const char* tail = nullptr;
  // Only the first statement of the text is compiled; whatever follows it, reported through tail,
  // is not run.
  int rc = sqlite3_prepare_v2(db_.handle(), sql.data(),
                              static_cast<int>(sql.size()), &stmt_, &tail);
  if (rc != SQLITE_OK) {
    Fail(sqlite3_errmsg(db_.handle()));
    Finalize();
    return false;
  }
  // SQLite reports success without a statement for text holding only whitespace or comments.
  if (!stmt_) {
    Fail("empty statement");
    return false;
  }
  int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) {
    // emplace keeps the first index when two names match up to case, e.g. "select a, A" maps "a"
    // to 0.
    columns_.emplace(Lower(sqlite3_column_name(stmt_, i)), i);
  }
  return true;
}

int Statement::Param(std::string_view name) {
  if (!stmt_) {
    bind_failed_ = true;
    Fail("no statement prepared");
    return 0;
  }
  std::string key(name);
  // A name without the prefix gets it: "login" becomes ":login", while ":login" stays as it is.
  // Index 0 means the statement has no such parameter.
  if (key.empty() || key[0] != ':') key.insert(key.begin(), ':');
  int index = sqlite3_bind_parameter_index(stmt_, key.c_str());
  if (index == 0) {
    // The flag stays set until the next Prepare, so each later Exec or Open fails.
    bind_failed_ = true;
    Fail("unknown parameter " + key);
  }
  return index;
}

void Statement::SetText(std::string_view name, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer need not outlive the
  // call.
  if (int i = Param(name))
    sqlite3_bind_text(stmt_, i, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
}

void Statement::SetBlob(std::string_view name, std::string_view bytes) {
  if (int i = Param(name))
    sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
}

void Statement::SetInt(std::string_view name, int64_t value) {
  if (int i = Param(name)) sqlite3_bind_int64(stmt_, i, value);
}

void Statement::SetBool(std::string_view name, bool value) {
  SetInt(name, value ? 1 : 0);
}

void Statement::SetReal(std::string_view name, double value) {
  if (int i = Param(name)) sqlite3_bind_double(stmt_, i, value);
}

void Statement::SetNull(std::string_view name) {
  if (int i = Param(name)) sqlite3_bind_null(stmt_, i);
}

bool Statement::Step() {
  ConnectionLock lock(db_.handle());
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    has_row_ = true;
    return true;
  }
  has_row_ = false;
  if (rc == SQLITE_DONE) {
    changes_ = sqlite3_changes(db_.handle());
    last_insert_id_ = sqlite3_last_insert_rowid(db_.handle());
    return true;
  }
  // Any result other than a row or done keeps the error text, read under the connection lock, then
  // resets the statement so it can run again.
  Fail(sqlite3_errmsg(db_.handle()));
  sqlite3_reset(stmt_);
  return false;
}

bool Statement::Exec() {
  if (!stmt_ || bind_failed_) {
    if (error_.empty()) Fail("no statement prepared");
    return false;
  }
  // The reset lets a statement left on a row start over. Any rows it returns are stepped past and
  // dropped, and the final reset keeps the bindings for the next run.
  sqlite3_reset(stmt_);
  changes_ = 0;
  bool ok = Step();
  while (ok && has_row_) ok = Step();
  sqlite3_reset(stmt_);
  has_row_ = false;
  return ok;
}

bool Statement::Open() {
  if (!stmt_ || bind_failed_) {
    if (error_.empty()) Fail("no statement prepared");
    return false;
  }
  sqlite3_reset(stmt_);
  // Returns true also for an empty result; has_row_ is then false and Eof() holds.
  return Step();
}

bool Statement::Next() {
  if (!stmt_ || !has_row_) return false;
  // Step returns true at the end of the rows too, so has_row_ tells a new row apart from the end.
  return Step() && has_row_;
}

void Statement::Close() {
  if (stmt_) sqlite3_reset(stmt_);
  has_row_ = false;
}

int Statement::Column(std::string_view name) const {
  auto it = columns_.find(Lower(name));
  if (it == columns_.end()) {
    // error_ is mutable so this const lookup can record the failure; the -1 makes each caller
    // return its neutral value.
    Fail("unknown column " + std::string(name));
    return -1;
  }
  return it->second;
}

bool Statement::HasColumn(std::string_view name) const {
  return columns_.count(Lower(name)) != 0;
}

bool Statement::IsNull(std::string_view name) const {
  int c = Column(name);
  // Also true for an unknown column or when no row is current.
  return c < 0 || !has_row_ || sqlite3_column_type(stmt_, c) == SQLITE_NULL;
}

int64_t Statement::Int(std::string_view name) const {
  int c = Column(name);
  return c < 0 ? 0 : IntAt(c);
}

bool Statement::Bool(std::string_view name) const { return Int(name) != 0; }

double Statement::Real(std::string_view name) const {
  int c = Column(name);
  if (c < 0 || !has_row_) return 0;
  return sqlite3_column_double(stmt_, c);
}

std::string Statement::Text(std::string_view name) const {
  int c = Column(name);
  return c < 0 ? std::string() : TextAt(c);
}

std::string Statement::Blob(std::string_view name) const {
  int c = Column(name);
  if (c < 0 || !has_row_) return {};
  const void* data = sqlite3_column_blob(stmt_, c);
  // The size is read after the blob pointer so it counts that value; a zero-length blob reads as
  // an empty string.
  int size = sqlite3_column_bytes(stmt_, c);
  if (!data || size <= 0) return {};
  return std::string(static_cast<const char*>(data), size);
}

std::optional<std::string> Statement::OptText(std::string_view name) const {
  // An unknown column gives nullopt, with error() set by IsNull.
  if (IsNull(name)) return std::nullopt;
  return Text(name);
}

int64_t Statement::IntAt(int column) const {
  if (!has_row_ || column < 0) return 0;
  return sqlite3_column_int64(stmt_, column);
}

std::string Statement::TextAt(int column) const {
  if (!has_row_ || column < 0) return {};
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  // The byte count is taken after the text conversion so it matches the converted text.
  int size = sqlite3_column_bytes(stmt_, column);
  if (!text || size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(text), size);
}

}  // namespace kx::db
