/*
 * Holds the process-wide language table, the registered window text routines and the numbered
 * Errors/Messages tables, all in one mutex-guarded State reached through S(). Loading builds a new
 * line table outside the lock and then swaps the shared pointer in. Readers copy the pointer under
 * the lock and search it afterwards, so a later reload never waits on them. ApplyLanguage loads
 * the file, runs the routines, and then rebuilds the message tables from the keys "Errors<n>" and
 * "Messages<n>", using the sizes set by InitMessageTables.
 */
#include "common/language.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "common/host_text.h"

namespace kx {
namespace {

using LineTable = std::vector<std::string>;

// Process-wide state. Snapshots are replaced under the mutex and read by
// copying the shared pointer, so readers never block on a reload.
struct State {
  std::mutex mutex;
  std::shared_ptr<const LineTable> table;
  std::shared_ptr<const MessageTables> messages =
      std::make_shared<const MessageTables>();
  int error_count = 0;
  int message_count = 0;
  std::map<int, TextRoutine> routines;  // ids grow, so the order is kept
  int next_id = 1;
};

State& S() {
  static State state;
  return state;
}

std::shared_ptr<const LineTable> CurrentTable() {
  std::lock_guard lock(S().mutex);
  return S().table;
}

std::string Lookup(const LineTable& table, std::string_view key) {
  for (const std::string& line : table) {
    // The key must be followed directly by "=", so "Title" does not match "Title2=x", while a line
    // "Title=" matches and gives the empty string.
    if (line.size() > key.size() && line[key.size()] == '=' &&
        line.compare(0, key.size(), key) == 0) {
      return line.substr(key.size() + 1);
    }
  }
  return {};
}

void RefillMessageTables() {
  const auto table = CurrentTable();
  // The counts are read under the lock, but the lookups run without it; only the finished snapshot
  // is swapped in at the end.
  int errors, messages;
  {
    std::lock_guard lock(S().mutex);
    errors = S().error_count;
    messages = S().message_count;
  }
  std::vector<std::string> e, m;
  for (int n = 1; n <= errors; ++n) {
    e.push_back(table ? Lookup(*table, "Errors" + std::to_string(n)) : "");
  }
  for (int n = 1; n <= messages; ++n) {
    m.push_back(table ? Lookup(*table, "Messages" + std::to_string(n)) : "");
  }
  auto next = std::make_shared<const MessageTables>(std::move(e), std::move(m));
  std::lock_guard lock(S().mutex);
  S().messages = std::move(next);
}

}  // namespace

// Readers keep the old table until the new one is complete; a failed load
// leaves no table.
bool LoadLanguage(std::string_view path, std::string* error) {
  const auto drop = [] {
    std::lock_guard lock(S().mutex);
    S().table.reset();
  };
  const auto host = HostPath(path);
  std::ifstream in(host, std::ios::binary);
  if (!in) {
    // errno is captured before drop(), so taking the lock cannot overwrite it.
    const int err = errno;
    drop();
    if (error) {
      *error = "cannot open language file " + std::string(path) + ": " +
               std::strerror(err);
    }
    return false;
  }
  std::string data((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  if (in.bad()) {
    drop();
    if (error) *error = "cannot read language file " + std::string(path);
    return false;
  }
  auto table = std::make_shared<LineTable>();
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    table->push_back(std::move(line));
    start = end + 1;
  }
  std::lock_guard lock(S().mutex);
  S().table = std::move(table);
  return true;
}

std::string Lang(std::string_view key) {
  const auto table = CurrentTable();
  return table ? Lookup(*table, key) : std::string();
}

void FreeLanguage() {
  std::lock_guard lock(S().mutex);
  S().table.reset();
}

bool LanguageLoaded() { return CurrentTable() != nullptr; }

int RegisterTextRoutine(TextRoutine routine) {
  std::lock_guard lock(S().mutex);
  const int id = S().next_id++;
  S().routines.emplace(id, std::move(routine));
  return id;
}

void UnregisterTextRoutine(int id) {
  std::lock_guard lock(S().mutex);
  S().routines.erase(id);
}

void InitMessageTables(int errors, int messages) {
  std::lock_guard lock(S().mutex);
  // Negative sizes become zero, and the tables are reset to blank entries whatever an earlier load
  // put in them.
  S().error_count = std::max(errors, 0);
  S().message_count = std::max(messages, 0);
  S().messages = std::make_shared<const MessageTables>(
      std::vector<std::string>(S().error_count),
      std::vector<std::string>(S().message_count));
}

bool ApplyLanguage(std::string_view path, std::string* error) {
  if (!LoadLanguage(path, error)) return false;
  // The routines are copied under the lock and run after it is released, because a routine that
  // calls Lang() or registers a routine takes the same non-recursive mutex.
  std::vector<TextRoutine> routines;
  {
    std::lock_guard lock(S().mutex);
    for (const auto& [id, routine] : S().routines) routines.push_back(routine);
  }
  for (const auto& routine : routines) {
    if (routine) routine();
  }
  RefillMessageTables();
  return true;
}

bool TryApplyLanguage(std::string_view path, std::string* error) {
  return ApplyLanguage(path, error);
}

std::shared_ptr<const MessageTables> CurrentMessageTables() {
  std::lock_guard lock(S().mutex);
  return S().messages;
}

// CurrentMessageTables is never null: messages starts as an empty table and is only ever replaced
// by new ones.
std::string Errors(int n) { return CurrentMessageTables()->Error(n); }
std::string Messages(int n) { return CurrentMessageTables()->Message(n); }

std::string MessageArg::ToText() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return *s;
  return std::to_string(std::get<int64_t>(value_));
}

std::string FormatMessage(std::string_view text,
                          const std::vector<MessageArg>& args) {
  std::string out;
  out.reserve(text.size() + 32);
  size_t next = 0;
  // Example: "%s: %d%%" with {"disk", 5} gives "disk: 5%"; "%x" and a trailing lone "%" are copied
  // as written.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '%' || i + 1 >= text.size()) {
      out.push_back(c);
      continue;
    }
    const char spec = text[i + 1];
    if (spec == '%') {
      out.push_back('%');
      ++i;
    } else if (spec == 's' || spec == 'd' || spec == 'u' || spec == 'i') {
      if (next < args.size()) out += args[next].ToText();
      // Counted even when no argument is left, so each placeholder keeps its own position.
      ++next;
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace kx
