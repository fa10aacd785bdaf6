#include "util/text.hpp"

#include <gtest/gtest.h>

namespace tarnis::util {
namespace {

TEST(Text, LowerCase) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Sân Khấu CHÍNH", "sân khấu chính"},
      {"ĐÈN ĐẦU LẮC Ở SÂN KHẤU", "đèn đầu lắc ở sân khấu"},
      {"LED_Wall-01", "led_wall-01"},
      // Greek capital sigma: final at the end of a word, plain elsewhere.
      {"ΟΔΟΣ", "οδος"},
      {"ΟΔΟΣ ΣΑΣ", "οδος σας"},
      {"Σ", "σ"},
      {"ΑΣ'", "ας'"},      // case-ignorable after it does not hide the word end
      {"ΑΣ'Β", "ασ'β"},    // ...nor the letter that follows
      {"İstanbul", "i\u0307stanbul"},  // the one full mapping of two code points
      {"STRASSE ß ẞ", "strasse ß ß"},  // lower-casing, never folding
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(Text, Utf8Validation) {
  struct Case {
    std::string text;
    std::optional<std::size_t> bad;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"plain", std::nullopt},
      {"Hà Nội ✓ 😀", std::nullopt},
      {"ab\x80", 2},                    // stray continuation byte
      {"\xC0\x80", 0},                  // overlong NUL
      {"a\xE0\x80\xAF", 1},             // overlong '/'
      {"\xED\xA0\x80", 0},              // surrogate
      {"\xF4\x90\x80\x80", 0},          // above U+10FFFF
      {"ok\xE2\x82", 2},                // cut short at the end
      {"\xF8\x88\x80\x80\x80", 0},      // five-byte form
  };
  for (const Case& c : cases) EXPECT_EQ(first_invalid_utf8(c.text), c.bad) << c.text;

  EXPECT_EQ(decode_utf8("a\xFF" "b"), (std::vector<char32_t>{U'a', U'\uFFFD', U'b'}));
  std::string round;
  for (char32_t cp : decode_utf8("Hà Nội 😀")) append_utf8(round, cp);
  EXPECT_EQ(round, "Hà Nội 😀");
}

TEST(Text, Utf8PrefixCountsCodePoints) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string out;
  };
  const Case cases[] = {
      {"Hà Nội 😀 ok", 8, "Hà Nội 😀"},  // multi-byte characters count once
      {"abc", 10, "abc"},
      {"abc", 0, ""},
      {"a\xFF\xFE" "bc", 3, "a\uFFFD\uFFFD"},  // each ill-formed byte is one character
      {"ok\xE2\x82", 4, "ok\uFFFD\uFFFD"},       // a sequence cut short at the end
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_prefix(c.text, c.n), c.out) << c.text << " " << c.n;
}

TEST(Text, LetterAndDigitClasses) {
  for (char32_t cp : {U'a', U'Z', U'đ', U'Ư', U'ǅ', U'中', U'\u0345', U'Ⅻ'}) {
    EXPECT_TRUE(is_alphabetic(cp)) << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {U'0', U'_', U'-', U' ', U'\u0301', U'😀'}) {
    EXPECT_FALSE(is_alphabetic(cp)) << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {U'7', U'٣', U'½', U'Ⅻ', U'²'}) EXPECT_TRUE(is_numeric(cp)) << static_cast<unsigned>(cp);
  for (char32_t cp : {U'a', U'.', U'\u0301'}) EXPECT_FALSE(is_numeric(cp)) << static_cast<unsigned>(cp);
  EXPECT_TRUE(is_alphanumeric(U'٣'));
  EXPECT_FALSE(is_alphanumeric(U'#'));
}

TEST(Text, TrimUnicodeWhiteSpace) {
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \t\n"), "");
  EXPECT_EQ(trim("\u3000\u00A0 Sân khấu \u2028\u0085"), "Sân khấu");
  EXPECT_EQ(trim("a  b"), "a  b");
  // Zero-width space and BOM are not White_Space.
  EXPECT_EQ(trim("\u200Bx\uFEFF"), "\u200Bx\uFEFF");
  // Invalid bytes are kept, never split.
  EXPECT_EQ(trim(" \xE2\x80 "), "\xE2\x80");
  int spaces = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) spaces += is_white_space(cp);
  EXPECT_EQ(spaces, 25);
}

}  // namespace
}  // namespace tarnis::util
