/*
 * Tests the key generator: a byte alphabet, a generator fed by mouse moves and key presses, a
 * random key maker, and reading and writing key files. KeyGenerator is given a draw function. Each
 * event yields a candidate byte, which is added only if it is in the alphabet, the event differs
 * enough from the last accepted one, and the draw is above a threshold. Bytes are added until the
 * length passed to Reset is reached. Script feeds fixed draws so each test knows which events take
 * one.
 */
#include "server/admin/key_generator.h"

#include <gtest/gtest.h>

#include <deque>

#include "support/temp_dir.h"

namespace kx::server {
namespace {

// Draws from a script; the test fails when more are taken than written.
class Script {
 public:
  explicit Script(std::deque<int> draws) : draws_(std::move(draws)) {}
  // Returns a lambda bound to this object, so the Script must outlive the generator that uses it.
  KeyGenerator::Draw Source() {
    return [this] {
      EXPECT_FALSE(draws_.empty()) << "unexpected draw";
      // After flagging an extra draw the script yields 0, so the test can carry on.
      if (draws_.empty()) return 0;
      int r = draws_.front();
      draws_.pop_front();
      return r;
    };
  }
  size_t left() const { return draws_.size(); }

 private:
  std::deque<int> draws_;
};

TEST(KeyAlphabetTest, HoldsExactlyTheAllowedBytes) {
  int count = 0;
  for (int b = 0; b < 256; ++b) count += InKeyAlphabet(b) ? 1 : 0;
  // 151 of the 256 byte values are in the alphabet. The two lists check values on both sides of
  // its edges.
  EXPECT_EQ(count, 151);
  for (int b : {0, 32, 39, 45, 61, 91, 93, 123, 125, 127, 160, 191}) {
    EXPECT_FALSE(InKeyAlphabet(b)) << b;
  }
  for (int b : {33, 38, 40, 126, 192, 255}) EXPECT_TRUE(InKeyAlphabet(b)) << b;
}

TEST(KeyGeneratorTest, MouseThresholdAndSevenPixelRule) {
  // Mouse events need a draw above 900.
  Script script({900, 901, 999, 999, 999, 901});
  KeyGenerator gen(script.Source());
  gen.Reset(3);
  // (x + y) mod 256 = 65 'A'.
  EXPECT_FALSE(gen.MouseMove(30, 35));  // draw 900: not above 900
  // The rejected first move did not update the last point, which still starts at (0,0).
  EXPECT_FALSE(gen.MouseMove(30, 35));  // draw 901: moved from (0,0)
  EXPECT_EQ(gen.Key(), "A");
  // Moves are compared with the last accepted point (30,35), and count only when x or y differs by
  // more than 7. The too-close moves still take a draw, as the remaining count of 1 later shows.
  EXPECT_FALSE(gen.MouseMove(37, 36));  // 7 and 1 pixels: too close
  EXPECT_FALSE(gen.MouseMove(23, 42));  // exactly 7 on x, 7 on y: too close
  EXPECT_FALSE(gen.MouseMove(38, 35));  // 8 on x: accepted
  EXPECT_EQ(gen.Key(), "AI");
  // Sums 32, 45 and 160 (mod 256) are outside the alphabet: no draw taken.
  EXPECT_FALSE(gen.MouseMove(100, 188));
  EXPECT_FALSE(gen.MouseMove(200, 101));
  EXPECT_FALSE(gen.MouseMove(60, 100));
  EXPECT_EQ(script.left(), 1u);
  // Two of three characters is 66.7%, which is reported as 67.
  EXPECT_EQ(gen.Percent(), 67);
  // MouseMove returns true once the key reaches its length.
  EXPECT_TRUE(gen.MouseMove(300, 10));  // 310 mod 256 = 54 '6'
  EXPECT_EQ(gen.Key(), "AI6");
  EXPECT_EQ(gen.Percent(), 100);
}

TEST(KeyGeneratorTest, KeyThresholdAndRepeatedCodes) {
  // Key presses need a draw above 300.
  Script script({300, 301, 999, 301, 1000 - 1});
  KeyGenerator gen(script.Source());
  gen.Reset(4);
  gen.KeyPress('Q');  // 300: not above 300
  gen.KeyPress('Q');  // 301: accepted
  // A code equal to the last accepted one takes no draw. The rejected first Q did not become the
  // last code.
  gen.KeyPress('Q');  // held: no draw, nothing added
  gen.KeyPress('Q');
  gen.KeyPress(' ');  // outside the alphabet: no draw
  gen.KeyPress('W');  // 999: accepted
  gen.KeyPress('Q');  // 301: another key again, accepted
  EXPECT_EQ(gen.Key(), "QWQ");
  // Codes are compared in full, but the byte added is the low byte. So Q + 256 adds another Q and
  // completes the four-character key.
  EXPECT_TRUE(gen.KeyPress('Q' + 256));  // a different code, same byte
  EXPECT_EQ(gen.Key(), "QWQQ");
  EXPECT_EQ(script.left(), 0u);
}

TEST(KeyGeneratorTest, MouseAndKeysFeedOneBufferAndResetClearsIt) {
  Script script({950, 500, 950});
  KeyGenerator gen(script.Source());
  gen.Reset(16);
  gen.MouseMove(40, 26);  // 'B'
  gen.KeyPress('z');
  EXPECT_EQ(gen.Key(), "Bz");
  gen.Reset(16);
  EXPECT_EQ(gen.Key(), "");
  EXPECT_EQ(gen.Percent(), 0);
  // Reset also returns the last point to (0,0), so the same move is accepted again.
  gen.MouseMove(40, 26);  // last point is (0, 0) again
  EXPECT_EQ(gen.Key(), "B");
}

TEST(KeyGeneratorTest, A2048BitKeyFromEventsHas256AlphabetCharacters) {
  // A draw of 999 passes both thresholds, so only the alphabet and the distance decide.
  KeyGenerator gen([] { return 999; });
  gen.Reset(256);
  int events = 0;
  // x grows by 9 each pass, always more than 7, so every mouse move is far enough. The cap on x
  // stops a runaway loop.
  for (int x = 0; !gen.Complete() && x < 100000; x += 9, ++events) {
    gen.MouseMove(x, x / 3);
    gen.KeyPress(x % 300);
  }
  ASSERT_TRUE(gen.Complete());
  EXPECT_EQ(gen.Key().size(), 256u);
  for (char c : gen.Key()) {
    EXPECT_TRUE(InKeyAlphabet(static_cast<unsigned char>(c)));
  }
  // Once the key is complete, MouseMove keeps returning true and adds nothing.
  EXPECT_TRUE(gen.MouseMove(5000, 7000)) << "complete: nothing more added";
  EXPECT_EQ(gen.Key().size(), 256u);
}

TEST(RandomKeyTest, A2048BitKeyHas256AlphabetCharacters) {
  std::string key = GenerateRandomKey(256);
  ASSERT_EQ(key.size(), 256u);
  for (char c : key) EXPECT_TRUE(InKeyAlphabet(static_cast<unsigned char>(c)));
  EXPECT_NE(key, GenerateRandomKey(256));
}

TEST(KeyFileTest, LoadsOneTo256Bytes) {
  kx::test::TempDir dir;
  struct Case {
    size_t size;
    KeyFileResult result;
  } cases[] = {{0, KeyFileResult::kBadSize},
               {1, KeyFileResult::kLoaded},
               {256, KeyFileResult::kLoaded},
               {257, KeyFileResult::kBadSize}};
  // Sizes 0 and 257 are refused and 1 and 256 are loaded. A refused load leaves the key string
  // unchanged.
  for (const Case& c : cases) {
    std::string bytes;
    // The bytes count up from zero, so the key holds a zero byte and, at 256 bytes, high bytes
    // too.
    for (size_t k = 0; k < c.size; ++k) bytes.push_back(static_cast<char>(k));
    const std::string file = dir.Sub("k" + std::to_string(c.size));
    kx::test::WriteFile(file, bytes);
    std::string key = "before";
    EXPECT_EQ(LoadKeyFile(file, &key), c.result) << c.size;
    EXPECT_EQ(key, c.result == KeyFileResult::kLoaded ? bytes : "before");
  }
  std::string key;
  EXPECT_EQ(LoadKeyFile(dir.Sub("none"), &key), KeyFileResult::kMissing);
}

TEST(KeyFileTest, SaveAlwaysAppendsTheExtension) {
  kx::test::TempDir dir;
  const std::string key = std::string("A\xC0\xFF z", 5);
  std::string written, error;
  ASSERT_TRUE(SaveKeyFile(dir.Sub("a.key"), key, &written, &error)) << error;
  // The .key extension is added even when the name already ends in it.
  EXPECT_EQ(written, dir.Sub("a.key.key"));
  std::string loaded;
  ASSERT_EQ(LoadKeyFile(written, &loaded), KeyFileResult::kLoaded);
  EXPECT_EQ(loaded, key);
  ASSERT_TRUE(SaveKeyFile(dir.Sub("client1"), "x", &written, &error));
  EXPECT_EQ(written, dir.Sub("client1.key"));
}

}  // namespace
}  // namespace kx::server
