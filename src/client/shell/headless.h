// Client shell: the terminal front end — runs the start-up sequence and the
// timers on a plain event loop, prints the log and the session results, and
// ends by the program-end rules or on SIGINT/SIGTERM.
#pragma once

#include <string>
#include <vector>

namespace kx::client {

// Command line of `kxcl --headless`: the switch ("/SETUP", "/SERVICE",
// "/IMPORT file", "/EXPORT file"), --connect and --once.
struct HeadlessArgs {
  std::vector<std::string> params;  // the switch and its argument (CP1251)
  bool connect = false;             // one session at once, as the button
  bool once = false;                // end when nothing is left to do
  bool help = false;
  std::string error;  // a malformed command line
};

HeadlessArgs ParseHeadlessArgs(const std::vector<std::string>& args);
std::string HeadlessUsage();

// Runs the client until it ends; returns the process exit code.
int RunHeadless(const HeadlessArgs& args);

}  // namespace kx::client
