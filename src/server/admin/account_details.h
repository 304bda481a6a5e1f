// Server administration: what the accounts window shows of one account —
// every field with its page, label key, text and whether it is visible for
// the account's values — and the names of the fixed lists (ciphers, after-
// transfer actions, sync types).
#pragma once

#include <string>
#include <vector>

#include "server/store/accounts.h"

namespace kx::server {

// Cipher names by index 0..7; empty for -1 or any other index.
std::string CipherName(int method);

// Pages of the details: 0 "main", 1 "security", 2 "sync", 3 "info".
struct DetailField {
  std::string column;  // column of `users` ("name", "send_action", ...)
  int page = 0;
  std::string label_key;  // language key of the label ("AddUserForm9")
  std::string value;      // the stored value as text (booleans 1/0)
  std::string shown;      // what the window shows: list items by their text
  bool visible = true;
  bool secret = false;  // password and key
};

// Rules: the log file (and its viewer button) only while logging is on;
// cipher and key only while encryption is on (cipher by name, empty for
// -1); the archive folder only for action 2; action and sync type shown as
// their item texts (AddUserForm18..20, AddUserForm31..33).
std::vector<DetailField> AccountDetails(const Account& account);

}  // namespace kx::server
