#include "ledmap/assign_regions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tarnis::ledmap {
namespace {

using Assigned = std::vector<std::optional<std::size_t>>;

project::MapRegion region(float x, float y, float w, float h) { return {.rect = {x, y, w, h}}; }

TEST(NormaliseRects, MapsIntoTheUnitSquareWithYFromTheTop) {
  const std::vector<Rect> rects{{1, 0, 2, 1}, {5, 1, 1, 3}};  // box x 1..6, y 0..4
  const auto down = normalise_rects(rects, false);
  EXPECT_EQ(down[0], (Rect{0.0F, 0.0F, 0.4F, 0.25F}));
  EXPECT_EQ(down[1], (Rect{0.8F, 0.25F, 0.2F, 0.75F}));
  const auto up = normalise_rects(rects, true);  // y upwards: the first rect is at the bottom
  EXPECT_EQ(up[0][1], 0.75F);
  EXPECT_EQ(up[1][1], 0.0F);
  // A degenerate frame keeps a 1e-6 side instead of dividing by zero.
  const std::vector<Rect> line{{2, 3, 0, 0}};
  const auto flat = normalise_rects(line, true);
  EXPECT_TRUE(std::isfinite(flat[0][2]) && std::isfinite(flat[0][1]));
  EXPECT_TRUE(normalise_rects({}, false).empty());
}

TEST(PairCost, ShapeSizeAndPositionTerms) {
  // One screen against one region: same position and share, aspect 2 against 1.
  const Rect screen{0, 0, 2, 1};
  const Rect reg{0, 0, 100, 100};
  const Rect unit{0, 0, 1, 1};
  EXPECT_NEAR(pair_cost(screen, unit, 2, reg, unit, 10000), 0.35 * std::log(2.0), 1e-6);
  // Half the area share, offset by 0.5 in x.
  const Rect shifted{0.5F, 0, 1, 1};
  EXPECT_NEAR(pair_cost({0, 0, 1, 1}, unit, 2, {0, 0, 1, 1}, shifted, 1), 2 * 0.5 + 0.25 * std::log(2.0), 1e-6);
  // No width: no finite cost.
  EXPECT_EQ(pair_cost({0, 0, 0, 1}, unit, 1, reg, unit, 1), kUnmatchableCost);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(pair_cost({0, 0, nan, 1}, unit, 1, reg, unit, 1), kUnmatchableCost);
}

TEST(MinCostAssignment, FindsTheLeastTotalAndBreaksTiesByLowestColumn) {
  // Greedy row by row would take column 1 for row 0 and pay more later.
  const std::vector<double> cost{4, 1, 3,  //
                                 2, 0, 5,  //
                                 3, 2, 2};
  EXPECT_EQ(min_cost_assignment(cost, 3), (std::vector<std::size_t>{1, 0, 2}));
  const std::vector<double> flat(16, 1.0);
  EXPECT_EQ(min_cost_assignment(flat, 4), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_TRUE(min_cost_assignment({}, 0).empty());
}

TEST(AssignRegions, EmptyInputs) {
  const std::vector<Rect> screens{{0, 0, 4, 2}, {5, 0, 4, 2}};
  EXPECT_EQ(assign_regions(screens, {}), (Assigned{std::nullopt, std::nullopt}));
  const std::vector<project::MapRegion> regions{region(0, 0, 10, 10)};
  EXPECT_TRUE(assign_regions({}, regions).empty());
}

TEST(AssignRegions, SideBySideMatchWhateverTheListOrder) {
  const std::vector<Rect> screens{{0, 0, 4, 2}, {6, 0, 4, 2}};
  const std::vector<project::MapRegion> left_right{region(0, 0, 400, 200), region(600, 0, 400, 200)};
  const std::vector<project::MapRegion> right_left{region(600, 0, 400, 200), region(0, 0, 400, 200)};
  EXPECT_EQ(assign_regions(screens, left_right), (Assigned{0, 1}));
  EXPECT_EQ(assign_regions(screens, right_left), (Assigned{1, 0}));
  const std::vector<Rect> swapped{screens[1], screens[0]};
  EXPECT_EQ(assign_regions(swapped, left_right), (Assigned{1, 0}));
}

TEST(AssignRegions, TopScreenTakesTopmostRegion) {
  // Screens measured with y up; regions in pixels with y down.
  const std::vector<Rect> screens{{0, 0, 10, 4}, {0, 6, 10, 4}};  // bottom, top
  const std::vector<project::MapRegion> regions{region(0, 0, 1000, 400), region(0, 600, 1000, 400)};  // top, bottom
  EXPECT_EQ(assign_regions(screens, regions), (Assigned{1, 0}));
}

TEST(AssignRegions, SurplusScreenAndBadFitStayUnmatched) {
  // Three screens in a row, two regions for the outer ones: the middle one
  // is left on a padding column.
  const std::vector<Rect> three{{0, 0, 4, 2}, {5, 0, 4, 2}, {10, 0, 4, 2}};
  const std::vector<project::MapRegion> two{region(0, 0, 400, 200), region(1000, 0, 400, 200)};
  EXPECT_EQ(assign_regions(three, two), (Assigned{0, std::nullopt, 1}));

  // The only pairing costs 0.35 × ln(1000 × 16/9) ≈ 2.62: dropped.
  const std::vector<Rect> wide{{0, 0, 16, 9}};
  const std::vector<project::MapRegion> sliver{region(0, 0, 1, 1000)};
  EXPECT_EQ(assign_regions(wide, sliver), (Assigned{std::nullopt}));
  // Just under the limit it is kept: 0.35 × ln(r) = 2.1.
  const float ratio = std::exp(2.1F / 0.35F);
  const std::vector<project::MapRegion> tall{region(0, 0, 1, ratio)};
  EXPECT_EQ(assign_regions(std::vector<Rect>{{0, 0, 1, 1}}, tall), (Assigned{0}));

  // A screen without width gets nothing and takes nothing from the others.
  const std::vector<Rect> with_empty{{0, 0, 0, 2}, {0, 0, 4, 2}};
  const std::vector<project::MapRegion> one{region(0, 0, 400, 200)};
  EXPECT_EQ(assign_regions(with_empty, one), (Assigned{std::nullopt, 0}));
}

}  // namespace
}  // namespace tarnis::ledmap
