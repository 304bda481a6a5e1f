/*
 * Tests the client message helpers: line ends normalised to CRLF, file text turned into an RTF
 * body, history timestamps reformatted, and sending, listing, marking and deleting messages. The
 * database tests use a fresh database from the admin fixture. They add accounts, send a body, then
 * read it back through MessageHistory and WriteMessageBody.
 */
#include "server/admin/client_messages.h"

#include <gtest/gtest.h>

#include "admin_fixture.h"
#include "common/host_text.h"
#include "server/store/messages.h"

namespace kx::server::test {
namespace {

TEST(MessageTextTest, LinesJoinedWithCrLf) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},
               {"a", "a\r\n"},
               {"a\nb", "a\r\nb\r\n"},
               {"a\rb\r\n", "a\r\nb\r\n"},
               {"a\r\n\r\nb", "a\r\n\r\nb\r\n"},
               {"a\n\r", "a\r\n\r\n"}};
  // Every line, the last one included, ends in CRLF. A lone \r or \n is one line end, and "\n\r"
  // counts as two line ends, not one pair.
  for (const Case& c : cases) EXPECT_EQ(JoinLinesCrLf(c.in), c.out) << c.in;
}

TEST(MessageTextTest, RtfKeptPlainTextWrapped) {
  EXPECT_TRUE(LooksLikeRtf("{\\rtf1\\ansi x}"));
  // A byte order mark and leading whitespace before the RTF header are allowed, but other text
  // before it is not.
  EXPECT_TRUE(LooksLikeRtf("\xEF\xBB\xBF\r\n {\\rtf1 x}"));
  EXPECT_FALSE(LooksLikeRtf("plain {\\rtf1}"));
  // An RTF file is kept as it is, apart from CRLF line ends and a final CRLF.
  EXPECT_EQ(MessageBodyFromFile("{\\rtf1 a\n}"), "{\\rtf1 a\r\n}\r\n");

  const std::string body = MessageBodyFromFile("a{b}\\c\n" + kx::U("Привет"));
  EXPECT_TRUE(LooksLikeRtf(body));
  // Plain text has its braces and backslashes escaped, and each line end becomes \par.
  EXPECT_NE(body.find("a\\{b\\}\\\\c\\par"), std::string::npos) << body;
  // Bytes above ASCII are written as hex escapes.
  EXPECT_NE(body.find("\\'cf\\'f0"), std::string::npos) << "CP1251 as \\'xx";
  EXPECT_EQ(body.substr(body.size() - 3), "}\r\n");
  // A final line end adds no empty paragraph.
  EXPECT_EQ(MessageBodyFromFile("line\r\n"), MessageBodyFromFile("line"))
      << "no empty paragraph at the end";
  // A UTF-8 text file and the same text in CP1251 give one body.
  EXPECT_EQ(MessageBodyFromFile(
                "\xEF\xBB\xBF\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"),
            MessageBodyFromFile(kx::U("Привет")));
  // The byte order mark is dropped from an RTF file.
  EXPECT_EQ(MessageBodyFromFile("\xEF\xBB\xBF{\\rtf1 x}"), "{\\rtf1 x}\r\n");
  // An empty text is still a whole document.
  const std::string empty = MessageBodyFromFile("");
  EXPECT_TRUE(LooksLikeRtf(empty));
  // Balanced braces show that an empty text still gives a closed document.
  EXPECT_EQ(std::count(empty.begin(), empty.end(), '{'),
            std::count(empty.begin(), empty.end(), '}'));
}

TEST(MessageTextTest, HistoryTimeForm) {
  // The date is reordered to day.month.year and the fraction of a second is dropped.
  EXPECT_EQ(ShortDateLongTime("2026-12-15 07:08:09.123"),
            "15.12.2026 07:08:09");
  // Text that does not parse is returned unchanged.
  EXPECT_EQ(ShortDateLongTime("odd"), "odd");
}

using ClientMessagesTest = AdminDbTest;

TEST_F(ClientMessagesTest, ThreeAccountsGetOneMessageEach) {
  // The account named idle gets nothing, which shows only the listed accounts receive the message.
  const int64_t a = Add("a"), b = Add("b"), c = Add("c"), idle = Add("idle");
  const std::string body = MessageBodyFromFile("hello");
  ASSERT_TRUE(SendMessageToAccounts(dm_, {a, b, c}, body));
  for (int64_t account : {a, b, c}) {
    EXPECT_EQ(*CountUnsentMessages(dm_, account), 1);
    auto history = MessageHistory(dm_, account);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 1u);
    const std::string file = folder_ + "view.rtf";
    // The stored body is written to a file and must match the sent body byte for byte.
    ASSERT_TRUE(WriteMessageBody(dm_, history->front().message, file));
    EXPECT_EQ(kx::test::ReadFile(file), body);
  }
  EXPECT_EQ(*CountUnsentMessages(dm_, idle), 0);
  EXPECT_TRUE(MessageHistory(dm_, idle)->empty());
}

TEST_F(ClientMessagesTest, HistoryNewestFirstWithStatePrefixes) {
  const int64_t a = Add("a");
  ASSERT_TRUE(SendMessageToAccounts(dm_, {a}, "{\\rtf1 first}"));
  ASSERT_TRUE(SendMessageToAccounts(dm_, {a}, "{\\rtf1 second}"));
  auto history = MessageHistory(dm_, a);
  ASSERT_EQ(history->size(), 2u);
  // History is newest first, so index 1 is the older message.
  const int64_t older = (*history)[1].message;
  ASSERT_TRUE(MarkMessageSent(dm_, older));

  history = MessageHistory(dm_, a);
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[1].message, older);
  // Each entry's text is its state prefix plus the time: Delivered after MarkMessageSent, Waiting
  // otherwise.
  EXPECT_EQ((*history)[1].text, "Delivered " + (*history)[1].time);
  EXPECT_EQ((*history)[0].text, "Waiting " + (*history)[0].time);
  EXPECT_GE((*history)[0].message, older);

  // Deleting the waiting one withdraws it.
  ASSERT_TRUE(DeleteMessages(dm_, {(*history)[0].message}));
  EXPECT_EQ(*CountUnsentMessages(dm_, a), 0);
  EXPECT_EQ(MessageHistory(dm_, a)->size(), 1u);
}

}  // namespace
}  // namespace kx::server::test
