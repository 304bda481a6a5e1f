// Server data store: the outcome of a store operation, a value or the text
// of the error that stopped it (statement errors never throw).
#pragma once

#include <string>
#include <utility>

namespace kx::server {

class Status {
 public:
  Status() = default;
  static Status Fail(std::string error) {
    Status s;
    s.ok_ = false;
    s.error_ = error.empty() ? "database error" : std::move(error);
    return s;
  }
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  bool ok_ = true;
  std::string error_;
};

template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Status failed) : ok_(failed.ok()), error_(failed.error()) {}  // NOLINT
  static Result Fail(std::string error) { return Result(Status::Fail(error)); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }
  Status status() const { return ok_ ? Status() : Status::Fail(error_); }

  const T& value() const { return value_; }
  T& value() { return value_; }
  const T& operator*() const { return value_; }
  T& operator*() { return value_; }
  const T* operator->() const { return &value_; }
  T* operator->() { return &value_; }
  T value_or(T fallback) const { return ok_ ? value_ : std::move(fallback); }

 private:
  T value_{};
  bool ok_ = true;
  std::string error_;
};

}  // namespace kx::server
