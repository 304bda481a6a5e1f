/*
 * Turns the language keys of an administrator command's outcome into displayed text. A key such as
 * "Errors3" is split into its table and number and looked up; the key itself is shown when no text
 * comes back.
 */
#include "server/admin/admin_outcome.h"

#include <charconv>
#include <string_view>

#include "common/language.h"

namespace kx::server {
namespace {

bool NumberAfter(std::string_view key, std::string_view prefix, int* n) {
  if (key.substr(0, prefix.size()) != prefix) return false;
  std::string_view digits = key.substr(prefix.size());
  auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), *n);
  // Only digits that reach the end are accepted. "Errors3x", or "Errors" alone, fails here and
  // falls through to the next branch.
  return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

std::string MessageKeyText(const std::string& key) {
  int n = 0;
  std::string text;
  if (NumberAfter(key, "Errors", &n)) {
    text = kx::Errors(n);
  } else if (NumberAfter(key, "Messages", &n)) {
    text = kx::Messages(n);
  } else {
    text = kx::Lang(key);
  }
  return text.empty() ? key : text;
}

std::string AdminOutcome::Text() const {
  // A successful outcome shows no text. A text key takes precedence over store_error.
  if (ok) return {};
  if (text_key.empty()) return store_error;
  return kx::FormatMessage(MessageKeyText(text_key), argument);
}

std::string AdminOutcome::Caption() const {
  return caption_key.empty() ? std::string() : MessageKeyText(caption_key);
}

}  // namespace kx::server
