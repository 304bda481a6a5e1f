// The six language files against the key signature lists of both programs:
// every key present once, placeholders of the right count and kind, and
// CP1251 bytes throughout.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lang/lang_file_check.h"
#include "support/temp_dir.h"

namespace kx::test::lang {
namespace {

std::string SourceText(const std::string& relative) {
  return ReadFile(SourceDir() / relative);
}

// Reads server_keys.txt or client_keys.txt and fails the calling test on any malformed line, still
// returning what was read.
std::vector<Signature> LoadSignatures(const std::string& side) {
  std::vector<std::string> problems;
  auto sigs =
      ReadSignatures(SourceText("tests/lang/" + side + "_keys.txt"), &problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  return sigs;
}

TEST(PlaceholderKindsTest, FindsKindsAndRejectsStrayPercent) {
  struct Case {
    const char* text;
    std::optional<std::string> kinds;
  };
  // Each '%' must be followed by s, d or another '%'; a width, another letter, a space or a
  // trailing '%' makes the result nullopt, while "%%%d" reads as one literal percent then %d.
  const Case cases[] = {
      {"", ""},
      {"plain text", ""},
      {"%s", "s"},
      {"%s: file %s, %d bytes (saved %d", "ssdd"},
      {"100%% done", ""},
      {"%%%d", "d"},
      {"saved 50%", std::nullopt},
      {"%5d", std::nullopt},
      {"%x", std::nullopt},
      {"% s", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceholderKinds(c.text), c.kinds) << c.text;
  }
}

TEST(ParseLanguageFileTest, ReportsDuplicatesBareLineBreaksAndJunk) {
  const LanguageFile file = ParseLanguageFile(
      "; comment\r\n[Language]\r\n\r\nMessages1=Start\r\nMessages10=Ten\r\n"
      "Messages1=Again\r\nErrors1=a\nErrors2=b\r\nno equals sign\r\n"
      " Messages5=indented\r\nMessages7= text = more\r\nMessages9=end");
  EXPECT_EQ(file.texts.at("Messages1"), "Start");
  EXPECT_EQ(file.texts.at("Messages10"), "Ten");
  EXPECT_EQ(file.texts.at("Messages7"), " text = more");
  EXPECT_EQ(file.texts.at("Messages9"), "end");
  EXPECT_EQ(file.texts.count("Errors1"), 0u);
  const std::vector<std::string> expected = {
      "the last line does not end with CR LF",
      "line 6: key Messages1 is defined again",
      "line 7: bare CR or LF line break",
      "line 8: not a key=text line",
      "line 9: not a key=text line",
  };
  EXPECT_EQ(file.problems, expected);
}

TEST(EncodingCheckTest, TellsCp1251FromUtf8AndFindsForeignBytes) {
  // ASCII has no multi-byte sequence and the CP1251 bytes break UTF-8 rules, so only the third
  // text counts as UTF-8; the foreign offsets are the NUL at 1, 0x98 at 3 and the tab at 4.
  EXPECT_FALSE(LooksLikeUtf8("Errors1=plain ASCII\r\n"));
  EXPECT_FALSE(LooksLikeUtf8("\xCE\xF8\xE8\xE1\xEA\xE0"));  // CP1251 text
  EXPECT_TRUE(
      LooksLikeUtf8("\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0"));
  EXPECT_EQ(ForeignBytes(std::string("a\0b\x98\tc\r\n", 8)),
            (std::vector<std::size_t>{1, 3, 4}));
}

// The signature lists are the contract the logging code follows: they cover
// exactly the numbered message tables of each program.
TEST(SignatureListTest, CoverExactlyTheMessageTables) {
  struct Side {
    const char* name;
    int errors;
    int messages;
  };
  // Each list must hold exactly Errors1..N, Messages1..M and the four MainFormLang keys, each
  // once, so a gap or stray number in a list fails here.
  for (const Side side : {Side{"server", 24, 124}, Side{"client", 12, 79}}) {
    std::set<std::string> expected = {"MainFormLang", "MainFormLangEN",
                                      "MainFormLangRU", "MainFormLangUA"};
    for (int i = 1; i <= side.errors; ++i) {
      expected.insert("Errors" + std::to_string(i));
    }
    for (int i = 1; i <= side.messages; ++i) {
      expected.insert("Messages" + std::to_string(i));
    }
    std::set<std::string> listed;
    for (const Signature& sig : LoadSignatures(side.name)) {
      EXPECT_TRUE(listed.insert(sig.key).second)
          << side.name << " lists " << sig.key << " twice";
    }
    EXPECT_EQ(listed, expected) << side.name;
  }
}

struct LanguageFileCase {
  std::string side;
  std::string language;
};

// Runs once per side and language; Path gives lang/<side>/<language>.ini relative to the source
// folder.
class LanguageFileTest : public testing::TestWithParam<LanguageFileCase> {
 protected:
  std::string Path() const {
    return "lang/" + GetParam().side + "/" + GetParam().language + ".ini";
  }
};

TEST_P(LanguageFileTest, IsCp1251Text) {
  const std::string bytes = SourceText(Path());
  ASSERT_FALSE(bytes.empty()) << Path() << " is missing or empty";
  const std::vector<std::size_t> foreign = ForeignBytes(bytes);
  // foreign.front() is read only in the failure message, which gtest evaluates only when the
  // expectation fails, that is when the vector is not empty.
  EXPECT_TRUE(foreign.empty())
      << Path() << ": foreign byte at offset " << foreign.front();
  EXPECT_FALSE(LooksLikeUtf8(bytes)) << Path() << " is saved as UTF-8";

  auto has_byte = [&bytes](unsigned char b) {
    return bytes.find(static_cast<char>(b)) != std::string::npos;
  };
  // Any byte of 0xC0 or above counts as a letter, which the English files must not contain and the
  // other files must.
  bool has_cyrillic = false;
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0xC0) has_cyrillic = true;
  }
  const std::string& language = GetParam().language;
  if (language == "english") {
    EXPECT_FALSE(has_cyrillic) << Path() << " holds non-ASCII letters";
  } else {
    EXPECT_TRUE(has_cyrillic) << Path() << " holds no Cyrillic letters";
  }
  if (language == "russian") {
    EXPECT_TRUE(has_byte(0xFB)) << Path() << " has no Russian letter y";
  }
  if (language == "ukrainian") {
    EXPECT_TRUE(has_byte(0xB3)) << Path() << " has no Ukrainian letter i";
  }
}

TEST_P(LanguageFileTest, DefinesEverySignedKeyOnceWithMatchingPlaceholders) {
  const LanguageFile file = ParseLanguageFile(SourceText(Path()));
  // Each structural problem becomes its own failure and checking goes on, so one run lists every
  // problem of the file.
  for (const std::string& problem : file.problems) {
    ADD_FAILURE() << Path() << ": " << problem;
  }

  std::set<std::string> signed_keys;
  for (const Signature& sig : LoadSignatures(GetParam().side)) {
    signed_keys.insert(sig.key);
    const auto it = file.texts.find(sig.key);
    if (it == file.texts.end()) {
      ADD_FAILURE() << Path() << ": " << sig.key << " is missing";
      continue;
    }
    // A text of only spaces counts as missing, and the placeholder kinds must equal the
    // signature's in count, kind and order; a stray '%' fails too, since nullopt never equals a
    // string.
    EXPECT_NE(it->second.find_first_not_of(' '), std::string::npos)
        << Path() << ": " << sig.key << " has no text";
    const std::optional<std::string> kinds = PlaceholderKinds(it->second);
    EXPECT_EQ(kinds, sig.kinds) << Path() << ": " << sig.key << "="
                                << it->second << (kinds ? "" : " (stray %)");
  }
  // A message key beyond the tables is a typo in the file. (Window keys
  // such as OptionsForm1 are not part of the signature lists.)
  for (const auto& [key, text] : file.texts) {
    // MainFormLang counts as a message prefix as well, so a stray MainFormLang key is caught.
    const bool message_key = key.starts_with("Errors") ||
                             key.starts_with("Messages") ||
                             key.starts_with("MainFormLang");
    EXPECT_TRUE(!message_key || signed_keys.count(key))
        << Path() << ": " << key << " is not a key of this program";
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllLanguages, LanguageFileTest,
    testing::Values(LanguageFileCase{"server", "english"},
                    LanguageFileCase{"server", "russian"},
                    LanguageFileCase{"server", "ukrainian"},
                    LanguageFileCase{"client", "english"},
                    LanguageFileCase{"client", "russian"},
                    LanguageFileCase{"client", "ukrainian"}),
    [](const testing::TestParamInfo<LanguageFileCase>& info) {
      // The name joins side and language, such as server_russian, so each file reports as its own
      // test.
      return info.param.side + "_" + info.param.language;
    });

}  // namespace
}  // namespace kx::test::lang
