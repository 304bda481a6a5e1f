/*
 * Small helpers shared by the store operations. They produce a local timestamp in the stored text
 * form, turn a statement's error into a failed Status, run a statement that has no parameters, and
 * check a value's length against a column width.
 */
#include "server/store/sql_util.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kx::server {

std::string NowStamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  // The milliseconds come from the same time point as the seconds; for example, 1700000012345 ms
  // since the epoch gives .345.
  int ms = static_cast<int>(
      duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, ms);
  return text;
}

Status StatementFailure(const db::Statement& st, std::string_view what) {
  return Status::Fail(std::string(what) + ": " + st.error());
}

Status ExecPlain(db::Statement& st, std::string_view sql) {
  // On failure, the SQL text itself names the operation in the error.
  if (!st.Prepare(sql) || !st.Exec()) return StatementFailure(st, sql);
  return {};
}

Status CheckWidth(std::string_view column, std::string_view value,
                  std::size_t width) {
  // The length is value.size(), the number of chars in the view. A value exactly as long as width
  // passes.
  if (value.size() <= width) return {};
  return Status::Fail(std::string(column) + " is longer than " +
                      std::to_string(width) + " characters");
}

}  // namespace kx::server
