// Client data store: reading of settings profile files (.kpf), INI-formed
// CP1251 text, parsed once so that any size of file reads in one pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::client {

// Lines are trimmed of blanks; "[name]" opens a section, "key=value" (value
// is everything after the first "=") belongs to the section above it; other
// lines and lines starting with ";" or "#" are ignored. The first section of
// a name and the first key of a name in it count, as for every INI file of
// the system.
class ProfileReader {
 public:
  explicit ProfileReader(std::string_view text);

  // The value, or nullopt when the key is absent. With case_sensitive the
  // section and key names must match exactly, otherwise without regard to
  // letter case.
  std::optional<std::string> Get(std::string_view section, std::string_view key,
                                 bool case_sensitive = false) const;

  // The group numbers n in 1..limit for which some key of the section
  // starts with n + "_", ascending, each once.
  std::vector<int64_t> GroupNumbers(std::string_view section,
                                    int64_t limit) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
  };
  const Section* Find(std::string_view section, bool case_sensitive) const;

  std::vector<Section> sections_;
};

// A whole decimal number in 32-bit range, with an optional sign and leading
// blanks; nullopt for anything else.
std::optional<int32_t> ParseWholeNumber(std::string_view text);

// "YES" -> true, "NO" -> false (any letter case); nullopt otherwise.
std::optional<bool> ParseYesNo(std::string_view text);

}  // namespace kx::client
