// The program folder: $KESTRIX_HOME, else the executable's folder.
#include "common/program_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/host_text.h"

namespace kx {
namespace {

// Sets or clears KESTRIX_HOME for one scope.
class HomeVariable {
 public:
  // The constructor saves any current value before replacing or clearing it, and the destructor
  // restores that value or clears the variable, so each case leaves the environment as it found
  // it.
  explicit HomeVariable(const char* value) {
    if (const char* old = std::getenv("KESTRIX_HOME"))
      saved_ = old, had_ = true;
    if (value)
      ::setenv("KESTRIX_HOME", value, 1);
    else
      ::unsetenv("KESTRIX_HOME");
  }
  ~HomeVariable() {
    if (had_)
      ::setenv("KESTRIX_HOME", saved_.c_str(), 1);
    else
      ::unsetenv("KESTRIX_HOME");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(ProgramFolder, HomeVariableOrExecutableFolder) {
  // The fallback is the folder of the running binary, read through /proc/self/exe and given as
  // CP1251 text ending in a slash.
  const std::string exe_folder =
      *SystemPath(
          std::filesystem::read_symlink("/proc/self/exe").parent_path()) +
      "/";
  const struct {
    const char* home;
    std::string folder;
  } cases[] = {
      {"/opt/kx", "/opt/kx/"},
      {"/opt/kx/", "/opt/kx/"},
      {"/opt/Кестрикс", U("/opt/Кестрикс/")},
      {nullptr, exe_folder},
      {"", exe_folder},
      {"/opt/写", exe_folder},  // CP1251 cannot hold it
  };
  // An unset or empty value, or one CP1251 cannot hold, falls back to the executable's folder; a
  // usable one ends in exactly one slash.
  for (const auto& c : cases) {
    HomeVariable home(c.home);
    EXPECT_EQ(ProgramFolder(), c.folder) << (c.home ? c.home : "(unset)");
  }
}

}  // namespace
}  // namespace kx
