// The LED map's region pick and assignment: comp rects, the smallest region
// with the far edges excluded, the bounding box, and a seeded sweep of
// hostile values through all of them.
#include "mapping/led_map_pick.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "project/screen.hpp"
#include "project/sources.hpp"

namespace tarnis::mapping {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

project::MapRegion region(Rect rect) {
  project::MapRegion r;
  r.rect = rect;
  return r;
}

bool finite(const Rect& r) {
  return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]);
}

TEST(LedMapPick, RegionCompRectScalesAndRefusesWhatIsNotFinite) {
  // A 3840 × 2160 map on a 1920 × 1080 comp.
  const glm::vec2 half = map_to_comp_scale({3840, 2160}, {1920, 1080});
  EXPECT_EQ(region_comp_rect(region({100, 200, 400, 300}), half), (Rect{50, 100, 200, 150}));
  EXPECT_FALSE(region_comp_rect(region({kNaN, 0, 10, 10}), half));
  EXPECT_FALSE(region_comp_rect(region({0, 0, kInf, 10}), half));
  // Finite in map pixels, past FLT_MAX once scaled.
  EXPECT_FALSE(region_comp_rect(region({0, 0, FLT_MAX, 10}), {2.0F, 1.0F}));

  const std::vector<project::MapRegion> all{region({0, 0, 10, 10}), region({kNaN, 0, 1, 1}),
                                            region({5, 5, 1, 1}), region({0, 0, FLT_MAX, 1})};
  std::vector<project::MapRegion> kept{region({9, 9, 9, 9})};
  finite_regions(all, {2.0F, 2.0F}, kept);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], all[0]);
  EXPECT_EQ(kept[1], all[2]);
}

TEST(LedMapPick, SmallestRegionWithTheFarEdgesExcluded) {
  // Map pixels; the comp is the map at half size.
  const glm::vec2 half{0.5F, 0.5F};
  const std::vector<project::MapRegion> regions{
      region({0, 0, 1000, 1000}),   // 0: big
      region({100, 100, 200, 200}),  // 1: nested in 0
      region({100, 100, 200, 200}),  // 2: same size as 1, later
      region({600, 600, 100, 100}),  // 3: nested in 0
      region({kNaN, kNaN, 1e9F, 1e9F}),  // 4: never picked
      region({2000, 0, 0, 100}),     // 5: empty
  };
  struct Case {
    const char* what;
    glm::vec2 comp;
    std::optional<std::size_t> picked;
  };
  const Case cases[] = {
      {"inside the big one only", {25, 25}, 0},
      {"nested: the smaller, the earlier of a tie", {75, 75}, 1},
      {"the near edges are inside", {50, 50}, 1},
      {"on the nested one's right edge: the big one", {150, 75}, 0},
      {"on the nested one's bottom edge: the big one", {75, 150}, 0},
      {"exactly on the big one's right edge: none", {500, 10}, std::nullopt},
      {"exactly on the big one's bottom edge: none", {10, 500}, std::nullopt},
      {"left of everything", {-1, 10}, std::nullopt},
      {"a region of no width is never hit", {1000, 10}, std::nullopt},
      {"another nested one", {320, 320}, 3},
      {"a point that is not a number", {kNaN, 10}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pick_region(regions, half, c.comp), c.picked) << c.what;
  }
  EXPECT_FALSE(pick_region({}, half, {1, 1}));
  EXPECT_FALSE(pick_region(regions, {0.0F, 1.0F}, {1, 1})) << "a scale that is not positive";
}

TEST(LedMapPick, AssignmentReplacesOrExtendsAndDropsTheMapping) {
  project::ScreenConfig screen;
  screen.name = "Wall";
  screen.input = 2;
  screen.rect = {10, 20, 30, 40};
  screen.quad = std::array<project::RectPoint, 4>{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  screen.masks.push_back(project::Mask{});
  screen.slice = "Slice 1";

  project::ScreenConfig extended = screen;
  assign_region(screen, {50, 100, 200, 150}, false);
  EXPECT_EQ(screen.rect, (Rect{50, 100, 200, 150}));
  EXPECT_EQ(screen.input, 0u);
  EXPECT_FALSE(screen.quad);
  EXPECT_TRUE(screen.masks.empty());
  EXPECT_FALSE(screen.slice);

  // Shift: the bounding box of the rect as stored (meant for comp 2) and Q.
  assign_region(extended, {50, 100, 200, 150}, true);
  EXPECT_EQ(extended.rect, (Rect{10, 20, 240, 230}));
  EXPECT_EQ(extended.input, 0u);
  EXPECT_FALSE(extended.quad);

  struct Case {
    Rect previous, added, box;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {20, 20, 5, 5}, {0, 0, 25, 25}},
      {{0, 0, 100, 100}, {10, 10, 5, 5}, {0, 0, 100, 100}},
      {{kNaN, 0, 10, 10}, {20, 20, 5, 5}, {20, 20, 5, 5}},
      {{-FLT_MAX, 0, FLT_MAX, 10}, {FLT_MAX / 2, 0, FLT_MAX / 2, 5}, {FLT_MAX / 2, 0, FLT_MAX / 2, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(bounding_box(c.previous, c.added), c.box);
}

// Seeded hostile values (zeros, ±FLT_MAX, NaN, infinities, tiny and huge
// scales) through the comp rect, the pick and the assignment: every rect
// that comes out is finite, and an assignment leaves a finite rect.
TEST(LedMapPick, HostileValuesSweep) {
  std::mt19937 rng(47);
  const float specials[] = {0.0F, -0.0F, 1.0F, -1.0F, FLT_MAX, -FLT_MAX, kNaN, kInf, -kInf, FLT_MIN, 1e-30F, 1e30F};
  auto value = [&] {
    if (rng() % 3 == 0) return specials[rng() % std::size(specials)];
    return std::uniform_real_distribution<float>(-5000.0F, 5000.0F)(rng);
  };
  std::vector<project::MapRegion> regions;
  std::vector<project::MapRegion> kept;
  for (int n = 0; n < 100'000; ++n) {
    regions.clear();
    const int count = static_cast<int>(rng() % 5);
    for (int k = 0; k < count; ++k) regions.push_back(region({value(), value(), value(), value()}));
    const glm::vec2 scale = map_to_comp_scale({rng() % 3 == 0 ? 0u : static_cast<std::uint32_t>(rng()),
                                               static_cast<std::uint32_t>(rng() % 5000)},
                                              {static_cast<std::uint32_t>(rng() % 20000), 1080});
    const glm::vec2 comp{value(), value()};

    finite_regions(regions, scale, kept);
    for (const project::MapRegion& r : kept) ASSERT_TRUE(region_comp_rect(r, scale));

    const std::optional<std::size_t> picked = pick_region(regions, scale, comp);
    if (!picked) continue;
    ASSERT_LT(*picked, regions.size());
    const std::optional<Rect> q = region_comp_rect(regions[*picked], scale);
    ASSERT_TRUE(q) << "a region that is not finite was picked";
    project::ScreenConfig screen;
    screen.rect = {value(), value(), value(), value()};
    assign_region(screen, *q, rng() % 2 == 0);
    ASSERT_TRUE(finite(screen.rect));
  }
}

}  // namespace
}  // namespace tarnis::mapping
