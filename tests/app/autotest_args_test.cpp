/*
 * Exercises the helpers that take a line of command text down to typed values. A line splits into
 * a command word and an argument, the argument's words parse as floats, and the floats become
 * counts, indices or flags. Bad input never raises an error here: a parser answers nullopt, while
 * the numbered-word and conversion helpers fall back to 0 or to the limit of their type. parse_u64
 * works apart from floats, which could not tell the largest 64-bit value from its neighbours.
 */
#include "app/autotest_args.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnis::app {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// The argument loses its outer spaces but keeps inner ones, so a path such as "/show/Main
// Stage.skp" stays in one piece.
TEST(AutotestArgs, SplitsTheCommandWordAtTheFirstSpace) {
  const struct {
    std::string_view line, word, arg;
  } cases[] = {
      {"wait 2", "wait", "2"},
      {"load  /show/Main Stage.skp  ", "load", "/show/Main Stage.skp"},
      {"waitload", "waitload", ""},
      {"quit ", "quit", ""},
      {"cam\t3", "cam\t3", ""},  // only a space character splits
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const CommandLine split = split_command(c.line);
    EXPECT_EQ(split.word, c.word) << c.line;
    EXPECT_EQ(split.arg, c.arg) << c.line;
  }
}

TEST(AutotestArgs, ParsesWholeWordsAsNumbers) {
  const struct {
    std::string_view word;
    std::optional<float> value;
  } cases[] = {
      {"1.5", 1.5f},
      {"+5", 5.0f},
      {"-2.25", -2.25f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"1e3", 1000.0f},
      {"INF", kInf},
      {"-infinity", -kInf},
      {"1e39", kInf},  // beyond the 32-bit range
      {"-0.0000001e50", -kInf},
      {"1e-50", 0.0f},  // below it
      {"123456789e-60", 0.0f},
      // A partial parse is no number.
      {"1.5x", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"infinit", std::nullopt},
      {"nan(1)", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"+", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_number(c.word), c.value) << c.word;
  // NaN compares unequal to itself, so it can't be a row in the table and is tested with isnan.
  const std::optional<float> nan = parse_number("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(AutotestArgs, NumberCountAndIndexOfWordN) {
  // Words count from 0 and are parted by runs of spaces or by a tab, unlike the command word: 0 is
  // "2.9", 1 "abc", 2 "-1", 3 "nan", 4 "5e9".
  const std::string_view arg = "2.9  abc\t-1 nan 5e9";
  EXPECT_EQ(arg_number(arg, 0), 2.9f);
  EXPECT_EQ(arg_number(arg, 1), 0.0f) << "unparsable";
  EXPECT_EQ(arg_number(arg, 5), 0.0f) << "missing";
  EXPECT_EQ(arg_number("", 0), 0.0f);
  EXPECT_EQ(arg_count(arg, 0), 2u) << "truncated toward zero";
  EXPECT_EQ(arg_count(arg, 2), 0u);
  EXPECT_EQ(arg_count(arg, 3), 0u);
  EXPECT_EQ(arg_count(arg, 4), kMax32);
  EXPECT_EQ(arg_index(arg, 4), 5'000'000'000u);
  EXPECT_EQ(arg_index(arg, 3), 0u);
}

// Converting a float outside the target's range to an integer is undefined in C++, so the limits
// must hold before the cast. Floats just below 2^32 lie 256 apart, hence 4294967040 as the last
// value that fits; 2^32 itself already saturates the 32-bit count.
TEST(AutotestArgs, CountsSaturate) {
  const struct {
    float number;
    std::uint32_t count;
    std::uint64_t index;
  } cases[] = {
      {kNaN, 0, 0},
      {-1.0f, 0, 0},
      {-kInf, 0, 0},
      {0.99f, 0, 0},
      {7.999f, 7, 7},
      {4294967040.0f, 4294967040u, 4294967040u},  // the largest float below 2^32
      {4294967296.0f, kMax32, 4294967296u},
      {5e9f, kMax32, 5'000'000'000u},
      {18446742974197923840.0f, kMax32, 18446742974197923840u},  // the largest below 2^64
      {1e20f, kMax32, kMax64},
      {kInf, kMax32, kMax64},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_from(c.number), c.count) << c.number;
    EXPECT_EQ(index_from(c.number), c.index) << c.number;
  }
}

TEST(AutotestArgs, SwitchWords) {
  // The two readings differ on words that are neither "on" nor "off": on_word takes them as false,
  // unless_off as true. Both compare case-sensitively.
  const struct {
    std::string_view arg;
    bool on, unless_off_value;
  } cases[] = {
      {"on", true, true}, {"off", false, false}, {"", false, true}, {"On", false, true}, {"OFF", false, true},
      {"yes", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(on_word(c.arg), c.on) << c.arg;
    EXPECT_EQ(unless_off(c.arg), c.unless_off_value) << c.arg;
  }
  EXPECT_FALSE(flag_from_number(0.5f));
  EXPECT_TRUE(flag_from_number(0.51f));
  EXPECT_FALSE(flag_from_number(kNaN));
}

// Overflow yields nullopt instead of saturating, and a minus is refused even before zero.
TEST(AutotestArgs, ParsesUnsigned64BitDecimals) {
  const struct {
    std::string_view text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+5", 5},
      {"007", 7},
      {"18446744073709551615", kMax64},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-0", std::nullopt},
      {"++5", std::nullopt},
      {"+-5", std::nullopt},
      {"", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1.0", std::nullopt},
      {"0x1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_u64(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace tarnis::app
