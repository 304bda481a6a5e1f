// Client data store: whole-file reads and replacing writes of CP1251-named
// files, used for message bodies, key files and profiles.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx::client {

// The file's bytes; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& file_cp1251);

// Replaces the file with the bytes: written to a temporary name beside it,
// then renamed over it, so a failed write leaves the old file whole. The new
// file gets `mode` (before the umask). False with *error on failure.
bool WriteWholeFile(const std::string& file_cp1251, std::string_view bytes,
                    std::string* error = nullptr, unsigned mode = 0644);

}  // namespace kx::client
