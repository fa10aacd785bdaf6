// The screen editor's rules: the height that keeps the real proportions,
// "Cả comp", the drop switch, typed values, the comp list's closed text,
// the real-size line and the title of the group turn section.
#include "app/screen_editor_rules.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tarnis::app {
namespace {

// A NaN compares unequal to everything, itself included, so it tells a check that accepts good
// numbers from one that only turns away bad ones.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The height is rect_width × real_height / real_width, rounded to whole pixels and held to
// 1..16384: 1920 × 4 / 12 = 640, and 5 × 1 / 2 = 2.5 becomes 3. FLT_MAX × 4 no longer fits a
// float, yet must end at the limit and not be refused as infinite.
TEST(ScreenEditorRules, KeepRatioHeight) {
  struct Case {
    const char* what;
    float rect_width, real_width, real_height;
    // nullopt means that no height can be worked out, which differs from a height held at a limit.
    std::optional<float> want;
  };
  const Case cases[] = {
      {"12 × 4 m", 1920.0f, 12.0f, 4.0f, 640.0f},
      {"a half rounds away from zero", 5.0f, 2.0f, 1.0f, 3.0f},
      {"below a half rounds down", 7.0f, 3.0f, 1.0f, 2.0f},
      {"never below one pixel", 1.0f, 1.0f, 0.0f, 1.0f},
      {"a negative width from a file still gives a usable height", -3.0f, 2.0f, 1.0f, 1.0f},
      {"never above the field's limit", 16384.0f, 1.0f, 3.0f, 16384.0f},
      {"past f32's range before the clamp", FLT_MAX, 1.0f, 4.0f, 16384.0f},
      {"no real width", 1920.0f, 0.0f, 4.0f, std::nullopt},
      {"a negative real width", 1920.0f, -12.0f, 4.0f, std::nullopt},
      {"a real width that is not a number", 1920.0f, kNaN, 4.0f, std::nullopt},
      {"a real height that is not a number", 1920.0f, 12.0f, kNaN, std::nullopt},
      {"an infinite rectangle width", kInf, 12.0f, 4.0f, std::nullopt},
  };
  // Comparing optionals checks both that a height is there and its exact value, so a refusal can't
  // pass for a number.
  for (const Case& c : cases) EXPECT_EQ(keep_ratio_height(c.rect_width, c.real_width, c.real_height), c.want) << c.what;
}

// A finite number is moved to the nearest limit, while NaN and both infinities leave the old
// value. So 20000 becomes 16384, but +infinity gives back 100 and not the upper limit.
TEST(ScreenEditorRules, TypedValuesStayInRangeAndNonNumbersAreRefused) {
  struct Case {
    float typed, old, min, max, want;
  };
  const Case bounded[] = {
      {0.0f, 100.0f, kRectSideMin, kRectSideMax, 1.0f},
      {20000.0f, 100.0f, kRectSideMin, kRectSideMax, 16384.0f},
      {250.5f, 100.0f, kRectSideMin, kRectSideMax, 250.5f},
      {kNaN, 100.0f, kRectSideMin, kRectSideMax, 100.0f},
      {kInf, 100.0f, kRectSideMin, kRectSideMax, 100.0f},
      {-kInf, 0.5f, 0.0f, 1.0f, 0.5f},
  };
  for (const Case& c : bounded) EXPECT_EQ(accept_typed(c.typed, c.old, c.min, c.max), c.want) << c.typed;
  // Called without limits, the function must hand back even a huge negative number unchanged,
  // though non-numbers are still refused.
  EXPECT_EQ(accept_typed(-1.0e9f, 3.0f), -1.0e9f) << "x and y have no limits";
  EXPECT_EQ(accept_typed(kNaN, 3.0f), 3.0f);
  EXPECT_EQ(accept_typed(-kInf, 3.0f), 3.0f);
}

// Filling the comp resets what shapes the picture (rectangle, corners, masks) and leaves the
// slice's name and id, so the screen stays tied to its slice.
TEST(ScreenEditorRules, WholeCompDropsTheWarpAndKeepsTheSlice) {
  project::ScreenConfig screen;
  screen.rect = {10.0f, 20.0f, 30.0f, 40.0f};
  // Four zero points still make the optional hold a value, so the later check sees whether the
  // corners were really removed.
  screen.quad = std::array<project::RectPoint, 4>{};
  screen.masks.resize(2);
  screen.slice = "Screen 1 / Slice 2";
  screen.slice_id = 77;
  fill_whole_comp(screen, {3840, 2160});
  // The rectangle is x, y, width, height, so the whole comp starts at 0, 0 and takes the comp's
  // size as its last two numbers.
  EXPECT_EQ(screen.rect, (std::array<float, 4>{0.0f, 0.0f, 3840.0f, 2160.0f}));
  EXPECT_FALSE(screen.quad);
  EXPECT_TRUE(screen.masks.empty());
  EXPECT_EQ(screen.slice, "Screen 1 / Slice 2");
  EXPECT_EQ(screen.slice_id, 77u);
}

// The time is handed in instead of read from the clock, so the stored start can be compared
// exactly.
TEST(ScreenEditorRules, DropStartsNowAndPullUpForgetsTheStart) {
  const auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(42));
  project::ScreenConfig screen;
  screen.kind = project::ScreenKind::Kabuki;
  toggle_drop(screen, now);
  EXPECT_TRUE(screen.dropped);
  EXPECT_EQ(screen.drop_started, now);
  // The second call comes three seconds later: pulling up must clear the start, not replace it
  // with the new time.
  toggle_drop(screen, now + std::chrono::seconds(3));
  EXPECT_FALSE(screen.dropped);
  EXPECT_FALSE(screen.drop_started);
}

// Inputs count from 0 and the main comp comes before the extra ones, so with 2 extra comps the
// inputs 0..2 have a label. Input 3 is past them and shows as its number counted from 1, "Comp 4".
// The largest input needs a sum wider than 32 bits, or it would read "Comp 0".
TEST(ScreenEditorRules, ClosedCompTextNamesTheCompOrItsNumber) {
  // The made-up label repeats the number it was given, which shows both that the callback was used
  // and that it got the raw input.
  const auto label = [](std::uint32_t comp) { return "label " + std::to_string(comp); };
  struct Case {
    std::uint32_t input;
    std::size_t extra;
    std::string want;
  };
  const Case cases[] = {
      {0, 0, "label 0"},
      {2, 2, "label 2"},
      {3, 2, "Comp 4"},
      {1, 0, "Comp 2"},
      {4294967295u, 2, "Comp 4294967296"},
  };
  for (const Case& c : cases) EXPECT_EQ(input_closed_text(c.input, c.extra, label), c.want) << c.input;
  EXPECT_EQ(comp_choice_count(0), 1u);
  EXPECT_EQ(comp_choice_count(2), 3u);
  // Adding the main comp to the largest size_t would wrap to 0, so the count has to be limited
  // without that sum.
  EXPECT_EQ(comp_choice_count(std::numeric_limits<std::size_t>::max()), std::size_t{1} << 32)
      << "every u32 comp number, no more";
}

// The last figure is width / height, 12 / 4 = 3.000. A height of zero or NaN gives 0.000 there
// instead of an infinity or a NaN, while the height itself is printed as it is.
TEST(ScreenEditorRules, RealSizeLine) {
  EXPECT_EQ(real_size_line({12.0f, 4.0f, 2}), "Kích thước thật ≈ 12.00 × 4.00 m · 2 mặt · tỉ lệ 3.000");
  EXPECT_EQ(real_size_line({2.5f, 0.0f, 0}), "Kích thước thật ≈ 2.50 × 0.00 m · 0 mặt · tỉ lệ 0.000");
  EXPECT_EQ(real_size_line({2.5f, kNaN, 1}), "Kích thước thật ≈ 2.50 × nan m · 1 mặt · tỉ lệ 0.000");
}

// The number in the title is the size of the primary and the multi-selection taken together, each
// screen once and only below count. Primary 0 with {0, 2, 5} gives 3, and so does primary 4 with
// {1, 2}. A total of one leaves the title plain.
TEST(ScreenEditorRules, TurnTitleCountsTargetsOnlyWhenSeveral) {
  const std::string plain = "Xoay hình trên mặt LED theo trục X · Y · Z";
  struct Case {
    const char* what;
    std::optional<std::size_t> selected;
    std::vector<std::size_t> multi;
    std::size_t count;
    std::string want;
  };
  const Case cases[] = {
      {"the primary and two others", 0, {0, 2, 5}, 6, plain + " (3 màn)"},
      {"the multi-selection without the primary", 4, {1, 2}, 6, plain + " (3 màn)"},
      {"only the primary", 3, {}, 6, plain},
      {"the multi-selection holds only the primary", 3, {3}, 6, plain},
      {"entries past the list do not count", 0, {7, 9}, 6, plain},
  };
  for (const Case& c : cases) EXPECT_EQ(turn_section_title(c.selected, c.multi, c.count), c.want) << c.what;

}

}  // namespace
}  // namespace tarnis::app
