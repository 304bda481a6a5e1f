/*
 * Reads values from kestrix.ini in the program folder, each through Read, which returns a fallback
 * only when the INI reader reports the key absent; a key present with an empty value comes back
 * empty.
 */
#include "server/store/store_settings.h"

#include "common/filetools.h"
#include "common/ini_file.h"

namespace kx::server {

namespace {

std::string Read(const std::string& program_folder, const char* section,
                 const char* key, const std::string& fallback) {
  std::string value =
      IniReadString(program_folder + "kestrix.ini", section, key, false);
  return value == kNotFound ? fallback : value;
}

}  // namespace

std::string ReadDatabasePassword(const std::string& program_folder) {
  return Read(program_folder, "database", "password", kDefaultDatabasePassword);
}

SeedSettings ReadSeedSettings(const std::string& program_folder) {
  SeedSettings s;
  // The struct's default members act as the fallbacks, so each absent key keeps its default.
  s.password = Read(program_folder, "seed", "password", s.password);
  s.key = Read(program_folder, "seed", "key", s.key);
  return s;
}

std::string ReadLanguageFileName(const std::string& program_folder) {
  return Read(program_folder, "options", "language", "");
}

}  // namespace kx::server
