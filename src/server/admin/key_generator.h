// Server administration: cipher keys of accounts — the key alphabet, the
// generator fed by mouse movements and key presses, and the key files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kx::server {

// Generated keys hold only these byte values: 33..126 except ' - = [ ] { }
// and the Cyrillic letters 192..255 (151 values).
bool InKeyAlphabet(int byte);

// Key lengths in characters offered for generation (128 to 2048 bits).
inline constexpr int kKeyLengths[] = {16, 32, 64, 128, 256};

// Collects key characters from mouse points and key codes. Draws come from
// `draw`, which returns a number from 0 to 999; tests inject a script.
class KeyGenerator {
 public:
  using Draw = std::function<int()>;

  // The draw source defaults to a clock-seeded pseudo-random generator.
  explicit KeyGenerator(Draw draw = nullptr);

  // Empties the buffer and sets the target length; the last accepted point
  // becomes (0, 0) and the last accepted key code 0.
  void Reset(int length);

  // A mouse movement at panel coordinates (x, y). Returns true when the
  // key is complete.
  bool MouseMove(int x, int y);
  // A key press with virtual key code `code`. Returns true when complete.
  bool KeyPress(int code);

  bool Complete() const;
  // Progress 0..100: round(100 * length / target).
  int Percent() const;
  const std::string& Key() const { return key_; }

 private:
  void Append(int byte);

  Draw draw_;
  std::string key_;
  int target_ = 0;
  int last_x_ = 0;
  int last_y_ = 0;
  int last_code_ = 0;
};

// A key of `length` characters drawn from the key alphabet with the
// operating system's random source (for unattended administration).
std::string GenerateRandomKey(int length);

// Writes the key's bytes to `chosen_name` + ".key" (always appended) and
// returns the name written; false (with `error`) when it cannot be written.
bool SaveKeyFile(const std::string& chosen_name, const std::string& key,
                 std::string* written_name, std::string* error);

enum class KeyFileResult { kLoaded, kMissing, kBadSize, kUnreadable };

// Reads a key file: a file of 1 to 256 bytes is the key as it stands.
KeyFileResult LoadKeyFile(const std::string& file_name, std::string* key);

}  // namespace kx::server
