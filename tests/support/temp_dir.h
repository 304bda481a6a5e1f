// Test support: a scratch folder removed with its contents at scope exit,
// and the locations of the source tree and the built programs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kx::test {

// Creates a fresh folder under the system temporary folder.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name as a string.
  std::string Sub(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// Writes bytes to a file, creating parent folders.
void WriteFile(const std::filesystem::path& file, std::string_view bytes);
// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

inline std::filesystem::path SourceDir() { return KX_SOURCE_DIR; }
inline std::filesystem::path BinDir() { return KX_BIN_DIR; }

}  // namespace kx::test
