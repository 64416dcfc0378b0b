#include "core/utf8.h"

#include <gtest/gtest.h>

namespace quenvira {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Test, ValidTextComesBackUnchanged) {
  const std::string valid = std::string("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 ") +
                            "\xF4\x8F\xBF\xBF" + std::string(1, '\0') + "after NUL";
  EXPECT_EQ(DecodeUtf8Lossy(valid), valid);
}

TEST(Utf8Test, EachMaximalInvalidSubpartBecomesOneReplacement) {
  struct Case {
    const char* Name;
    std::string Input;
    std::string Expected;
  };
  const Case cases[] = {
      {"lone continuation", "a\x80z", "a" + R + "z"},
      {"two continuations", "\x80\xBF", R + R},
      {"overlong two-byte lead", "\xC0\xAF", R + R},
      {"overlong three-byte", "\xE0\x80\xAF", R + R + R},
      {"overlong four-byte", "\xF0\x80\x80\xAF", R + R + R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"invalid lead F5", "\xF5\x80", R + R},
      {"truncated three-byte then ASCII", "\xE2\x82z", R + "z"},
      {"truncated four-byte at end", "\xF0\x9F\x98", R},
      {"truncated then valid", "\xE2\x82\xC3\xA9", R + "\xC3\xA9"},
      {"FF byte", "\xFF", R},
      // Faults between runs long enough to be read eight bytes at a time.
      {"faults between long ASCII runs",
       std::string(40, 'a') + "\xE2\x82" + std::string(9, 'b') + "\xC3\xA9" + std::string(33, 'c') +
           "\x80",
       std::string(40, 'a') + R + std::string(9, 'b') + "\xC3\xA9" + std::string(33, 'c') + R},
      // The classic example of the Unicode standard's recommended practice.
      {"mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DecodeUtf8Lossy(c.Input), c.Expected);
  }
}

TEST(Utf8Test, TrimsAsciiAndUnicodeWhiteSpace) {
  struct Case {
    std::string Input;
    std::string Expected;
  };
  const Case cases[] = {
      {"  abc\t\r\n", "abc"},
      {"\xC2\xA0x y\xE3\x80\x80", "x y"},                      // U+00A0, U+3000
      {"\xE2\x80\x8A\xE2\x80\xA8z\xE2\x81\x9F\xC2\x85", "z"},  // U+200A, U+2028, U+205F, U+0085
      {"\xE1\x9A\x80\xE2\x80\xAFq", "q"},                      // U+1680, U+202F
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},  // U+200B is no white space
      {"\xC3\xA9", "\xC3\xA9"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Input);
    EXPECT_EQ(Trim(c.Input), c.Expected);
    EXPECT_EQ(IsNullOrWhiteSpace(c.Input), c.Expected.empty());
  }
  EXPECT_TRUE(IsNullOrWhiteSpace(" \t\xE2\x80\x83\xC2\xA0"));
}

TEST(Utf8Test, ComparesWithAsciiCaseFolding) {
  EXPECT_TRUE(EqualsIgnoreCase("Content-Type", "content-TYPE"));
  EXPECT_FALSE(EqualsIgnoreCase("abc", "abd"));
  EXPECT_FALSE(EqualsIgnoreCase("abc", "ab"));
  EXPECT_FALSE(EqualsIgnoreCase("\xC3\xA9", "\xC3\x89"));  // no folding beyond ASCII
  EXPECT_FALSE(EqualsIgnoreCase("@", "`"));
  EXPECT_TRUE(EndsWithIgnoreCase("quenvira.SETTINGS.json", ".settings.JSON"));
  EXPECT_TRUE(EndsWithIgnoreCase("abc", ""));
  EXPECT_FALSE(EndsWithIgnoreCase("json", ".json"));
}

}  // namespace
}  // namespace quenvira
