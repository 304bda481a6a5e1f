// kxadmin account commands: list, show, add, edit, delete, block, unblock,
// mailbox.
#include <set>

#include "server/admin/account_admin.h"
#include "server/admin/account_details.h"
#include "server/admin/account_form.h"
#include "server/admin/tool_common.h"

namespace kx::server::tool {
namespace {

// The valued options of add, edit and duplicate. RunAccountCommand hands this set to
// ParseToolArgs, so a form option read in ApplyFormOptions but missing here is refused as unknown
// before it is read. "mailbox" is not here because it is a switch.
const std::set<std::string> kFormOptions = {
    "name",      "login",   "password-file", "in",
    "out",       "inbuf",   "outbuf",        "send-action",
    "arc",       "logging", "log-file",      "log-screen",
    "ip",        "lock-ip", "mac",           "lock-mac",
    "encrypted", "cipher",  "key-file",      "sync",
    "fio",       "phone1",  "phone2",        "phone-mob",
    "address",   "notes"};

// Line breaks of a value shown as "\n" so that one field stays one line.
std::string OneLine(const std::string& text) {
  // Each kind of line break becomes the two characters backslash and n. For example "a\r\nb",
  // "a\rb" and "a\nb" all print as a\nb, so a multi-line field value stays on its "column: value"
  // line.
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r') {
      // Skipping the '\n' of a CR LF pair makes the pair one escape instead of two.
      if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
      out += "\\n";
    } else if (text[k] == '\n') {
      out += "\\n";
    } else {
      out += text[k];
    }
  }
  return out;
}

// Applies the options given on the command line to the form. `adding`
// decides the defaults of logging and encryption. Returns 0 or the exit
// code after printing why.
int ApplyFormOptions(ToolContext& ctx, const ToolArgs& args, bool adding,
                     AccountForm* f) {
  // A field is overwritten only when its option is given. Edit and duplicate therefore keep every
  // value of the starting form that the command line does not name.
  auto text = [&](const char* option, std::string* field) {
    if (auto v = args.Option(option)) *field = *v;
  };
  text("name", &f->name);
  text("login", &f->login);
  text("in", &f->in_folder);
  text("out", &f->out_folder);
  text("inbuf", &f->inbuf_folder);
  text("outbuf", &f->outbuf_folder);
  text("arc", &f->arc_folder);
  text("log-file", &f->logfilename);
  text("ip", &f->ip);
  text("mac", &f->mac);
  text("fio", &f->fio);
  text("phone1", &f->phone1);
  text("phone2", &f->phone2);
  text("phone-mob", &f->phone_mob);
  text("address", &f->address);
  text("notes", &f->notes);
  // These checks look at the resulting field, not only at the option. A value that was already in
  // the form from edit or duplicate is checked as well. An empty IP passes, because
  // find_first_not_of on an empty string gives npos.
  if (f->login.find('"') != std::string::npos) {
    return Usage(ctx, "a login cannot hold a double quote");
  }
  if (f->ip.find_first_not_of("0123456789.") != std::string::npos) {
    return Usage(ctx, "an IP address holds digits and dots only");
  }

  struct FlagOption {
    const char* option;
    bool* field;
  } flags[] = {{"log-screen", &f->log_screen},
               {"lock-ip", &f->lockip},
               {"lock-mac", &f->lockmac}};
  // A bad on/off value returns at once. Callers stop on any nonzero code, so the fields already
  // changed in the form are never saved.
  for (const FlagOption& fo : flags) {
    if (auto v = args.Option(fo.option)) {
      auto b = ParseFlag(*v);
      if (!b)
        return Usage(ctx, std::string("--") + fo.option + " takes on or off");
      *fo.field = *b;
    }
  }
  // Bounds are inclusive: --cipher -1 and --cipher 7 are accepted, --cipher 8 is not.
  // --send-action and --sync take 0, 1 or 2.
  struct IntOption {
    const char* option;
    int* field;
    int low, high;
  } ints[] = {{"send-action", &f->send_action, 0, 2},
              {"sync", &f->sync_action, 0, 2},
              {"cipher", &f->encryptmethod, -1, 7}};
  for (const IntOption& io : ints) {
    if (auto v = args.Option(io.option)) {
      auto n = ParseInt(*v, io.low, io.high);
      if (!n) {
        return Usage(ctx, std::string("--") + io.option +
                              " takes a number from " + std::to_string(io.low) +
                              " to " + std::to_string(io.high));
      }
      *io.field = *n;
    }
  }

  if (auto v = args.Option("logging")) {
    auto b = ParseFlag(*v);
    if (!b) return Usage(ctx, "--logging takes on or off");
    f->logging = *b;
  } else if (adding) {
    f->logging = args.Has("log-file") || args.Has("mailbox");
  }

  // Standard input is read to its end by whichever secret is read first, so two "-" sources cannot
  // both be served.
  if (args.Has("password-file") && args.Has("key-file") &&
      *args.Option("password-file") == "-" && *args.Option("key-file") == "-") {
    return Usage(ctx, "only one of --password-file and --key-file can be -");
  }
  if (auto file = args.Option("password-file")) {
    std::string error;
    auto psw = ReadSecretLine(ctx, *file, &error);
    if (!psw) return Refuse(ctx, error);
    f->psw = *psw;
  }
  if (auto file = args.Option("key-file")) {
    std::string error;
    auto key = ReadKey(ctx, *file, &error);
    if (!key) return Refuse(ctx, error);
    f->encryptpassword = *key;
  }
  // The key is stored before encryption is switched, so SetEncryption sees the form with its new
  // key. Explicit off together with --cipher or --key-file still ends in a usage code, so the form
  // is discarded.
  if (auto v = args.Option("encrypted")) {
    auto b = ParseFlag(*v);
    if (!b) return Usage(ctx, "--encrypted takes on or off");
    SetEncryption(f, *b);
    if (!*b && (args.Has("cipher") || args.Has("key-file"))) {
      return Usage(ctx, "--cipher and --key-file need encryption on");
    }
  } else if (args.Has("cipher") || args.Has("key-file")) {
    f->encrypted = true;
  }

  // This runs after the text options, so the default name is the one given on this command line.
  // Because mailbox is a switch, "--mailbox=NAME" supplies a value and a bare "--mailbox" falls
  // back to the name or login. CreateMailbox gets the form, so the folders it sets are in place
  // before OkEnabled.
  if (args.Has("mailbox")) {
    // Default: the account name, or the login when the name cannot be a
    // folder name (spaces, other signs).
    std::string box = args.Option("mailbox").value_or(
        IsValidMailboxName(f->name) ? f->name : f->login);
    if (box.empty()) return Usage(ctx, "--mailbox needs an account name");
    if (!IsValidMailboxName(box)) {
      return Usage(ctx, "the mailbox name " + box +
                            " holds characters a folder name cannot; give "
                            "--mailbox=NAME with letters, digits, _ . -");
    }
    std::string error;
    if (!CreateMailbox(ctx.options.users_folder, box, f, &error)) {
      return Refuse(ctx, error);
    }
  }
  // This final check comes after the mailbox step, so folders that CreateMailbox filled in count
  // toward the required four.
  if (!OkEnabled(*f)) {
    return Usage(ctx,
                 "name, login, password (--password-file) and the four "
                 "folders (--in --out --inbuf --outbuf, or --mailbox) are "
                 "needed, and --arc for --send-action 2");
  }
  return 0;
}

// Prints one tab-separated row per listed account: number, login, name, and blocked or active. The
// login comes from a separate ReadAccount for each entry. An entry whose read finds no row is
// skipped rather than refused.
int List(ToolContext& ctx) {
  auto list = ListAccounts(*ctx.dm);
  if (!list) return Refuse(ctx, list.error());
  for (const AccountListEntry& entry : *list) {
    auto row = ReadAccount(*ctx.dm, entry.i);
    if (!row) return Refuse(ctx, row.error());
    if (!row->has_value()) continue;
    Print(ctx, std::to_string(entry.i) + "\t" + (*row)->login + "\t" +
                   entry.name + "\t" + (entry.blocked ? "blocked" : "active"));
  }
  return kToolOk;
}

// Fields marked secret are shown only with --secrets. Every value goes through OneLine so that
// each field prints as a single line.
int Show(ToolContext& ctx, const ToolArgs& args) {
  if (args.words.size() != 1) return Usage(ctx, "account show LOGIN");
  int code = 0;
  auto account = AccountByLogin(ctx, args.words[0], &code);
  if (!account) return code;
  const bool secrets = args.Has("secrets");
  for (const DetailField& field : AccountDetails(*account)) {
    if (field.secret && !secrets) continue;
    Print(ctx, field.column + ": " + OneLine(field.value));
  }
  return kToolOk;
}

// Starts from a default form with adding true, so the logging default applies. Prints the number
// of the new account.
int Add(ToolContext& ctx, const ToolArgs& args) {
  if (!args.words.empty()) return Usage(ctx, "account add takes options only");
  AccountForm form;
  if (int code = ApplyFormOptions(ctx, args, true, &form)) return code;
  AdminOutcome outcome = AddAccount(*ctx.dm, &form);
  if (!outcome.ok) return Refuse(ctx, outcome);
  Print(ctx, "i: " + std::to_string(outcome.account));
  return kToolOk;
}

// The new account starts from DuplicateForm of the source account. Because adding is false, the
// source's logging setting is kept unless --logging is given. The options then change the copy
// before it is added.
int Duplicate(ToolContext& ctx, const ToolArgs& args) {
  if (args.words.size() != 1) {
    return Usage(ctx,
                 "account duplicate LOGIN --name N --login L "
                 "--password-file F [options]");
  }
  int code = 0;
  auto source = AccountByLogin(ctx, args.words[0], &code);
  if (!source) return code;
  AccountForm form = DuplicateForm(*source);
  if (int c = ApplyFormOptions(ctx, args, false, &form)) return c;
  AdminOutcome outcome = AddAccount(*ctx.dm, &form);
  if (!outcome.ok) return Refuse(ctx, outcome);
  Print(ctx, "i: " + std::to_string(outcome.account));
  return kToolOk;
}

// The form is loaded from the stored account, so only the options given change it. The account is
// saved under its existing number.
int Edit(ToolContext& ctx, const ToolArgs& args) {
  if (args.words.size() != 1) return Usage(ctx, "account edit LOGIN [options]");
  int code = 0;
  auto account = AccountByLogin(ctx, args.words[0], &code);
  if (!account) return code;
  AccountForm form = FormFromAccount(*account);
  if (int c = ApplyFormOptions(ctx, args, false, &form)) return c;
  AdminOutcome outcome = EditAccount(*ctx.dm, account->i, &form);
  if (!outcome.ok) return Refuse(ctx, outcome);
  return kToolOk;
}

// delete / block / unblock of the listed logins, or of every account.
int ForAccounts(ToolContext& ctx, const std::string& verb,
                const ToolArgs& args) {
  db::DataModule& dm = *ctx.dm;
  if (args.Has("all")) {
    if (!args.words.empty()) return Usage(ctx, "--all takes no logins");
    Status s;
    if (verb == "delete") {
      // Deleting every account takes an extra --yes; block and unblock of all accounts do not.
      if (!args.Has("yes")) {
        return Usage(ctx, "account delete --all also needs --yes");
      }
      s = DeleteAllAccounts(dm);
    } else if (verb == "block") {
      s = BlockAllAccounts(dm);
    } else {
      s = UnblockAllAccounts(dm);
    }
    return s ? kToolOk : Refuse(ctx, s.error());
  }
  if (args.words.empty()) return Usage(ctx, "account " + verb + " LOGIN...");
  std::vector<int64_t> ids;
  // Every login is resolved before any account is changed, so one unknown login stops the command
  // with nothing done.
  for (const std::string& login : args.words) {
    int code = 0;
    auto account = AccountByLogin(ctx, login, &code);
    if (!account) return code;
    ids.push_back(account->i);
  }
  // A failure here stops the loop, and the accounts already handled stay deleted, blocked or
  // unblocked.
  for (int64_t i : ids) {
    Status s = verb == "delete"  ? DeleteAccount(dm, i)
               : verb == "block" ? BlockAccount(dm, i)
                                 : UnblockAccount(dm, i);
    if (!s) return Refuse(ctx, s.error());
  }
  return kToolOk;
}

// Creates a mailbox's folders from a blank form without making an account, then prints the folder
// paths. The archive folder is printed only for send-action 2, and the log file only with logging
// on.
int Mailbox(ToolContext& ctx, const ToolArgs& args) {
  if (args.words.size() != 1) return Usage(ctx, "account mailbox NAME");
  AccountForm form;
  if (auto v = args.Option("send-action")) {
    auto n = ParseInt(*v, 0, 2);
    if (!n) return Usage(ctx, "--send-action takes 0, 1 or 2");
    form.send_action = *n;
  }
  if (auto v = args.Option("logging")) {
    auto b = ParseFlag(*v);
    if (!b) return Usage(ctx, "--logging takes on or off");
    form.logging = *b;
  }
  if (!IsValidMailboxName(args.words[0])) {
    return Usage(ctx, "a mailbox name holds letters, digits, _ . - only");
  }
  std::string error;
  if (!CreateMailbox(ctx.options.users_folder, args.words[0], &form, &error)) {
    return Refuse(ctx, error);
  }
  Print(ctx, "in_folder: " + form.in_folder);
  Print(ctx, "out_folder: " + form.out_folder);
  Print(ctx, "inbuf_folder: " + form.inbuf_folder);
  Print(ctx, "outbuf_folder: " + form.outbuf_folder);
  if (form.send_action == 2) Print(ctx, "arc_folder: " + form.arc_folder);
  if (form.logging) Print(ctx, "logfilename: " + form.logfilename);
  return kToolOk;
}

}  // namespace

int RunAccountCommand(ToolContext& ctx, const std::string& verb,
                      const std::vector<std::string>& rest) {
  // Each verb gets its own allowed options. "list" gets none, so any option given to it is
  // unknown.
  std::set<std::string> valued;
  std::set<std::string> flags;
  if (verb == "add" || verb == "edit" || verb == "duplicate") {
    valued = kFormOptions;
    flags = {"mailbox"};
  } else if (verb == "show") {
    flags = {"secrets"};
  } else if (verb == "delete" || verb == "block" || verb == "unblock") {
    flags = {"all", "yes"};
  } else if (verb == "mailbox") {
    valued = {"send-action", "logging"};
  } else if (verb != "list") {
    return Usage(ctx, "unknown account command " + verb);
  }
  ToolArgs args = ParseToolArgs(rest, valued, flags);
  if (!args.error.empty()) return Usage(ctx, args.error);
  // ParseToolArgs accepts --to for every command, so account commands must reject it here.
  if (!args.to.empty()) return Usage(ctx, "--to does not belong here");
  if (verb == "list") {
    return args.words.empty() ? List(ctx) : Usage(ctx, "account list");
  }
  if (verb == "show") return Show(ctx, args);
  if (verb == "add") return Add(ctx, args);
  if (verb == "edit") return Edit(ctx, args);
  if (verb == "duplicate") return Duplicate(ctx, args);
  if (verb == "mailbox") return Mailbox(ctx, args);
  // Only delete, block and unblock are left at this point.
  return ForAccounts(ctx, verb, args);
}

}  // namespace kx::server::tool
