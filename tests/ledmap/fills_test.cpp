// The fill and screen stages of the map analysis on the working copy:
// flat areas of one colour, joined across panel grid lines and labels into
// one group a screen, never across the space between two screens, and a
// frame with the ground inside is no screen.

#include "ledmap/fills.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ledmap/ground.hpp"
#include "ledmap/map_drawing.hpp"
#include "ledmap/screens.hpp"

namespace tarnis::ledmap::analysis {
namespace {

using test::MapDrawing;

std::vector<std::uint8_t> rgb_of(const Picture& p) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{p.width} * p.height * 3);
  for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i) {
    for (std::size_t c = 0; c < 3; ++c) out.push_back(p.rgba[i * 4 + c]);
  }
  return out;
}

Rgb rgb_of_colour(const test::Rgb& c) { return {c[0], c[1], c[2]}; }

std::vector<Group> screens_of(const MapDrawing& d) {
  const Picture& p = d.picture();
  const std::vector<std::uint8_t> rgb = rgb_of(p);
  const Ground ground = ground_of(rgb, p.width, p.height);
  const Labelled labelled = flood_fill(rgb, p.width, p.height, ground);
  Sets sets = join_across_gaps(labelled, rgb, p.width, p.height);
  std::vector<Group> groups = groups_of(labelled, sets, rgb, p.width, p.height);
  drop_hollow(groups, rgb, p.width, ground);
  return groups;
}

// Boxes one to a cell, 20 pixels or more apart, each split into panels by
// 1-pixel grid lines (black, white or a dark shade of the fill) and
// labelled in white or not: one group a box, inside the drawn one and
// short of it by no more than a grid line and a strip of panels too thin
// to be solid (at most 3 pixels in all: the edge stage finds that strip on
// the full-size picture).
TEST(MapFills, OneGroupAScreenAcrossGridLinesAndLabels) {
  constexpr std::array<test::Rgb, 6> kFills{
      {{220, 30, 30}, {30, 200, 60}, {30, 40, 220}, {240, 220, 20}, {200, 60, 200}, {40, 200, 210}}};
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int width = uniform(300, 700);
    const int height = uniform(200, 500);
    const int level = uniform(0, 2);
    const test::Rgb paper = level == 0 ? test::kBlack : level == 1 ? test::kWhite
                                                                   : test::Rgb{150, 150, 150};
    MapDrawing d(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), paper);
    const int cols = uniform(1, 3);
    const int rows = uniform(1, 2);
    const int cell_w = width / cols;
    const int cell_h = height / rows;
    std::vector<std::array<int, 4>> boxes;
    std::string what = fmt::format("seed {} {}x{} ground {}", seed, width, height, paper[0]);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        const int w = uniform(cell_w / 2, cell_w - 20);
        const int h = uniform(cell_h / 2, cell_h - 20);
        const int x = c * cell_w + uniform(10, cell_w - 10 - w);
        const int y = r * cell_h + uniform(10, cell_h - 10 - h);
        const test::Rgb fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
        const int step = uniform(5, 30);
        const int line = uniform(0, 2);
        const test::Rgb ink = line == 0   ? test::kBlack
                              : line == 1 ? test::kWhite
                                          : test::Rgb{static_cast<std::uint8_t>(fill[0] / 3),
                                                      static_cast<std::uint8_t>(fill[1] / 3),
                                                      static_cast<std::uint8_t>(fill[2] / 3)};
        d.fill(x, y, w, h, fill).grid(x, y, w, h, step, ink);
        if (uniform(0, 1) == 0 && w > 60 && h > 30) d.label(x + w / 4, y + h / 2 - 3, "LED", 1, test::kWhite);
        boxes.push_back({x, y, w, h});
        what += fmt::format(" | {},{} {}x{} grid {}", x, y, w, h, step);
      }
    }
    const std::vector<Group> groups = screens_of(d);
    ASSERT_EQ(groups.size(), boxes.size()) << what;
    for (const auto& b : boxes) {
      int found = 0;
      for (const Group& g : groups) {
        const std::array<int, 4> in{static_cast<int>(g.r.min_x) - b[0], static_cast<int>(g.r.min_y) - b[1],
                                    b[0] + b[2] - 1 - static_cast<int>(g.r.max_x),
                                    b[1] + b[3] - 1 - static_cast<int>(g.r.max_y)};
        found += std::all_of(in.begin(), in.end(), [](int short_by) { return short_by >= 0 && short_by <= 3; }) ? 1 : 0;
      }
      std::string got;
      for (const Group& g : groups) got += fmt::format(" {},{}-{},{}", g.r.min_x, g.r.min_y, g.r.max_x, g.r.max_y);
      EXPECT_EQ(found, 1) << what << ": box " << b[0] << "," << b[1] << " groups" << got;
    }
  }
}

// A wall against a neighbour whose outline (1-3 pixels) is drawn in the
// wall's own fill colour, with nothing between them (a line a JPEG blurred
// into the colour): the fill runs on round the neighbour's outline, a
// thin band that is the neighbour's mark. The wall's group keeps to the
// wall (and the band's width beside it, which the edge stage settles), and
// the neighbour stays a screen of its own.
TEST(MapFills, ANeighboursOutlineInTheFillsColourStaysOffTheFill) {
  constexpr std::array<test::Rgb, 6> kFills{
      {{220, 30, 30}, {30, 200, 60}, {30, 40, 220}, {240, 220, 20}, {200, 60, 200}, {150, 80, 30}}};
  for (std::uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const test::Rgb paper = uniform(0, 1) == 0 ? test::kBlack : test::kWhite;
    const test::Rgb wall_fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
    test::Rgb other_fill = wall_fill;
    while (other_fill == wall_fill) other_fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
    const int ring = uniform(1, 3);
    const bool below = uniform(0, 1) == 0;
    // The wall at the top left; the neighbour right of it or under it,
    // reaching past it along the join and thinner than it across (where the
    // band round a larger neighbour holds the middle of the fill's box, the
    // fill stage takes wall and band for a frame).
    const std::array<int, 4> wall{uniform(10, 30), uniform(10, 30), uniform(80, 160), uniform(60, 120)};
    const std::array<int, 4> other =
        below ? std::array<int, 4>{wall[0] + uniform(-5, 20), wall[1] + wall[3], wall[2] + uniform(20, 60), uniform(30, wall[3] - 10)}
              : std::array<int, 4>{wall[0] + wall[2], wall[1] + uniform(-5, 20), uniform(30, wall[2] - 10), wall[3] + uniform(20, 60)};
    MapDrawing d(320, 280, paper);
    d.fill(wall[0], wall[1], wall[2], wall[3], wall_fill);
    d.fill(other[0], other[1], other[2], other[3], other_fill).outline(other[0], other[1], other[2], other[3], ring, wall_fill);
    const std::string what = fmt::format("seed {} on {}: neighbour {} outlined {} in the wall's colour", seed, paper[0],
                                         below ? "below" : "beside", ring);
    const std::vector<Group> groups = screens_of(d);
    std::string got_groups;
    for (const Group& g : groups) got_groups += fmt::format(" {},{}-{},{}", g.r.min_x, g.r.min_y, g.r.max_x, g.r.max_y);
    ASSERT_EQ(groups.size(), 2U) << what << fmt::format(": wall {},{} {}x{}, neighbour {},{} {}x{}; groups", wall[0],
                                                        wall[1], wall[2], wall[3], other[0], other[1], other[2], other[3])
                                 << got_groups;
    for (const Group& g : groups) {
      const bool is_wall = distance2(g.r.mean(), Rgb{wall_fill[0], wall_fill[1], wall_fill[2]}) < kSameColour;
      const std::array<int, 4>& b = is_wall ? wall : other;
      // The wall may take the band's width on the side it shares; the
      // neighbour is its fill, inside its outline.
      const int in = is_wall ? 0 : ring;
      const int past = is_wall ? ring : 0;
      const std::array<int, 4> want{b[0] + in, b[1] + in, b[0] + b[2] - 1 - in + (below ? 0 : past),
                                    b[1] + b[3] - 1 - in + (below ? past : 0)};
      const std::array<int, 4> got{static_cast<int>(g.r.min_x), static_cast<int>(g.r.min_y), static_cast<int>(g.r.max_x),
                                   static_cast<int>(g.r.max_y)};
      EXPECT_EQ(got[0], want[0]) << what << (is_wall ? ": wall" : ": neighbour");
      EXPECT_EQ(got[1], want[1]) << what << (is_wall ? ": wall" : ": neighbour");
      EXPECT_LE(got[2], want[2]) << what << (is_wall ? ": wall" : ": neighbour");
      EXPECT_LE(got[3], want[3]) << what << (is_wall ? ": wall" : ": neighbour");
      EXPECT_GE(got[2], want[2] - past) << what << (is_wall ? ": wall" : ": neighbour");
      EXPECT_GE(got[3], want[3] - past) << what << (is_wall ? ": wall" : ": neighbour");
    }
  }
}

// A grid of thin lines shrunk below one pixel a line shows each as two
// lines of the fill blended with the line's colour, which cross as a
// lattice of their own: the lattice is no body of a screen, and the
// panels join across it into one group covering the box.
TEST(MapFills, GridLinesShrunkToBlendedPairsJoinTheirPanels) {
  constexpr std::array<test::Rgb, 4> kFills{{{250, 140, 20}, {30, 200, 60}, {30, 40, 220}, {220, 30, 30}}};
  for (std::uint32_t seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int level = uniform(0, 2);
    const test::Rgb paper = level == 0 ? test::kBlack : level == 1 ? test::kWhite : test::Rgb{150, 150, 150};
    const test::Rgb fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
    const int kind = uniform(0, 2);
    const test::Rgb ink = kind == 0   ? test::kBlack
                          : kind == 1 ? test::kWhite
                                      : test::Rgb{static_cast<std::uint8_t>(fill[0] / 3),
                                                  static_cast<std::uint8_t>(fill[1] / 3),
                                                  static_cast<std::uint8_t>(fill[2] / 3)};
    // A quarter to a third of the line's colour, the rest the fill's.
    const double k = uniform(25, 33) / 100.0;
    test::Rgb blended{};
    for (std::size_t c = 0; c < 3; ++c) blended[c] = static_cast<std::uint8_t>(std::lround((1 - k) * fill[c] + k * ink[c]));
    if (distance2(rgb_of_colour(blended), rgb_of_colour(fill)) < kSameColour) continue;
    const int step = uniform(5, 10);
    const int x = uniform(20, 40);
    const int y = uniform(20, 40);
    const int w = step * uniform(4, 9) + 2;
    const int h = step * uniform(2, 4) + 2;
    MapDrawing d(static_cast<std::uint32_t>(x + w + 30), static_cast<std::uint32_t>(y + h + 30), paper);
    d.fill(x, y, w, h, fill);
    for (int gx = x + step; gx + 2 < x + w; gx += step) d.fill(gx, y, 2, h, blended);
    for (int gy = y + step; gy + 2 < y + h; gy += step) d.fill(x, gy, w, 2, blended);
    const std::vector<Group> groups = screens_of(d);
    std::string got;
    for (const Group& g : groups) got += fmt::format(" {},{}-{},{}", g.r.min_x, g.r.min_y, g.r.max_x, g.r.max_y);
    const std::string what = fmt::format("seed {}: {},{} {}x{} step {} lines {},{},{} on {}", seed, x, y, w, h, step,
                                         blended[0], blended[1], blended[2], paper[0]);
    ASSERT_EQ(groups.size(), 1U) << what << ":" << got;
    const Region& r = groups[0].r;
    EXPECT_TRUE(std::cmp_equal(r.min_x, x) && std::cmp_equal(r.min_y, y) && std::cmp_equal(r.max_x, x + w - 1) &&
                std::cmp_equal(r.max_y, y + h - 1))
        << what << ":" << got;
  }
}

TEST(MapFills, FramesAndStrokesAreNoScreens) {
  const struct {
    const char* name;
    MapDrawing drawing;
    std::size_t screens;
  } cases[] = {
      {"a frame with black inside", MapDrawing(300, 200).outline(20, 20, 200, 120, 3, {220, 30, 30}), 0},
      {"two frames edge to edge", MapDrawing(300, 200, test::kWhite)
                                      .outline(20, 20, 100, 120, 2, {30, 40, 220})
                                      .outline(120, 20, 100, 120, 2, {30, 40, 220}),
       0},
      {"a line across", MapDrawing(300, 200).fill(0, 100, 300, 2, {240, 220, 20}), 0},
      {"a box with a name on it", MapDrawing(300, 200).fill(20, 20, 200, 120, {220, 30, 30}).label(40, 60, "STAGE", 3, test::kWhite), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(screens_of(c.drawing).size(), c.screens) << c.name;
}

// A drop shadow's part that its screen leaves free lies past the screen's
// outline (up to 3 pixels) and the blur of it: a band of the paper
// darkened, hue-less, beside a screen of a hue within that gap, is the
// shadow's and goes; a band of a hue there is a screen and stays.
TEST(MapScreens, AShadowBandPastTheOutlineIsNoScreen) {
  const auto group = [](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, const Rgb& c) {
    Group g;
    g.r.min_x = x0;
    g.r.min_y = y0;
    g.r.max_x = x1;
    g.r.max_y = y1;
    g.r.count = std::uint64_t{x1 - x0 + 1} * (y1 - y0 + 1);
    for (std::size_t k = 0; k < 3; ++k) g.r.sums[k] = g.r.count * static_cast<std::uint64_t>(c[k]);
    g.r.solid = true;
    return g;
  };
  constexpr std::array<Rgb, 4> kHues{{{220, 30, 30}, {30, 200, 60}, {30, 40, 220}, {250, 140, 20}}};
  int faults = 0;
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return static_cast<std::uint32_t>(std::uniform_int_distribution<int>(lo, hi)(rng)); };
    const int level = uniform(0, 1) == 0 ? 255 : static_cast<int>(uniform(215, 240));
    const Ground ground = level == 255 ? Ground{Ground::Light, {}} : Ground{Ground::Grey, {level, level, level}};
    const int shade = level - static_cast<int>(uniform(30, 110));
    const Rgb hue = kHues[uniform(0, kHues.size() - 1)];
    const std::uint32_t x0 = uniform(10, 40);
    const std::uint32_t y0 = uniform(10, 40);
    const std::uint32_t x1 = x0 + uniform(30, 200);
    const std::uint32_t y1 = y0 + uniform(30, 120);
    const std::uint32_t gap = uniform(1, kShadowGap);
    const std::uint32_t thick = uniform(2, kShadowReach);
    const bool right = uniform(0, 1) == 0;
    const auto band = [&](const Rgb& c) {
      return right ? group(x1 + gap + 1, y0 + 3, x1 + gap + thick, y1 + 3, c)
                   : group(x0 + 3, y1 + gap + 1, x1 + 3, y1 + gap + thick, c);
    };
    for (const bool hued : {false, true}) {
      std::vector<Group> groups{group(x0, y0, x1, y1, hue), band(hued ? kHues[0] == hue ? kHues[1] : kHues[0]
                                                                       : Rgb{shade, shade, shade})};
      drop_shades(groups, ground);
      if (groups.size() != (hued ? 2U : 1U) && ++faults <= 5) {
        ADD_FAILURE() << fmt::format("seed {} paper {}: {} band {} px past the screen, {} thick, on the {}: {} groups",
                                     seed, level, hued ? "hued" : "shade", gap, thick, right ? "right" : "bottom",
                                     groups.size());
      }
    }
  }
  EXPECT_EQ(faults, 0);
}

}  // namespace
}  // namespace tarnis::ledmap::analysis
