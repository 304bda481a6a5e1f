// Packed containers: the result of a packing or unpacking operation, with a
// kind the caller can act on and a readable message for the log.
#pragma once

#include <string>
#include <utility>

namespace kx::protocol {

enum class PackError {
  kOk = 0,
  kUsage,           // operation called in the wrong state or with bad values
  kIo,              // a file could not be read, written, renamed or found
  kBadFormat,       // not a container, or a malformed one
  kUnknownVersion,  // a container of a layout this program does not know
  kBadName,         // item name with a folder or drive part, "." or ".."
  kWrongKey,        // the key does not open the item
  kDamaged,         // authentication, integrity or size check failed
  kTooLarge,        // larger than a container may hold, or no room on disk
};

class PackStatus {
 public:
  PackStatus() = default;
  PackStatus(PackError code, std::string message)
      : code_(code), message_(std::move(message)) {}
  static PackStatus Ok() { return PackStatus(); }

  bool ok() const { return code_ == PackError::kOk; }
  explicit operator bool() const { return ok(); }
  PackError code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  PackError code_ = PackError::kOk;
  std::string message_;
};

}  // namespace kx::protocol
