// Server shell: the shell's "open" action on this host — the desktop's
// default program for a file or folder, started through xdg-open.
#pragma once

#include <string>

namespace kx::server {

// Starts "xdg-open <path>" without a shell, the path (CP1251) passed as one
// argument, and does not wait for it. False when it could not be started.
bool OpenWithDesktop(const std::string& cp1251_path);

}  // namespace kx::server
