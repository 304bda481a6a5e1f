// kxinstall: lays out a self-contained server or client installation folder
// (program copy, language files, help, reports, kestrix.ini, database).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "client/store/initial_database.h"
#include "common/host_text.h"
#include "server/store/initial_database.h"

namespace fs = std::filesystem;

namespace {

// Process exit codes: 0 after a complete layout or --help, 1 when Install fails, and 2 when the
// command line is refused and the usage text has been printed on standard error.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kDefaultDbPassword = "57208463";
constexpr int kDefaultPort = 3006;

void PrintUsage(std::ostream& out) {
  out << "Usage: kxinstall server DIR [--port N] [--language FILE]\n"
         "                            [--db-password TEXT | --db-password-file "
         "FILE]\n"
         "       kxinstall client DIR [--language FILE]\n"
         "                            [--db-password TEXT | --db-password-file "
         "FILE]\n"
         "\n"
         "Lays out a complete installation in DIR: a copy of the program,\n"
         "languages/, help/, (server) reports/, kestrix.ini and the database\n"
         "at its first schema version; the program upgrades it at its first\n"
         "start. DIR must not already hold an installation.\n"
         "\n"
         "  --port N               listening port of a new server (default "
         "3006)\n"
         "  --language FILE        language file named in kestrix.ini\n"
         "                         (english.ini, russian.ini, ukrainian.ini;\n"
         "                         default english.ini)\n"
         "  --db-password TEXT     database password (default: the built-in\n"
         "                         one); visible to other local users while\n"
         "                         kxinstall runs, so prefer:\n"
         "  --db-password-file F   read the password from the first line of F\n"
         "                         (\"-\" for standard input)\n";
}

// Filled by ParseArgs and read by Install. Each field starts at the value used when its option is
// absent, and a repeated option overwrites the earlier value.
struct Options {
  bool server = false;
  fs::path dir;
  int port = kDefaultPort;
  std::string language = "english.ini";
  std::string db_password = kDefaultDbPassword;
};

// Reads the first line of the file, or of standard input for "-", and drops one trailing carriage
// return so a CRLF file gives the same text. An unopenable or empty file gives nothing. An empty
// first line comes back as an empty string, which ParseArgs then refuses.
std::optional<std::string> ReadFirstLine(const std::string& file) {
  std::string line;
  if (file == "-") {
    if (!std::getline(std::cin, line)) return std::nullopt;
  } else {
    std::ifstream in(file);
    if (!in || !std::getline(in, line)) return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Parses the command line; returns false (after printing why) on bad usage.
bool ParseArgs(int argc, char** argv, Options* opts) {
  if (argc < 3) return false;
  std::string kind = argv[1];
  if (kind == "server") {
    opts->server = true;
  } else if (kind != "client") {
    std::cerr << "kxinstall: the first argument must be \"server\" or "
                 "\"client\", not \""
              << kind << "\"\n";
    return false;
  }
  opts->dir = argv[2];
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as the option's value and advances i so the loop skips it; at the
    // end of the list it reports the missing value instead.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) {
        std::cerr << "kxinstall: " << arg << " needs a value\n";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    // --port is recognised only for a server; for a client it falls through to the unknown-option
    // branch.
    if (arg == "--port" && opts->server) {
      auto v = value();
      if (!v) return false;
      char* end = nullptr;
      errno = 0;
      long port = std::strtol(v->c_str(), &end, 10);
      // Accepts only a whole decimal number in range: "80x" leaves end on 'x', "" leaves end at
      // the start, a value too large for long sets errno, and 0 or 70000 fail the range test.
      if (errno != 0 || end == v->c_str() || *end != '\0' || port < 1 ||
          port > 65535) {
        std::cerr << "kxinstall: --port needs a number from 1 to 65535, not \""
                  << *v << "\"\n";
        return false;
      }
      opts->port = static_cast<int>(port);
    } else if (arg == "--language") {
      auto v = value();
      if (!v) return false;
      // Only a bare file name is accepted, so the name stays inside languages/.
      if (v->empty() || v->find('/') != std::string::npos) {
        std::cerr << "kxinstall: --language needs a plain file name such as "
                     "russian.ini\n";
        return false;
      }
      opts->language = *v;
    } else if (arg == "--db-password") {
      auto v = value();
      if (!v) return false;
      opts->db_password = *v;
    } else if (arg == "--db-password-file") {
      auto v = value();
      if (!v) return false;
      auto line = ReadFirstLine(*v);
      if (!line) {
        std::cerr << "kxinstall: cannot read the password from " << *v << "\n";
        return false;
      }
      opts->db_password = *line;
    } else {
      std::cerr << "kxinstall: unknown option \"" << arg << "\"\n";
      return false;
    }
  }
  // Checked after every option is read, so it catches an empty --db-password as well as an empty
  // first line from --db-password-file.
  if (opts->db_password.empty()) {
    std::cerr << "kxinstall: the database password must not be empty\n";
    return false;
  }
  return true;
}

// Folder of the running program, taken from the /proc/self/exe link; when the link cannot be read,
// the current working folder is used instead.
fs::path ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

// The language files and help pages: beside the build's programs
// (build/share/kestrix) or, in a source checkout, the source tree.
fs::path ShareFolder() {
  // Goes one level above the program's folder into share/kestrix. That folder is used only if it
  // has a help subfolder; otherwise the KX_SOURCE_DIR path given at build time is used.
  fs::path beside = ExecutableFolder().parent_path() / "share" / "kestrix";
  if (fs::exists(beside / "help")) return beside;
  return fs::path(KX_SOURCE_DIR);
}

// Any one of the ini file or either database file marks DIR as taken, so a server folder is
// refused for a client layout too.
bool HoldsInstallation(const fs::path& dir) {
  for (const char* marker : {"kestrix.ini", "kestrix.abs", "kxcl.abs"}) {
    if (fs::exists(dir / marker)) return true;
  }
  return false;
}

void CopyFolderFiles(const fs::path& from, const fs::path& to) {
  // The target is created even when the source is missing, so languages/ and help/ always exist.
  // Only top-level regular files are copied, and copy errors throw filesystem_error for Install to
  // catch.
  fs::create_directories(to);
  if (!fs::is_directory(from)) return;
  for (const auto& entry : fs::directory_iterator(from)) {
    if (entry.is_regular_file()) {
      fs::copy_file(entry.path(), to / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
  }
}

// kestrix.ini holds the database password: created private (0600).
bool WriteIni(const fs::path& file, const Options& opts, std::string* error) {
  // Lines end in CRLF, and only a client gets automode=0. For russian.ini on a server the text is
  // [options], language=russian.ini, read_timeout=120, a blank line, [database] and the password
  // line.
  std::string text = "[options]\r\nlanguage=" + opts.language + "\r\n";
  if (!opts.server) text += "automode=0\r\n";
  text += "read_timeout=120\r\n";
  text += "\r\n[database]\r\npassword=" + opts.db_password + "\r\n";
  // O_EXCL makes the call fail when kestrix.ini already exists, so no existing file is
  // overwritten; 0600 keeps the new file, which holds the password, to its owner.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = std::string("cannot create ") + file.string() + ": " +
             std::strerror(errno);
    return false;
  }
  // A short write counts as failure. close is the left operand, so it runs even after a failed
  // write, and its own failure also fails the result.
  bool ok = ::write(fd, text.data(), text.size()) ==
            static_cast<ssize_t>(text.size());
  ok = (::close(fd) == 0) && ok;
  if (!ok) *error = "cannot write " + file.string();
  return ok;
}

int Install(const Options& opts) {
  const fs::path& dir = opts.dir;
  if (HoldsInstallation(dir)) {
    std::cerr << "kxinstall: " << dir.string()
              << " already holds an installation; choose an empty or new "
                 "folder\n";
    return kExitFailed;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::cerr << "kxinstall: cannot create " << dir.string() << ": "
              << ec.message() << "\n";
    return kExitFailed;
  }

  const fs::path bin = ExecutableFolder();
  const fs::path share = ShareFolder();
  const std::vector<std::string> programs =
      opts.server ? std::vector<std::string>{"kxserv", "kxadmin", "kxcontainer"}
                  : std::vector<std::string>{"kxcl", "kxcontainer"};
  try {
    for (const auto& program : programs) {
      if (fs::exists(bin / program)) {
        fs::copy_file(bin / program, dir / program,
                      fs::copy_options::overwrite_existing);
      } else {
        std::cerr << "kxinstall: note: " << program << " is not built; "
                  << "the folder has no copy of it\n";
      }
    }
    const char* side = opts.server ? "server" : "client";
    // Language files come from lang/server or lang/client, so each kind of installation gets only
    // its own texts.
    CopyFolderFiles(share / "lang" / side, dir / "languages");
    CopyFolderFiles(share / "help", dir / "help");
    if (opts.server) fs::create_directories(dir / "reports");
  } catch (const fs::filesystem_error& e) {
    std::cerr << "kxinstall: " << e.what() << "\n";
    return kExitFailed;
  }

  if (!fs::exists(dir / "languages" / opts.language)) {
    std::cerr << "kxinstall: note: languages/" << opts.language
              << " does not exist; the program will start with built-in "
                 "texts\n";
  }

  std::string error;
  // The ini file is written before the database, and the cleanup below removes it again if the
  // database cannot be created.
  if (!WriteIni(dir / "kestrix.ini", opts, &error)) {
    std::cerr << "kxinstall: " << error << "\n";
    return kExitFailed;
  }

  const fs::path db = dir / (opts.server ? "kestrix.abs" : "kxcl.abs");
  // Converts the database path to the form the programs use; an empty result is reported as a
  // folder name outside their character set.
  auto db_name = kx::SystemPath(db);
  if (!db_name) {
    std::cerr << "kxinstall: the folder name cannot be used by the programs "
                 "(it has characters outside their character set)\n";
    return kExitFailed;
  }
  bool created =
      opts.server ? kx::server::CreateInitialDatabase(
                        *db_name, opts.db_password, opts.port, &error)
                  : kx::client::CreateInitialDatabase(*db_name,
                                                      opts.db_password, &error);
  if (!created) {
    std::cerr << "kxinstall: cannot create the database: " << error << "\n";
    // Leave no half installation behind that a second run would refuse.
    fs::remove(dir / "kestrix.ini", ec);
    fs::remove(db, ec);
    return kExitFailed;
  }

  std::cout << "Kestrix " << (opts.server ? "server" : "client")
            << " installation laid out in " << fs::absolute(dir).string()
            << "\n";
  if (opts.server) std::cout << "  listening port: " << opts.port << "\n";
  std::cout << "  language:       " << opts.language << "\n"
            << "  start it with:  " << (dir / (opts.server ? "kxserv" : "kxcl")).string()
            << " --headless\n";
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // --help or -h is honoured only as the first argument; elsewhere ParseArgs rejects it.
  if (argc >= 2 && (std::string(argv[1]) == "--help" ||
                    std::string(argv[1]) == "-h")) {
    PrintUsage(std::cout);
    return kExitOk;
  }
  Options opts;
  if (!ParseArgs(argc, argv, &opts)) {
    PrintUsage(std::cerr);
    return kExitUsage;
  }
  return Install(opts);
}
