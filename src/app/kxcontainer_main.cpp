// kxcontainer: the operator's tool for packed containers — pack a file,
// test a key, list and extract a container. Keys come only from key files.
//
// Exit codes: 0 ok, 1 wrong key or damaged container (or a file that cannot
// be read or written), 2 usage.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/dos_time.h"
#include "common/host_text.h"
#include "protocol/cipher_table.h"
#include "protocol/container_packer.h"

namespace {

using kx::protocol::PackAlgorithm;
using kx::protocol::Packer;
using kx::protocol::PackLevel;
using kx::protocol::PackStatus;

// These three values are the exit codes the usage text documents.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage:\n"
    "  kxcontainer pack [--cipher N --key-file F] [--level none|max] [--zlib]"
    " FILE OUT\n"
    "  kxcontainer test --key-file F CONTAINER NAME\n"
    "  kxcontainer list [--key-file F] CONTAINER\n"
    "  kxcontainer extract [--key-file F] CONTAINER DIR\n"
    "ciphers: 0 Blowfish, 1 DES Single, 2 DES Triple, 3 Rijndael 128 (AES),\n"
    "         4 Rijndael 256 (AES), 5 Square, 6 Twofish 128, 7 Twofish 256\n"
    "A key file holds the key's bytes (1 to 256 bytes).\n";

// Prints the reason, if there is one, then the usage text to stderr, and returns 2.
int Usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "kxcontainer: %s\n", why.c_str());
  std::fputs(kUsageText, stderr);
  return kUsage;
}

int Failed(const PackStatus& s) {
  std::fprintf(stderr, "kxcontainer: %s\n",
               kx::ToTerminal(s.message()).c_str());
  return kFailed;
}

// `positional` holds system (CP1251) paths. `cipher` and `key_file` are left empty when not given,
// and `level` defaults to maximum.
struct Args {
  std::optional<int> cipher;
  std::optional<std::string> key_file;
  PackLevel level = PackLevel::kMaximum;
  bool zlib = false;
  std::vector<std::string> positional;  // CP1251
};

// Parses options and positional arguments; an empty string on success,
// otherwise the reason for a usage error.
std::string Parse(int argc, char** argv, Args* args) {
  // Parsing starts at index 2 because `argv[1]` is the command.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value by advancing `i`, so that value is not parsed
    // again; returns nothing at the end of the arguments.
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "--cipher") {
      const auto v = value();
      // Exactly one digit from 0 to 7 is accepted, so "10" or "-1" is refused.
      if (!v || v->size() != 1 || (*v)[0] < '0' || (*v)[0] > '7') {
        return "--cipher takes an index 0 to 7";
      }
      args->cipher = (*v)[0] - '0';
    } else if (a == "--key-file") {
      const auto v = value();
      if (!v) return "--key-file needs a file";
      args->key_file = *v;
    } else if (a == "--level") {
      const auto v = value();
      // A missing value is an empty optional, which equals neither string and falls through to the
      // error.
      if (v == "none") {
        args->level = PackLevel::kNone;
      } else if (v == "max") {
        args->level = PackLevel::kMaximum;
      } else {
        return "--level takes none or max";
      }
    } else if (a == "--zlib") {
      args->zlib = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return "unknown option " + a;
    } else {
      const auto system = kx::SystemPath(std::filesystem::path(a));
      if (!system) return "the name " + a + " cannot be held in CP1251";
      args->positional.push_back(*system);
    }
  }
  return std::string();
}

// Reads a key file: 1 to 256 bytes, all of them the key.
std::optional<std::string> ReadKeyFile(const std::string& host_path,
                                       std::string* why) {
  // Every byte is read as it is, so a trailing newline in the file becomes part of the key.
  std::ifstream in(host_path, std::ios::binary);
  if (!in) {
    *why = "cannot read the key file " + host_path;
    return std::nullopt;
  }
  std::string key((std::istreambuf_iterator<char>(in)),
                  std::istreambuf_iterator<char>());
  if (key.empty() || key.size() > 256) {
    *why = "a key file holds 1 to 256 bytes: " + host_path;
    return std::nullopt;
  }
  return key;
}

int Pack(const Args& args, const std::string& key) {
  if (args.positional.size() != 2) return Usage("pack needs FILE and OUT");
  // Either both `--cipher` and `--key-file` are given or neither is; a cipher with no key, or a
  // key with no cipher, is a usage error.
  if (args.cipher.has_value() != args.key_file.has_value()) {
    return Usage("--cipher and --key-file go together");
  }
  Packer packer;
  if (PackStatus s = packer.Create(args.positional[1]); !s) return Failed(s);
  packer.SetPassword(key);
  // Without `--cipher` the index is -1 and the key is the empty string.
  packer.SetCipher(args.cipher.value_or(-1));
  packer.SetAlgorithm(args.zlib ? PackAlgorithm::kZlib : PackAlgorithm::kBzip2);
  packer.SetLevel(args.level);
  // After a failed `AddFile` the packer is still closed, and `AddFile`'s status is the one
  // reported.
  if (PackStatus s = packer.AddFile(args.positional[0]); !s) {
    packer.Close();
    return Failed(s);
  }
  if (PackStatus s = packer.Close(); !s) return Failed(s);
  return kOk;
}

int Test(const Args& args, const std::string& key) {
  if (args.positional.size() != 2)
    return Usage("test needs CONTAINER and NAME");
  if (!args.key_file) return Usage("test needs --key-file");
  Packer packer;
  if (PackStatus s = packer.Open(args.positional[0]); !s) return Failed(s);
  if (!packer.TestPassword(args.positional[1], key)) {
    // Comparing the container's item name tells a wrong key apart from a wrong name.
    const bool found = packer.item()->name == args.positional[1];
    std::fprintf(stderr, "kxcontainer: %s\n",
                 found ? "the key does not open the item"
                       : "the container holds no such item");
    return kFailed;
  }
  std::puts("key ok");
  return kOk;
}

const char* MethodText(kx::protocol::PackMethod m) {
  switch (m) {
    case kx::protocol::PackMethod::kBzip2:
      return "bzip2";
    case kx::protocol::PackMethod::kZlib:
      return "zlib";
    // Any method other than bzip2 or zlib is listed as "stored".
    default:
      return "stored";
  }
}

int List(const Args& args, const std::string& key) {
  if (args.positional.size() != 1) return Usage("list needs CONTAINER");
  Packer packer;
  packer.SetPassword(key);
  if (PackStatus s = packer.Open(args.positional[0]); !s) return Failed(s);
  const kx::protocol::ContainerHeader& h = *packer.item();
  // The DOS date is placed in the high 16 bits and the time in the low 16 bits.
  const std::time_t t = kx::FromDosDateTime(
      (static_cast<uint32_t>(h.dos_date) << 16) | h.dos_time);
  // "?" stays in place if `localtime_r` cannot convert the time.
  char when[32] = "?";
  std::tm tm{};
  if (localtime_r(&t, &tm) != nullptr) {
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  }
  std::printf("name:       %s\n", kx::ToTerminal(h.name).c_str());
  std::printf("method:     %s\n", MethodText(h.method));
  std::printf(
      "cipher:     %s\n",
      h.encrypted ? kx::protocol::FindCipher(h.cipher)->list_text : "none");
  std::printf("modified:   %s\n", when);
  std::printf("attributes: %s%s\n",
              h.attributes & kx::protocol::kAttrReadOnly ? "R" : "-",
              h.attributes & kx::protocol::kAttrArchive ? "A" : "-");
  // Without a key only the header of an encrypted item is shown, and the command still succeeds.
  if (h.encrypted && !args.key_file) {
    std::puts("size:       (encrypted; give --key-file to check and size it)");
    return kOk;
  }
  kx::protocol::ItemTrailer trailer;
  // Sizes and CRC come from `ReadItemInfo`; when it fails, the command exits with 1.
  if (PackStatus s = packer.ReadItemInfo(&trailer); !s) return Failed(s);
  std::printf("size:       %llu\n",
              static_cast<unsigned long long>(trailer.original_size));
  std::printf("packed:     %llu\n",
              static_cast<unsigned long long>(trailer.body_size));
  std::printf("crc32:      %08X\n", trailer.crc32);
  return kOk;
}

int Extract(const Args& args, const std::string& key) {
  if (args.positional.size() != 2)
    return Usage("extract needs CONTAINER and DIR");
  Packer packer;
  packer.SetPassword(key);
  packer.SetBaseFolder(args.positional[1]);
  if (PackStatus s = packer.Open(args.positional[0]); !s) return Failed(s);
  if (PackStatus s = packer.ExtractAll(); !s) return Failed(s);
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("");
  const std::string command = argv[1];
  Args args;
  // Parse errors are usage errors (2) for every command.
  if (const std::string why = Parse(argc, argv, &args); !why.empty()) {
    return Usage(why);
  }
  std::string key;
  // The key file is read before dispatch, so an unreadable or out-of-range key file is a usage
  // error for any command.
  if (args.key_file) {
    std::string why;
    const auto read = ReadKeyFile(*args.key_file, &why);
    if (!read) return Usage(why);
    key = *read;
  }
  if (command == "pack") return Pack(args, key);
  // `--key-file` is allowed for every command, but `--cipher`, `--level` and `--zlib` are accepted
  // only by pack.
  if ((args.cipher || args.zlib || args.level != PackLevel::kMaximum)) {
    return Usage("--cipher, --level and --zlib are for pack");
  }
  if (command == "test") return Test(args, key);
  if (command == "list") return List(args, key);
  if (command == "extract") return Extract(args, key);
  return Usage("unknown command " + command);
}
