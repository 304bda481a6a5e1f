// The language table (key=text lines of the chosen language file), the
// registry of window text routines, the numbered message tables Errors and
// Messages of each program, and the filler for their %s / %d placeholders.
//
// The table and the message tables are process-wide immutable snapshots,
// replaced whole: a reader on a session thread sees either the old or the new
// tables, never a half-replaced entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace kx {

// Drops the current table and loads the file's lines (CP1251, CR LF or LF)
// as the new one. On failure (missing or unreadable file) the new table is
// empty, false is returned and *error (when given) says why.
[[nodiscard]] bool LoadLanguage(std::string_view path,
                                std::string* error = nullptr);

// Text of the first line that starts with key + "=" (exact, case-sensitive):
// the rest of that line, unchanged. Empty when no line matches or no table is
// loaded.
std::string Lang(std::string_view key);

// Drops the table.
void FreeLanguage();

// True while a language file is loaded (false before the first successful
// load, after a failed one and after FreeLanguage). Windows created later
// keep their built-in texts when this is false.
bool LanguageLoaded();

// A window's routine that sets its texts from Lang(). Routines run in
// registration order (the main window registers first). The returned id
// removes the routine again (a window that goes away).
using TextRoutine = std::function<void()>;
int RegisterTextRoutine(TextRoutine routine);
void UnregisterTextRoutine(int id);

// Sizes of the two message tables of this program: server 24/124, client
// 12/79. Call once at start-up, before ApplyLanguage; the tables are empty
// until then.
void InitMessageTables(int errors, int messages);
inline constexpr int kServerErrors = 24;
inline constexpr int kServerMessages = 124;
inline constexpr int kClientErrors = 12;
inline constexpr int kClientMessages = 79;

// LoadLanguage(path); when that succeeds, every registered text routine in
// order, then the Errors and Messages tables refilled from the keys
// "Errors<n>" and "Messages<n>". When loading fails, returns false with
// *error set; the routines do not run and the message tables keep their
// previous texts.
[[nodiscard]] bool ApplyLanguage(std::string_view path,
                                 std::string* error = nullptr);

// For start-up: ApplyLanguage, and when the file is missing or unreadable,
// the program goes on with its built-in texts (the tables stay as they are).
// Returns false with *error set so that the caller can report it.
bool TryApplyLanguage(std::string_view path, std::string* error);

// One immutable state of the message tables, entries indexed from 1.
class MessageTables {
 public:
  MessageTables() = default;
  MessageTables(std::vector<std::string> errors,
                std::vector<std::string> messages)
      : errors_(std::move(errors)), messages_(std::move(messages)) {}
  // Empty when n is out of range.
  std::string Error(int n) const { return At(errors_, n); }
  std::string Message(int n) const { return At(messages_, n); }
  int error_count() const { return static_cast<int>(errors_.size()); }
  int message_count() const { return static_cast<int>(messages_.size()); }

 private:
  static std::string At(const std::vector<std::string>& v, int n) {
    return (n >= 1 && n <= static_cast<int>(v.size())) ? v[n - 1]
                                                       : std::string();
  }
  std::vector<std::string> errors_;
  std::vector<std::string> messages_;
};

// The current snapshot (never null).
std::shared_ptr<const MessageTables> CurrentMessageTables();

// Entry n of the current tables; empty when out of range or no language.
std::string Errors(int n);
std::string Messages(int n);

// One argument for a message text: text (CP1251) or an integer.
class MessageArg {
 public:
  MessageArg(std::string_view text) : value_(std::string(text)) {}
  MessageArg(const std::string& text) : value_(text) {}
  MessageArg(const char* text) : value_(std::string(text ? text : "")) {}
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T> &&
                                                    !std::is_same_v<T, bool> &&
                                                    !std::is_same_v<T, char>>>
  MessageArg(T number) : value_(static_cast<int64_t>(number)) {}

  // The argument as %s and %d show it: text as it is, numbers in decimal.
  std::string ToText() const;

 private:
  std::variant<std::string, int64_t> value_;
};

// Fills the placeholders of a message text with the arguments in order:
// %s and %d (also %u, %i) take the next argument, shown as text or decimal
// whatever its kind; "%%" is one percent sign. A placeholder without an
// argument shows nothing, extra arguments are ignored, and any other "%"
// sequence stays as written. Never fails.
std::string FormatMessage(std::string_view text,
                          const std::vector<MessageArg>& args);

template <typename... Args>
std::string FormatMessage(std::string_view text, const Args&... args) requires(
    sizeof...(Args) != 1 ||
    !(std::is_same_v<std::decay_t<Args>, std::vector<MessageArg>> || ...)) {
  return FormatMessage(text, std::vector<MessageArg>{MessageArg(args)...});
}

}  // namespace kx
