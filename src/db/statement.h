// One SQL statement with named parameters (":login") and typed reads of its
// result rows by column name. Values only ever reach SQL as bound parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/database.h"

struct sqlite3_stmt;

namespace kx::db {

class Statement {
 public:
  explicit Statement(Database& db) : db_(db) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Replaces the statement text (one statement); previous results close.
  bool Prepare(std::string_view sql);

  // Binds a named parameter. A name the statement does not have is an
  // error: the next Exec/Open fails and error() names it.
  void SetText(std::string_view name, std::string_view value);
  void SetBlob(std::string_view name, std::string_view bytes);
  void SetInt(std::string_view name, int64_t value);
  void SetBool(std::string_view name, bool value);
  void SetReal(std::string_view name, double value);
  void SetNull(std::string_view name);

  // Runs a statement that returns no rows, to its end. Parameters stay bound
  // so the statement may be run again with some of them changed.
  bool Exec();
  // Runs a select and stands on its first row (Eof() when there is none).
  bool Open();
  // Moves to the next row; false at the end or on error (see error()).
  bool Next();
  bool Eof() const { return !has_row_; }
  // Ends the current result; bindings stay.
  void Close();

  // Typed reads of the current row by column name (case-insensitive). NULL
  // reads as 0 / "" / false; an unknown column reads the same and sets
  // error().
  bool HasColumn(std::string_view name) const;
  bool IsNull(std::string_view name) const;
  int64_t Int(std::string_view name) const;
  bool Bool(std::string_view name) const;
  double Real(std::string_view name) const;
  std::string Text(std::string_view name) const;
  std::string Blob(std::string_view name) const;
  std::optional<std::string> OptText(std::string_view name) const;
  // Reads of the first column (count(*), single values).
  int64_t IntAt(int column) const;
  std::string TextAt(int column) const;

  // Rows changed by the last Exec.
  int Changes() const { return changes_; }
  int64_t LastInsertId() const { return last_insert_id_; }
  const std::string& error() const { return error_; }
  bool prepared() const { return stmt_ != nullptr; }

 private:
  int Param(std::string_view name);
  int Column(std::string_view name) const;
  bool Step();
  void Finalize();
  void Fail(std::string text) const;

  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::unordered_map<std::string, int> columns_;  // lower-case name -> index
  bool has_row_ = false;
  bool bind_failed_ = false;
  int changes_ = 0;
  int64_t last_insert_id_ = 0;
  mutable std::string error_;
};

}  // namespace kx::db
