// Server administration: the values of the account dialog, its Ok-button
// rule, the validation run when Ok is pressed and the mailbox (folder set).
#pragma once

#include <optional>
#include <string>

#include "server/store/result.h"

namespace kx::server {

// What the administrator entered; texts are CP1251, as typed.
struct AccountForm {
  std::string name, login, psw;
  std::string in_folder, out_folder, inbuf_folder, outbuf_folder;
  int send_action = 0;  // 0 delete, 1 keep, 2 archive; -1 none chosen
  std::string arc_folder;
  bool logging = true;
  std::string logfilename;
  bool log_screen = true;
  std::string ip, mac;
  bool lockip = false, lockmac = false;
  bool encrypted = false;
  int encryptmethod = -1;  // cipher index 0..7, -1 none
  std::string encryptpassword;
  int sync_action = 0;  // 0 plain, 1 checksum lists, 2 date/time lists
  std::string fio, phone1, phone2, phone_mob, address, notes;
};

// New mode: Add and Duplicate. Edit mode: View/edit.
enum class FormMode { kNew, kEdit };

// The store lookups the checks need (answered by the account table).
class AccountLookups {
 public:
  virtual ~AccountLookups() = default;
  virtual Result<bool> LoginExists(const std::string& login) = 0;
  virtual Result<bool> AccountNameExists(const std::string& name) = 0;
  // column: in_folder, out_folder, inbuf_folder, outbuf_folder, logfilename.
  // The name of an account holding exactly `text` there.
  virtual Result<std::optional<std::string>> FindAccountSharing(
      const std::string& column, const std::string& text) = 0;
};

// The Ok button is enabled while name, login, password and the four
// folders are non-empty after trimming spaces, an action is chosen and,
// for action 2, the archive folder is non-empty.
bool OkEnabled(const AccountForm& form);

// Outcome of the checks: the language key of the first failure ("Errors3"
// ... "Errors18") and the value its text is formatted with, if any. A store
// failure gives ok false, an empty key and the store's error.
struct FormCheck {
  bool ok = true;
  std::string key;
  std::string argument;
  std::string store_error;
};

// Runs the checks in their fixed order. On success the four folders get
// their trailing delimiter and, in new mode, the archive folder is emptied
// unless action 2 (where it gets its delimiter). On failure the form is left
// exactly as entered. Folder texts are compared with the stored values as
// typed, before any delimiter is appended.
FormCheck ValidateAccountForm(FormMode mode, AccountLookups& lookups,
                              AccountForm* form);

// Directory part of a path: up to and including its last delimiter; empty
// without one.
std::string DirectoryPart(const std::string& path);

// Whether `name` (already trimmed) may name a mailbox: only the characters
// the mailbox box accepts, and not "." or "..", so that the folder set stays
// inside the users folder.
bool IsValidMailboxName(const std::string& name);

// The mailbox for name N under users folder U: sets the four folder boxes
// to U+N+"/in/", "/out/", "/inbuf/", "/outbuf/" (and "/arc/" for action 2;
// the log file U+N+"/"+N+".txt" when logging is on) and creates the folders
// with their parents. An empty trimmed name changes nothing and succeeds.
// Returns false with `error` for a name IsValidMailboxName refuses (nothing
// changed) or a folder that cannot be created.
bool CreateMailbox(const std::string& users_folder, const std::string& name,
                   AccountForm* form, std::string* error);

// Encryption switched off empties the key and clears the cipher.
void SetEncryption(AccountForm* form, bool on);

}  // namespace kx::server
