/*
 * Lower-cases CP1251 text byte by byte. ASCII A..Z and the upper Cyrillic block move up by 32, a
 * few single letters map to their own partners, and every other byte, including lower case, is
 * copied unchanged.
 */
#include "client/store/store_text.h"

namespace kx::client {

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') {
      ch = static_cast<char>(c + 32);
    } else if (c >= 0xC0 && c <= 0xDF) {  // А..Я
      ch = static_cast<char>(c + 32);
    } else if (c == 0xA8) {  // Ё
      ch = static_cast<char>(0xB8);
    } else if (c == 0xAA) {  // Є
      ch = static_cast<char>(0xBA);
    } else if (c == 0xAF) {  // Ї
      ch = static_cast<char>(0xBF);
    } else if (c == 0xB2) {  // І
      ch = static_cast<char>(0xB3);
    } else if (c == 0xA5) {  // Ґ
      ch = static_cast<char>(0xB4);
    } else if (c == 0xA1) {  // Ў
      ch = static_cast<char>(0xA2);
    }
  }
  return out;
}

}  // namespace kx::client
