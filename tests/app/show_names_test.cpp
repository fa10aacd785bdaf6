/*
 * Checks how stored codes become the names shown for gobos, prisms, movements, dimmers, colours
 * and effect programs. Each kind of code is first mapped to an entry's index and then to its name,
 * and the tests check both steps where both exist. Codes that match no entry must still land on a
 * real one, as the index is used to reach into a table. The Vietnamese names rely on that language
 * being active, so the one test that switches to English does so through a guard.
 */
#include "app/show_names.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "app/lights_tab.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app {
namespace {

using project::ColorMode;
using project::DimmerMode;
using project::Movement;

// Sets a language for one test and puts Vietnamese back after it.
struct Language {
  // The language is global, so the destructor puts Vietnamese back even when a test returns early.
  explicit Language(std::string_view code) { i18n::set_language(code); }
  ~Language() { i18n::set_language("vi"); }
};

// Values a project file may hold that no combo offers land on an entry.
TEST(ShowNames, OutOfRangeValuesShowAnExistingEntry) {
  // There are 16 gobo entries and larger codes wrap around: 17 % 16 = 1 and 255 % 16 = 15.
  const struct {
    std::uint8_t gobo;
    std::size_t item;
    std::string_view name;
  } gobos[] = {
      {0, 0, "Mở (không gobo)"}, {15, 15, "Ô vuông"}, {16, 0, "Mở (không gobo)"},
      {17, 1, "Chấm tròn"},      {255, 15, "Ô vuông"},
  };
  for (const auto& c : gobos) {
    EXPECT_EQ(gobo_item(c.gobo), c.item) << int(c.gobo);
    EXPECT_EQ(gobo_combo(c.gobo), c.name) << int(c.gobo);
  }

  // A facet count is looked up, not used as an index: 0, 3 and 5 have entries of their own, and
  // any other value takes the last entry, 8. So 4 shows as 8 facets, not as the nearest count.
  const struct {
    std::uint8_t facets;
    std::size_t item;
    std::string_view name;
  } prisms[] = {
      {0, 0, "Không"}, {3, 1, "3 mặt (thẳng hàng)"}, {5, 2, "5 mặt (vòng)"}, {8, 3, "8 mặt (vòng)"},
      {4, 3, "8 mặt (vòng)"}, {1, 3, "8 mặt (vòng)"}, {255, 3, "8 mặt (vòng)"},
  };
  for (const auto& c : prisms) {
    EXPECT_EQ(prism_item(c.facets), c.item) << int(c.facets);
    // Going back from the entry to its facet count must give the stored number when it has an
    // entry, and 8 otherwise.
    EXPECT_EQ(kPrismFacets[prism_item(c.facets)], c.facets == 0 || c.facets == 3 || c.facets == 5 ? c.facets : 8);
    EXPECT_EQ(prism_name(c.facets), c.name) << int(c.facets);
  }

  // Enumeration values cast in past the end (or below zero) read as the first.
  EXPECT_EQ(movement_item(static_cast<Movement>(10)), 0u);
  EXPECT_EQ(movement_item(static_cast<Movement>(-1)), 0u);
  EXPECT_EQ(movement_pattern_name(static_cast<Movement>(200)), "Đứng yên");
  EXPECT_EQ(dimmer_item(static_cast<DimmerMode>(7)), 0u);
  EXPECT_EQ(dimmer_name(static_cast<DimmerMode>(-3)), "Sáng đều");
  EXPECT_EQ(color_item(static_cast<ColorMode>(4)), 0u);
  EXPECT_EQ(color_name(static_cast<ColorMode>(99)), "Theo comp Resolume");
}

TEST(ShowNames, EveryCodeHasItsOwnName) {
  // Here the number is both the enumeration value and the entry's index, so the loops below check
  // that the two run in step.
  const struct {
    std::size_t item;
    std::string_view name;
  } movements[] = {{0, "Đứng yên"}, {2, "Xòe quạt"}, {5, "Quét chéo hai bên"}, {9, "Chẵn lẻ ngược nhau"}},
    dimmers[] = {{0, "Sáng đều"}, {1, "Chạy đuổi (chase)"}, {6, "Thở chậm"}},
    colors[] = {{0, "Theo comp Resolume"}, {1, "Một màu"}, {2, "Cầu vồng"}, {3, "Trắng"}};
  for (const auto& c : movements) {
    EXPECT_EQ(movement_item(static_cast<Movement>(c.item)), c.item);
    EXPECT_EQ(movement_pattern_name(static_cast<Movement>(c.item)), c.name);
  }
  for (const auto& c : dimmers) {
    EXPECT_EQ(dimmer_item(static_cast<DimmerMode>(c.item)), c.item);
    EXPECT_EQ(dimmer_name(static_cast<DimmerMode>(c.item)), c.name);
  }
  for (const auto& c : colors) {
    EXPECT_EQ(color_item(static_cast<ColorMode>(c.item)), c.item);
    EXPECT_EQ(color_name(static_cast<ColorMode>(c.item)), c.name);
  }
}

// A look's number wraps at 12, so 14 shows the same name as 2. The wrap must hold for any byte, as
// 200 and 255 show.
TEST(ShowNames, ProgramClosedText) {
  const struct {
    project::FxProgram program;
    std::string_view vi;
    std::string_view en;  // empty: the same as vi
  } cases[] = {
      {project::FxManual{}, "Tự chọn (chỉnh bên dưới)", {}},
      {project::FxAuto{}, "Tự động đổi kiểu theo nhịp", {}},
      {project::FxLook{0}, "Xòe quạt", "Fan out"},
      {project::FxLook{2}, "Sóng lượn", "Rolling wave"},
      {project::FxLook{14}, "Sóng lượn", "Rolling wave"},
      {project::FxLook{200}, "Quét khán giả", "Audience sweep"},  // 200 % 12 = 8
      {project::FxLook{255}, "Vòng tròn cầu vồng", {}},           // 255 % 12 = 3
  };
  for (const auto& c : cases) EXPECT_EQ(program_name(c.program), c.vi);
  // The guard is made only after the Vietnamese pass, because the names are looked up in the
  // language active at the time of the call.
  const Language en("en");
  for (const auto& c : cases) {
    if (!c.en.empty()) {
      EXPECT_EQ(program_name(c.program), c.en);
    }
  }
  // The comp colour's name is the same in every language.
  EXPECT_EQ(color_name(ColorMode::Comp), "Theo comp Resolume");
}

}  // namespace
}  // namespace tarnis::app
