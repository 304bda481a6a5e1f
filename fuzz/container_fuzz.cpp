// Fuzz target for the container reader: any bytes, read as a received
// container, must either extract exactly one plain-named file into the
// destination or fail leaving the destination empty.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "protocol/container_packer.h"

namespace {

namespace fs = std::filesystem;

const fs::path& WorkFolder() {
  static const fs::path folder = [] {
    std::string pattern =
        (fs::temp_directory_path() / "kx-container-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    fs::create_directories(fs::path(pattern) / "dst");
    // Kept in a plain buffer: the atexit handler runs after `folder` is gone.
    static char created[4096];
    pattern.copy(created, sizeof created - 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(created, ec);
    });
    return fs::path(pattern);
  }();
  return folder;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "container fuzz invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path container = WorkFolder() / "input.kxp";
  const fs::path dst = WorkFolder() / "dst";
  {
    std::ofstream out(container, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data),
              static_cast<std::streamsize>(size));
  }
  // One packer for the whole run, as a session keeps one.
  static kx::protocol::Packer packer;
  packer.SetBaseFolder(dst.string());
  packer.SetPassword("fuzz key");
  bool extracted = false;
  std::string name;
  if (packer.Open(container.string())) {
    name = packer.item()->name;
    packer.TestPassword(name, "fuzz key");
    kx::protocol::ItemTrailer trailer;
    packer.ReadItemInfo(&trailer);
    extracted = packer.ExtractAll().ok();
  }
  packer.Close();

  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dst)) {
    ++files;
    Check(extracted && entry.path().filename().string() == name,
          "unexpected file in the destination");
    fs::permissions(entry.path(), fs::perms::owner_write,
                    fs::perm_options::add);
    fs::remove(entry.path());
  }
  Check(files == (extracted ? 1u : 0u), "extraction left the wrong files");
  Check(!extracted || kx::protocol::IsPlainItemName(name),
        "extracted an item without a plain name");
  return 0;
}
