// Server data store: the autorun entry that starts the program at log-on —
// an XDG autostart entry named "KESTRIX Server" in the user's autostart
// folder.
#pragma once

#include <string>

#include "server/store/result.h"

namespace kx::server {

inline constexpr const char* kAutorunName = "KESTRIX Server";

// $XDG_CONFIG_HOME/autostart/ (default ~/.config/autostart/), host form.
std::string DefaultAutostartFolder();

class Autorun {
 public:
  virtual ~Autorun() = default;
  // Writes the entry that runs `program` (CP1251 path).
  virtual Status Write(const std::string& program) = 0;
  // Deletes the entry; success when there was none.
  virtual Status Delete() = 0;
};

// The entry as a file "KESTRIX Server.desktop" in `folder` (host form, ends
// with "/").
class XdgAutorun : public Autorun {
 public:
  explicit XdgAutorun(std::string folder) : folder_(std::move(folder)) {}
  Status Write(const std::string& program) override;
  Status Delete() override;
  std::string EntryPath() const;

 private:
  std::string folder_;
};

}  // namespace kx::server
