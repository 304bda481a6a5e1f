// The daily report page, its file name and day bookkeeping.
#include "server/shell/daily_report.h"

#include <gtest/gtest.h>

#include <string>

namespace kx::server {
namespace {

// Turns each \n into \r\n, so the raw literal below can use plain line breaks while the page uses
// CRLF.
std::string WithCrLf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Fills every text with a recognisable key so the output can be matched. status holds S105 to
// S116, and a row with return code c shows status[c + 1]: code -1 shows S105 and code 6 shows
// S112.
ReportTexts Texts(bool charset) {
  ReportTexts t;
  t.title = "T102";
  t.made_at = "T103";
  t.made_note = "T104";
  t.generated = "05 Mar 2009 14:07:09";
  for (int n = 105; n <= 116; ++n) t.status.push_back("S" + std::to_string(n));
  t.cp1251_charset = charset;
  return t;
}

// The whole page for one account that never connected, English language.
TEST(DailyReportTest, PageForNeverConnectedAccount) {
  // The raw string is split so a single byte can be inserted between the inner table and the br.
  const std::string expected = WithCrLf(R"(<head>
<meta http-equiv="Content-Type" content="text/html"/>
</head>
<body bgcolor="#F4FFE4">
<table width="100%" border="0" cellspacing="0" cellpadding="0">
  <tr bgcolor="#D5EDB3">
    <td width="382" colspan="2" rowspan="2">&nbsp;</td>
    <td width="378" height="50" valign="bottom" align="center" nowrap="nowrap"><font face="Arial" color="#5C743D" size=5>Kestrix Server&#8482; report </font></td>
    <td width="100%">&nbsp;</td>
  </tr>
  <tr bgcolor="#D5EDB3">
    <td height="51" valign="top" align="center"><font face="Arial" color="#993300" size=2>T102</font></td>
    <td width="100%">&nbsp;</td>
  </tr>
  <tr>
    <td colspan="4" bgcolor="#5C743D"></td>
  </tr>
  <tr>
    <td colspan="4" bgcolor="#99CC66"></td>
  </tr>
  <tr bgcolor="#99CC66">
    <td>&nbsp;</td>
    <td colspan="3" height="20"><font face="Arial, Helvetica, Sans-serif" color="#993300" size=2><strong>T103</strong>&nbsp;&nbsp;::&nbsp;&nbsp;05 Mar 2009 14:07:09 (T104)</font></td>
  </tr>
  <tr>
    <td colspan="4" bgcolor="#99CC66"></td>
  </tr>
  <tr>
    <td colspan="4" bgcolor="#5C743D"></td>
  </tr>
  <tr>
    <td width="40">&nbsp;</td>
    <td colspan="3" valign="top">
      <table border="0" cellspacing="0" cellpadding="2" width="100%">
        <tr>
          <td width="45%"><font face="Arial, Helvetica, sans-serif" color="#993300" size=2><b>Man in Black corp.</b></font></td>
          <td width="25%" align="center"><font face="Arial, Helvetica, sans-serif" color="#993300" size=2><b>-</b></font></td>
          <td width="30%"><b><font color="#993300" size="2" face="Arial, Helvetica, sans-serif">S105</font></b></td>
        </tr>
      </table>
      )"
                                        "\xA0"
                                        R"(<br>
    </td>
    <td width="100%">&nbsp;</td>
  </tr>
  <tr>
    <td width="40">&nbsp;</td>
  </tr>
</table>
</body>
</html>)");
  // A row gives the account name, its last-connect text and a return code. Here that date text is
  // shown as "-" and code -1 maps to S105.
  const std::vector<ReportRow> rows = {
      {"Man in Black corp.", "30.12.1899 00:00:00", -1}};
  EXPECT_EQ(BuildReportText(rows, Texts(false)), expected);
}

// Codes 0, 1, 7 and 8 get a blue status and 2, 6 and 10 a red one, each with the text S(106 +
// code). The connect time appears in bold.
TEST(DailyReportTest, AccountLinesByReturnCode) {
  const struct {
    int code;
    const char* colour;
    const char* status;
  } cases[] = {{0, "#0000FF", "S106"}, {1, "#0000FF", "S107"},
               {2, "#FF0000", "S108"}, {6, "#FF0000", "S112"},
               {7, "#0000FF", "S113"}, {8, "#0000FF", "S114"},
               {10, "#FF0000", "S116"}};
  for (const auto& c : cases) {
    const std::string page =
        BuildReportText({{"A", "01.03.2009 10:00:00", c.code}}, Texts(false));
    EXPECT_NE(page.find(std::string("<b><font color=\"") + c.colour +
                        "\" size=\"2\" face=\"Arial, Helvetica, "
                        "sans-serif\">" +
                        c.status + "</font></b></td>\r\n"),
              std::string::npos)
        << c.code;
    EXPECT_NE(page.find("<b>01.03.2009 10:00:00</b>"), std::string::npos);
  }
}

// The language file name is matched without case, so "Ukrainian.INI" counts. An empty name or any
// other language gives no charset.
TEST(DailyReportTest, CharsetOnlyForRussianAndUkrainian) {
  const struct {
    const char* language;
    bool charset;
  } cases[] = {{"russian.ini", true},
               {"Ukrainian.INI", true},
               {"english.ini", false},
               {"", false},
               {"german.ini", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageWantsCharset(c.language), c.charset) << c.language;
  }
  // With the charset flag set, the meta tag names the charset even when there are no rows.
  EXPECT_NE(BuildReportText({}, Texts(true))
                .find("<meta http-equiv=\"Content-Type\" "
                      "content=\"text/html; charset=win-1251\"/>\r\n"),
            std::string::npos);
}

TEST(DailyReportTest, FileNameAndDays) {
  // The file name is the day, month and year with no separators plus .html; the time of day is
  // ignored.
  EXPECT_EQ(ReportFileName({2009, 3, 5, 23, 59, 0}), "05032009.html");
  EXPECT_EQ(DayText({2009, 3, 5}), "05.03.2009");
  const struct {
    LocalTime day;
    const char* before;
  } cases[] = {{{2009, 3, 1}, "28.02.2009"},
               {{2008, 3, 1}, "29.02.2008"},
               {{2010, 1, 1}, "31.12.2009"}};
  // DayBefore crosses month and year ends and gives 29 February in 2008.
  for (const auto& c : cases) EXPECT_EQ(DayText(DayBefore(c.day)), c.before);
}

// The report is due only at 1:30, on tick 20 but not tick 21, when the last report day differs
// from today's date text. 1:31 is not due even with no last day, and turning report_daily off
// blocks it.
TEST(DailyReportTest, DueOnlyAtItsMinuteOnTenthTicksOncePerDay) {
  ShellOptions options;
  options.report_daily = true;
  options.report_daily_hours = 1;
  options.report_daily_minutes = 30;
  const LocalTime at{2009, 3, 5, 1, 30, 45};
  EXPECT_TRUE(DailyReportDue(options, 20, at, "04.03.2009"));
  EXPECT_FALSE(DailyReportDue(options, 21, at, "04.03.2009"));
  EXPECT_FALSE(DailyReportDue(options, 20, at, "05.03.2009"));
  EXPECT_FALSE(DailyReportDue(options, 20, {2009, 3, 5, 1, 31, 0}, ""));
  options.report_daily = false;
  EXPECT_FALSE(DailyReportDue(options, 20, at, "04.03.2009"));
}

}  // namespace
}  // namespace kx::server
