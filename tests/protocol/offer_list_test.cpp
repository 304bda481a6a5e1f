// Offer and request lists: text forms, and the decisions of the three list
// procedures on real folders.
#include "protocol/offer_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/dos_time.h"
#include "common/filetools.h"
#include "protocol/wire.h"
#include "support/temp_dir.h"

namespace kx::protocol {
namespace {

using kx::test::ReadFile;
using kx::test::WriteFile;

TEST(OfferList, TextFormsRoundTripAndRejectBadNumbers) {
  // Both entries must survive formatting and parsing in each form, including a negative time and a
  // name with non-ASCII bytes.
  std::vector<OfferEntry> entries = {
      {"a b.txt", 10, -5, 32, 4294967295u},
      {"\xCF\xF0\xE8.doc", 0, 1442840576, 33, 7},
  };
  for (auto form : {ListForm::kChecksum, ListForm::kDateTime}) {
    auto parsed = ParseOfferList(FormatOfferList(entries, form), form);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[1].name, entries[1].name);
    EXPECT_EQ((*parsed)[0].time, -5);
    // Only the checksum form carries the checksum, up to the full 32-bit maximum; after a round
    // trip through the date-time form it reads back as 0.
    EXPECT_EQ((*parsed)[0].crc, form == ListForm::kChecksum ? 4294967295u : 0u);
  }
  // A trailing incomplete group is ignored; LF-only lines are read too.
  auto partial = ParseOfferList("a\n1\n2\n3\nb\n5\n", ListForm::kDateTime);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->size(), 1u);
  // A non-number, a negative number or 2147483648 (one past the 32-bit signed maximum) in the
  // second line makes the whole parse fail, not just that group.
  for (const char* bad : {"a\r\nx\r\n1\r\n1\r\n", "a\r\n-1\r\n1\r\n1\r\n",
                          "a\r\n2147483648\r\n1\r\n1\r\n"}) {
    EXPECT_FALSE(ParseOfferList(bad, ListForm::kDateTime)) << bad;
  }
  auto requested = ParseRequestList(FormatRequestList({{"x", 3}, {"y", 0}}));
  ASSERT_TRUE(requested);
  EXPECT_EQ(requested->size(), 2u);
  // A request line pair whose size line is not a number rejects the whole list.
  EXPECT_FALSE(ParseRequestList("x\r\nbig\r\n"));
}

// The fixture runs both sides of a session on four real folders under one temporary root.
class ListFolders : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = dir_.path().string() + "/";
    for (auto* f : {&out_, &outbuf_, &in_, &inbuf_}) {
      *f = root_ + std::to_string(f - &out_) + "/";
      ForceDirectories(*f);
    }
  }
  // Builds the offer of out_ and compares it against in_ as the receiver.
  std::vector<std::string> Requested(ListForm form) {
    SendItems items;
    ListLog log;
    // Records each path reported as in use, from the offering side while building and from the
    // receiving side while comparing.
    log.in_use = [&](const std::string& path) { in_use_.push_back(path); };
    // The offer is written straight into inbuf_, as if it had already been delivered to the
    // receiver.
    auto built = BuildOfferList(inbuf_ + "out.sync", out_, form, &items, log);
    EXPECT_TRUE(built.ok());
    Packer packer;
    // As the receiver, CompareOfferList consumes the offer and packs its request list into outbuf_
    // as "$$$.sync"; the next checks expect neither side to keep a plain out.sync.
    auto compared =
        CompareOfferList(form, inbuf_, in_, outbuf_, packer, PackKey{}, log);
    EXPECT_TRUE(compared.ok()) << compared.error;
    EXPECT_FALSE(FileExists(inbuf_ + "out.sync"));
    EXPECT_FALSE(FileExists(outbuf_ + "out.sync"));
    std::vector<std::string> names;
    // any is false when nothing was requested, and then no container exists to open.
    if (!compared.any) return names;
    EXPECT_TRUE(OpenChecked(packer, PackKey{}, outbuf_ + "$$$.sync", inbuf_,
                            "out.sync"));
    EXPECT_TRUE(ExtractAll(packer));
    for (const auto& item : ParseRequestList(ReadFile(inbuf_ + "out.sync"))
                                .value_or(std::vector<SendItem>{})) {
      names.push_back(item.name);
    }
    // Removing the unpacked list lets a later call in the same test start clean.
    DeleteFileIfExists(inbuf_ + "out.sync");
    return names;
  }
  void Put(const std::string& folder, const std::string& name,
           const std::string& body, std::time_t when = 1600000000) {
    WriteFile(folder + name, body);
    ASSERT_TRUE(SetFileLastWriteTime(folder + name, when));
  }

  kx::test::TempDir dir_;
  std::string root_, out_, outbuf_, in_, inbuf_;
  std::vector<std::string> in_use_;
};

TEST_F(ListFolders, ChecksumDecisions) {
  Put(out_, "same", "abc");
  // Equal content with a different time is not requested in checksum mode.
  Put(in_, "same", "abc", 1700000000);
  Put(out_, "changed", "abc");
  Put(in_, "changed", "abd");
  Put(out_, "resized", "abc");
  Put(in_, "resized", "ab");
  Put(out_, "missing", "abc");
  Put(out_, "held", "abc");
  Put(in_, "held", "abd");
  Put(out_, "busy", "abc");  // in use on the offering side: not offered
  // A read descriptor held open is what makes "held" on the receiving side and "busy" on the
  // offering side count as in use; neither is requested.
  int fd = ::open((in_ + "held").c_str(), O_RDONLY);
  int busy = ::open((out_ + "busy").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_GE(busy, 0);
  EXPECT_EQ(Requested(ListForm::kChecksum),
            (std::vector<std::string>{"changed", "missing", "resized"}));
  ::close(fd);
  ::close(busy);
  // The offering side's busy file is reported first, during the build, and the receiving side's
  // held file during the compare.
  EXPECT_EQ(in_use_, (std::vector<std::string>{out_ + "busy", in_ + "held"}));
}

TEST_F(ListFolders, DateTimeDecisions) {
  Put(out_, "newer", "abc", 1700000000);
  Put(in_, "newer", "xyz", 1600000000);
  Put(out_, "older", "abc", 1600000000);
  // An older offered file is not requested, and "equal" has the same time and size, so its
  // different content goes unnoticed in date-time mode.
  Put(in_, "older", "xyz", 1700000000);
  Put(out_, "equal", "abc");
  Put(in_, "equal", "xyz");
  // A size difference is enough to request "resized" even though its time is the same.
  Put(out_, "resized", "abc");
  Put(in_, "resized", "xy");
  Put(out_, "missing", "abc");
  EXPECT_EQ(Requested(ListForm::kDateTime),
            (std::vector<std::string>{"missing", "newer", "resized"}));
}

// Sizes the wire cannot carry: a file of 2 GiB or more is never offered, and
// a request list is taken only as far as the 32-bit total line reaches; the
// rest stays in the out folder for a later session.
TEST_F(ListFolders, SizesBeyondTheWireLimits) {
  auto sparse = [](const std::string& path, std::int64_t size) {
    // ftruncate gives the file its size without writing data, so files of several GiB cost no disk
    // space.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  };
  sparse(out_ + "big", kMaxPayloadSize + 1);
  Put(out_, "small", "abc");
  for (ListForm form : {ListForm::kChecksum, ListForm::kDateTime}) {
    SendItems items;
    auto built = BuildOfferList(inbuf_ + "list", out_, form, &items);
    EXPECT_TRUE(built.ok());
    // The file one byte over kMaxPayloadSize is reported back, is left out of the offer and gets
    // no send item.
    EXPECT_EQ(built.too_large, (std::vector<std::string>{out_ + "big"}));
    auto offered = ParseOfferList(ReadFile(inbuf_ + "list"), form);
    ASSERT_TRUE(offered.has_value());
    ASSERT_EQ(offered->size(), 1u);
    EXPECT_EQ(offered->front().name, "small");
    ASSERT_EQ(items.items.size(), 1u);
  }
  DeleteFileIfExists(out_ + "big");
  for (const char* name : {"a", "b", "c"}) sparse(out_ + name, kMaxPayloadSize);
  // The request order is a, big2, b, c, small; a and b fill the total at 2 * kMaxPayloadSize, and
  // nothing after that point is taken, not even the 3-byte small.
  WriteFile(inbuf_ + "out.sync", FormatRequestList({{"a", kMaxPayloadSize},
                                                    {"big2", 1},
                                                    {"b", kMaxPayloadSize},
                                                    {"c", kMaxPayloadSize},
                                                    {"small", 3}}));
  // big2 exists only in outbuf_ and is over the limit, so it is neither sent nor counted in the
  // total.
  sparse(outbuf_ + "big2", kMaxPayloadSize + 1);  // left by an older session
  SendItems items;
  auto applied = ApplyRequestList(inbuf_, out_, outbuf_, 0, &items);
  EXPECT_TRUE(applied.ok()) << applied.error;
  std::vector<std::string> names;
  for (const auto& item : items.items) names.push_back(item.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(items.total, 2 * kMaxPayloadSize);
  for (const char* name : {"c", "small"}) {
    EXPECT_TRUE(FileExists(out_ + name)) << name;
    // What was not taken stays in out_ and is not moved into outbuf_.
    EXPECT_FALSE(FileExists(outbuf_ + name)) << name;
  }
}

TEST_F(ListFolders, EmptyFolderWritesNoList) {
  SendItems items;
  auto built =
      BuildOfferList(inbuf_ + "out.sync", out_, ListForm::kChecksum, &items);
  EXPECT_TRUE(built.ok());
  // With nothing to offer, the build succeeds but reports no list and writes no file.
  EXPECT_FALSE(built.any);
  EXPECT_FALSE(FileExists(inbuf_ + "out.sync"));
}

// Applying a request list by send action; names that are not plain, repeats
// and files that are gone never become send items.
TEST_F(ListFolders, ApplyRequestList) {
  for (int action : {0, 1, 2}) {
    SCOPED_TRACE(action);
    // outbuf_ is emptied between actions because the previous action moved or copied files into
    // it.
    for (const auto& f : FindFiles(outbuf_, "*.*")) {
      DeleteFileIfExists(outbuf_ + f.name);
    }
    Put(out_, "a", "new a");
    Put(out_, "b", "bbbb");
    Put(outbuf_, "a", "old a, waiting");
    // "secret" lies one level above out_, which is where the "../secret" request would point.
    Put(root_, "secret", "outside");
    WriteFile(
        inbuf_ + "out.sync",
        FormatRequestList(
            {{"a", 5}, {"b", 4}, {"b", 4}, {"../secret", 7}, {"gone", 1}}));
    SendItems items;
    auto applied = ApplyRequestList(inbuf_, out_, outbuf_, action, &items);
    EXPECT_TRUE(applied.ok());
    EXPECT_FALSE(FileExists(inbuf_ + "out.sync"));
    ASSERT_EQ(items.items.size(), 2u);
    EXPECT_EQ(items.items[0].name, "a");
    EXPECT_EQ(items.items[1].name, "b");
    // The outside file must not appear in outbuf_ and must stay unchanged where it was.
    EXPECT_EQ(ReadFile(outbuf_ + "secret"), "");
    EXPECT_EQ(ReadFile(root_ + "secret"), "outside");
    // The size announced is the size of the file that will be sent.
    std::string sent_a = action == 1 ? "new a" : "old a, waiting";
    EXPECT_EQ(ReadFile(outbuf_ + "a"), sent_a);
    EXPECT_EQ(items.items[0].size, static_cast<int64_t>(sent_a.size()));
    // The total is a's size plus 4 for b: 14 + 4 = 18 under actions 0 and 2, and 5 + 4 = 9 under
    // action 1.
    EXPECT_EQ(items.total, static_cast<int64_t>(sent_a.size() + 4));
    // Only action 1 leaves b in out_; the other actions move it into outbuf_.
    EXPECT_EQ(FileExists(out_ + "b"), action == 1);
    EXPECT_TRUE(FileExists(out_ + "a"));  // kept, or waiting for later
  }
}

}  // namespace
}  // namespace kx::protocol
