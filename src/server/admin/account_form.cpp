/*
 * Holds the account dialog's rules. OkEnabled decides whether Ok can be pressed, and
 * ValidateAccountForm runs the checks, with AccountLookups answering the store questions.
 * CreateMailbox fills the folder boxes from a mailbox name and creates those folders, and
 * SetEncryption clears the key fields. Validation works on a local archive copy and writes the
 * form only after every check passes, so a refused form keeps what was typed. Failures return a
 * FormCheck carrying a language key and argument, or a store error with an empty key.
 */
#include "server/admin/account_form.h"

#include "common/filetools.h"
#include "server/admin/account_search.h"

namespace kx::server {
namespace {

// Trims only spaces, not tabs: "  a b " gives "a b", and a text of spaces gives "".
std::string TrimSpaces(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

bool FolderExists(const std::string& path) {
  // An empty path counts as missing without asking the disk.
  return !path.empty() && kx::DirectoryExists(path);
}

std::string WithDelimiter(std::string path) {
  kx::AddTrailingBackslash(path);
  return path;
}

FormCheck Fail(const char* key, std::string argument = {}) {
  FormCheck check;
  check.ok = false;
  check.key = key;
  check.argument = std::move(argument);
  return check;
}

FormCheck StoreFailure(const std::string& error) {
  FormCheck check;
  check.ok = false;
  check.store_error = error;
  return check;
}

}  // namespace

bool OkEnabled(const AccountForm& form) {
  for (const std::string* field :
       {&form.name, &form.login, &form.psw, &form.in_folder, &form.out_folder,
        &form.inbuf_folder, &form.outbuf_folder}) {
    if (TrimSpaces(*field).empty()) return false;
  }
  if (form.send_action < 0 || form.send_action > 2) return false;
  if (form.send_action == 2 && TrimSpaces(form.arc_folder).empty()) {
    return false;
  }
  return true;
}

std::string DirectoryPart(const std::string& path) {
  size_t pos = path.find_last_of(kx::kPathDelimiter);
  // A bare file name has no delimiter and gives empty, which FolderExists treats as missing, so
  // logging to a file with no folder part fails with Errors9.
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

FormCheck ValidateAccountForm(FormMode mode, AccountLookups& lookups,
                              AccountForm* form) {
  const bool is_new = mode == FormMode::kNew;
  AccountForm& f = *form;
  if (is_new) {
    // Login and name uniqueness are checked only in new mode; the first store lookup that fails
    // ends the run with its error.
    auto login = lookups.LoginExists(f.login);
    if (!login) return StoreFailure(login.error());
    if (*login) return Fail("Errors3", f.login);
    auto name = lookups.AccountNameExists(f.name);
    if (!name) return StoreFailure(name.error());
    if (*name) return Fail("Errors4", f.name);
  }
  if (!FolderExists(f.in_folder)) return Fail("Errors5");
  if (!FolderExists(f.out_folder)) return Fail("Errors6");
  if (!FolderExists(f.inbuf_folder)) return Fail("Errors7");
  if (!FolderExists(f.outbuf_folder)) return Fail("Errors8");
  if (f.logging && !FolderExists(DirectoryPart(f.logfilename))) {
    return Fail("Errors9");
  }
  if (f.send_action == 2 && !FolderExists(f.arc_folder)) {
    return Fail("Errors10");
  }
  std::string arc = f.arc_folder;
  if (is_new) {
    const struct {
      const char* column;
      const std::string* value;
      const char* key;
    } shared[] = {{"in_folder", &f.in_folder, "Errors14"},
                  {"out_folder", &f.out_folder, "Errors15"},
                  {"inbuf_folder", &f.inbuf_folder, "Errors16"},
                  {"outbuf_folder", &f.outbuf_folder, "Errors17"}};
    // The first account found sharing a folder names the error through its account name as
    // argument; the folders are checked in the order in, out, inbuf, outbuf.
    for (const auto& s : shared) {
      auto owner = lookups.FindAccountSharing(s.column, *s.value);
      if (!owner) return StoreFailure(owner.error());
      if (*owner) return Fail(s.key, **owner);
    }
    // In new mode the archive folder is dropped unless the action is 2; in edit mode it is kept as
    // typed, without a delimiter.
    if (f.send_action != 2) {
      arc.clear();
    } else {
      if (!FolderExists(arc)) return Fail("Errors10");
      arc = WithDelimiter(arc);
    }
    if (f.logging) {
      auto owner = lookups.FindAccountSharing("logfilename", f.logfilename);
      if (!owner) return StoreFailure(owner.error());
      if (*owner) return Fail("Errors18", **owner);
    }
  }
  // Only now, with every check passed, does the form change.
  f.arc_folder = arc;
  f.in_folder = WithDelimiter(f.in_folder);
  f.out_folder = WithDelimiter(f.out_folder);
  f.inbuf_folder = WithDelimiter(f.inbuf_folder);
  f.outbuf_folder = WithDelimiter(f.outbuf_folder);
  return FormCheck{};
}

bool IsValidMailboxName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Cast to unsigned char so CP1251 bytes above 127 are not passed as negative values.
    if (!IsMailboxNameChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool CreateMailbox(const std::string& users_folder, const std::string& name,
                   AccountForm* form, std::string* error) {
  const std::string n = TrimSpaces(name);
  // An empty or all-space name succeeds without touching the form.
  if (n.empty()) return true;
  if (!IsValidMailboxName(n)) {
    if (error) *error = "invalid mailbox name: " + n;
    return false;
  }
  const std::string base = WithDelimiter(users_folder) + n + kx::kPathDelimiter;
  auto make = [&](std::string* box, const char* sub) {
    *box = base + sub + kx::kPathDelimiter;
    if (!kx::ForceDirectories(*box)) {
      if (error) *error = "cannot create the folder " + *box;
      return false;
    }
    return true;
  };
  // Evaluation stops at the first folder that cannot be created; boxes set before it keep their
  // new paths.
  if (!make(&form->in_folder, "in") || !make(&form->out_folder, "out") ||
      !make(&form->inbuf_folder, "inbuf") ||
      !make(&form->outbuf_folder, "outbuf")) {
    return false;
  }
  if (form->send_action == 2 && !make(&form->arc_folder, "arc")) return false;
  // The log file path is rewritten only while logging is on; otherwise it keeps what was typed.
  if (form->logging) form->logfilename = base + n + ".txt";
  return true;
}

void SetEncryption(AccountForm* form, bool on) {
  form->encrypted = on;
  // Switching encryption on keeps any key and cipher already entered.
  if (!on) {
    form->encryptpassword.clear();
    form->encryptmethod = -1;
  }
}

}  // namespace kx::server
