/*
 * Checks how adapter records become a capped table of description and address strings, how that
 * table yields a single address string, and how adapters are listed from a folder laid out like
 * sysfs. BuildAdapterTable is the shared middle step: its input comes either from literal records
 * or from ListAdapters, and its output feeds AdapterAddressString.
 */
#include "net/adapter.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kx::net {
namespace {

TEST(AdapterTable, AddressStringRules) {
  const AdapterRecord loop{"lo", true, {}};
  const AdapterRecord eth{"eth0", false, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
  const AdapterRecord empty{"ppp0", false, {}};
  const AdapterRecord other{
      "eth1", false, {0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03}};
  // Each case pairs the input records with the expected result. Addresses print as upper-case hex
  // with no separators, and the first entry left in the table wins. With {empty, other}, the
  // address-less adapter comes first, so the result is twelve zeros. With {loop, other}, the
  // loopback record is dropped, so eth1's address is used. No records, or loopback alone, give an
  // empty string.
  struct Case {
    std::vector<AdapterRecord> records;
    std::string expected;
  } cases[] = {
      {{eth}, "001A2B3C4D5E"},
      {{empty, other}, "000000000000"},
      {{loop, other}, "ABCDEF010203"},
      {{}, ""},
      {{loop}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AdapterAddressString(BuildAdapterTable(c.records)), c.expected);
}

TEST(AdapterTable, KeepsFiveEntriesWithShortDescriptions) {
  // Seven records with 200-character descriptions check the caps on entry count and description
  // length. The single address byte gives "01", not padded to six bytes, while an adapter with no
  // bytes at all gives twelve zeros.
  std::vector<AdapterRecord> records(7, {std::string(200, 'd'), false, {1}});
  auto table = BuildAdapterTable(records);
  ASSERT_EQ(table.size(), kMaxAdapters);
  EXPECT_EQ(table[0].description.size(), kMaxDescription);
  EXPECT_EQ(table[0].address, "01");
}

TEST(AdapterList, ReadsSysfsInIndexOrderSkippingLoopback) {
  kx::test::TempDir dir;
  auto add = [&](const std::string& name, int index, int type, int len,
                 const std::string& address) {
    kx::test::WriteFile(dir.path() / name / "ifindex",
                        std::to_string(index) + "\n");
    kx::test::WriteFile(dir.path() / name / "type",
                        std::to_string(type) + "\n");
    kx::test::WriteFile(dir.path() / name / "addr_len",
                        std::to_string(len) + "\n");
    kx::test::WriteFile(dir.path() / name / "address", address + "\n");
  };
  // The entries are written out of name order. "atun" sorts first by name but has the highest
  // index, and "lo" is the one that must not appear. A table of zeth then atun therefore shows
  // that order comes from ifindex.
  add("zeth", 2, 1, 6, "00:1a:2b:3c:4d:5e");
  add("lo", 1, 772, 6, "00:00:00:00:00:00");
  add("atun", 3, 65534, 0, "");
  auto table = BuildAdapterTable(ListAdapters(dir.path()));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].description, "zeth");
  EXPECT_EQ(table[0].address, "001A2B3C4D5E");
  EXPECT_EQ(table[1].address, "000000000000");
  // A folder that does not exist yields an empty list rather than an exception.
  EXPECT_TRUE(ListAdapters(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace kx::net
