// kxcl: KESTRIX Client. This build runs the terminal front end
// (`kxcl --headless`); see `kxcl --help`.

#include <iostream>
#include <string>
#include <vector>

#include "client/shell/headless.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is answered before the `--headless` check, so `--help` exits with 0 on its own.
  kx::client::HeadlessArgs parsed = kx::client::ParseHeadlessArgs(args);
  if (parsed.help) {
    std::cout << kx::client::HeadlessUsage();
    return 0;
  }
  if (!parsed.error.empty()) {
    std::cerr << "kxcl: " << parsed.error << "\n"
              << kx::client::HeadlessUsage();
    // Both usage failures exit with 64.
    return 64;
  }
  bool headless = false;
  // The literal `--headless` must appear among the raw arguments; the parsed result is not
  // consulted for this.
  for (const std::string& a : args) headless = headless || a == "--headless";
  if (!headless) {
    std::cerr << "kxcl: this build has no window front end; run it with "
                 "--headless (see --help)\n";
    return 64;
  }
  return kx::client::RunHeadless(parsed);
}
