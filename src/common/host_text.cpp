/*
 * Converts between CP1251 bytes and Unicode code points. Bytes below 0x80 are ASCII, and
 * 0xC0..0xFF form one block starting at U+0410. Bytes 0x80..0xBF come from the 64-entry kHigh
 * table, which FromUnicode searches linearly on the way back. NextCodePoint reads UTF-8 and
 * rejects overlong, surrogate and out-of-range forms. Utf8ToCp1251 fails as a whole on the first
 * bad character, while U writes '?' in its place. Case folding looks up a 256-entry table built at
 * compile time.
 */
#include "common/host_text.h"

#include <array>
#include <cstdint>

namespace kx {
namespace {

// Unicode code points of bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char32_t ToUnicode(unsigned char b) {
  if (b < 0x80) return b;
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  // The index is b - 0x80, so byte 0x85 reads kHigh[5].
  return kHigh[b - 0x80];
}

// -1 when CP1251 has no byte for the code point.
int FromUnicode(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  // The reverse of the block mapping: U+0410 gives 0xC0 and U+044F gives 0xFF.
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(0xC0 + cp - 0x0410);
  // If a code point occurred twice in the table, the first entry would win.
  for (int i = 0; i < 64; ++i) {
    if (kHigh[i] == cp) return 0x80 + i;
  }
  return -1;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at text[pos]; advances pos. Returns nullopt
// for an invalid sequence (pos then moves past one byte).
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int extra;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return std::nullopt;
  }
  // The extra bytes must lie inside the text. With extra 2 at pos 5, the text needs at least 8
  // bytes. A truncated sequence fails and skips only its lead byte.
  if (text.size() - pos <= static_cast<size_t>(extra)) {
    ++pos;
    return std::nullopt;
  }
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past U+10FFFF and
  // surrogate halves.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += extra + 1;
  return cp;
}

// Upper-case partner of each CP1251 byte.
constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int i = 'a'; i <= 'z'; ++i) t[i] = static_cast<unsigned char>(i - 32);
  // Bytes 0xE0..0xFF map 32 down onto 0xC0..0xDF, mirroring the ASCII a-z step.
  for (int i = 0xE0; i <= 0xFF; ++i) t[i] = static_cast<unsigned char>(i - 32);
  const unsigned char pairs[][2] = {
      {0x90, 0x80}, {0x83, 0x81}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9D, 0x8D},
      {0x9E, 0x8E}, {0x9F, 0x8F}, {0xA2, 0xA1}, {0xBC, 0xA3}, {0xB4, 0xA5},
      {0xB8, 0xA8}, {0xBA, 0xAA}, {0xBF, 0xAF}, {0xB3, 0xB2}, {0xBE, 0xBD}};
  // Each pair maps its first byte to its second, overriding the identity set above; unlisted bytes
  // keep their own value.
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}
constexpr auto kUpper = MakeUpperTable();

}  // namespace

std::string Cp1251ToUtf8(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size() * 2);
  for (char c : cp1251)
    AppendUtf8(out, ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const auto cp = NextCodePoint(utf8, pos);
    if (!cp) return std::nullopt;
    const int b = FromUnicode(*cp);
    if (b < 0) return std::nullopt;
    out.push_back(static_cast<char>(b));
  }
  return out;
}

std::string U(std::string_view utf8_literal) {
  std::string out;
  out.reserve(utf8_literal.size());
  size_t pos = 0;
  while (pos < utf8_literal.size()) {
    const auto cp = NextCodePoint(utf8_literal, pos);
    // A failed sequence has moved pos by one byte, so each byte that cannot start a valid
    // character yields one '?'.
    const int b = cp ? FromUnicode(*cp) : -1;
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

std::filesystem::path HostPath(std::string_view cp1251_path) {
  return std::filesystem::path(Cp1251ToUtf8(cp1251_path));
}

std::optional<std::string> SystemPath(const std::filesystem::path& host_path) {
  // On Linux, native() is the raw byte string of the name, taken here as UTF-8.
  return Utf8ToCp1251(host_path.native());
}

std::string ToTerminal(std::string_view cp1251) { return Cp1251ToUtf8(cp1251); }

char Cp1251Upper(char c) {
  return static_cast<char>(kUpper[static_cast<unsigned char>(c)]);
}

std::string Cp1251Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Cp1251Upper(c);
  return out;
}

bool Cp1251EqualNoCase(std::string_view a, std::string_view b) {
  // Lengths must match first, because CP1251 folding maps one byte to one byte.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Cp1251Upper(a[i]) != Cp1251Upper(b[i])) return false;
  }
  return true;
}

}  // namespace kx
