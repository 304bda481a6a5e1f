// Server data store: the secrets kept in kestrix.ini (program folder) — the
// database password and the sample account's credentials of the first run.
// Never logged.
#pragma once

#include <string>

namespace kx::server {

inline constexpr const char* kDefaultDatabasePassword = "57208463";
inline constexpr const char* kDefaultSeedPassword = "vurtz";
inline constexpr const char* kDefaultSeedKey = "Wq#7t!Lm2^Rb9&Kx";

// The setting that names the database password, for messages.
inline constexpr const char* kDatabasePasswordSetting =
    "[database] password in kestrix.ini";

// [database] password of program_folder + "kestrix.ini"; the default when
// the key is absent.
std::string ReadDatabasePassword(const std::string& program_folder);

struct SeedSettings {
  std::string password = kDefaultSeedPassword;  // [seed] password
  std::string key = kDefaultSeedKey;            // [seed] key
};
SeedSettings ReadSeedSettings(const std::string& program_folder);

// [options] language; empty when absent.
std::string ReadLanguageFileName(const std::string& program_folder);

}  // namespace kx::server
