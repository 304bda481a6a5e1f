// kxadmin commands that hand things to clients or write files: key
// generate, message send/history/view/delete, files put, profile queue,
// export.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/filetools.h"
#include "common/host_text.h"
#include "server/admin/account_export.h"
#include "server/admin/client_messages.h"
#include "server/admin/files_to_clients.h"
#include "server/admin/key_generator.h"
#include "server/admin/profiles_to_clients.h"
#include "server/admin/tool_common.h"
#include "server/store/messages.h"

namespace kx::server::tool {
namespace {

// Writes bytes to a new or replaced file readable by its owner only.
bool WritePrivateFile(const std::string& file, const std::string& bytes,
                      std::string* error) {
  // The 0600 mode gives owner-only access to a file this call creates. O_CLOEXEC keeps the
  // descriptor out of any child process.
  int fd = ::open(kx::HostPath(file).c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot create " + file + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  // The loop continues after partial writes until every byte is written.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 counts as failure, so the loop cannot spin without making progress.
    if (n <= 0) {
      *error = "cannot write " + file + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // close is checked because a write error can first be reported there.
  if (::close(fd) != 0) {
    *error = "cannot write " + file;
    return false;
  }
  return true;
}

std::optional<std::string> ReadWholeFile(const std::string& file) {
  std::ifstream in(kx::HostPath(file), std::ios::binary);
  if (!in) return std::nullopt;
  std::string content(std::istreambuf_iterator<char>(in), {});
  // Only bad() counts as failure; reaching end of file during the read is normal.
  if (in.bad()) return std::nullopt;
  return content;
}

AdminLogFn ServerLogLine(ToolContext& ctx) {
  // The function captures ctx by reference, so it must not be called after ctx is gone. With a
  // server log, the text is logged there and the line as MakeLine formats it is printed; without
  // one, the raw text is printed.
  return [&ctx](const std::string& text) {
    if (ctx.log) {
      ctx.log->Log(text, true, false);
      Print(ctx, ctx.log->MakeLine(text, true));
    } else {
      Print(ctx, text);
    }
  };
}

// Parses "--to LOGIN... FILE" commands; fills the recipients and the files.
int RecipientsAndFiles(ToolContext& ctx, const std::vector<std::string>& rest,
                       bool one_file, const std::string& usage,
                       std::vector<AccountListEntry>* to,
                       std::vector<std::string>* files) {
  // No valued options or switches are allowed, so any option other than --to is a usage error.
  ToolArgs args = ParseToolArgs(rest, {}, {});
  if (!args.error.empty()) return Usage(ctx, args.error);
  // With file_count 1, "--to a b note.txt" makes note.txt the file and a, b the recipients.
  if (!SplitRecipientsAndFiles(&args, 1, files)) return Usage(ctx, usage);
  if (one_file && files->size() != 1) return Usage(ctx, usage);
  int code = 0;
  auto recipients = Recipients(ctx, args.to, &code);
  if (!recipients) return code;
  *to = std::move(*recipients);
  return 0;
}

int MessageSend(ToolContext& ctx, const std::vector<std::string>& rest) {
  std::vector<AccountListEntry> to;
  std::vector<std::string> files;
  if (int code = RecipientsAndFiles(
          ctx, rest, true, "message send --to LOGIN... FILE", &to, &files)) {
    return code;
  }
  // The file is read before anything is queued, so an unreadable file sends nothing.
  auto content = ReadWholeFile(files[0]);
  if (!content) return Refuse(ctx, "cannot read " + files[0]);
  std::vector<int64_t> ids;
  for (const AccountListEntry& e : to) ids.push_back(e.i);
  if (Status s =
          SendMessageToAccounts(*ctx.dm, ids, MessageBodyFromFile(*content));
      !s) {
    return Refuse(ctx, s.error());
  }
  for (const AccountListEntry& e : to) Print(ctx, "queued for " + e.name);
  return kToolOk;
}

int MessageHistoryCommand(ToolContext& ctx,
                          const std::vector<std::string>& rest) {
  ToolArgs args = ParseToolArgs(rest, {}, {});
  if (!args.error.empty()) return Usage(ctx, args.error);
  // This command takes exactly one login as a word; a --to list is refused.
  if (args.words.size() != 1 || !args.to.empty()) {
    return Usage(ctx, "message history LOGIN");
  }
  int code = 0;
  auto account = AccountByLogin(ctx, args.words[0], &code);
  if (!account) return code;
  auto history = MessageHistory(*ctx.dm, account->i);
  if (!history) return Refuse(ctx, history.error());
  for (const HistoryEntry& e : *history) {
    Print(ctx, std::to_string(e.message) + "\t" + e.text);
  }
  return kToolOk;
}

int MessageView(ToolContext& ctx, const std::vector<std::string>& rest) {
  ToolArgs args = ParseToolArgs(rest, {"out"}, {});
  if (!args.error.empty()) return Usage(ctx, args.error);
  auto out = args.Option("out");
  if (args.words.size() != 1 || !out) {
    return Usage(ctx, "message view NUMBER --out FILE");
  }
  // Accepts 1 through the int maximum; "0", "-3" and "7a" are refused.
  auto n = ParseInt(args.words[0], 1, 2147483647);
  if (!n) return Usage(ctx, "a message number is a positive number");
  if (Status s = WriteMessageBody(*ctx.dm, *n, *out); !s) {
    return Refuse(ctx, s.error());
  }
  return kToolOk;
}

int MessageDelete(ToolContext& ctx, const std::vector<std::string>& rest) {
  ToolArgs args = ParseToolArgs(rest, {}, {});
  if (!args.error.empty()) return Usage(ctx, args.error);
  if (args.words.empty()) return Usage(ctx, "message delete NUMBER...");
  std::vector<int64_t> ids;
  // Every number is checked before any message is deleted.
  for (const std::string& word : args.words) {
    auto n = ParseInt(word, 1, 2147483647);
    if (!n) return Usage(ctx, "a message number is a positive number");
    ids.push_back(*n);
  }
  if (Status s = DeleteMessages(*ctx.dm, ids); !s) {
    return Refuse(ctx, s.error());
  }
  return kToolOk;
}

}  // namespace

int RunKeyCommand(ToolContext& ctx, const std::vector<std::string>& rest) {
  ToolArgs args = ParseToolArgs(rest, {"out", "bits"}, {});
  if (!args.error.empty()) return Usage(ctx, args.error);
  const char* usage = "key generate LENGTH --out FILE (or --bits 128..2048)";
  if (args.words.empty() || args.words[0] != "generate") {
    return Usage(ctx, usage);
  }
  auto out = args.Option("out");
  if (!out) return Usage(ctx, usage);
  std::optional<int> length;
  // --bits must be a multiple of 8 from 8 to 2048 and is turned into bytes: 128 gives 16. A value
  // such as 100 leaves the length unset and ends in the usage message.
  if (auto bits = args.Option("bits")) {
    if (args.words.size() != 1) return Usage(ctx, usage);
    auto b = ParseInt(*bits, 8, 2048);
    if (b && *b % 8 == 0) length = *b / 8;
  } else if (args.words.size() == 2) {
    length = ParseInt(args.words[1], 1, 256);
  }
  if (!length) return Usage(ctx, "a key has 1 to 256 characters");
  // As the key dialog saves: ".key" is always appended.
  const std::string file = *out + ".key";
  std::string error;
  if (!WritePrivateFile(file, GenerateRandomKey(*length), &error)) {
    return Refuse(ctx, error);
  }
  Print(ctx, file);
  return kToolOk;
}

int RunMessageCommand(ToolContext& ctx, const std::string& verb,
                      const std::vector<std::string>& rest) {
  if (verb == "send") return MessageSend(ctx, rest);
  if (verb == "history") return MessageHistoryCommand(ctx, rest);
  if (verb == "view") return MessageView(ctx, rest);
  if (verb == "delete") return MessageDelete(ctx, rest);
  return Usage(ctx, "message send|history|view|delete");
}

int RunFilesCommand(ToolContext& ctx, const std::vector<std::string>& rest) {
  if (rest.empty() || rest[0] != "put") {
    return Usage(ctx, "files put --to LOGIN... FILE...");
  }
  std::vector<AccountListEntry> to;
  std::vector<std::string> files;
  if (int code = RecipientsAndFiles(
          ctx, {rest.begin() + 1, rest.end()}, false,
          "files put --to LOGIN... FILE (several files: FILE... --to "
          "LOGIN..., or --to LOGIN... -- FILE...)",
          &to, &files)) {
    return code;
  }
  // Every file is checked before any is copied, so a missing one stops the command with nothing
  // put.
  for (const std::string& file : files) {
    if (!kx::FileExists(file)) return Refuse(ctx, "no file " + file);
  }
  auto folders = ListAccountOutFolders(*ctx.dm);
  if (!folders) return Refuse(ctx, folders.error());
  std::vector<AccountOutFolder> chosen;
  // The chosen folders keep the order of the folder list. A recipient without an entry in that
  // list gets no files and no message.
  for (const AccountOutFolder& f : *folders) {
    for (const AccountListEntry& e : to) {
      if (e.i == f.i) chosen.push_back(f);
    }
  }
  PutFilesResult result = PutFilesToAccounts(chosen, files, ServerLogLine(ctx));
  // Every failure is printed, not just the first. Files already put stay in place, but the exit
  // code is refused if any failure occurred.
  for (const std::string& failure : result.failures) Refuse(ctx, failure);
  return result.failures.empty() ? kToolOk : kToolRefused;
}

int RunProfileCommand(ToolContext& ctx, const std::vector<std::string>& rest) {
  if (rest.empty() || rest[0] != "queue") {
    return Usage(ctx, "profile queue --to LOGIN... FILE");
  }
  std::vector<AccountListEntry> to;
  std::vector<std::string> files;
  if (int code =
          RecipientsAndFiles(ctx, {rest.begin() + 1, rest.end()}, true,
                             "profile queue --to LOGIN... FILE", &to, &files)) {
    return code;
  }
  std::string error;
  // The profile text is read before anything is queued, so a bad file queues nothing.
  auto text = ReadProfileText(files[0], &error);
  if (!text) return Refuse(ctx, error);
  if (Status s = QueueProfileForAccounts(*ctx.dm, to, *text, files[0],
                                         ServerLogLine(ctx));
      !s) {
    return Refuse(ctx, s.error());
  }
  return kToolOk;
}

int RunExportCommand(ToolContext& ctx, const std::vector<std::string>& rest) {
  ToolArgs args = ParseToolArgs(rest, {}, {});
  if (!args.error.empty()) return Usage(ctx, args.error);
  const char* usage = "export FILE [--to LOGIN...]";
  std::vector<std::string> files;
  // Without --to, the file is the only word and every listed account is exported.
  if (args.to.empty()) {
    files = args.words;
  } else if (!SplitRecipientsAndFiles(&args, 1, &files)) {
    return Usage(ctx, usage);
  }
  if (files.size() != 1) return Usage(ctx, usage);
  std::vector<int64_t> ids;
  if (args.to.empty()) {
    auto list = ListAccounts(*ctx.dm);
    if (!list) return Refuse(ctx, list.error());
    for (const AccountListEntry& e : *list) ids.push_back(e.i);
  } else {
    int code = 0;
    auto to = Recipients(ctx, args.to, &code);
    if (!to) return code;
    for (const AccountListEntry& e : *to) ids.push_back(e.i);
  }
  auto info = ExportAccounts(*ctx.dm, ids, files[0]);
  if (!info) return Refuse(ctx, info.error());
  // Prints the text that ExportAccounts returns on success.
  Print(ctx, *info);
  return kToolOk;
}

}  // namespace kx::server::tool
