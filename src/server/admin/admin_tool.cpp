/*
 * Drives the kxadmin command line. CommandNeedsDatabase tells the caller whether to open the store
 * at all. OpenToolContext loads the language, opens and upgrades the database, and loads the
 * options into a ToolContext. RunToolCommand then sends the first word to the tool:: handlers, and
 * each branch answers with an exit code. The key and help commands are handled before the ctx.dm
 * check, so they run with a context that was never opened.
 */
#include "server/admin/admin_tool.h"

#include <algorithm>
#include <ostream>

#include "common/language.h"
#include "server/admin/tool_common.h"
#include "server/store/startup_db.h"
#include "server/store/store_settings.h"

namespace kx::server {

std::string ToolUsage() {
  return R"(Usage: KESTRIX_HOME=DIR kxadmin COMMAND ...

Administers the Kestrix server installed in DIR (default: the folder of
kxadmin) on the same database as a running server; the server sees a change
at the account's next connection. Passwords and keys are read from files
("-" for standard input), never from the command line.

Accounts (LOGIN names an account by its login):
  account list                      number, login, name, active/blocked
  account show LOGIN [--secrets]    one "column: value" line per field;
                                    password and key only with --secrets
  account add --name N --login L --password-file F [options]
  account edit LOGIN [options]      changes only what is given
  account duplicate LOGIN --name N --login L --password-file F [options]
                                    a new account with everything else
                                    copied (give it its own folders)
  account delete LOGIN... | --all --yes
  account block LOGIN... | --all
  account unblock LOGIN... | --all
  account mailbox NAME [--send-action N] [--logging on|off]
                                    creates the folder set under the users
                                    folder and prints it
Options of add and edit:
  --mailbox[=NAME]     create the folder set USERS/NAME/ and use it for the
                       four folders (the archive for --send-action 2, the
                       log file when logging); NAME: letters, digits, _ . -;
                       default the account name, or the login when the name
                       has other characters
  --in DIR --out DIR --inbuf DIR --outbuf DIR   the four folders
  --send-action N      0 delete, 1 keep, 2 move to --arc DIR
  --logging on|off     per-account log (default for add: on with --mailbox
                       or --log-file); --log-file FILE; --log-screen on|off
  --ip A --lock-ip on|off --mac M --lock-mac on|off
  --cipher N           0 Blowfish, 1 DES Single, 2 DES Triple, 3 Rijndael 128,
                       4 Rijndael 256, 5 Square, 6 Twofish 128, 7 Twofish 256
  --key-file K         the cipher key (a key file of 1 to 256 bytes)
  --encrypted on|off   default on when --cipher or --key-file is given
  --sync N             0 off, 1 checksums, 2 date/time
  --fio --phone1 --phone2 --phone-mob --address --notes TEXT

Keys, messages, files, profiles:
  key generate LENGTH --out FILE    a key of LENGTH characters (1..256),
  key generate --bits B --out FILE  or of B bits (128 ... 2048), written
                                    to FILE.key (".key" always appended)
  message send --to LOGIN... FILE   an RTF file as it is; plain text is
                                    wrapped as RTF
  message history LOGIN             number, state and time, newest first
  message view NUMBER --out FILE    writes the message body
  message delete NUMBER...
  files put --to LOGIN... FILE      copies into the outgoing folders;
                                    several files: FILE... --to LOGIN...
                                    or --to LOGIN... -- FILE...
  profile queue --to LOGIN... FILE  queues a settings profile (.kpf)
  export FILE [--to LOGIN...]       the account list as a text file
  report now                        writes today's report, prints its path

Exit codes: 0 done, 1 refused (the reason is printed), 2 usage.
)";
}

bool CommandNeedsDatabase(const std::vector<std::string>& args) {
  // An empty argument list needs no database; RunToolCommand then answers it as a usage error.
  // Only the first word is examined, so "key" with any verb skips the database.
  if (args.empty()) return false;
  return args[0] != "key" && args[0] != "--help" && args[0] != "-h" &&
         args[0] != "help";
}

bool OpenToolContext(const std::string& program_folder, db::DataModule& dm,
                     ServerLog& log, ToolContext* ctx, std::string* error) {
  ctx->program_folder = program_folder;
  ctx->dm = &dm;
  ctx->log = &log;
  // The server's message tables are installed before the language file is tried. A language that
  // fails to apply is ignored, with its error discarded, and the tool goes on with these tables.
  kx::InitMessageTables(kx::kServerErrors, kx::kServerMessages);
  const std::string language = ReadLanguageFileName(program_folder);
  if (!language.empty()) {
    std::string ignored;
    kx::TryApplyLanguage(program_folder + "languages/" + language, &ignored);
  }
  // Upgrade steps are worth a line in the server log; the plain "opened"
  // of every kxadmin run is not.
  auto store_log = [&log](const std::string& text, bool stamp, bool) {
    // The comparison uses the current language's text of Messages 4, so the filter follows
    // whichever language was applied above. The caller's stamp flag is passed through, and the
    // third flag is replaced by false.
    if (text != kx::Messages(4)) log.Log(text, stamp, false);
  };
  DatabaseStartUp opened = OpenAndUpgradeDatabase(
      dm, program_folder, ReadDatabasePassword(program_folder), &ctx->options,
      store_log);
  // A non-zero exit code from the start-up means the database cannot be used. The error joins
  // caption and text, and adds the detail in parentheses when there is one, as in "Caption: text
  // (detail)".
  if (opened.exit_code != 0) {
    *error = opened.caption + ": " + opened.text;
    if (!opened.detail.empty()) *error += " (" + opened.detail + ")";
    return false;
  }
  // ctx->options was also handed to the start-up step. LoadOptions reads the options record into
  // it, and a failure here leaves the context unusable.
  if (Status s = LoadOptions(dm, &ctx->options); !s) {
    *error = s.error();
    return false;
  }
  // The log's time stamp settings come from the loaded options, so this call must follow
  // LoadOptions.
  log.SetStamp(ctx->options.timestamp, ctx->options.dtformat);
  return true;
}

int RunToolCommand(ToolContext& ctx, const std::vector<std::string>& args) {
  // An empty word list is answered as a usage error.
  if (args.empty()) return tool::Usage(ctx, "no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    *ctx.out << ToolUsage();
    return kToolOk;
  }
  // verb is the second word, or empty. rest holds the words after the verb; min keeps begin()+2
  // inside the vector when only the command was given. after_command keeps the verb for handlers
  // that parse it themselves, so "files put --to A f" passes on "put --to A f".
  const std::string verb = args.size() > 1 ? args[1] : std::string();
  const std::vector<std::string> rest(
      args.begin() + std::min<size_t>(args.size(), 2), args.end());
  const std::vector<std::string> after_command(args.begin() + 1, args.end());
  // Key commands are dispatched before the database check, matching CommandNeedsDatabase, so they
  // work when no database was opened.
  if (command == "key") return tool::RunKeyCommand(ctx, after_command);
  // Every command below needs the data module, so a context whose dm was never set is refused.
  if (!ctx.dm) return tool::Refuse(ctx, "no database");
  if (command == "account") {
    // "account" alone is a usage error. "message" with no verb still reaches RunMessageCommand,
    // which receives an empty verb.
    if (verb.empty()) return tool::Usage(ctx, "account needs a command");
    return tool::RunAccountCommand(ctx, verb, rest);
  }
  if (command == "message") return tool::RunMessageCommand(ctx, verb, rest);
  if (command == "files") return tool::RunFilesCommand(ctx, after_command);
  if (command == "profile") return tool::RunProfileCommand(ctx, after_command);
  if (command == "export") return tool::RunExportCommand(ctx, after_command);
  if (command == "report") {
    // Only the exact two words "report now" are accepted; "report now x" is a usage error as well.
    if (args.size() != 2 || verb != "now")
      return tool::Usage(ctx, "report now");
    // report_now is set by whoever builds the context. Without it the command is refused rather
    // than calling an empty function.
    if (!ctx.report_now) return tool::Refuse(ctx, "no report writer");
    auto path = ctx.report_now();
    if (!path) return tool::Refuse(ctx, path.error());
    tool::Print(ctx, *path);
    return kToolOk;
  }
  return tool::Usage(ctx, "unknown command " + command);
}

}  // namespace kx::server
