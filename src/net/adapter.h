// Network adapter address: the hardware address of the machine's first
// non-loopback adapter, sent to the server at login.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kx::net {

// One adapter as the system lists it.
struct AdapterRecord {
  std::string description;
  bool loopback = false;
  std::vector<uint8_t> address;  // as many bytes as the address length
};

// One entry of the adapter table.
struct AdapterEntry {
  std::string description;  // at most kMaxDescription characters
  std::string address;      // address text form
};

inline constexpr std::size_t kMaxAdapters = 5;
inline constexpr std::size_t kMaxDescription = 132;

// Each byte as two upper-case hex digits, no separators; an empty address
// gives "000000000000".
std::string AdapterAddressText(const std::vector<uint8_t>& address);

// The table from records in system order: loopback skipped, at most
// kMaxAdapters entries (later adapters are not kept).
std::vector<AdapterEntry> BuildAdapterTable(
    const std::vector<AdapterRecord>& records);

// The adapters under a sysfs-style folder (normally /sys/class/net), ordered
// by interface index. A folder that cannot be read gives no records.
std::vector<AdapterRecord> ListAdapters(
    const std::filesystem::path& sys_class_net = "/sys/class/net");

// ReadAdapterAddresses: the table of this machine's adapters.
std::vector<AdapterEntry> ReadAdapterAddresses();

// The string sent at login: entry 1's address, or empty without entries.
std::string AdapterAddressString(const std::vector<AdapterEntry>& table);

}  // namespace kx::net
