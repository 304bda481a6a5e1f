/*
 * Reads the proxy, dial and timeout settings from the ini file's options section and turns options
 * into net::ProxySettings. Each numeric key goes through a strict parser, so a missing, empty or
 * malformed value falls back to its default.
 */
#include "client/shell/proxy_settings.h"

#include <charconv>
#include <optional>

#include "common/host_text.h"
#include "common/ini_file.h"

namespace kx::client {
namespace {

constexpr char kSection[] = "options";
// Default of the database password setting (every installation's value
// unless kxinstall was given another).
constexpr char kDefaultDatabasePassword[] = "57208463";

std::optional<int32_t> ToInt(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be a number: "12x" stops before the end and is rejected, as is an empty
  // text.
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

std::string Read(const std::string& file, const char* key) {
  return IniReadString(file, kSection, key, false);
}

}  // namespace

void ReadProxySettings(const std::string& ini_file, ClientOptions* options) {
  // rastimeout defaults to 5 and socksport to 1080 when the key is absent or not a plain integer;
  // the text keys are stored as read.
  options->rastimeout = ToInt(Read(ini_file, "rastimeout")).value_or(5);
  options->socksversion = Read(ini_file, "socksversion");
  options->sockshost = Read(ini_file, "sockshost");
  options->socksport = ToInt(Read(ini_file, "socksport")).value_or(1080);
  // Only YES, in any letter case, turns authentication on.
  options->socksauthentication =
      Cp1251Upper(Read(ini_file, "socksauthentication")) == "YES";
  options->socksusername = Read(ini_file, "socksusername");
  options->sockspassword = Read(ini_file, "sockspassword");
}

net::ProxySettings MakeProxy(const ClientOptions& options) {
  net::ProxySettings proxy;
  const std::string version = Cp1251Upper(options.socksversion);
  // Any other version text leaves the default version of ProxySettings in place.
  if (version == "4")
    proxy.version = net::SocksVersion::k4;
  else if (version == "4A")
    proxy.version = net::SocksVersion::k4A;
  else if (version == "5")
    proxy.version = net::SocksVersion::k5;
  proxy.host = options.sockshost;
  proxy.port = static_cast<uint16_t>(options.socksport);
  proxy.authentication = options.socksauthentication;
  proxy.username = options.socksusername;
  proxy.password = options.sockspassword;
  return proxy;
}

std::chrono::seconds ReadTimeoutSetting(const std::string& ini_file) {
  auto value = ToInt(Read(ini_file, "read_timeout"));
  // Zero or a negative value also falls back to 120 seconds.
  return std::chrono::seconds(value && *value > 0 ? *value : 120);
}

std::string DatabasePasswordSetting(const std::string& ini_file) {
  std::string value = IniReadString(ini_file, "database", "password", false);
  // Any value other than kNotFound, an empty one included, is used as read.
  return value == kNotFound ? kDefaultDatabasePassword : value;
}

}  // namespace kx::client
