/*
 * Checks the text ease_label() gives for each listed mode in Vietnamese and then English,
 * including a value outside the enum.
 */
#include "timeline/ease.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "i18n/i18n.hpp"

namespace tarnis::timeline {
namespace {

using project::Ease;

// Sets a language for one test and puts Vietnamese back after it.
struct Language {
  explicit Language(std::string_view code) { i18n::set_language(code); }
  ~Language() { i18n::set_language("vi"); }
};

TEST(EaseLabel, EveryModeInBothLanguages) {
  const struct {
    Ease ease;
    std::string_view vi;
    std::string_view en;
  } cases[] = {
      {Ease::Smooth, "Mượt (cong qua các key)", "Smooth (curves through the keys)"},
      {Ease::EaseInOut, "Chậm vào / chậm ra", "Ease in / ease out"},
      {Ease::Linear, "Thẳng đều", "Linear"},
      {Ease::Hold, "Đứng yên rồi cắt", "Hold, then cut"},
      {static_cast<Ease>(9), "Mượt (cong qua các key)", "Smooth (curves through the keys)"},  // plays as Smooth
  };
  // No language is set before this loop, so it relies on Vietnamese being current when the test
  // starts.
  for (const auto& c : cases) EXPECT_EQ(ease_label(c.ease), c.vi) << static_cast<int>(c.ease);
  // Stays alive to the end of the test, so Vietnamese returns only after the English checks.
  const Language en("en");
  for (const auto& c : cases) EXPECT_EQ(ease_label(c.ease), c.en) << static_cast<int>(c.ease);
}

}  // namespace
}  // namespace tarnis::timeline
