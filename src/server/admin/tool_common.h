// Server administration tool: helpers shared by the kxadmin commands —
// printing, refusals, secrets read from files or standard input, logins
// resolved to accounts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/admin/admin_outcome.h"
#include "server/admin/admin_tool.h"
#include "server/admin/tool_args.h"
#include "server/store/accounts.h"

namespace kx::server::tool {

void Print(ToolContext& ctx, const std::string& cp1251_line);
int Usage(ToolContext& ctx, const std::string& why);
int Refuse(ToolContext& ctx, const std::string& cp1251_text);
int Refuse(ToolContext& ctx, const AdminOutcome& outcome);

// "on", "off", "1", "0", "yes", "no", "true", "false".
std::optional<bool> ParseFlag(const std::string& text);
std::optional<int> ParseInt(const std::string& text, int low, int high);

// The first line of a file ("-": standard input), without its line end.
std::optional<std::string> ReadSecretLine(ToolContext& ctx,
                                          const std::string& file,
                                          std::string* error);
// A key file ("-": standard input): 1 to 256 bytes, else Messages124.
std::optional<std::string> ReadKey(ToolContext& ctx, const std::string& file,
                                   std::string* error);

// The account with this login; nullopt (after printing why) otherwise.
std::optional<Account> AccountByLogin(ToolContext& ctx,
                                      const std::string& login, int* code);

// The numbers of the accounts with these logins, in account-list order
// (by name); nullopt (after printing why) when a login is unknown.
std::optional<std::vector<AccountListEntry>> Recipients(
    ToolContext& ctx, const std::vector<std::string>& logins, int* code);

int RunAccountCommand(ToolContext& ctx, const std::string& verb,
                      const std::vector<std::string>& rest);
int RunKeyCommand(ToolContext& ctx, const std::vector<std::string>& rest);
int RunMessageCommand(ToolContext& ctx, const std::string& verb,
                      const std::vector<std::string>& rest);
int RunFilesCommand(ToolContext& ctx, const std::vector<std::string>& rest);
int RunProfileCommand(ToolContext& ctx, const std::vector<std::string>& rest);
int RunExportCommand(ToolContext& ctx, const std::vector<std::string>& rest);

}  // namespace kx::server::tool
