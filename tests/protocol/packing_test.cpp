/*
 * Tests the sending and receiving steps of packing as two Packers that pass one container file
 * from an out folder to an in folder. In each case, the sender chooses whether to pack a file and
 * the test checks the announcement, the container size and the stored method. The receiver then
 * opens the container with the key and the announced name, and extracts into in; the container is
 * expected to be gone afterwards. The Packers are reused across cases, and each is expected to
 * derive its key only once. A second test covers the refusals: a wrong or absent key, a wrong item
 * name, damaged data and encryption without a cipher.
 */
#include "protocol/packing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "test_content.h"

namespace kx::protocol {
namespace {

namespace fs = std::filesystem;

std::string Folder(const kx::test::TempDir& tmp, const char* name) {
  fs::create_directories(tmp.path() / name);
  // The trailing slash matters because callers append file names directly.
  return (tmp.path() / name).string() + "/";
}

PackMethod StoredMethod(const std::string& container) {
  Packer reader;
  EXPECT_TRUE(reader.Open(container));
  // Reports the method of the container's item, falling back to kStored when the container has no
  // item.
  return reader.item() ? reader.item()->method : PackMethod::kStored;
}

TEST(PackingTest, ChoosePackingFollowsMasksAndSize) {
  kx::test::TempDir tmp;
  const std::string out = Folder(tmp, "out");
  const std::string in = Folder(tmp, "in");
  const std::string container = tmp.Sub("$$$.$$$");
  // The first list holds packing masks and the second no-packing masks; "*.log" is in both, so
  // noise.log shows which one wins.
  const PackingMasks masks{{"*.log"}, {"*.zip", "*.log"}};
  const PackingMasks no_masks;

  struct Case {
    const char* name;
    std::string content;
    PackSide side;
    const PackingMasks* masks;
    bool packed;
    PackMethod method;
  };
  // Text that shrinks is packed with bzip2 when no mask applies; random bytes that do not shrink,
  // a file matching only a no-packing mask, and an empty file are stored as they are.
  const Case cases[] = {
      {"text.txt", TextContent(100'000), PackSide::kServer, &no_masks, true,
       PackMethod::kBzip2},
      {"noise.bin", RandomContent(60'000), PackSide::kServer, &no_masks, false,
       PackMethod::kStored},
      {"noise.bin", RandomContent(60'000), PackSide::kClient, &no_masks, false,
       PackMethod::kStored},
      // A packing mask wins even when the content does not shrink, and over
      // a no-packing mask that matches too.
      {"noise.log", RandomContent(60'000), PackSide::kServer, &masks, true,
       PackMethod::kBzip2},
      {"text.zip", TextContent(50'000), PackSide::kServer, &masks, false,
       PackMethod::kStored},
      {"text.zip", TextContent(50'000), PackSide::kClient, &masks, false,
       PackMethod::kStored},
      {"empty.txt", "", PackSide::kServer, &no_masks, false,
       PackMethod::kStored},
      {"empty.txt", "", PackSide::kClient, &masks, false, PackMethod::kStored},
  };
  Packer packer;
  Packer receiver;
  // Both sides use the same encrypted key, so every container here must decrypt.
  const PackKey key{true, 7, "shared key"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kx::test::WriteFile(out + c.name, c.content);
    const PackingChoice choice =
        ChoosePacking(packer, key, c.side, *c.masks, container, out, c.name,
                      c.content.size());
    ASSERT_TRUE(choice.status) << choice.status.message();
    EXPECT_EQ(choice.packed, c.packed);
    EXPECT_STREQ(choice.Announcement(), c.packed ? "PACKED" : "NOPACK");
    // The size sent equals the container on disk, whether or not the content was packed.
    EXPECT_EQ(choice.transfer_size, fs::file_size(container));
    // The halving bound is checked only without masks, since a mask can force packing of content
    // that does not shrink.
    if (c.packed && c.masks == &no_masks) {
      EXPECT_LT(choice.transfer_size, c.content.size() / 2);
    }
    EXPECT_EQ(StoredMethod(container), c.method);

    ASSERT_TRUE(OpenChecked(receiver, key, container, in, c.name));
    ASSERT_TRUE(ExtractAll(receiver));
    EXPECT_FALSE(fs::exists(container));
    EXPECT_EQ(kx::test::ReadFile(in + c.name), c.content);
  }
  // One derivation across all eight cases means the derived key is kept for the life of each
  // Packer.
  EXPECT_EQ(packer.keys().derivations(), 1u);
  EXPECT_EQ(receiver.keys().derivations(), 1u);
}

TEST(PackingTest, OpenCheckedRefusesAndExtractAllCleansUp) {
  kx::test::TempDir tmp;
  const std::string out = Folder(tmp, "out");
  const std::string in = Folder(tmp, "in");
  const std::string container = tmp.Sub("$$$.sync");
  kx::test::WriteFile(out + "out.sync", TextContent(3000));
  Packer server;
  Packer client;
  const PackKey server_key{true, 2, "server key"};
  const PackKey no_key{false, -1, ""};
  const PackKey other_key{true, 2, "other key"};

  // Encrypted with a key the peer does not hold: the test fails.
  ASSERT_TRUE(PackList(server, server_key, container, out, "out.sync").status);
  // An absent key and a different key both give kWrongKey, not a generic failure.
  EXPECT_EQ(OpenChecked(client, no_key, container, in, "out.sync").code(),
            PackError::kWrongKey);
  EXPECT_EQ(OpenChecked(client, other_key, container, in, "out.sync").code(),
            PackError::kWrongKey);
  // The item must be the announced one.
  EXPECT_FALSE(OpenChecked(client, server_key, container, in, "other.txt"));
  // Unencrypted upload to an account with encryption on is accepted.
  ASSERT_TRUE(PackList(client, no_key, container, out, "out.sync").status);
  ASSERT_TRUE(OpenChecked(server, server_key, container, in, "out.sync"));
  ASSERT_TRUE(ExtractAll(server));
  // One file is extracted, and the container itself is removed.
  EXPECT_EQ(ListFolder(in).size(), 1u);
  EXPECT_FALSE(fs::exists(container));

  // A damaged container: the extraction fails and the container goes too.
  ASSERT_TRUE(PackList(server, server_key, container, out, "out.sync").status);
  std::string bytes = kx::test::ReadFile(container);
  // Flipping one bit in the middle of the container stands in for damage in transit.
  bytes[bytes.size() / 2] ^= 1;
  kx::test::WriteFile(container, bytes);
  // Removing the earlier copy makes the empty folder at the end show that no partial file is left.
  fs::remove(in + "out.sync");
  // Opening still succeeds; the damage is only found during extraction, which also removes the
  // container.
  ASSERT_TRUE(OpenChecked(client, server_key, container, in, "out.sync"));
  EXPECT_EQ(ExtractAll(client).code(), PackError::kDamaged);
  EXPECT_FALSE(fs::exists(container));
  EXPECT_TRUE(ListFolder(in).empty());

  // An item named like the container, extracted beside it, is kept.
  kx::test::WriteFile(out + "$$$.$$$", "payload");
  // The container is written at the very path its item extracts to, so extraction must not delete
  // the result as if it were the container.
  ASSERT_TRUE(PackOne(server, server_key, in + "$$$.$$$", out, "$$$.$$$",
                      PackLevel::kMaximum, PackAlgorithm::kZlib)
                  .status);
  ASSERT_TRUE(OpenChecked(client, server_key, in + "$$$.$$$", in, "$$$.$$$"));
  ASSERT_TRUE(ExtractAll(client));
  EXPECT_EQ(kx::test::ReadFile(in + "$$$.$$$"), "payload");

  // Encryption on without a cipher is refused rather than sent in clear.
  EXPECT_EQ(PackOne(server, PackKey{true, -1, "k"}, container, out, "out.sync",
                    PackLevel::kMaximum, PackAlgorithm::kBzip2)
                .status.code(),
            PackError::kUsage);
}

}  // namespace
}  // namespace kx::protocol
