// Client shell: the start-up settings of kestrix.ini that steer connections
// (dial-up wait, SOCKS proxy, read time-out) and the proxy they describe.
#pragma once

#include <chrono>
#include <string>

#include "client/store/client_options.h"
#include "net/socks.h"

namespace kx::client {

// ReadProxySettings: rastimeout, socksversion, sockshost, socksport,
// socksauthentication, socksusername and sockspassword of section
// [options] into the options; absent values as the program has always read
// them (rastimeout 5, port 1080, the not-found text for texts).
void ReadProxySettings(const std::string& ini_file, ClientOptions* options);

// The proxy of the session's TCP connection: version "NO" or anything
// unknown means none; "4", "4A", "5" in any letter case select SOCKS.
net::ProxySettings MakeProxy(const ClientOptions& options);

// [options] read_timeout in seconds (default 120; values below 1 read as
// the default).
std::chrono::seconds ReadTimeoutSetting(const std::string& ini_file);

// [database] password, or the built-in default when absent.
std::string DatabasePasswordSetting(const std::string& ini_file);

}  // namespace kx::client
