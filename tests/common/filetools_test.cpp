// File, folder, path and text helpers.
#include "common/filetools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "common/host_text.h"
#include "support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// A scratch folder as a CP1251 path with a trailing "/".
class FileToolsTest : public ::testing::Test {
 protected:
  // Helpers in the system path form call the code under test, while Put writes through HostPath to
  // the real file name.
  std::string Folder() const { return *SystemPath(dir_.path()) + "/"; }
  std::string Path(std::string_view name) const {
    return Folder() + std::string(name);
  }
  void Put(std::string_view name, std::string_view bytes) const {
    test::WriteFile(HostPath(Path(name)), bytes);
  }
  test::TempDir dir_;
};

// FileSizeOf returns -1 for a missing file. FileSizeByFind also accepts * and ? masks and returns
// the size of a match, or -1 when nothing matches.
TEST_F(FileToolsTest, Sizes) {
  Put("empty", "");
  Put("five", "12345");
  EXPECT_EQ(FileSizeOf(Path("missing")), -1);
  EXPECT_EQ(FileSizeOf(Path("empty")), 0);
  EXPECT_EQ(FileSizeOf(Path("five")), 5);

  EXPECT_EQ(FileSizeByFind(Path("five")), 5);
  EXPECT_EQ(FileSizeByFind(Path("missing")), -1);
  EXPECT_EQ(FileSizeByFind(Path("fi*")), 5);
  EXPECT_EQ(FileSizeByFind(Path("?mpty")), 0);
  EXPECT_EQ(FileSizeByFind(Path("*.none")), -1);
}

TEST_F(FileToolsTest, SizeOfAnEntryThatCannotBeOpenedIsReported) {
  // A socket exists but cannot be opened, whoever asks.
  const std::string path = Path("sock");
  // Binding a Unix socket creates a file-system entry. Its path plus the terminating zero must fit
  // into sun_path, which the ASSERT_LT checks.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string host = HostPath(path).native();
  ASSERT_LT(host.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, host.c_str(), host.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::error_code error;
  // The size is -1 and the error code is set, so a caller can tell an unopenable entry from a
  // missing one.
  EXPECT_EQ(FileSizeOf(path, &error), -1);
  EXPECT_TRUE(error);
  EXPECT_FALSE(IsFileFree(path));
  // FindFiles lists only regular files, so the socket is left out.
  EXPECT_TRUE(FindFiles(Folder(), "*").empty());  // not a regular file
  ::close(fd);
}

TEST_F(FileToolsTest, IsFileFree) {
  Put("free", "x");
  // A missing path and a folder both count as not free.
  EXPECT_FALSE(IsFileFree(Path("missing")));
  EXPECT_FALSE(IsFileFree(Folder()));
  EXPECT_TRUE(IsFileFree(Path("free")));

  // Held open elsewhere: in use, and free again once closed.
  const int fd = ::open(HostPath(Path("free")).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(IsFileFree(Path("free")));
  ::close(fd);
  EXPECT_TRUE(IsFileFree(Path("free")));
}

// AppendLine adds CR LF after each line, writes the bytes unchanged, and swallows a failure when
// the folder does not exist.
TEST_F(FileToolsTest, AppendLineWritesCrLfAndSwallowsErrors) {
  AppendLine(Path("log.txt"), "one");
  AppendLine(Path("log.txt"), "\xD2\xE2\xEE");
  EXPECT_EQ(test::ReadFile(HostPath(Path("log.txt"))),
            "one\r\n\xD2\xE2\xEE\r\n");
  AppendLine(Path("no/such/folder/log.txt"), "lost");  // no throw, no file
  EXPECT_FALSE(fs::exists(HostPath(Path("no"))));
}

TEST_F(FileToolsTest, MoveFileReplace) {
  Put("a", "new");
  Put("b", "old");
  // With the replace flag false, an existing target is left alone and the source stays where it
  // is.
  MoveFileReplace(Path("a"), Path("b"), false);  // target exists: nothing
  EXPECT_EQ(test::ReadFile(HostPath(Path("b"))), "old");
  EXPECT_TRUE(FileExists(Path("a")));

  MoveFileReplace(Path("a"), Path("b"), true);
  EXPECT_EQ(test::ReadFile(HostPath(Path("b"))), "new");
  EXPECT_FALSE(FileExists(Path("a")));

  MoveFileReplace(Path("b"), Path("c"), false);
  EXPECT_EQ(test::ReadFile(HostPath(Path("c"))), "new");
  // A missing source creates no target.
  MoveFileReplace(Path("missing"), Path("d"), true);  // silently nothing
  EXPECT_FALSE(FileExists(Path("d")));
}

TEST_F(FileToolsTest, MoveAndCopyByMask) {
  // The source holds a hidden file, a folder whose name matches *.txt, a target that already
  // exists in dst, and a file whose name has no CP1251 form.
  Put("src/a.txt", "A");
  Put("src/.hidden.txt", "H");
  Put("src/b.dat", "B");
  Put("src/sub.txt/inner", "folder, not a file");
  Put("dst/a.txt", "old");
  fs::create_directories(HostPath(Path("dst2")));
  // A name CP1251 cannot hold is reported, never mangled.
  test::WriteFile(dir_.path() / "src" / "写.txt", "W");
  // The stamp shows that copying keeps the modification time.
  const std::time_t stamp = 1'000'000'000;
  ASSERT_TRUE(SetFileLastWriteTime(Path("src/a.txt"), stamp));

  std::vector<std::string> skipped;
  // The *.txt mask also matches the leading-dot file, folders are skipped, and the name that
  // cannot be converted is reported in skipped while the sources stay in place.
  CopyFilesByMask(Path("src/"), Path("dst2/"), "*.txt", &skipped);
  EXPECT_EQ(test::ReadFile(HostPath(Path("dst2/a.txt"))), "A");
  EXPECT_EQ(test::ReadFile(HostPath(Path("dst2/.hidden.txt"))), "H");
  EXPECT_FALSE(fs::exists(HostPath(Path("dst2/b.dat"))));
  EXPECT_FALSE(fs::exists(HostPath(Path("dst2/sub.txt"))));
  EXPECT_EQ(FileLastWriteTime(Path("dst2/a.txt")), stamp);
  EXPECT_EQ(skipped, std::vector<std::string>{"写.txt"});
  EXPECT_TRUE(FileExists(Path("src/a.txt")));

  // Moving with *.* moves b.dat and .hidden.txt, leaves the sub.txt folder, and leaves a.txt
  // because dst/a.txt already exists.
  MoveFilesByMask(Path("src/"), Path("dst/"), "*.*");
  // An existing target is not replaced: that file stays in the source.
  EXPECT_EQ(test::ReadFile(HostPath(Path("dst/a.txt"))), "old");
  EXPECT_TRUE(FileExists(Path("src/a.txt")));
  EXPECT_EQ(test::ReadFile(HostPath(Path("dst/b.dat"))), "B");
  EXPECT_FALSE(FileExists(Path("src/b.dat")));
  EXPECT_FALSE(FileExists(Path("src/.hidden.txt")));
  EXPECT_TRUE(DirectoryExists(Path("src/sub.txt")));
  EXPECT_TRUE(fs::exists(dir_.path() / "src" / "写.txt"));

  // Listed entries come sorted by name, so .hidden.txt comes first; a.txt shows size 3 because it
  // is the old three-byte file.
  const auto listed = FindFiles(Path("dst/"), "*");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, ".hidden.txt");
  EXPECT_EQ(listed[1].name, "a.txt");
  EXPECT_EQ(listed[1].size, 3);
  EXPECT_EQ(listed[2].name, "b.dat");
  EXPECT_TRUE(FindFiles(Path("none/"), "*").empty());
}

TEST_F(FileToolsTest, UniqueTempName) {
  // The name is "$" plus the extension when free. Each taken name adds one "$", so with $.abc and
  // $$.abc present the result is $$$.abc.
  EXPECT_EQ(UniqueTempName(Folder(), "abc"), "$.abc");
  Put("$.abc", "");
  Put("$$.abc", "");
  EXPECT_EQ(UniqueTempName(Folder(), "abc"), "$$$.abc");
}

TEST_F(FileToolsTest, SpecialFolderPathUsesXdgFolders) {
  const std::string cache = Path("cache");
  // The variable is restored before any check, so a failing expectation cannot leave
  // XDG_CACHE_HOME pointing into the scratch folder.
  const char* old = std::getenv("XDG_CACHE_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CACHE_HOME", HostPath(cache).c_str(), 1);
  const std::string got = SpecialFolderPath(SpecialFolder::kInternetCache);
  if (old)
    ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(got, cache);  // no trailing "/"
  struct stat st;
  ASSERT_EQ(::stat(HostPath(cache).c_str(), &st), 0);
  // The cache folder is created with owner-only permissions 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A "/" is appended unless one is already there, and an empty string stays empty.
TEST(FileTools, AddTrailingBackslash) {
  const std::pair<std::string, std::string> cases[] = {
      {"/data", "/data/"}, {"/data/", "/data/"}, {"", ""}, {"x", "x/"}};
  for (auto [in, out] : cases) {
    AddTrailingBackslash(in);
    EXPECT_EQ(in, out);
  }
}

// SplitHead returns the text before the first delimiter and leaves what follows it in the
// argument. With no match, or an empty delimiter, the whole text is the head and the rest is
// empty.
TEST(FileTools, SplitHead) {
  struct Case {
    std::string text, delimiter, head, rest;
  } cases[] = {
      {"a.b.c", ".", "a", "b.c"}, {"abc", ".", "abc", ""},
      {".x", ".", "", "x"},       {"a::b", "::", "a", "b"},
      {"", ".", "", ""},          {"abc", "", "abc", ""},
  };
  for (auto c : cases) {
    EXPECT_EQ(SplitHead(c.text, c.delimiter), c.head);
    EXPECT_EQ(c.text, c.rest);
  }
}

// FormatThousands groups digits in threes with spaces, up to the largest uint32_t.
TEST(FileTools, CountAndThousands) {
  EXPECT_EQ(CountChar("a.b.c", '.'), 2);
  EXPECT_EQ(CountChar("", '.'), 0);
  const std::pair<uint32_t, std::string> cases[] = {
      {0, "0"},        {999, "999"},           {1000, "1 000"},
      {1234, "1 234"}, {1234567, "1 234 567"}, {4294967295u, "4 294 967 295"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(FormatThousands(n), text);
}

// Valid means exactly four dot-separated decimal parts of at most 255, with no sign, space or
// empty part. "00" is rejected while "010" is accepted, and an overlong part is rejected rather
// than wrapped.
TEST(FileTools, IsValidIPv4) {
  const std::pair<std::string, bool> cases[] = {
      {"192.168.0.1", true},
      {"192.168.0", false},
      {"1.2.3.256", false},
      {"0.0.0.0", true},
      {"00.1.2.3", false},
      {"1..2.3", false},
      {"-1.2.3.4", false},
      {"010.1.2.3", true},
      {"1.2.3.4.", false},
      {"1.2.3.", false},
      {"", false},
      {"255.255.255.255", true},
      {"1.2.3.99999999999999999999", false},
      {"1.2.3.a", false},
      {" 1.2.3.4", false},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(IsValidIPv4(text), valid) << text;
  }
}

// A plain name must be non-empty and must not be "." or "..". It must not contain "/" or "\", a
// drive colon, a zero byte or a newline; "..a" is still plain.
TEST(FileTools, PlainFileNames) {
  const std::pair<std::string, bool> cases[] = {
      {"a.txt", true},
      {"with space.doc", true},
      {"\xD4\xEE\xF2\xEE.jpg", true},
      {"..a", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../x", false},
      {"..\\x", false},
      {"c:x", false},
      {"/etc/passwd", false},
      {std::string("a\0b", 3), false},
      {"a\nb", false},
  };
  for (const auto& [name, plain] : cases) {
    EXPECT_EQ(IsPlainFileName(name), plain) << name;
  }
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// /dev/shm is used only when it sits on a different device from the temporary folder, so the move
// must cross file systems; otherwise the test is skipped.
TEST(FileTools, MoveAcrossFileSystemsKeepsContentAndTime) {
  test::TempDir dir;
  const std::filesystem::path other_root = "/dev/shm";
  struct stat a, b;
  if (::stat(dir.path().c_str(), &a) != 0 ||
      ::stat(other_root.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system at hand";
  }
  // The process id in the folder name keeps concurrent runs from sharing the folder.
  const auto other =
      other_root / ("kx_move_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(other);
  const std::string src = *SystemPath(dir.path()) + "/f";
  const std::string dst = *SystemPath(other) + "/f";
  test::WriteFile(HostPath(src), "content");
  ASSERT_TRUE(SetFileLastWriteTime(src, 1'234'567'890));
  // Across file systems the file is moved with its content and its modification time kept, and the
  // source is removed.
  MoveFileReplace(src, dst, false);
  EXPECT_FALSE(FileExists(src));
  EXPECT_EQ(test::ReadFile(HostPath(dst)), "content");
  EXPECT_EQ(FileLastWriteTime(dst), 1'234'567'890);
  std::filesystem::remove_all(other);
}

}  // namespace
}  // namespace kx
