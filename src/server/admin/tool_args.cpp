/*
 * ParseToolArgs makes a single pass over the arguments and sorts each one into the words, options,
 * switches or the --to list. Two states drive it: whether the last option was --to and whether
 * "--" has been seen. It stops with an error string at the first unknown option or at a valued
 * option with nothing after it. SplitRecipientsAndFiles is called afterwards by commands that take
 * files, and decides from the files_outside_to mark and the words which arguments are files.
 */
#include "server/admin/tool_args.h"

namespace kx::server {

// Gives the value of a valued option or of a switch written "--name=VALUE". A bare switch is only
// in switches, so Option returns nullopt for it while Has returns true.
std::optional<std::string> ToolArgs::Option(const std::string& option) const {
  auto it = options.find(option);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

ToolArgs ParseToolArgs(const std::vector<std::string>& args,
                       const std::set<std::string>& valued,
                       const std::set<std::string>& flags) {
  ToolArgs out;
  bool in_to = false;
  bool after_dashes = false;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    // After "--" every argument is a word, even one that looks like an option, and it is marked as
    // lying outside the --to list.
    if (after_dashes) {
      out.words.push_back(arg);
      out.files_outside_to = true;
      continue;
    }
    if (arg == "--") {
      after_dashes = true;
      in_to = false;
      continue;
    }
    // A single dash such as "-x" is not an option and falls through as a word.
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      in_to = false;
      std::string name = arg.substr(2);
      std::optional<std::string> value;
      // The split is at the first '=': "--notes=a=b" gives the name notes and the value a=b.
      if (size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.erase(eq);
      }
      // "--to=x" adds x and still keeps collecting the following arguments as logins.
      if (name == "to") {
        if (value) {
          out.to.push_back(*value);
        }
        in_to = true;
        continue;
      }
      // A missing value takes the next argument whatever it is: "--in --out" gives --in the value
      // "--out". A repeated option keeps its last value.
      if (valued.count(name)) {
        if (!value) {
          if (k + 1 >= args.size()) {
            out.error = "--" + name + " needs a value";
            return out;
          }
          value = args[++k];
        }
        out.options[name] = *value;
      } else if (flags.count(name)) {
        out.switches.insert(name);
        if (value) out.options[name] = *value;
      } else {
        out.error = "unknown option --" + name;
        return out;
      }
      continue;
    }
    if (in_to) {
      out.to.push_back(arg);
    } else {
      out.words.push_back(arg);
      // A word that comes after a --to list has been closed by another option is marked as outside
      // the list.
      if (!out.to.empty()) out.files_outside_to = true;
    }
  }
  return out;
}

// For example, "--to a b report.txt" with file_count 1 leaves the logins [a, b] and the files
// [report.txt]. "report.txt --to a b" takes the first branch because its word is already a file.
bool SplitRecipientsAndFiles(ToolArgs* args, int file_count,
                             std::vector<std::string>* files) {
  files->clear();
  if (args->files_outside_to || !args->words.empty()) {
    *files = args->words;
    args->words.clear();
    return !args->to.empty() && !files->empty();
  }
  std::vector<std::string>& to = args->to;
  const size_t take = static_cast<size_t>(file_count);
  // Requiring take < size keeps at least one login, so "--to report.txt" alone returns false.
  if (file_count <= 0 || take >= to.size()) return false;
  files->assign(to.end() - static_cast<std::ptrdiff_t>(take), to.end());
  to.erase(to.end() - static_cast<std::ptrdiff_t>(take), to.end());
  return true;
}

}  // namespace kx::server
