/*
 * Runs the administrator's account commands. An AccountForm is checked by ValidateAccountForm
 * through StoreLookups, which forwards each lookup to the account store over the DataModule. The
 * form is then copied field by field into an Account row and inserted or updated. Every failure
 * comes back as an AdminOutcome holding either language keys with an argument for the dialog, or
 * the store's error text. EditAccount validates a copy, so the caller's form is written only after
 * the update succeeds.
 */
#include "server/admin/account_admin.h"

namespace kx::server {
namespace {

// Maps a column name to its SharedColumn. Any other name gives nullopt, which FindAccountSharing
// turns into a failure instead of querying the store.
std::optional<SharedColumn> ColumnOf(const std::string& column) {
  if (column == "in_folder") return SharedColumn::kInFolder;
  if (column == "out_folder") return SharedColumn::kOutFolder;
  if (column == "inbuf_folder") return SharedColumn::kInbufFolder;
  if (column == "outbuf_folder") return SharedColumn::kOutbufFolder;
  if (column == "logfilename") return SharedColumn::kLogFile;
  return std::nullopt;
}

// An empty key marks a store failure (see FormCheck), so only the store error is passed on and no
// caption is set; otherwise the dialog gets the caption, the failing key and its argument.
AdminOutcome Refused(const char* caption, const FormCheck& check) {
  AdminOutcome out;
  out.ok = false;
  if (check.key.empty()) {
    out.store_error = check.store_error;
  } else {
    out.caption_key = caption;
    out.text_key = check.key;
    out.argument = check.argument;
  }
  return out;
}

AdminOutcome StoreError(const std::string& error) {
  AdminOutcome out;
  out.ok = false;
  out.store_error = error;
  return out;
}

}  // namespace

Result<bool> StoreLookups::LoginExists(const std::string& login) {
  return server::LoginExists(dm_, login);
}

Result<bool> StoreLookups::AccountNameExists(const std::string& name) {
  return server::AccountNameExists(dm_, name);
}

Result<std::optional<std::string>> StoreLookups::FindAccountSharing(
    const std::string& column, const std::string& text) {
  auto which = ColumnOf(column);
  if (!which)
    return Result<std::optional<std::string>>::Fail("unknown account column " +
                                                    column);
  return server::FindAccountSharing(dm_, *which, text);
}

// Copies each dialog field one by one. A field added to both structs must also be added here and
// in AccountFromForm, or it is dropped on load or save.
AccountForm FormFromAccount(const Account& a) {
  AccountForm f;
  f.name = a.name;
  f.login = a.login;
  f.psw = a.psw;
  f.in_folder = a.in_folder;
  f.out_folder = a.out_folder;
  f.inbuf_folder = a.inbuf_folder;
  f.outbuf_folder = a.outbuf_folder;
  f.send_action = a.send_action;
  f.arc_folder = a.arc_folder;
  f.logging = a.logging;
  f.logfilename = a.logfilename;
  f.log_screen = a.log_screen;
  f.ip = a.ip;
  f.mac = a.mac;
  f.lockip = a.lockip;
  f.lockmac = a.lockmac;
  f.encrypted = a.encrypted;
  f.encryptmethod = a.encryptmethod;
  f.encryptpassword = a.encryptpassword;
  f.sync_action = a.sync_action;
  f.fio = a.fio;
  f.phone1 = a.phone1;
  f.phone2 = a.phone2;
  f.phone_mob = a.phone_mob;
  f.address = a.address;
  f.notes = a.notes;
  return f;
}

Account AccountFromForm(const AccountForm& f) {
  Account a;
  a.name = f.name;
  a.login = f.login;
  a.psw = f.psw;
  a.in_folder = f.in_folder;
  a.out_folder = f.out_folder;
  a.inbuf_folder = f.inbuf_folder;
  a.outbuf_folder = f.outbuf_folder;
  a.send_action = f.send_action;
  a.arc_folder = f.arc_folder;
  a.logging = f.logging;
  a.logfilename = f.logfilename;
  a.log_screen = f.log_screen;
  a.ip = f.ip;
  a.mac = f.mac;
  a.lockip = f.lockip;
  a.lockmac = f.lockmac;
  a.encrypted = f.encrypted;
  a.encryptmethod = f.encryptmethod;
  a.encryptpassword = f.encryptpassword;
  a.sync_action = f.sync_action;
  a.fio = f.fio;
  a.phone1 = f.phone1;
  a.phone2 = f.phone2;
  a.phone_mob = f.phone_mob;
  a.address = f.address;
  a.notes = f.notes;
  return a;
}

// Name, login and password are cleared so that the new-mode uniqueness checks cannot hit the
// source account's values.
AccountForm DuplicateForm(const Account& source) {
  AccountForm f = FormFromAccount(source);
  f.name.clear();
  f.login.clear();
  f.psw.clear();
  return f;
}

AdminOutcome AddAccount(db::DataModule& dm, AccountForm* form) {
  StoreLookups lookups(dm);
  FormCheck check = ValidateAccountForm(FormMode::kNew, lookups, form);
  // In new mode the validation has already rewritten *form with delimiters when it passes, so the
  // insert uses the adjusted values.
  if (!check.ok) return Refused("Messages51", check);
  auto id = InsertAccount(dm, AccountFromForm(*form));
  if (!id) return StoreError(id.error());
  AdminOutcome out;
  out.account = *id;
  return out;
}

AdminOutcome EditAccount(db::DataModule& dm, int64_t i, AccountForm* form) {
  StoreLookups lookups(dm);
  AccountForm checked = *form;
  FormCheck check = ValidateAccountForm(FormMode::kEdit, lookups, &checked);
  if (!check.ok) return Refused("Messages51", check);
  // ValidateAccountForm checks the login only in new mode, so edit mode asks the store separately
  // whether the login is held, passing the account number i.
  auto held = LoginHeldByOther(dm, checked.login, i);
  if (!held) return StoreError(held.error());
  if (*held) {
    AdminOutcome out;
    out.ok = false;
    out.caption_key = "Messages82";
    out.text_key = "Messages94";
    out.argument = checked.login;
    return out;
  }
  Account row = AccountFromForm(checked);
  // The stored flag needs a chosen cipher: the box on with encryptmethod -1 stores false, and the
  // form is then given that stored value.
  row.encrypted = checked.encrypted && checked.encryptmethod != -1;
  if (Status s = UpdateAccount(dm, i, row); !s) return StoreError(s.error());
  checked.encrypted = row.encrypted;
  *form = checked;
  AdminOutcome out;
  out.account = i;
  return out;
}

}  // namespace kx::server
