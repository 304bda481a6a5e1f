// System text (code page 1251) and the host boundary: the one place that
// converts file names, terminal output and literals between CP1251 and UTF-8.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// CP1251 bytes -> UTF-8. Every byte has a form: the unused byte 0x98 maps to
// U+0098 so that any byte string survives a round trip.
std::string Cp1251ToUtf8(std::string_view cp1251);

// UTF-8 -> CP1251 bytes; nullopt when the text is not valid UTF-8 or holds a
// character that CP1251 cannot represent.
std::optional<std::string> Utf8ToCp1251(std::string_view utf8);

// UTF-8 -> CP1251 for literals in source and for log lines about foreign
// names: every character CP1251 cannot hold (or invalid byte) becomes '?'.
std::string U(std::string_view utf8_literal);

// A CP1251 path as a host path (UTF-8 on Linux). Bytes are taken as they
// are; no delimiter is rewritten.
std::filesystem::path HostPath(std::string_view cp1251_path);

// A host path as CP1251; nullopt when CP1251 cannot hold the name. Callers
// skip such a file with a log line rather than mangle its name.
std::optional<std::string> SystemPath(const std::filesystem::path& host_path);

// CP1251 text prepared for the terminal (UTF-8).
std::string ToTerminal(std::string_view cp1251);

// Case folding of CP1251 text: ASCII letters and the Cyrillic letters of
// the code page (Russian, Ukrainian, Belarusian, Serbian, Macedonian).
char Cp1251Upper(char c);
std::string Cp1251Upper(std::string_view text);
// True when a and b are equal ignoring CP1251 letter case.
bool Cp1251EqualNoCase(std::string_view a, std::string_view b);

}  // namespace kx
