// The last stage of the map analysis: rectangles kept apart, the loose
// sides of strokes and drop shadows dropped, reading order.

#include "ledmap/rectangles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tarnis::ledmap::analysis {
namespace {

using Rect = std::array<float, 4>;

project::MapRegion region(Rect rect, std::array<std::uint8_t, 3> colour = {220, 30, 30}) {
  project::MapRegion r;
  r.rect = rect;
  r.color = colour;
  r.area = rect[2] * rect[3];
  return r;
}

bool overlap(const Rect& a, const Rect& b) {
  return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

TEST(MapRectangles, GrowthStopsShortOfEveryNeighbour) {
  constexpr std::size_t kNoSelf = std::numeric_limits<std::size_t>::max();
  const Edges box{10, 10, 50, 40};
  const Edges grow{2, 2, 2, 2};
  const struct {
    const char* name;
    std::vector<Edges> others;
    Edges expected;
  } cases[] = {
      {"alone", {}, {8, 8, 52, 42}},
      {"a neighbour a pixel to the right", {{51, 10, 90, 40}}, {8, 8, 51, 42}},
      {"a neighbour touching on the left", {{0, 0, 10, 40}}, {10, 8, 52, 42}},
      {"a neighbour below, sharing some columns", {{40, 41, 90, 80}}, {8, 8, 52, 41}},
      // Each side alone would keep off it; the corner would not.
      {"a neighbour at the corner only", {{51, 41, 90, 80}}, {10, 10, 50, 40}},
      {"a region it already overlaps is no limit", {{45, 10, 90, 40}}, {8, 8, 52, 42}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grown_apart(box, grow, c.others, kNoSelf), c.expected) << c.name;
  }
  // The region itself, among the others, is no neighbour.
  const std::vector<Edges> with_self{box};
  EXPECT_EQ(grown_apart(box, grow, with_self, 0), (Edges{8, 8, 52, 42}));
}

TEST(MapRectangles, OverlapsPartedByTheRegionOfFewerPixels) {
  const struct {
    const char* name;
    std::vector<project::MapRegion> in;
    std::vector<Rect> expected;
  } cases[] = {
      {"a repeat of most of a region is dropped",
       {region({0, 0, 100, 50}), region({10, 5, 80, 40})},
       {{0, 0, 100, 50}}},
      {"a frame round a region of more pixels is dropped",
       [] {
         auto frame = region({-4, -4, 108, 58});
         frame.area = 100;
         return std::vector{region({0, 0, 100, 50}), frame};
       }(),
       {{0, 0, 100, 50}}},
      {"a small overlap is cut off the smaller, on the side that keeps most",
       {region({0, 0, 100, 50}), region({95, 10, 40, 30})},
       {{0, 0, 100, 50}, {100, 10, 35, 30}}},
  };
  for (const auto& c : cases) {
    std::vector<project::MapRegion> regions = c.in;
    part_overlaps(regions);
    std::vector<Rect> got;
    for (const auto& r : regions) got.push_back(r.rect);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Over random heaps of rectangles: no two overlap afterwards, every one
// left lies inside the one it came from, and the one of most pixels is
// kept as it was.
TEST(MapRectangles, NoOverlapsLeftOverRandomHeaps) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<project::MapRegion> regions;
    const int n = uniform(2, 9);
    for (int i = 0; i < n; ++i) {
      auto r = region({static_cast<float>(uniform(0, 300)), static_cast<float>(uniform(0, 200)),
                       static_cast<float>(uniform(1, 150)), static_cast<float>(uniform(1, 100))});
      r.area = static_cast<float>(1000 * (i + 1) + uniform(0, 999));  // distinct: tells each apart
      regions.push_back(r);
    }
    const std::vector<project::MapRegion> before = regions;
    const auto most = std::max_element(before.begin(), before.end(),
                                       [](const auto& a, const auto& b) { return a.area < b.area; });
    part_overlaps(regions);
    bool most_kept = false;
    for (std::size_t i = 0; i < regions.size(); ++i) {
      for (std::size_t j = i + 1; j < regions.size(); ++j) {
        EXPECT_FALSE(overlap(regions[i].rect, regions[j].rect)) << "seed " << seed;
      }
      const auto from = std::find_if(before.begin(), before.end(),
                                     [&](const auto& b) { return b.area == regions[i].area; });
      ASSERT_NE(from, before.end());
      const Rect& r = regions[i].rect;
      const Rect& o = from->rect;
      EXPECT_TRUE(r[0] >= o[0] && r[1] >= o[1] && r[0] + r[2] <= o[0] + o[2] && r[1] + r[3] <= o[1] + o[3])
          << "seed " << seed;
      most_kept = most_kept || (regions[i].area == most->area && regions[i].rect == most->rect);
    }
    EXPECT_TRUE(most_kept) << "seed " << seed;
  }
}

TEST(MapRectangles, LooseSidesOfStrokesAndShadowsAreNoScreens) {
  const Rect screen{20, 20, 200, 100};
  const float thin = 6;
  // The side of a frame: thin, along the screen, at most 2 pixels off it.
  const struct {
    const char* name;
    Rect strip;
    bool piece;
  } sides[] = {
      {"along the left side, on the screen's edge", {17, 16, 4, 108}, true},
      {"along the top, 2 pixels off", {16, 14, 208, 4}, true},
      {"5 pixels off", {11, 20, 4, 100}, false},
      {"reaching far past the side's end", {17, 100, 4, 90}, false},
      {"thicker than a stroke", {10, 20, 9, 100}, false},
      // A thicker frame's side that a JPEG broke off its frame shows both
      // its corners, each as long as the side is thick.
      {"a 9-pixel side reaching 9 past both ends", {11, 11, 9, 118}, true},
      {"an 8-pixel top reaching 8 past both ends", {12, 12, 216, 8}, true},
      {"as thick, reaching past one end only", {11, 20, 9, 109}, false},
      {"as thick, its ends not its thickness past", {11, 14, 9, 112}, false},
      {"too thick for a frame's side", {5, 5, 15, 130}, false},
  };
  for (const auto& s : sides) {
    const std::vector<Rect> rects{screen, s.strip};
    EXPECT_EQ(stroke_pieces(rects, thin), (std::vector<bool>{false, s.piece})) << s.name;
  }
  // A band of the paper darkened, along a screen: a shadow on paper, and
  // dropped there; a band of colour is a screen, and no ground shows a
  // shadow on black.
  const struct {
    const char* name;
    Ground ground;
    std::array<std::uint8_t, 3> colour;
    bool kept;
  } shadows[] = {
      {"grey band on white", Ground{Ground::Light, {}}, {170, 170, 170}, false},
      {"grey band on light-grey paper", Ground{Ground::Grey, {230, 230, 230}}, {150, 150, 150}, false},
      {"blue band on white", Ground{Ground::Light, {}}, {30, 40, 220}, true},
      {"grey band on black", Ground{Ground::Dark, {}}, {170, 170, 170}, true},
  };
  for (const auto& s : shadows) {
    std::vector<project::MapRegion> regions{region(screen), region({24, 120, 200, 6}, s.colour)};
    drop_shadows(regions, s.ground, 16);
    EXPECT_EQ(regions.size(), s.kept ? 2U : 1U) << s.name;
  }
}

TEST(MapRectangles, ReadingOrderIsTwelveBandsThenLeftToRight) {
  // 1200 pixels high: bands of 100.
  std::vector<project::MapRegion> regions{region({500, 10, 50, 50}), region({300, 250, 50, 50}),
                                          region({100, 90, 50, 50}), region({10, 120, 50, 50}),
                                          region({100, 95, 60, 50})};
  sort_reading_order(regions, 1200);
  std::vector<Rect> got;
  for (const auto& r : regions) got.push_back(r.rect);
  // Equal x in one band keeps the order given.
  EXPECT_EQ(got, (std::vector<Rect>{{100, 90, 50, 50}, {100, 95, 60, 50}, {500, 10, 50, 50}, {10, 120, 50, 50},
                                    {300, 250, 50, 50}}));
}

}  // namespace
}  // namespace tarnis::ledmap::analysis
