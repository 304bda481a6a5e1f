// Server data store: the new database of an installation (kestrix.abs at
// schema version 1), made by the installer; the programs never create it.
#pragma once

#include <string>

namespace kx::server {

// Creates `file_cp1251` (which must not exist yet) keyed with db_password:
// the tables of version 1, the options row with `port`, the sys row (ver 1,
// first_run true) and enabled no-packing masks for already-compressed
// formats. On failure returns false, removes a half-made file and fills
// *error (never with the password).
bool CreateInitialDatabase(const std::string& file_cp1251,
                           const std::string& db_password, int port,
                           std::string* error);

}  // namespace kx::server
