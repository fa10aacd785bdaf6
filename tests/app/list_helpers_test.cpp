/*
 * Pins down three small text and size functions by their exact results: which lines survive, where
 * words are cut, and which sizes come out in what order. The inputs are literals and each result
 * is compared whole, so order and count are part of the check.
 */
#include "app/list_helpers.hpp"

#include <gtest/gtest.h>

namespace tarnis::app {
namespace {

using Lines = std::vector<std::string>;
using Words = std::vector<std::string_view>;

TEST(AutotestLines, TrimsAndDropsBlankAndCommentLines) {
  const std::string lf =
      "load stage.skp\n"
      "\n"
      "   \t \n"
      "  # a comment after blanks\n"
      "#wait 2\n"
      "  wait 2  \n"
      "cam 3 # a trailing hash is part of the line\n"
      "\u3000shot a.png\u3000\n"  // ideographic spaces are white space too
      "quit";                     // the last line needs no line feed
  const Lines expected = {"load stage.skp", "wait 2", "cam 3 # a trailing hash is part of the line",
                          "shot a.png", "quit"};
  EXPECT_EQ(autotest_lines(lf), expected);

  std::string crlf;
  // Puts a CR before each LF; the last line has no line feed, so it gains nothing.
  for (const char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(autotest_lines(crlf), expected);
  EXPECT_TRUE(autotest_lines("").empty());
  EXPECT_TRUE(autotest_lines("\r\n\n  \r\n").empty());
}

TEST(SplitWords, SplitsAtRunsOfUnicodeWhiteSpace) {
  // A hex escape takes every hex digit that follows, so the literals below are broken before b and
  // d: \xA0b in one piece would be a single escape.
  const struct {
    std::string text;
    Words words;
  } cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {"ndiout  on\tMain Out ", {"ndiout", "on", "Main", "Out"}},
      {"a\u00A0b\u2003c\u3000d\u0085e", {"a", "b", "c", "d", "e"}},
      {"Hà Nội", {"Hà", "Nội"}},
      // Not white space: a zero-width space, overlong blanks, a cut sequence.
      {"a\u200Bb", {"a\u200Bb"}},
      {"a\xC0\xA0" "b c\xE0\x80\xA0" "d \xE2\x80", {"a\xC0\xA0" "b", "c\xE0\x80\xA0" "d", "\xE2\x80"}},
  };
  for (const auto& c : cases) {
    const Words words = split_words(c.text);
    EXPECT_EQ(words, c.words) << c.text;
    // Equal text is not enough: the views must point into c.text, as a view of a temporary would
    // dangle.
    for (const std::string_view w : words) {
      EXPECT_TRUE(w.data() >= c.text.data() && w.data() + w.size() <= c.text.data() + c.text.size())
          << "a slice of the input";
    }
  }
}

TEST(CompSizes, MainFirstThenEachExtraOrTheDefault) {
  using Extras = std::vector<std::optional<CompSize>>;
  EXPECT_EQ(comp_sizes(std::nullopt, {3840, 1080}, {}), (std::vector<CompSize>{{3840, 1080}}));
  EXPECT_EQ(comp_sizes(CompSize{1280, 720}, {3840, 1080}, {}), (std::vector<CompSize>{{1280, 720}}));
  // An unset extra becomes 1920 × 1080, not the 3840 × 1080 that stands in for an unset main size.
  const Extras extras = {std::nullopt, CompSize{640, 480}};
  EXPECT_EQ(comp_sizes(std::nullopt, {3840, 1080}, extras),
            (std::vector<CompSize>{{3840, 1080}, {1920, 1080}, {640, 480}}));
}

}  // namespace
}  // namespace tarnis::app
