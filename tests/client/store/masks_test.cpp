/*
 * Tests the mask rules that pick files for sending. These include how the send, no-send, compress
 * and no-compress lists decide for a path, and copying or moving only matching files between
 * folders. They also include which characters a mask may hold and the edit rules for a mask list
 * checked against its paired list. DotlessDir gives a temporary folder whose path has no dot, so a
 * "*.txt" match can come only from the file name.
 */
#include "client/store/masks.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "common/filetools.h"
#include "common/host_text.h"
#include "support/temp_dir.h"

namespace kx::client {
namespace {

// Creates a unique folder from the mkdtemp pattern and, on destruction, removes it with all its
// contents, ignoring errors.
struct DotlessDir {
  DotlessDir() {
    char pattern[] = "/tmp/kxcstoreXXXXXX";
    // mkdtemp replaces the X characters inside the array itself, which is why the pattern is a
    // writable array and not a literal.
    path = mkdtemp(pattern);
  }
  ~DotlessDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

TEST(ClientMasksTest, SendRuleNeedsASendMaskAndNoNoSendMask) {
  MaskLists lists;
  lists.send_masks = {"*.txt", "*.doc"};
  lists.no_send_masks = {"*sec*"};
  lists.compress_masks = {"*.doc"};
  lists.no_compress_masks = {"*.zip"};
  struct Case {
    const char* text;
    bool send;
  } cases[] = {
      {"/out/report.txt", true},  {"/out/REPORT.TXT", true},
      {"/out/report.bmp", false}, {"/out/secret.txt", false},
      {"/out/s_sec.txt", true},  // the star stops at the first "s"
      {"/out/a.txt.bak", true},  // a mask matches any longer name
  };
  // A file is sent only when some send mask matches and no no-send mask does. Matching ignores
  // letter case and sees the whole path.
  for (const Case& c : cases) {
    EXPECT_EQ(ShouldSendFile(lists, c.text), c.send) << c.text;
  }
  // A mask that spells out the folder matches only paths under that prefix.
  lists.no_send_masks = {"/out/secret*"};
  EXPECT_FALSE(ShouldSendFile(lists, "/out/secret.txt"));
  EXPECT_TRUE(MatchesCompressMask(lists, "x.doc"));
  EXPECT_FALSE(MatchesCompressMask(lists, "x.zip"));
  EXPECT_TRUE(MatchesNoCompressMask(lists, "x.zip"));
  EXPECT_FALSE(ShouldSendFile(MaskLists{}, "x.txt"));  // no send mask
}

TEST(ClientMasksTest, CopyAndMoveTakeOnlyFilesToSend) {
  // The masks see the full path: a folder without dots keeps "*.txt"
  // about the file name.
  DotlessDir dir;
  const std::string from = dir.path + "/from/";
  const std::string to = dir.path + "/to/";
  kx::test::WriteFile(from + "a.txt", "a");
  kx::test::WriteFile(from + "b.bmp", "b");
  kx::test::WriteFile(from + "c.txt", "new c");
  kx::test::WriteFile(from + "sub/d.txt", "in a folder");
  kx::test::WriteFile(to + "c.txt", "old c");
  MaskLists lists;
  lists.send_masks = {"*.txt"};

  // Only a.txt and c.txt are copied, and the copy replaces the older c.txt in the target. The file
  // inside sub is not taken, so no subfolder is created.
  EXPECT_EQ(CopyMatchingFiles(lists, from, to), 2);
  EXPECT_EQ(kx::test::ReadFile(to + "a.txt"), "a");
  EXPECT_EQ(kx::test::ReadFile(to + "c.txt"), "new c");  // replaced
  EXPECT_FALSE(FileExists(to + "b.bmp"));
  EXPECT_FALSE(DirectoryExists(to + "sub"));

  kx::test::WriteFile(to + "c.txt", "kept");
  const std::string to2 = dir.path + "/to2/";
  ASSERT_TRUE(ForceDirectories(to2));
  kx::test::WriteFile(to2 + "c.txt", "kept");
  // The move skips c.txt because the target already holds one, leaving both copies as they were.
  // It removes the moved a.txt from the source.
  EXPECT_EQ(MoveMatchingFiles(lists, from, to2), 1);  // c.txt exists there
  EXPECT_TRUE(FileExists(to2 + "a.txt"));
  EXPECT_FALSE(FileExists(from + "a.txt"));
  EXPECT_TRUE(FileExists(from + "c.txt"));
  EXPECT_EQ(kx::test::ReadFile(to2 + "c.txt"), "kept");
  EXPECT_TRUE(FileExists(from + "b.bmp"));
}

TEST(ClientMasksTest, MaskCharacterSet) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"*.*", true},
      {"report_2024-01.?xt", true},
      {kx::U("Отчёт*.doc"), true},
      {kx::U("Їжак_Єва_Ґ"), false},  // Ґ is not in the set
      {kx::U("Їжак_Єва_і"), true},
      {"a b", false},
      {"a\\b", false},
      {"a/b", false},
      {"", false},
  };
  // ToTerminal only formats the text for the failure message.
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidMaskText(c.text), c.valid) << kx::ToTerminal(c.text);
  }
}

TEST(ClientMasksTest, EditingRulesOfAListAndItsPair) {
  MaskEntries list = {{"*.txt", true, 1}, {"*.doc", false, 2}};
  MaskEntries pair = {{"*.zip", true, 3}};

  // Duplicates are found without regard to letter case, both in the list itself and in its pair.
  EXPECT_EQ(AddMaskEntry(list, pair, "*.TXT"), MaskEdit::kDuplicate);
  EXPECT_EQ(AddMaskEntry(list, pair, "*.zip"), MaskEdit::kDuplicate);
  EXPECT_EQ(AddMaskEntry(list, pair, "a b"), MaskEdit::kInvalid);
  EXPECT_EQ(AddMaskEntry(list, pair, "*.rtf"), MaskEdit::kDone);
  // A new entry is appended checked, with id 0.
  EXPECT_EQ(list.back(), (MaskEntry{"*.rtf", true, 0}));

  // Saving an entry's own text reports kUnchanged. A change of case alone counts as a real edit
  // and keeps the check mark and id.
  EXPECT_EQ(EditMaskEntry(list, pair, 1, "*.doc"), MaskEdit::kUnchanged);
  EXPECT_EQ(EditMaskEntry(list, pair, 1, "*.txt"), MaskEdit::kDuplicate);
  EXPECT_EQ(EditMaskEntry(list, pair, 1, "*.zip"), MaskEdit::kDuplicate);
  EXPECT_EQ(EditMaskEntry(list, pair, 1, "*.DOC"), MaskEdit::kDone);
  EXPECT_EQ(list[1], (MaskEntry{"*.DOC", false, 2}));  // check mark stays

  EXPECT_EQ(CheckedMasks(list), (std::vector<std::string>{"*.txt", "*.rtf"}));
  // DeleteMaskEntry returns the index to select next: 0 while rows remain, and -1 once the list is
  // empty.
  EXPECT_EQ(DeleteMaskEntry(list, 0), 0);
  EXPECT_EQ(DeleteMaskEntry(list, 0), 0);
  EXPECT_EQ(DeleteMaskEntry(list, 0), -1);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace kx::client
