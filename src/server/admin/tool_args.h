// Server administration tool: the command line of kxadmin split into words,
// options with values, switches, recipient logins and files.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kx::server {

// Options are "--name VALUE" or "--name=VALUE"; switches are "--name" alone
// (and "--name=VALUE" for switches that take an optional value). "--to"
// takes every following argument up to the next option or "--". Arguments
// are CP1251.
struct ToolArgs {
  std::vector<std::string> words;  // positional arguments, in order
  std::map<std::string, std::string> options;
  std::set<std::string> switches;
  std::vector<std::string> to;    // logins after --to
  bool files_outside_to = false;  // positionals before --to or after --
  std::string error;              // usage error; empty when parsed

  bool Has(const std::string& option) const {
    return options.count(option) > 0 || switches.count(option) > 0;
  }
  std::optional<std::string> Option(const std::string& option) const;
};

// Parses args (after the program name). `valued`: options that take a
// value; `flags`: switches (a flag may be given "--flag=VALUE" too).
// Anything else starting with "--" is a usage error.
ToolArgs ParseToolArgs(const std::vector<std::string>& args,
                       const std::set<std::string>& valued,
                       const std::set<std::string>& flags);

// The files of a command that takes its files after the logins: the
// positionals given before --to, after "--" or after a later option;
// otherwise the last `file_count` arguments of the --to list are the files.
// Returns false when no login or no file is left.
bool SplitRecipientsAndFiles(ToolArgs* args, int file_count,
                             std::vector<std::string>* files);

}  // namespace kx::server
