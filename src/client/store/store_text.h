// Client data store: the client's numbered message texts (Messages<n>,
// Errors<n> of the loaded language) as the store operations log them.
#pragma once

#include <string>
#include <string_view>

#include "common/language.h"

namespace kx::client {

inline std::string Message(int n) { return kx::Messages(n); }
inline std::string ErrorText(int n) { return kx::Errors(n); }

// Messages<n> with its placeholders filled.
template <typename... Args>
std::string Msg(int n, const Args&... args) {
  return kx::FormatMessage(kx::Messages(n), args...);
}

// Errors<n> with its placeholders filled.
template <typename... Args>
std::string ErrMsg(int n, const Args&... args) {
  return kx::FormatMessage(kx::Errors(n), args...);
}

// CP1251 text in lower case (ASCII and Cyrillic letters).
std::string LowerCase(std::string_view text);

}  // namespace kx::client
