/*
 * Builds the text of the results window shown after a session: a heading and label/value rows for
 * files sent and received, their packed and unpacked byte counts, the traffic saving and unread
 * messages. Each label comes from the language table, or from a built-in default when the table
 * has no text.
 */
#include "client/shell/results_rows.h"

#include <cmath>

#include "common/filetools.h"
#include "common/host_text.h"
#include "common/language.h"

namespace kx::client {
namespace {

// Only an empty lookup result selects the default, which is passed through U before it is
// returned.
std::string Text(const char* key, const char* fallback_utf8) {
  std::string text = Lang(key);
  return text.empty() ? U(fallback_utf8) : text;
}

std::string Bytes(uint32_t value) {
  return FormatThousands(value) + " " + Messages(52);
}

}  // namespace

std::string SavingText(uint32_t packed, uint32_t unpacked) {
  // The guard keeps the percentage within 0..100 and avoids dividing by zero; equal or larger
  // packed sizes give "-".
  if (unpacked == 0 || packed >= unpacked) return "-";
  // Example: packed 300 and unpacked 1000 give ratio 30.0, so the result is "70%". Packed 1 and
  // unpacked 200 give 0.5, which nearbyint rounds to 0 in the default to-even mode, so the result
  // is "100%".
  double ratio = static_cast<double>(packed) / unpacked * 100.0;
  return std::to_string(100 - static_cast<int>(std::nearbyint(ratio))) + "%";
}

std::string ResultsHeading() {
  return Text("ReportForm2", "Результаты работы программы:");
}

std::vector<ResultsRow> ResultsRows(const SessionCounters& c,
                                    int64_t unread_messages) {
  // A negative count shows as 0.
  const uint32_t unread =
      unread_messages < 0 ? 0 : static_cast<uint32_t>(unread_messages);
  // The rows with empty strings on both sides are the separators between the sent block, the
  // received block and the message row.
  return {
      {Text("ReportForm3", "Отправлено файлов :"),
       FormatThousands(c.files_sent)},
      {Text("ReportForm4", "Сжатый размер :"), Bytes(c.transfer_bytes_sent)},
      {Text("ReportForm5", "Несжатый размер :"), Bytes(c.file_bytes_sent)},
      {Text("ReportForm6", "Экономия траффика :"),
       SavingText(c.transfer_bytes_sent, c.file_bytes_sent)},
      {"", ""},
      {Text("ReportForm7", "Принято файлов :"),
       FormatThousands(c.files_received)},
      {Text("ReportForm8", "Сжатый размер :"),
       Bytes(c.transfer_bytes_received)},
      {Text("ReportForm9", "Несжатый размер :"), Bytes(c.file_bytes_received)},
      {Text("ReportForm10", "Экономия траффика :"),
       SavingText(c.transfer_bytes_received, c.file_bytes_received)},
      {"", ""},
      {Text("ReportForm11", "Принято сообщений :"), FormatThousands(unread)},
  };
}

}  // namespace kx::client
