// Server administration: the outcome of an administrator's command — done,
// or refused with the caption and text keys the error window shows.
#pragma once

#include <cstdint>
#include <string>

namespace kx::server {

struct AdminOutcome {
  bool ok = true;
  std::string caption_key;  // "Messages51", "Messages82"; empty when ok
  std::string text_key;     // "Errors3", "Messages94", ...
  std::string argument;     // the value the text is formatted with, if any
  std::string store_error;  // a failed statement (no language key)
  int64_t account = 0;      // the account added or changed

  // The text to show: the key's text in the current language formatted
  // with the argument, or the store's error.
  std::string Text() const;
  std::string Caption() const;
};

// The text of a numbered message key ("Errors3", "Messages94"); the key
// itself when it names no table entry.
std::string MessageKeyText(const std::string& key);

}  // namespace kx::server
