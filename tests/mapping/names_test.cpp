// Keyword tests on model names and the text helpers behind them.
#include "util/names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mapping/screen_names.hpp"

namespace tarnis::util {
namespace {

// Both text-to-text tests below use this pair. The output is compared byte for byte, so a letter
// that must stay as it is appears unchanged on both sides.
struct Case {
  const char* in;
  const char* out;
};

// Folding replaces accented letters of the Vietnamese alphabet with their base letter and passes
// other bytes through, even an invalid one such as 0xFF.
TEST(Names, FoldVietnameseKeepsCase) {
  // The invalid-byte literals are split in two because a hex escape takes in every hex digit after
  // it: joined, the "b" of "byte" would become part of the escape.
  const Case cases[] = {
      {"Màn hình LED", "Man hinh LED"},
      {"ĐÈN", "DEN"},
      {"Ẩ", "A"},
      {"café noël", "cafe noël"},  // not Vietnamese: ë stays
      {"î ç ñ Å ß", "î ç ñ Å ß"},
      {"P3.9-#_! 0123 ✓", "P3.9-#_! 0123 ✓"},
      {"àáâãăạảấầẩẫậắằẳẵặ", "aaaaaaaaaaaaaaaaa"},
      {"ÀÁÂÃĂẠẢẤẦẨẪẬẮẰẲẴẶ", "AAAAAAAAAAAAAAAAA"},
      {"èéêẹẻẽếềểễệ ÈÉÊẸẺẼẾỀỂỄỆ", "eeeeeeeeeee EEEEEEEEEEE"},
      {"ìíĩỉị ÌÍĨỈỊ", "iiiii IIIII"},
      {"òóôõơọỏốồổỗộớờởỡợ ÒÓÔÕƠỌỎỐỒỔỖỘỚỜỞỠỢ", "ooooooooooooooooo OOOOOOOOOOOOOOOOO"},
      {"ùúũưụủứừửữự ÙÚŨƯỤỦỨỪỬỮỰ", "uuuuuuuuuuu UUUUUUUUUUU"},
      {"ýỳỵỷỹ ÝỲỴỶỸ", "yyyyy YYYYY"},
      {"đĐ", "dD"},
      {"ⓐⒶ", "ⓐⒶ"},  // circled letters keep their case
      {"bad\xFF" "byte", "bad\xFF" "byte"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports every failing row, each with its input.
  for (const Case& c : cases) EXPECT_EQ(fold_vietnamese(c.in), c.out) << c.in;
}

// A combining accent has to be joined to its letter before folding: "a" plus U+0300 becomes "à",
// which then folds to "a". "Noël" loses its capital but keeps the ë.
TEST(Names, NormalisedNameLowersComposesAndFolds) {
  const Case cases[] = {
      {"Màn hình LED", "man hinh led"},
      {"ĐÈN BEAM 230W", "den beam 230w"},
      {"Ma\u0300n hi\u0300nh", "man hinh"},  // typed with combining accents
      {"LƯỚI", "luoi"},
      {"Sân Khấu", "san khau"},
      {"ÉCRAN Noël", "ecran noël"},
      {"plain ascii_01", "plain ascii_01"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalised_name(c.in), c.out) << c.in;
}

// Separators never produce empty words, so "--" gives an empty list and a double space acts as one
// break. Case and accents survive; the dot in "P3.9" splits it into "P3" and "9".
TEST(Names, SplitWords) {
  struct WordsCase {
    const char* in;
    // These views point at string literals, which outlive the loop.
    std::vector<std::string_view> words;
  };
  const WordsCase cases[] = {
      {"LED_P3.9-trái", {"LED", "P3", "9", "trái"}},
      {"--", {}},
      {"", {}},
      {"màn  hình", {"màn", "hình"}},
      {"舞台灯光2号 左", {"舞台灯光2号", "左"}},   // CJK letters and digits
      {"Màn hình P3.9", {"Màn", "hình", "P3", "9"}},
      {"Ⅻ ١٢٣ ½", {"Ⅻ", "١٢٣", "½"}},  // Unicode numbers are digits too
      {"a\xFF" "b", {"a", "b"}},      // a bad byte separates
      {" edge ", {"edge"}},
  };
  for (const WordsCase& c : cases) EXPECT_EQ(split_words(c.in), c.words) << c.in;
}

}  // namespace
}  // namespace tarnis::util

namespace tarnis::mapping {
namespace {

// Rows with conflicting words pin the rule order: "Truss LED" is refused although "LED P3.9"
// passes, while "Videowall frame" passes despite its frame word.
TEST(ScreenNames, IsScreenName) {
  struct Case {
    const char* name;
    bool screen;
  };
  const Case cases[] = {
      {"Màn hình LED", true},
      {"man hinh led", true},
      {"MÀN HÌNH", true},
      {"LED P3.9 trái", true},
      {"LED P3.9", true},
      {"led3", true},
      {"LEDP5 wall", true},
      {"LEDs", false},  // the fourth letter is s
      {"Khung màn hình", false},  // a frame word comes before the phrase
      {"Truss LED", false},
      {"LED ledger", false},
      {"LED co-ledgerx", false},
      {"Videowall frame", true},  // makers and video walls come before the frame words
      {"ROE Visual BP2", true},
      {"Screen 1", true},
      {"screens", true},
      {"screenshot", false},
      {"LCD TV", true},
      {"IMAG trái", true},
      {"ManHinh", true},
      {"Màn LED", true},
      {"Moving head LED", false},  // a light is never a screen
      {"LED Par 64", false},
      {"Sân khấu", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_screen_name(c.name), c.screen) << c.name;
}

// "Gauze kabuki" holds both words and pins Kabuki as the winner.
TEST(ScreenNames, ScreenKindFromName) {
  struct Case {
    const char* name;
    // Empty means the name states no kind, not that it is no screen: "Màn hình LED" passes
    // is_screen_name above and still gives nullopt here.
    std::optional<ScreenKind> kind;
  };
  const Case cases[] = {
      {"Gauze kabuki", ScreenKind::Kabuki},
      {"KABUKI drop", ScreenKind::Kabuki},
      {"Màn lưới sân khấu", ScreenKind::Gauze},
      {"Scrim front", ScreenKind::Gauze},
      {"goze", ScreenKind::Gauze},
      {"LED wall", std::nullopt},
      {"Màn hình LED", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(screen_kind_from_name(c.name), c.kind) << c.name;
}

}  // namespace
}  // namespace tarnis::mapping
