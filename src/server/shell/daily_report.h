// Server shell: the daily client-activity report page (CP1251 HTML) and the
// rules for when the tick writes it and resets the return codes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/shell/shell_ports.h"

namespace kx::server {

// Texts that go into the page.
struct ReportTexts {
  std::string title;      // Messages102
  std::string made_at;    // Messages103
  std::string made_note;  // Messages104
  std::string generated;  // the time of writing, "dd mmm yyyy hh:mm:ss"
  std::vector<std::string> status;  // Messages105..116, for codes -1..10
  bool cp1251_charset = false;      // Russian or Ukrainian language file
};

// The whole page: lines joined by CR LF, without a final line break.
std::string BuildReportText(const std::vector<ReportRow>& rows,
                            const ReportTexts& texts);

// Colour of the status text of a return code; codes outside -1..10 use the
// colour of an error.
std::string_view ReturnCodeColour(int code);

// True when the language file name asks for the CP1251 charset line.
bool LanguageWantsCharset(std::string_view language_file);

// "ddmmyyyy.html"
std::string ReportFileName(const LocalTime& t);
// "dd.mm.yyyy"
std::string DayText(const LocalTime& t);
// The calendar day before t (time of day kept).
LocalTime DayBefore(const LocalTime& t);

// Whether the tick with this uptime writes the daily report now.
bool DailyReportDue(const ShellOptions& options, unsigned long long uptime,
                    const LocalTime& now, std::string_view last_report_day);
// Whether the tick with this uptime resets the return codes now.
bool MidnightResetDue(unsigned long long uptime, const LocalTime& now);

}  // namespace kx::server
