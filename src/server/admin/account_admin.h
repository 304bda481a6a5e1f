// Server administration: the account commands of the administrator (Add,
// Duplicate, View/edit) over the account store, and the store-backed
// lookups the dialog's checks use. Delete, Delete all, Block and Unblock
// are the store's own operations (server/store/accounts.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/guarded.h"
#include "server/admin/account_form.h"
#include "server/admin/admin_outcome.h"
#include "server/store/accounts.h"

namespace kx::server {

// The dialog's lookups answered by `users`.
class StoreLookups : public AccountLookups {
 public:
  explicit StoreLookups(db::DataModule& dm) : dm_(dm) {}
  Result<bool> LoginExists(const std::string& login) override;
  Result<bool> AccountNameExists(const std::string& name) override;
  Result<std::optional<std::string>> FindAccountSharing(
      const std::string& column, const std::string& text) override;

 private:
  db::DataModule& dm_;
};

// The dialog loaded from a stored account.
AccountForm FormFromAccount(const Account& account);
// The dialog's values as a row (blocked, registered and the session columns
// left at their defaults).
Account AccountFromForm(const AccountForm& form);
// Duplicate: the source account with name, login and password emptied;
// folders, log file, security settings, key and contact data copied.
AccountForm DuplicateForm(const Account& source);

// Add and Duplicate: the new-mode checks, then InsertAccount with
// `encrypted` exactly as given (also without a cipher). A refusal carries
// caption Messages51. On success `account` is the new number and the form
// holds the stored values.
AdminOutcome AddAccount(db::DataModule& dm, AccountForm* form);

// View/edit of account i: the edit-mode checks (caption Messages51), then
// LoginHeldByOther (caption Messages82, text Messages94 with the login;
// nothing stored), then UpdateAccount with `encrypted` true only when the
// box is on and a cipher is chosen.
AdminOutcome EditAccount(db::DataModule& dm, int64_t i, AccountForm* form);

}  // namespace kx::server
