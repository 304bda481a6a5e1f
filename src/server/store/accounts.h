// Server data store: the account operations on `users` — administration
// (list, read, add, change, delete, block, uniqueness checks) and the reads
// and writes of a session (credentials, folders, actions, cipher, locks,
// return code). Each runs on Query under the main busy flag; logins,
// passwords and every text are bound parameters, account numbers decimal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/guarded.h"
#include "server/store/result.h"

namespace kx::server {

// One row of `users`.
struct Account {
  int64_t i = 0;
  std::string name;
  std::string login;
  std::string psw;
  std::string in_folder;
  std::string out_folder;
  std::string inbuf_folder;
  std::string outbuf_folder;
  bool logging = false;
  std::string logfilename;
  std::string ip;
  std::string mac;
  bool lockip = false;
  bool lockmac = false;
  std::string fio;
  std::string phone1;
  std::string phone2;
  std::string phone_mob;
  std::string address;
  std::string notes;
  bool blocked = false;
  std::string registered;                 // "yyyy-mm-dd hh:mm:ss.zzz"
  std::optional<std::string> lastaccess;  // nullopt: no session yet
  int encryptmethod = -1;                 // cipher index 0..7, -1 none
  bool encrypted = false;
  std::string encryptpassword;  // at most 256 characters
  int send_action = 0;          // 0 delete, 1 keep, 2 archive
  std::string arc_folder;
  int sync_action = 0;  // 0 plain, 1 CRC, 2 date/time
  int last_returncode = -1;
  bool log_screen = true;
};

struct AccountListEntry {
  int64_t i = 0;
  std::string name;
  bool blocked = false;
};

// --- administration -------------------------------------------------------

// "select i,name,blocked from users order by name"
Result<std::vector<AccountListEntry>> ListAccounts(db::DataModule& dm);
// The whole row; nullopt when there is no such account.
Result<std::optional<Account>> ReadAccount(db::DataModule& dm, int64_t i);
// Inserts the dialog's values with blocked false and registered now;
// returns the new account number. Paths longer than 255 characters or a key
// longer than 256 are refused.
Result<int64_t> InsertAccount(db::DataModule& dm, const Account& a);
// Stores the dialog's values; blocked, registered and the session columns
// stay as they are.
Status UpdateAccount(db::DataModule& dm, int64_t i, const Account& a);
// Deletes the account and its pending settings profile (not its messages).
Status DeleteAccount(db::DataModule& dm, int64_t i);
// Empties `users` and `settings`.
Status DeleteAllAccounts(db::DataModule& dm);
Status BlockAccount(db::DataModule& dm, int64_t i);
Status UnblockAccount(db::DataModule& dm, int64_t i);
Status BlockAllAccounts(db::DataModule& dm);
Status UnblockAllAccounts(db::DataModule& dm);
Result<bool> LoginExists(db::DataModule& dm, std::string_view login);
Result<bool> LoginHeldByOther(db::DataModule& dm, std::string_view login,
                              int64_t i);
Result<bool> AccountNameExists(db::DataModule& dm, std::string_view name);

enum class SharedColumn {
  kInFolder,
  kOutFolder,
  kInbufFolder,
  kOutbufFolder,
  kLogFile
};
// The name of an account whose column holds exactly `text`; nullopt when
// none does.
Result<std::optional<std::string>> FindAccountSharing(db::DataModule& dm,
                                                      SharedColumn column,
                                                      std::string_view text);
// `i` of the first account with this login; 0 when there is none.
Result<int64_t> FindAccountByLogin(db::DataModule& dm, std::string_view login);

// Recipients of files: number, name and outgoing folder, ordered by name.
struct AccountOutFolder {
  int64_t i = 0;
  std::string name;
  std::string out_folder;
};
Result<std::vector<AccountOutFolder>> ListAccountOutFolders(db::DataModule& dm);

// --- session --------------------------------------------------------------

// `log_screen` of the account with this login; true when there is none.
Result<bool> ReadLogScreenFlag(db::DataModule& dm, std::string_view login);
// Whether an account has exactly this login and password.
Result<bool> CheckCredentials(db::DataModule& dm, std::string_view login,
                              std::string_view psw);
// `name` of the account with this login; empty when there is none.
Result<std::string> ReadAccountName(db::DataModule& dm, std::string_view login);

struct AccountLogging {
  bool logging = false;
  std::string logfilename;
};
// (logging, logfilename) of the account with this login; (false, "") when
// there is none.
Result<AccountLogging> ReadAccountLogging(db::DataModule& dm,
                                          std::string_view login);
// `i` of the account with this login and password; 0 when none.
Result<int64_t> FindAccountId(db::DataModule& dm, std::string_view login,
                              std::string_view psw);

struct AccountFolders {
  std::string in_folder;
  std::string out_folder;
  std::string inbuf_folder;
  std::string outbuf_folder;
  std::string arc_folder;
};
Result<AccountFolders> ReadAccountFolders(db::DataModule& dm, int64_t i);

struct AccountActions {
  int send_action = 0;
  int sync_action = 0;
};
Result<AccountActions> ReadAccountActions(db::DataModule& dm, int64_t i);

Result<bool> IsAccountBlocked(db::DataModule& dm, std::string_view login,
                              std::string_view psw);
// True when `lockmac` is set and `mac` differs from the dashed address.
Result<bool> CheckMacLock(db::DataModule& dm, std::string_view login,
                          std::string_view psw, std::string_view dashed);
// True when `lockip` is set and `ip` differs from the peer address.
Result<bool> CheckIpLock(db::DataModule& dm, std::string_view login,
                         std::string_view psw, std::string_view peer);

struct AccountCipher {
  int encryptmethod = -1;
  bool encrypted = false;
  std::string encryptpassword;
};
Result<AccountCipher> ReadAccountCipher(db::DataModule& dm,
                                        std::string_view login);
// Sets lastaccess to now and last_returncode to code. Number 0 changes no
// account.
Status StoreReturnCode(db::DataModule& dm, int64_t i, int code);

}  // namespace kx::server
