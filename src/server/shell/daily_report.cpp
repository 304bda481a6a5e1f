/*
 * Builds the daily report page and the day and tick rules around it. Page collects HTML lines
 * joined by CR LF. BuildReportText writes a fixed header, then one table row per ReportRow, then a
 * fixed footer. StatusText and ReturnCodeColour give each row's status text and colour from its
 * last return code. DayText, ReportFileName and DayBefore format and move LocalTime values;
 * DailyReportDue and MidnightResetDue decide from the uptime counter and the wall clock whether
 * the current tick acts.
 */
#include "server/shell/daily_report.h"

#include <chrono>
#include <cstdio>

#include "common/host_text.h"

namespace kx::server {
namespace {

constexpr std::string_view kBar1 =
    "    <td colspan=\"4\" bgcolor=\"#5C743D\"></td>";
constexpr std::string_view kBar2 =
    "    <td colspan=\"4\" bgcolor=\"#99CC66\"></td>";
constexpr std::string_view kNeverConnected = "30.12.1899 00:00:00";

class Page {
 public:
  void Line(std::string_view a, std::string_view b = {},
            std::string_view c = {}, std::string_view d = {},
            std::string_view e = {}, std::string_view f = {},
            std::string_view g = {}) {
    // The separator goes before every line but the first, so the page never ends with a line
    // break.
    if (!text_.empty()) text_ += "\r\n";
    // Parts left at their default are empty views and add nothing, so one call can join up to
    // seven pieces.
    for (std::string_view part : {a, b, c, d, e, f, g}) text_ += part;
  }
  void Bar(std::string_view bar) {
    Line("  <tr>");
    Line(bar);
    Line("  </tr>");
  }
  // Moves the text out, leaving the Page's buffer in a valid but unspecified state.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string StatusText(const ReportTexts& texts, int code) {
  // The status list starts at code -1, so the index is the code plus one: code -1 reads entry 0
  // and code 10 reads entry 11.
  const int index = code + 1;
  // A code with no entry, or a short status list, gives an empty cell instead of an out-of-range
  // read.
  if (index < 0 || index >= static_cast<int>(texts.status.size())) return {};
  return texts.status[static_cast<std::size_t>(index)];
}

}  // namespace

std::string_view ReturnCodeColour(int code) {
  // Code -1 has a colour of its own; 0, 1, 7 and 8 share a second colour; every other code gets
  // the default.
  switch (code) {
    case -1:
      return "#993300";
    case 0:
    case 1:
    case 7:
    case 8:
      return "#0000FF";
    default:
      return "#FF0000";
  }
}

bool LanguageWantsCharset(std::string_view language_file) {
  // The name is compared ignoring letter case, so a capitalised file name also selects the
  // charset.
  return Cp1251EqualNoCase(language_file, "russian.ini") ||
         Cp1251EqualNoCase(language_file, "ukrainian.ini");
}

std::string BuildReportText(const std::vector<ReportRow>& rows,
                            const ReportTexts& texts) {
  Page p;
  p.Line("<head>");
  // The charset part is an empty string when cp1251_charset is false, which leaves the plain
  // content type.
  p.Line("<meta http-equiv=\"Content-Type\" content=\"text/html",
         texts.cp1251_charset ? "; charset=win-1251" : "", "\"/>");
  p.Line("</head>");
  p.Line("<body bgcolor=\"#F4FFE4\">");
  p.Line(
      "<table width=\"100%\" border=\"0\" cellspacing=\"0\" "
      "cellpadding=\"0\">");
  p.Line("  <tr bgcolor=\"#D5EDB3\">");
  p.Line("    <td width=\"382\" colspan=\"2\" rowspan=\"2\">&nbsp;</td>");
  p.Line(
      "    <td width=\"378\" height=\"50\" valign=\"bottom\" "
      "align=\"center\" nowrap=\"nowrap\"><font face=\"Arial\" "
      "color=\"#5C743D\" size=5>Kestrix Server&#8482; report </font></td>");
  p.Line("    <td width=\"100%\">&nbsp;</td>");
  p.Line("  </tr>");
  p.Line("  <tr bgcolor=\"#D5EDB3\">");
  p.Line(
      "    <td height=\"51\" valign=\"top\" align=\"center\"><font "
      "face=\"Arial\" color=\"#993300\" size=2>",
      texts.title, "</font></td>");
  p.Line("    <td width=\"100%\">&nbsp;</td>");
  p.Line("  </tr>");
  p.Bar(kBar1);
  p.Bar(kBar2);
  p.Line("  <tr bgcolor=\"#99CC66\">");
  p.Line("    <td>&nbsp;</td>");
  p.Line(
      "    <td colspan=\"3\" height=\"20\"><font face=\"Arial, Helvetica, "
      "Sans-serif\" color=\"#993300\" size=2><strong>",
      texts.made_at, "</strong>&nbsp;&nbsp;::&nbsp;&nbsp;", texts.generated,
      " (", texts.made_note, ")</font></td>");
  p.Line("  </tr>");
  p.Bar(kBar2);
  p.Bar(kBar1);
  p.Line("  <tr>");
  p.Line("    <td width=\"40\">&nbsp;</td>");
  p.Line("    <td colspan=\"3\" valign=\"top\">");
  p.Line(
      "      <table border=\"0\" cellspacing=\"0\" cellpadding=\"2\" "
      "width=\"100%\">");
  for (const ReportRow& row : rows) {
    // Rows whose lastaccess is empty or equals kNeverConnected show "-" instead of a time.
    const std::string_view when =
        row.lastaccess.empty() || row.lastaccess == kNeverConnected
            ? std::string_view("-")
            : std::string_view(row.lastaccess);
    p.Line("        <tr>");
    p.Line(
        "          <td width=\"45%\"><font face=\"Arial, Helvetica, "
        "sans-serif\" color=\"#993300\" size=2><b>",
        row.name, "</b></font></td>");
    p.Line(
        "          <td width=\"25%\" align=\"center\"><font face=\"Arial, "
        "Helvetica, sans-serif\" color=\"#993300\" size=2><b>",
        when, "</b></font></td>");
    // The colour and the text both come from the same last_returncode, so they always describe the
    // same code.
    p.Line("          <td width=\"30%\"><b><font color=\"",
           ReturnCodeColour(row.last_returncode),
           "\" size=\"2\" face=\"Arial, Helvetica, sans-serif\">",
           StatusText(texts, row.last_returncode), "</font></b></td>");
    p.Line("        </tr>");
  }
  p.Line("      </table>");
  p.Line("      \xA0<br>");
  p.Line("    </td>");
  p.Line("    <td width=\"100%\">&nbsp;</td>");
  p.Line("  </tr>");
  p.Line("  <tr>");
  p.Line("    <td width=\"40\">&nbsp;</td>");
  p.Line("  </tr>");
  p.Line("</table>");
  p.Line("</body>");
  p.Line("</html>");
  return p.Take();
}

std::string ReportFileName(const LocalTime& t) {
  char buf[32];
  // The modulo keeps each field within its width, so the output always fits the buffer; day 7
  // prints as "07".
  std::snprintf(buf, sizeof buf, "%02d%02d%04d.html", t.day % 100,
                t.month % 100, t.year % 10000);
  return buf;
}

std::string DayText(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t.day % 100, t.month % 100,
                t.year % 10000);
  return buf;
}

LocalTime DayBefore(const LocalTime& t) {
  using namespace std::chrono;
  const year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)},
                           day{static_cast<unsigned>(t.day)}};
  // Going through sys_days handles month and year boundaries: the first of a month becomes the
  // last day of the month before.
  const year_month_day prev{sys_days{ymd} - days{1}};
  LocalTime r = t;
  r.year = static_cast<int>(prev.year());
  r.month = static_cast<int>(static_cast<unsigned>(prev.month()));
  r.day = static_cast<int>(static_cast<unsigned>(prev.day()));
  return r;
}

bool DailyReportDue(const ShellOptions& options, unsigned long long uptime,
                    const LocalTime& now, std::string_view last_report_day) {
  // Only ticks whose uptime is a multiple of 10 are checked: uptime 20 may report, uptime 25 never
  // does.
  if (!options.report_daily || uptime % 10 != 0) return false;
  // Comparing with the last report day means that once the day is recorded, later matches on the
  // same day do not report again.
  return !Cp1251EqualNoCase(last_report_day, DayText(now)) &&
         now.hour == options.report_daily_hours &&
         now.minute == options.report_daily_minutes;
}

bool MidnightResetDue(unsigned long long uptime, const LocalTime& now) {
  // Only ticks whose uptime is a multiple of 30 are checked, and only during the minute 00:00.
  return uptime % 30 == 0 && now.hour == 0 && now.minute == 0;
}

}  // namespace kx::server
