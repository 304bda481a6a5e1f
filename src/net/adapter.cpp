/*
 * Builds the adapter list from a sysfs-style folder, reading each entry's type, addr_len, address
 * and ifindex files, and orders the entries by interface index. BuildAdapterTable then drops
 * loopback adapters, keeps at most five, shortens descriptions and turns each address into hex
 * text. AdapterAddressString takes the first entry's address, and ReadAdapterAddresses runs the
 * listing and the table in one step.
 */
#include "net/adapter.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace kx::net {
namespace {

// ARPHRD_LOOPBACK of the Linux interface types.
constexpr int kLoopbackType = 772;

// A missing or unreadable file gives an empty line.
std::string ReadFirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

long ReadNumber(const std::filesystem::path& file, long fallback) {
  std::string text = ReadFirstLine(file);
  try {
    // Empty or unparsable text gives the fallback; for example, an absent ifindex file reads as 0.
    return text.empty() ? fallback : std::stol(text);
  } catch (const std::exception&) {
    return fallback;
  }
}

// "00:1a:2b" -> {0x00, 0x1A, 0x2B}; at most `length` bytes.
std::vector<uint8_t> ParseColonHex(const std::string& text, long length) {
  std::vector<uint8_t> bytes;
  // Each byte takes three characters, so "00:1a:2b" is read at offsets 0, 3 and 6. A pair that
  // cannot be parsed ends the bytes read so far.
  for (std::size_t i = 0;
       i + 2 <= text.size() && static_cast<long>(bytes.size()) < length;
       i += 3) {
    try {
      bytes.push_back(
          static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    } catch (const std::exception&) {
      break;
    }
  }
  return bytes;
}

}  // namespace

std::string AdapterAddressText(const std::vector<uint8_t>& address) {
  if (address.empty()) return "000000000000";
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : address) {
    // The high nibble comes first: 0x1A gives "1A".
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 0x0F]);
  }
  return text;
}

std::vector<AdapterEntry> BuildAdapterTable(
    const std::vector<AdapterRecord>& records) {
  std::vector<AdapterEntry> table;
  for (const auto& record : records) {
    // Loopback is skipped before the count check, so it never takes one of the five slots.
    if (record.loopback) continue;
    if (table.size() == kMaxAdapters) break;
    table.push_back({record.description.substr(0, kMaxDescription),
                     AdapterAddressText(record.address)});
  }
  return table;
}

std::vector<AdapterRecord> ListAdapters(
    const std::filesystem::path& sys_class_net) {
  std::vector<std::pair<long, AdapterRecord>> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(sys_class_net, ec), end;
       !ec && it != end; it.increment(ec)) {
    const auto dir = it->path();
    AdapterRecord record;
    record.description = dir.filename().string();
    record.loopback = ReadNumber(dir / "type", 0) == kLoopbackType;
    long length = ReadNumber(dir / "addr_len", 0);
    // An addr_len of 0 leaves the address empty, which later prints as "000000000000".
    if (length > 0)
      record.address = ParseColonHex(ReadFirstLine(dir / "address"), length);
    // Entries whose ifindex cannot be read sort first with index 0; stable_sort keeps directory
    // order among equal indexes.
    found.emplace_back(ReadNumber(dir / "ifindex", 0), std::move(record));
  }
  std::stable_sort(
      found.begin(), found.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<AdapterRecord> records;
  for (auto& [index, record] : found) records.push_back(std::move(record));
  return records;
}

std::vector<AdapterEntry> ReadAdapterAddresses() {
  return BuildAdapterTable(ListAdapters());
}

std::string AdapterAddressString(const std::vector<AdapterEntry>& table) {
  return table.empty() ? std::string() : table.front().address;
}

}  // namespace kx::net
