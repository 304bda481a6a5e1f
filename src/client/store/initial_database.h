// Client data store: the database file an installation supplies, at the
// oldest schema version the client upgrades from (4).
#pragma once

#include <string>

namespace kx::client {

// Creates kxcl.abs at `file_cp1251`, encrypted with db_password: schema
// version 4, one sys row with first_run on, one options row with the
// initial settings. Refuses to replace an existing file. On failure returns
// false, fills *error and leaves no file behind.
bool CreateInitialDatabase(const std::string& file_cp1251,
                           const std::string& db_password, std::string* error);

}  // namespace kx::client
