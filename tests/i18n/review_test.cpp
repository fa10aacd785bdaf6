#include "i18n/review.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnis::i18n::check {
namespace {

using ::testing::ElementsAre;

TEST(Review, ReadsOneLanguageOfTheGlossary) {
  const std::string tsv =
      "vi\ten\tde\r\n(register)\tplain\tSie\r\nmàn LED\tLED screen\tLED-Wand\nmàn\tscreen\tScreen\nkhói\thaze\t\n";
  EXPECT_THAT(read_glossary(tsv, "de"),
              ElementsAre(GlossaryTerm{"màn LED", "LED-Wand"}, GlossaryTerm{"màn", "Screen"}));
  EXPECT_TRUE(read_glossary(tsv, "fr").empty());
}

TEST(Review, Flags) {
  const std::vector<GlossaryTerm> glossary = {
      {"màn", "Screen"}, {"màn LED", "LED-Wand"}, {"đèn", "Scheinwerfer"}, {"key", "Key"}};
  struct Case {
    const char* key;
    const char* english;
    const char* value;
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {"Tắt", "Off", "Tắt", {"same as key"}},
      {"Tắt", "Off", "Off", {"same as English"}},
      {"Tắt", "Off", "Ausschalten", {"over twice the English length"}},
      {"Tắt", "Off", "Ausaus", {}},  // twice is still fine
      // Longest term first; the "màn" inside "màn LED" is not looked for again.
      {"Màn LED trái", "Left LED screen", "Linke LED-Wand", {}},
      {"Màn LED trái, màn phải", "Left LED screen, right screen", "Linke LED-Wand, rechte Fläche",
       {"glossary: màn → Screen"}},
      // Whole words only: "keyframe" holds no "key"; the value is matched in
      // any case, inside longer words too.
      {"Thêm keyframe", "Add keyframe", "Keyframe hinzufügen", {}},
      {"Bật đèn", "Switch the lights on", "SCHEINWERFERLICHT an", {}},
      {"Bật đèn", "Switch the lights on", "Licht an", {"glossary: đèn → Scheinwerfer"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(review_flags(c.key, c.english, c.value, glossary, false), c.flags) << c.key << " / " << c.value;
  }
  // The English table is not compared with itself.
  EXPECT_TRUE(review_flags("Tắt", "Off", "Off", {}, true).empty());
}

TEST(Review, TsvFieldsStayOnOneLine) {
  EXPECT_EQ(tsv_field("a\tb\nc\\d\r"), "a\\tb\\nc\\\\d\\r");
}

}  // namespace
}  // namespace tarnis::i18n::check
