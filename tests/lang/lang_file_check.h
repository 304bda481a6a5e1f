// Language file checks: reads the key signature lists and the CP1251
// key=text files of both programs, and finds what a loader would trip over.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kx::test::lang {

// One line of a signature list: "Messages14 %s %s" gives key "Messages14"
// and kinds "ss".
struct Signature {
  std::string key;
  std::string kinds;
};

// Reads a signature list; a malformed line is reported in *problems.
inline std::vector<Signature> ReadSignatures(
    const std::string& text, std::vector<std::string>* problems) {
  std::vector<Signature> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream words(line);
    Signature sig;
    words >> sig.key;
    std::string word;
    while (words >> word) {
      if (word == "%s" || word == "%d") {
        sig.kinds += word[1];
      } else {
        problems->push_back("bad placeholder '" + word + "' in: " + line);
      }
    }
    result.push_back(sig);
  }
  return result;
}

// The kinds of the %s / %d placeholders of a text, in order ("%%" is a
// literal percent sign). nullopt when a '%' starts anything else.
inline std::optional<std::string> PlaceholderKinds(std::string_view text) {
  std::string kinds;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 >= text.size()) return std::nullopt;
    const char next = text[i + 1];
    if (next == 's' || next == 'd') {
      kinds += next;
    } else if (next != '%') {
      return std::nullopt;
    }
    ++i;
  }
  return kinds;
}

// A parsed language file: the key texts and every structural problem.
struct LanguageFile {
  std::map<std::string, std::string> texts;
  std::vector<std::string> problems;
};

// Lines end with CR LF; blank lines, "[section]" headers and ";" comments
// are allowed; every other line is key=text with a key of letters and
// digits. A key defined twice is a problem (a loader takes the first).
inline LanguageFile ParseLanguageFile(std::string_view bytes) {
  LanguageFile file;
  if (!bytes.empty() && !bytes.ends_with("\r\n")) {
    file.problems.push_back("the last line does not end with CR LF");
  }
  std::size_t pos = 0;
  int number = 0;
  while (pos < bytes.size()) {
    ++number;
    std::size_t end = bytes.find("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(pos, end - pos);
    pos = end + 2;
    const std::string where = "line " + std::to_string(number);
    if (line.find_first_of("\r\n") != std::string_view::npos) {
      file.problems.push_back(where + ": bare CR or LF line break");
      continue;
    }
    if (line.empty() || line.front() == ';' || line.front() == '[') continue;
    const std::size_t eq = line.find('=');
    const std::string_view key = line.substr(0, eq);
    bool plain_key = eq != std::string_view::npos && !key.empty();
    for (const char c : key) {
      const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9');
      if (!alnum) plain_key = false;
    }
    if (!plain_key) {
      file.problems.push_back(where + ": not a key=text line");
      continue;
    }
    const auto [it, inserted] =
        file.texts.emplace(std::string(key), std::string(line.substr(eq + 1)));
    if (!inserted) {
      file.problems.push_back(where + ": key " + it->first +
                              " is defined again");
    }
  }
  return file;
}

// True when the bytes hold at least one multi-byte UTF-8 sequence and no
// invalid one: text that was saved as UTF-8 instead of CP1251.
inline bool LooksLikeUtf8(std::string_view bytes) {
  bool multibyte = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t extra = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    if (i + extra >= bytes.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if (c < 0x80 || c > 0xBF) return false;
    }
    multibyte = true;
    i += extra + 1;
  }
  return multibyte;
}

// Bytes that have no place in a CP1251 text file: NUL and other control
// characters except CR and LF, and 0x98, which CP1251 leaves undefined.
inline std::vector<std::size_t> ForeignBytes(std::string_view bytes) {
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const bool control = b < 0x20 && b != '\r' && b != '\n';
    if (control || b == 0x7F || b == 0x98) offsets.push_back(i);
  }
  return offsets;
}

}  // namespace kx::test::lang
