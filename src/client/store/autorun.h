// Client data store: starting the client with the desktop session, in its
// host form: an XDG autostart entry named "KESTRIX Client".
#pragma once

#include <string>

namespace kx::client {

// The user's autostart folder: $XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart (host path, UTF-8).
std::string AutostartFolder();

// With `on` writes autostart_folder/"KESTRIX Client.desktop" starting
// program_file (CP1251 path); without it deletes that entry. False with
// *error when the entry cannot be written or removed.
bool SetAutorun(bool on, const std::string& program_file,
                const std::string& autostart_folder,
                std::string* error = nullptr);

}  // namespace kx::client
