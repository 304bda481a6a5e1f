/*
 * Produces cipher keys whose bytes all lie in a fixed alphabet. KeyGenerator grows a key from
 * mouse coordinates and key codes, each accepted only on a draw from 0 to 999, until the target
 * length set by Reset is reached. GenerateRandomKey filters the operating system's random bytes
 * through the same alphabet. SaveKeyFile and LoadKeyFile write and read the key's raw bytes.
 */
#include "server/admin/key_generator.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "common/host_text.h"

namespace kx::server {

bool InKeyAlphabet(int byte) {
  // 192 to 255 are accepted whole. 33 to 126 without the seven listed characters leaves 87 values,
  // so there are 151 in all.
  if (byte >= 192 && byte <= 255) return true;
  if (byte < 33 || byte > 126) return false;
  switch (byte) {
    case '\'':
    case '-':
    case '=':
    case '[':
    case ']':
    case '{':
    case '}':
      return false;
    default:
      return true;
  }
}

KeyGenerator::KeyGenerator(Draw draw) : draw_(std::move(draw)) {
  if (!draw_) {
    // The lambda holds the engine through a shared pointer, so copies of draw_ share one
    // generator, seeded once from the steady clock.
    auto engine = std::make_shared<std::minstd_rand>(static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count()));
    draw_ = [engine]() {
      return static_cast<int>(
          std::uniform_int_distribution<int>(0, 999)(*engine));
    };
  }
}

void KeyGenerator::Reset(int length) {
  key_.clear();
  target_ = length;
  last_x_ = 0;
  last_y_ = 0;
  last_code_ = 0;
}

bool KeyGenerator::Complete() const {
  // A target of 0 or less is never complete, so MouseMove and KeyPress keep appending until Reset
  // sets a positive length.
  return target_ > 0 && static_cast<int>(key_.size()) >= target_;
}

int KeyGenerator::Percent() const {
  if (target_ <= 0) return 0;
  // For example, 5 of 16 characters gives 100*5/16 = 31.25, rounded to 31.
  return static_cast<int>(
      std::lround(100.0 * static_cast<double>(key_.size()) / target_));
}

void KeyGenerator::Append(int byte) {
  key_.push_back(static_cast<char>(static_cast<unsigned char>(byte)));
}

bool KeyGenerator::MouseMove(int x, int y) {
  if (Complete()) return true;
  // The sum is brought into 0..255 even for negative coordinates: x=-10 and y=3 give -7, and (-7 %
  // 256 + 256) % 256 = 249.
  int c = ((x + y) % 256 + 256) % 256;
  if (!InKeyAlphabet(c)) return false;
  int r = draw_();
  // A draw is used only for bytes inside the alphabet. Only the 99 values 901 to 999 accept, and
  // only when the point moved more than 7 in x or y since the last accepted point; a rejected move
  // keeps the old point.
  if (r > 900 && (std::abs(x - last_x_) > 7 || std::abs(y - last_y_) > 7)) {
    Append(c);
    last_x_ = x;
    last_y_ = y;
  }
  return Complete();
}

bool KeyGenerator::KeyPress(int code) {
  if (Complete()) return true;
  int c = ((code % 256) + 256) % 256;
  if (!InKeyAlphabet(c)) return false;
  // A held key repeats its code: it adds nothing until another is accepted.
  if (code != last_code_ && draw_() > 300) {
    // Draws above 300 accept. The code is compared before reduction, so codes 65 and 321 count as
    // different keys even though both add byte 65.
    Append(c);
    last_code_ = code;
  }
  return Complete();
}

std::string GenerateRandomKey(int length) {
  std::string key;
  key.reserve(static_cast<size_t>(length > 0 ? length : 0));
  unsigned char buf[256];
  // The loop runs until length bytes from the alphabet are collected; a length of 0 or less
  // returns an empty key.
  while (static_cast<int>(key.size()) < length) {
    ssize_t n = getrandom(buf, sizeof buf, 0);
    // EINTR falls through to the n <= 0 check below, which retries the call.
    if (n < 0 && errno != EINTR) {
      // No getrandom: the platform's own non-deterministic source.
      std::random_device device;
      for (auto& b : buf) b = static_cast<unsigned char>(device());
      n = sizeof buf;
    }
    if (n <= 0) continue;
    // With uniform bytes, about 151 of every 256 fall in the alphabet, so a long key may need
    // several batches.
    for (ssize_t i = 0; i < n && static_cast<int>(key.size()) < length; ++i) {
      if (InKeyAlphabet(buf[i])) key.push_back(static_cast<char>(buf[i]));
    }
  }
  return key;
}

bool SaveKeyFile(const std::string& chosen_name, const std::string& key,
                 std::string* written_name, std::string* error) {
  std::string name = chosen_name + ".key";
  // trunc replaces an existing file of that name.
  std::ofstream out(HostPath(name), std::ios::binary | std::ios::trunc);
  out.write(key.data(), static_cast<std::streamsize>(key.size()));
  out.close();
  // The stream is closed before its state is tested, so a failure while flushing is also reported.
  if (!out) {
    if (error) *error = "cannot write " + name;
    return false;
  }
  if (written_name) *written_name = name;
  return true;
}

KeyFileResult LoadKeyFile(const std::string& file_name, std::string* key) {
  const auto path = HostPath(file_name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return KeyFileResult::kMissing;
  }
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return KeyFileResult::kUnreadable;
  // The size is checked before reading and again on the bytes actually read, in case the file
  // changed in between.
  if (size < 1 || size > 256) return KeyFileResult::kBadSize;
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (!in.good() && !in.eof()) return KeyFileResult::kUnreadable;
  if (bytes.size() < 1 || bytes.size() > 256) return KeyFileResult::kBadSize;
  *key = std::move(bytes);
  return KeyFileResult::kLoaded;
}

}  // namespace kx::server
