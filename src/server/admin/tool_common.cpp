/*
 * The shared helpers print a line, print a reason and return the matching exit code, so a command
 * can simply return Usage(...) or Refuse(...). The parsing helpers turn the text of options into
 * bools and bounded ints. The secret readers take their data from a file or, for "-", from
 * standard input. Logins become accounts in two steps: FindAccountByLogin gives a number, with 0
 * meaning no account, and ReadAccount then gives the row.
 */
#include "server/admin/tool_common.h"

#include <charconv>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <set>

#include "common/host_text.h"
#include "common/language.h"
#include "server/admin/key_generator.h"

namespace kx::server::tool {
namespace {

std::string ReadAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void Print(ToolContext& ctx, const std::string& line) {
  *ctx.out << kx::ToTerminal(line) << '\n';
}

int Usage(ToolContext& ctx, const std::string& why) {
  *ctx.err << "kxadmin: " << kx::ToTerminal(why) << "\nTry 'kxadmin --help'.\n";
  return kToolUsage;
}

int Refuse(ToolContext& ctx, const std::string& text) {
  *ctx.err << "kxadmin: " << kx::ToTerminal(text) << '\n';
  return kToolRefused;
}

// When the outcome has a caption, it is put before the text and joined with ": ".
int Refuse(ToolContext& ctx, const AdminOutcome& outcome) {
  std::string caption = outcome.Caption();
  return Refuse(
      ctx, caption.empty() ? outcome.Text() : caption + ": " + outcome.Text());
}

// The match is exact and case-sensitive, so "On" or " on" gives nullopt.
std::optional<bool> ParseFlag(const std::string& text) {
  static const std::set<std::string> on = {"on", "1", "yes", "true"};
  static const std::set<std::string> off = {"off", "0", "no", "false"};
  if (on.count(text)) return true;
  if (off.count(text)) return false;
  return std::nullopt;
}

// std::from_chars must use up the whole text and the result must lie within low..high. With bounds
// 0 and 2, "2" gives 2, while "3", "2x", "+1" and the empty string all give nullopt. A value that
// overflows int fails through ec.
std::optional<int> ParseInt(const std::string& text, int low, int high) {
  int value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low ||
      value > high) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> ReadSecretLine(ToolContext& ctx,
                                          const std::string& file,
                                          std::string* error) {
  std::string content;
  if (file == "-") {
    content = ReadAll(*ctx.in);
  } else {
    std::ifstream in(kx::HostPath(file), std::ios::binary);
    if (!in) {
      *error = "cannot read " + file;
      return std::nullopt;
    }
    content = ReadAll(in);
  }
  // Everything from the first CR or LF on is dropped, so "pw\r\nmore" gives "pw". An empty source
  // gives an empty string, not an error.
  size_t end = content.find_first_of("\r\n");
  if (end != std::string::npos) content.erase(end);
  return content;
}

std::optional<std::string> ReadKey(ToolContext& ctx, const std::string& file,
                                   std::string* error) {
  std::string key;
  if (file == "-") {
    key = ReadAll(*ctx.in);
    // From standard input the whole input counts toward the limit, including any trailing newline.
    // Size checks for a key file are left to LoadKeyFile.
    if (key.empty() || key.size() > 256) {
      *error = kx::Messages(124);
      return std::nullopt;
    }
    return key;
  }
  switch (LoadKeyFile(file, &key)) {
    case KeyFileResult::kLoaded:
      return key;
    case KeyFileResult::kBadSize:
      *error = kx::Messages(124);
      return std::nullopt;
    case KeyFileResult::kMissing:
      *error = "no key file " + file;
      return std::nullopt;
    case KeyFileResult::kUnreadable:
      *error = "cannot read " + file;
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Account> AccountByLogin(ToolContext& ctx,
                                      const std::string& login, int* code) {
  auto id = FindAccountByLogin(*ctx.dm, login);
  if (!id) {
    *code = Refuse(ctx, id.error());
    return std::nullopt;
  }
  // FindAccountByLogin reports an unknown login as the number 0, not as an error.
  if (*id == 0) {
    *code = Refuse(ctx, "no account with the login " + login);
    return std::nullopt;
  }
  auto row = ReadAccount(*ctx.dm, *id);
  // A number whose row has vanished by the time it is read is reported the same way as an unknown
  // login.
  if (!row || !row->has_value()) {
    *code =
        Refuse(ctx, row ? "no account with the login " + login : row.error());
    return std::nullopt;
  }
  return **row;
}

std::optional<std::vector<AccountListEntry>> Recipients(
    ToolContext& ctx, const std::vector<std::string>& logins, int* code) {
  // The set drops repeated logins. The result follows ListAccounts order, not the order the logins
  // were given in.
  std::set<int64_t> chosen;
  for (const std::string& login : logins) {
    auto id = FindAccountByLogin(*ctx.dm, login);
    if (!id) {
      *code = Refuse(ctx, id.error());
      return std::nullopt;
    }
    if (*id == 0) {
      *code = Refuse(ctx, "no account with the login " + login);
      return std::nullopt;
    }
    chosen.insert(*id);
  }
  auto list = ListAccounts(*ctx.dm);
  if (!list) {
    *code = Refuse(ctx, list.error());
    return std::nullopt;
  }
  std::vector<AccountListEntry> out;
  for (const AccountListEntry& entry : *list) {
    if (chosen.count(entry.i)) out.push_back(entry);
  }
  return out;
}

}  // namespace kx::server::tool
