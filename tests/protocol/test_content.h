// Test data for the packing tests: compressible text, random bytes, and a
// folder listing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace kx::protocol {

// The fixed seed 7 makes every call return the same text; repeating seven words compresses well,
// and the result is cut to exactly size bytes.
inline std::string TextContent(size_t size) {
  static const char* kWords[] = {"packet ",     "server ", "client ", "folder ",
                                 "message\r\n", "0123 ",   "kestrix "};
  std::string out;
  std::mt19937 rng(7);
  while (out.size() < size) out += kWords[rng() % 7];
  out.resize(size);
  return out;
}

// Fills each byte from a seeded Mersenne Twister, so the content is repeatable for a seed yet
// barely compressible.
inline std::string RandomContent(size_t size, unsigned seed = 1) {
  std::string out(size, '\0');
  std::mt19937 rng(seed);
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Returns bare file names in directory iteration order, which is unspecified, so callers should
// compare only counts or sets.
inline std::vector<std::string> ListFolder(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

}  // namespace kx::protocol
