// INI files of the system (kestrix.ini and the like): read one value, write
// one value keeping everything else of the file as it was.
//
// Format: "[section]" lines open sections, "key=value" lines inside a section
// define keys (key and whole line trimmed of blanks), lines starting with ";"
// or "#" and every malformed line are ignored, never fatal. The first
// section of a name and the first key of a name in it count. Values are
// CP1251 bytes, taken and written as they are.
#pragma once

#include <string>
#include <string_view>

#include "common/filetools.h"  // kNotFound

namespace kx {

// The key's value when the key exists in the section (possibly the empty
// string), otherwise kNotFound. A missing or unreadable file reads as empty.
// Without `case_sensitive`, section and key names compare ignoring CP1251
// letter case.
std::string IniReadString(std::string_view file, std::string_view section,
                          std::string_view key, bool case_sensitive);

// Sets the key's value and writes the whole file back atomically (temporary
// file in the same folder, then rename), keeping every other line, comments
// included, and the file's line breaks (CR LF for a new file). An existing
// file keeps its mode; a new file gets `create_mode` (use 0600 for files
// that hold secrets). Returns false and fills *error (when given) when the
// file cannot be read or written, or when section, key or value holds a line
// break (or the section a "]", the key a "="), which would change the file's
// structure.
[[nodiscard]] bool IniWriteString(std::string_view file,
                                  std::string_view section,
                                  std::string_view key, bool case_sensitive,
                                  std::string_view value,
                                  std::string* error = nullptr,
                                  unsigned create_mode = 0644);

// Creates an empty file with mode 0600 when it does not exist yet; true when
// the file exists afterwards. Later IniWriteString calls keep the mode.
bool CreatePrivateFile(std::string_view file);

}  // namespace kx
