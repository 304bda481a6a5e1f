/*
 * Checks the Packer container format end to end. A single file is packed with each cipher and
 * compression method, extracted again, and compared for content and modification time. Other tests
 * cover keys, read-only targets, refused inputs, and damaged or forged containers, which must fail
 * with a specific PackError and leave the target folder empty. Helpers rebuild containers at the
 * byte level: LayoutOf splits header, body, trailer and tag, and WithTrailer, WithName and
 * WithBody each edit one part before Reseal recomputes the HMAC-SHA256 tag, so an edit gets past
 * the integrity check to the deeper checks.
 */
#include <bzlib.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/dos_time.h"
#include "common/host_text.h"
#include "protocol/cipher_table.h"
#include "protocol/container_packer.h"
#include "protocol/packing_codec.h"
#include "support/temp_dir.h"
#include "test_content.h"

// posix_spawn needs the environment block, so the child bzip2 runs with this process's
// environment.
extern char** environ;

namespace kx::protocol {
namespace {

namespace fs = std::filesystem;

// Recomputes the integrity tag of an unencrypted container after an edit.
void Reseal(std::string* bytes) {
  // The tag is the last kTagSize bytes and covers everything before it, so `bytes` must hold at
  // least kTagSize bytes. The result is written in place over the old tag.
  CryptoPP::HMAC<CryptoPP::SHA256> mac(kIntegrityKey, sizeof kIntegrityKey);
  const size_t body = bytes->size() - kTagSize;
  mac.Update(reinterpret_cast<const CryptoPP::byte*>(bytes->data()), body);
  mac.Final(reinterpret_cast<CryptoPP::byte*>(bytes->data() + body));
}

// Source and target are separate folders, and the container sits outside both. ListFolder(dst)
// therefore counts only extracted files.
struct Fixture {
  kx::test::TempDir tmp;
  fs::path src = tmp.path() / "src";
  fs::path dst = tmp.path() / "dst";
  std::string container = tmp.Sub("item.kxp");
  Fixture() {
    fs::create_directories(src);
    fs::create_directories(dst);
  }
};

// Calls run in a fixed order: Create, key and cipher, algorithm and level, AddFile, then Close.
// The first failing status is returned at once, and only a successful Close completes the
// container. A cipher of -1 means no encryption, as the encrypted flag checks show.
PackStatus Pack(Packer& packer, const std::string& file,
                const std::string& container, int cipher,
                const std::string& key, PackAlgorithm algorithm,
                PackLevel level) {
  if (PackStatus s = packer.Create(container); !s) return s;
  packer.SetPassword(key);
  if (PackStatus s = packer.SetCipher(cipher); !s) return s;
  packer.SetAlgorithm(algorithm);
  packer.SetLevel(level);
  if (PackStatus s = packer.AddFile(file); !s) return s;
  return packer.Close();
}

// The base folder and key are set before Open. Close runs even after a failure, so the same Packer
// can be reused; its status is dropped so the first error is what returns.
PackStatus Extract(Packer& packer, const std::string& container,
                   const fs::path& dst, const std::string& key) {
  packer.SetBaseFolder(dst.string());
  packer.SetPassword(key);
  PackStatus s = packer.Open(container);
  if (s) s = packer.ExtractAll();
  packer.Close();
  return s;
}

// stored_as is the method recorded in the item. The "stored" row shows that PackLevel::kNone gives
// kStored whatever the algorithm.
struct Method {
  const char* label;
  PackAlgorithm algorithm;
  PackLevel level;
  PackMethod stored_as;
};

TEST(ContainerTest, RoundTripsEveryCipherAndMethod) {
  const Method methods[] = {
      {"bzip2", PackAlgorithm::kBzip2, PackLevel::kMaximum, PackMethod::kBzip2},
      {"zlib", PackAlgorithm::kZlib, PackLevel::kMaximum, PackMethod::kZlib},
      {"bzip2 fastest", PackAlgorithm::kBzip2, PackLevel::kFastest,
       PackMethod::kBzip2},
      {"zlib normal", PackAlgorithm::kZlib, PackLevel::kNormal,
       PackMethod::kZlib},
      {"stored", PackAlgorithm::kBzip2, PackLevel::kNone, PackMethod::kStored},
  };
  Fixture f;
  const std::string content = TextContent(150'000) + RandomContent(20'000);
  const fs::path file = f.src / "report.txt";
  kx::test::WriteFile(file, content);
  const std::time_t when = kx::FromDosDateTime(0x5A8F6B2C);  // 2025, even s
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  Packer sender;
  Packer receiver;
  // Cipher -1 plus each index from 0 to kCipherCount - 1, times five methods, gives (kCipherCount
  // + 1) * 5 round trips. Only the kCipherCount encrypted key texts count toward derivations, each
  // used five times. The key text includes non-ASCII characters.
  for (int cipher = -1; cipher < kCipherCount; ++cipher) {
    for (const Method& m : methods) {
      SCOPED_TRACE(std::string(m.label) + " cipher " + std::to_string(cipher));
      const std::string key = kx::U("Ключ-") + std::to_string(cipher);
      ASSERT_TRUE(Pack(sender, file.string(), f.container, cipher, key,
                       m.algorithm, m.level))
          << "pack";
      // Open alone exposes the item's metadata without extracting. Close then lets Extract reopen
      // the file from scratch.
      ASSERT_TRUE(receiver.Open(f.container));
      ASSERT_TRUE(receiver.item());
      EXPECT_EQ(receiver.item()->method, m.stored_as);
      EXPECT_EQ(receiver.item()->encrypted, cipher >= 0);
      EXPECT_EQ(receiver.item()->cipher, cipher);
      EXPECT_EQ(receiver.item()->name, "report.txt");
      receiver.Close();
      const PackStatus s = Extract(receiver, f.container, f.dst, key);
      ASSERT_TRUE(s) << s.message();
      EXPECT_EQ(kx::test::ReadFile(f.dst / "report.txt"), content);
      struct stat st {};
      ASSERT_EQ(::stat((f.dst / "report.txt").c_str(), &st), 0);
      EXPECT_EQ(st.st_mtime, when);
      // Exactly one file means extraction left no temporary files beside the target.
      EXPECT_EQ(ListFolder(f.dst).size(), 1u);
      fs::remove(f.dst / "report.txt");
    }
  }
  // Each key text is derived once per side: the sender's salt is fixed for
  // its lifetime and the receiver caches by salt.
  EXPECT_EQ(sender.keys().derivations(), static_cast<uint64_t>(kCipherCount));
  EXPECT_EQ(receiver.keys().derivations(), static_cast<uint64_t>(kCipherCount));
}

TEST(ContainerTest, KeyTestAndWrongKey) {
  Fixture f;
  const fs::path file = f.src / "out.sync";
  kx::test::WriteFile(file, TextContent(5000));
  Packer packer;

  ASSERT_TRUE(Pack(packer, file.string(), f.container, 4, "right",
                   PackAlgorithm::kBzip2, PackLevel::kMaximum));
  ASSERT_TRUE(packer.Open(f.container));
  // TestPassword checks a key against a named item. A wrong key, an empty key or an unknown item
  // name all give false.
  EXPECT_TRUE(packer.TestPassword("out.sync", "right"));
  EXPECT_FALSE(packer.TestPassword("out.sync", "wrong"));
  EXPECT_FALSE(packer.TestPassword("out.sync", ""));
  EXPECT_FALSE(packer.TestPassword("other.sync", "right"));  // no such item
  packer.Close();
  const PackStatus s = Extract(packer, f.container, f.dst, "wrong");
  // A wrong key must be reported as kWrongKey and write nothing into the target.
  EXPECT_EQ(s.code(), PackError::kWrongKey);
  EXPECT_TRUE(ListFolder(f.dst).empty());

  // Unencrypted: any key opens it.
  ASSERT_TRUE(Pack(packer, file.string(), f.container, -1, "ignored",
                   PackAlgorithm::kBzip2, PackLevel::kMaximum));
  ASSERT_TRUE(packer.Open(f.container));
  EXPECT_TRUE(packer.TestPassword("out.sync", "anything"));
  EXPECT_TRUE(packer.TestPassword("out.sync", ""));
  packer.Close();
  EXPECT_TRUE(Extract(packer, f.container, f.dst, "something else"));
}

TEST(ContainerTest, ReplacesReadOnlyTargetAndRestoresReadOnly) {
  Fixture f;
  const fs::path file = f.src / "ro.dat";
  kx::test::WriteFile(file, "new content");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  // The existing read-only target is longer than the new content, so an exact match also shows
  // that no old bytes survive past the new end.
  kx::test::WriteFile(f.dst / "ro.dat", "old content that is longer");
  ASSERT_EQ(::chmod((f.dst / "ro.dat").c_str(), 0444), 0);

  Packer packer;
  ASSERT_TRUE(Pack(packer, file.string(), f.container, 6, "k",
                   PackAlgorithm::kZlib, PackLevel::kMaximum));
  ASSERT_TRUE(packer.Open(f.container));
  EXPECT_TRUE(packer.item()->attributes & kAttrReadOnly);
  packer.Close();
  ASSERT_TRUE(Extract(packer, f.container, f.dst, "k"));
  EXPECT_EQ(kx::test::ReadFile(f.dst / "ro.dat"), "new content");
  struct stat st {};
  ASSERT_EQ(::stat((f.dst / "ro.dat").c_str(), &st), 0);
  // No write bit for owner, group or others means read-only was restored after the replacement.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(ListFolder(f.dst).size(), 1u);
}

TEST(ContainerTest, EmptyFileAndRefusedSources) {
  Fixture f;
  kx::test::WriteFile(f.src / "empty", "");
  Packer packer;
  // An empty file must round-trip both compressed and stored, with cipher 0.
  for (PackLevel level : {PackLevel::kMaximum, PackLevel::kNone}) {
    ASSERT_TRUE(Pack(packer, (f.src / "empty").string(), f.container, 0, "k",
                     PackAlgorithm::kBzip2, level));
    ASSERT_TRUE(Extract(packer, f.container, f.dst, "k"));
    EXPECT_EQ(fs::file_size(f.dst / "empty"), 0u);
  }
  // A missing source and a folder fail and leave no container behind.
  fs::remove(f.container);
  EXPECT_EQ(Pack(packer, (f.src / "missing").string(), f.container, -1, "",
                 PackAlgorithm::kBzip2, PackLevel::kMaximum)
                .code(),
            PackError::kIo);
  EXPECT_FALSE(fs::exists(f.container));
  // Packing a file into itself is refused and the file kept.
  kx::test::WriteFile(f.src / "self", "keep me");
  EXPECT_EQ(Pack(packer, (f.src / "self").string(), (f.src / "self").string(),
                 -1, "", PackAlgorithm::kBzip2, PackLevel::kMaximum)
                .code(),
            PackError::kUsage);
  EXPECT_EQ(kx::test::ReadFile(f.src / "self"), "keep me");
  // 8 is a cipher index the packer refuses with kUsage.
  EXPECT_EQ(packer.SetCipher(8).code(), PackError::kUsage);
  ASSERT_TRUE(packer.Create(f.container));
  // A name ending in ".." is refused as kBadName.
  EXPECT_EQ(packer.AddFile(f.src.string() + "/..").code(), PackError::kBadName);
  ASSERT_TRUE(packer.AddFile((f.src / "empty").string()));
  // Adding the same file a second time to one container is refused as kUsage.
  EXPECT_EQ(packer.AddFile((f.src / "empty").string()).code(),
            PackError::kUsage);
  packer.Close();
}

// ---- damaged and forged containers ----

struct Layout {
  // The parts lie in the order header, body, trailer, tag. The body size is whatever remains after
  // subtracting the header, kTrailerSize and kTagSize.
  size_t header;  // header size
  size_t body;    // body size
  size_t size;    // whole file
};

Layout LayoutOf(const std::string& bytes) {
  ContainerHeader h;
  EXPECT_TRUE(ParseHeader(bytes, &h));
  // The header size comes from parsing because it depends on the stored name's length.
  const size_t header = h.Size();
  return {header, bytes.size() - header - kTrailerSize - kTagSize,
          bytes.size()};
}

// Edits an unencrypted container's trailer, then reseals it.
std::string WithTrailer(std::string bytes, uint64_t original, uint64_t body) {
  // The serialized trailer is copied back over the old one in place, so only its size fields
  // change. The input must be unencrypted because Reseal is used.
  const Layout l = LayoutOf(bytes);
  ItemTrailer t = ParseTrailer(reinterpret_cast<const uint8_t*>(bytes.data()) +
                               l.header + l.body);
  t.original_size = original;
  t.body_size = body;
  const auto raw = SerializeTrailer(t);
  std::memcpy(bytes.data() + l.header + l.body, raw.data(), raw.size());
  Reseal(&bytes);
  return bytes;
}

std::string WithName(const std::string& bytes, const std::string& name) {
  ContainerHeader h;
  EXPECT_TRUE(ParseHeader(bytes, &h));
  // The header is re-serialized with the new name, so its length can change. Everything after the
  // old header is appended unchanged before resealing.
  const size_t old_size = h.Size();
  h.name = name;
  std::string out = SerializeHeader(h) + bytes.substr(old_size);
  Reseal(&out);
  return out;
}

std::string WithBody(const std::string& bytes, const std::string& body) {
  const Layout l = LayoutOf(bytes);
  std::string out =
      bytes.substr(0, l.header) + body + bytes.substr(l.header + l.body);
  // Both sizes are set to the new body's length. Callers that need a different original size call
  // WithTrailer again afterwards, as the bombs do.
  return WithTrailer(out, body.size(), body.size());
}

TEST(ContainerTest, BadInputWritesNothing) {
  Fixture f;
  const std::string content = TextContent(40'000);
  kx::test::WriteFile(f.src / "data.txt", content);
  Packer packer;
  const auto make = [&](int cipher, PackLevel level) {
    EXPECT_TRUE(Pack(packer, (f.src / "data.txt").string(), f.container, cipher,
                     "key", PackAlgorithm::kBzip2, level));
    return kx::test::ReadFile(f.container);
  };
  const std::string plain = make(-1, PackLevel::kMaximum);
  const std::string stored = make(-1, PackLevel::kNone);
  const std::string sealed = make(3, PackLevel::kMaximum);
  const Layout lp = LayoutOf(plain);
  const Layout ls = LayoutOf(sealed);
  // A small bzip2 bomb: 5 MB of zeros in a few hundred bytes.
  std::string bomb_stream(400, '\0');
  {
    // The 5,000,000 zeros compress into the 400-byte buffer at level 9, and `n` is updated to the
    // real stream length.
    const std::string zeros(5'000'000, '\0');
    unsigned int n = static_cast<unsigned int>(bomb_stream.size());
    ASSERT_EQ(BZ2_bzBuffToBuffCompress(bomb_stream.data(), &n,
                                       const_cast<char*>(zeros.data()),
                                       zeros.size(), 9, 0, 0),
              BZ_OK);
    bomb_stream.resize(n);
  }
  // The default mask 0x10 flips one bit. The version edit overwrites byte 4.
  auto flip = [](std::string b, size_t at, int mask = 0x10) {
    b[at] = static_cast<char>(b[at] ^ mask);
    return b;
  };
  auto version = [](std::string b, char v) {
    b[4] = v;
    return b;
  };
  std::string bomb = WithBody(plain, bomb_stream);
  // The trailer claims 1000 bytes, so the reader must stop once output passes that size instead of
  // inflating all 5 MB; the message says "larger than".
  bomb = WithTrailer(bomb, 1000, bomb_stream.size());
  // The same as a zlib stream.
  std::string zlib_bomb;
  {
    const std::string zeros(5'000'000, '\0');
    uLongf n = compressBound(zeros.size());
    std::string stream(n, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &n,
                        reinterpret_cast<const Bytef*>(zeros.data()),
                        zeros.size(), 9),
              Z_OK);
    stream.resize(n);
    zlib_bomb = WithBody(plain, stream);
    // Byte 7 is overwritten with kZlib so that the zlib stream is decoded as zlib.
    zlib_bomb[7] = static_cast<char>(PackMethod::kZlib);
    zlib_bomb = WithTrailer(zlib_bomb, 1000, stream.size());
  }
  // A valid body followed by extra bytes that begin like a new bzip2 stream must still be rejected
  // as damaged.
  std::string garbage_after =
      WithBody(plain, plain.substr(lp.header, lp.body) + "BZh9xx");

  struct Case {
    const char* label;
    std::string bytes;
    PackError error;
    // The empty default is found at position 0 of any message, so it always passes the `says`
    // check.
    const char* says = "";  // part of the message
  };
  // Most cases are left unsealed on purpose, so the tag catches their edits. In the sealed file,
  // flipping the key check gives kWrongKey. Byte 6 flipped with mask 1 gives kDamaged, but with
  // the default 0x10 gives kBadFormat. Around 40,000 bytes of content, claiming 40,001 gives
  // "smaller than" and claiming 39,999 gives "larger than".
  const Case cases[] = {
      {"empty file", "", PackError::kBadFormat},
      {"not a container", "PK\3\4 some zip", PackError::kBadFormat},
      {"cut in header", plain.substr(0, 40), PackError::kBadFormat},
      {"cut in body", plain.substr(0, lp.header + lp.body / 2),
       PackError::kDamaged},
      {"cut in tag", plain.substr(0, plain.size() - 5), PackError::kDamaged},
      {"sealed cut in tag", sealed.substr(0, sealed.size() - 1),
       PackError::kDamaged},
      {"bit flip in body", flip(plain, lp.header + 100), PackError::kDamaged},
      {"bit flip in time", flip(plain, 11), PackError::kDamaged},
      {"bit flip in trailer", flip(plain, lp.header + lp.body + 3),
       PackError::kDamaged},
      {"bit flip in tag", flip(plain, plain.size() - 1), PackError::kDamaged},
      {"sealed bit flip in body", flip(sealed, ls.header + 7),
       PackError::kDamaged},
      {"sealed bit flip in trailer", flip(sealed, ls.header + ls.body + 1),
       PackError::kDamaged},
      {"sealed bit flip in key check", flip(sealed, 55), PackError::kWrongKey},
      {"sealed bit flip in cipher", flip(sealed, 6, 1), PackError::kDamaged},
      {"sealed unknown cipher", flip(sealed, 6), PackError::kBadFormat},
      {"unknown version", version(plain, 2), PackError::kUnknownVersion},
      {"version zero", version(plain, 0), PackError::kUnknownVersion},
      {"claims more than it holds", WithTrailer(plain, 40'001, lp.body),
       PackError::kDamaged, "smaller than"},
      {"claims less than it holds", WithTrailer(plain, 39'999, lp.body),
       PackError::kDamaged, "larger than"},
      {"stored claims more", WithTrailer(stored, 50'000, 40'000),
       PackError::kDamaged},
      {"body size disagrees", WithTrailer(plain, 40'000, lp.body + 1),
       PackError::kDamaged},
      {"over the size limit", WithTrailer(plain, kMaxItemSize + 1, lp.body),
       PackError::kDamaged},
      {"decompression bomb", bomb, PackError::kDamaged, "larger than"},
      {"zlib decompression bomb", zlib_bomb, PackError::kDamaged,
       "larger than"},
      {"garbage after stream", garbage_after, PackError::kDamaged},
      {"bzip2 garbage body", WithBody(plain, "BZh9 not bzip2 at all"),
       PackError::kDamaged},
      {"name with slash", WithName(plain, "../data.txt"), PackError::kBadName},
      {"absolute name", WithName(plain, "/tmp/data.txt"), PackError::kBadName},
      {"name with backslash", WithName(plain, "..\\data.txt"),
       PackError::kBadName},
      {"name with drive", WithName(plain, "C:data.txt"), PackError::kBadName},
      {"name dot", WithName(plain, "."), PackError::kBadName},
      {"name dot dot", WithName(plain, ".."), PackError::kBadName},
      {"empty name", WithName(plain, ""), PackError::kBadName},
  };
  // Each case must return its code and a non-empty message containing `says`, and leave dst empty.
  // So validation must finish, or partial output be removed, before anything is left in the
  // target.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    kx::test::WriteFile(f.container, c.bytes);
    const PackStatus s = Extract(packer, f.container, f.dst, "key");
    EXPECT_EQ(s.code(), c.error) << s.message();
    EXPECT_FALSE(s.message().empty());
    EXPECT_NE(s.message().find(c.says), std::string::npos) << s.message();
    EXPECT_TRUE(ListFolder(f.dst).empty());
  }
  // The untouched containers still extract.
  for (const std::string* good : {&plain, &stored, &sealed}) {
    kx::test::WriteFile(f.container, *good);
    ASSERT_TRUE(Extract(packer, f.container, f.dst, "key"));
    EXPECT_EQ(kx::test::ReadFile(f.dst / "data.txt"), content);
  }
}

// ---- standard bzip2 ----

int RunToFile(const char* program, const std::vector<std::string>& args,
              const fs::path& out) {
  // The file action opens `out` as the child's standard output. The return value is the exit code,
  // or -1 when the spawn fails or the child does not exit normally.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ContainerTest, MultiBlockBzip2IsStandard) {
  Fixture f;
  // Two full level-9 chunks plus 12,345 bytes need three chunks, hence three streams.
  const std::string content =
      TextContent(2 * Bzip2ChunkSize(9) + 12'345);  // three streams
  kx::test::WriteFile(f.src / "big.txt", content);
  Packer packer;
  ASSERT_TRUE(Pack(packer, (f.src / "big.txt").string(), f.container, -1, "",
                   PackAlgorithm::kBzip2, PackLevel::kMaximum));
  // Our reader decodes all streams.
  ASSERT_TRUE(Extract(packer, f.container, f.dst, ""));
  EXPECT_EQ(kx::test::ReadFile(f.dst / "big.txt"), content);

  const std::string bytes = kx::test::ReadFile(f.container);
  const Layout l = LayoutOf(bytes);
  const std::string body = bytes.substr(l.header, l.body);
  size_t streams = 0;
  // Each level-9 stream begins with this header and block magic, so counting occurrences counts
  // streams.
  for (size_t at = body.find("BZh91AY&SY"); at != std::string::npos;
       at = body.find("BZh91AY&SY", at + 1)) {
    ++streams;
  }
  EXPECT_EQ(streams, 3u);

  // The skip comes after the reader's own decode check, so that part still runs without the tool.
  if (::access("/usr/bin/bzip2", X_OK) != 0) GTEST_SKIP() << "no bzip2 tool";
  kx::test::WriteFile(f.tmp.path() / "body.bz2", body);
  const fs::path decoded = f.tmp.path() / "body.out";
  // bzip2 -dc decodes concatenated streams to standard output. Exit code 0 plus matching content
  // shows the body is standard bzip2.
  ASSERT_EQ(RunToFile("/usr/bin/bzip2",
                      {"-dc", (f.tmp.path() / "body.bz2").string()}, decoded),
            0);
  EXPECT_EQ(kx::test::ReadFile(decoded), content);
}

}  // namespace
}  // namespace kx::protocol
