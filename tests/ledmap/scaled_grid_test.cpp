// Panel grids re-exported with smoothing (scaled by 0.75 to 2 with a
// triangle filter, as an export or a resize to the composition does): each
// panel's border blends into the grid line and the ground, a grid line
// spreads over two or three lines, and the last strip of panels beyond the
// outermost grid line is a pixel or a few wide. The fills make one screen
// of all the panels, never parted by a grid line the blur made into a band
// of its own, and the edges take in the last strip of panels on every
// side.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ledmap/edges.hpp"
#include "ledmap/fills.hpp"
#include "ledmap/ground.hpp"
#include "ledmap/map_drawing.hpp"
#include "ledmap/screens.hpp"
#include "picture/resize.hpp"

namespace tarnis::ledmap::analysis {
namespace {

using test::MapDrawing;

constexpr std::array<test::Rgb, 6> kFills{
    {{220, 30, 30}, {30, 200, 60}, {30, 40, 220}, {240, 220, 20}, {250, 140, 20}, {0, 128, 128}}};
constexpr std::array<double, 4> kScales{0.75, 1.25, 1.5, 2.0};

struct ScaledGrid {
  Picture picture;
  std::array<std::int64_t, 4> screen;  // left, top, right, bottom (exclusive), scaled
  Rgb fill;
  double scale = 1;
  bool one_line = false;  // a single grid line across the screen, either way
  std::string what;
};

// One panel grid on black, white or grey ground, its last strip of panels
// on the right and at the bottom 1 to 3 pixels wide or none (the grid's
// last line on the box's own edge, which the screen takes in unless it is
// of the ground's colour), then scaled with smoothing; the screen's edges
// scaled and rounded.
ScaledGrid scaled_grid(std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int level = uniform(0, 2);
  const test::Rgb paper = level == 0 ? test::kBlack : level == 1 ? test::kWhite : test::Rgb{130, 130, 130};
  const test::Rgb fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
  const int step = uniform(5, 30);
  const int kind = uniform(0, 2);
  const test::Rgb line = kind == 0   ? test::kBlack
                         : kind == 1 ? test::kWhite
                                     : test::Rgb{static_cast<std::uint8_t>(fill[0] / 3),
                                                 static_cast<std::uint8_t>(fill[1] / 3),
                                                 static_cast<std::uint8_t>(fill[2] / 3)};
  bool one_line = false;
  std::array<int, 2> strips{};
  const auto side = [&](std::size_t axis) {
    const int panels = uniform(std::max(1, 40 / step), std::max(2, 200 / step));
    one_line = one_line || panels == 1;
    strips[axis] = uniform(1, std::min(3, step - 1));
    return panels * step + 1 + strips[axis];
  };
  int w = side(0);
  int h = side(1);
  const int x = uniform(20, 40);
  const int y = uniform(20, 40);
  const auto height = static_cast<std::uint32_t>(y + h + uniform(20, 40));
  const auto width = static_cast<std::uint32_t>(x + w + uniform(20, 40));
  const double scale = kScales[static_cast<std::size_t>(uniform(0, kScales.size() - 1))];
  // A quarter of the sides end on the grid's last line, without a strip.
  // A line of the ground's colour draws nothing there: the screen ends a
  // pixel before it.
  std::array<int, 2> bare{};
  for (std::size_t axis = 0; axis < 2; ++axis) {
    if (uniform(0, 3) > 0) continue;
    (axis == 0 ? w : h) -= strips[axis];
    bare[axis] = line == paper ? 1 : 0;
  }
  MapDrawing d(width, height, paper);
  d.fill(x, y, w, h, fill).grid(x, y, w, h, step, line);
  const Picture& p = d.picture();
  ScaledGrid out;
  out.picture.width = static_cast<std::uint32_t>(std::lround(p.width * scale));
  out.picture.height = static_cast<std::uint32_t>(std::lround(p.height * scale));
  out.picture.rgba = picture::resize(p.rgba, p.width, p.height, out.picture.width, out.picture.height,
                                     picture::Light::kBytes, 4);
  const double sx = static_cast<double>(out.picture.width) / p.width;
  const double sy = static_cast<double>(out.picture.height) / p.height;
  out.screen = {std::lround(x * sx), std::lround(y * sy), std::lround((x + w - bare[0]) * sx),
                std::lround((y + h - bare[1]) * sy)};
  out.fill = {fill[0], fill[1], fill[2]};
  out.scale = scale;
  out.one_line = one_line;
  out.what = fmt::format("seed {}: {}x{} step {} line {} on {} scaled {}{}", seed, w, h, step, line[0], paper[0], scale,
                         (w - 1) % step == 0 || (h - 1) % step == 0 ? ", a line on the edge" : "");
  return out;
}

std::vector<std::uint8_t> rgb_of(const Picture& p) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{p.width} * p.height * 3);
  for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i) {
    for (std::size_t c = 0; c < 3; ++c) out.push_back(p.rgba[i * 4 + c]);
  }
  return out;
}

TEST(MapScaledGrid, OneScreenWhateverTheGridLinesBlurInto) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    const ScaledGrid g = scaled_grid(seed);
    const Picture& p = g.picture;
    const std::vector<std::uint8_t> rgb = rgb_of(p);
    const Ground ground = ground_of(rgb, p.width, p.height);
    const Labelled labelled = flood_fill(rgb, p.width, p.height, ground);
    Sets sets = join_across_gaps(labelled, rgb, p.width, p.height);
    std::vector<Group> groups = groups_of(labelled, sets, rgb, p.width, p.height);
    drop_hollow(groups, rgb, p.width, ground);
    std::string got;
    for (const Group& s : groups) got += fmt::format(" {},{}-{},{}", s.r.min_x, s.r.min_y, s.r.max_x, s.r.max_y);
    EXPECT_EQ(groups.size(), 1U) << g.what << ":" << got;
    if (groups.size() != 1) continue;
    // Inside the screen, a blended border pixel at most beyond it.
    const Region& r = groups[0].r;
    EXPECT_TRUE(r.min_x + 1 >= g.screen[0] && r.min_y + 1 >= g.screen[1] && r.max_x < g.screen[2] + 1 &&
                r.max_y < g.screen[3] + 1)
        << g.what << ":" << got;
  }
}

TEST(MapScaledGrid, EdgesTakeInTheLastStripOfPanels) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    const ScaledGrid g = scaled_grid(seed);
    const Picture& p = g.picture;
    const Ground ground = ground_of(rgb_of(p), p.width, p.height);
    // The working copy's box: the last strip of panels and the grid line
    // before it (up to 4 pixels, scaled) lost on every side.
    constexpr std::int64_t lost = 8;
    const std::array<std::int64_t, 4> box{g.screen[0] + lost, g.screen[1] + lost, g.screen[2] - g.screen[0] - 2 * lost,
                                          g.screen[3] - g.screen[1] - 2 * lost};
    const EdgeFinder edges(p, 4, ground);
    // The colour the panels show, as the analysis measures it: a fine
    // grid scaled down blends panels and lines into one shade.
    const Rgb colour = edges.fill_colour(box, g.fill);
    const Edges found = edges.exact(box, colour, {0, 0, p.width, p.height}, false);
    // Scaled down, a last strip of a pixel or two and its grid line blend
    // into one pixel with the ground; taken as a mix of the three, by the
    // colour of the lines inside, it is the screen's where it holds less
    // of the ground than of fill and line. A screen whose only grid line
    // is the one the working copy lost shows no line to mix with: there
    // the edge lies within a pixel more.
    const std::int64_t within = g.scale < 1 && g.one_line ? 2 : 1;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_LE(std::abs(found[i] - g.screen[i]), within)
          << g.what << ": edges " << found[0] << "," << found[1] << "-" << found[2] << "," << found[3] << " screen "
          << g.screen[0] << "," << g.screen[1] << "-" << g.screen[2] << "," << g.screen[3];
    }
    // Grown as the analysis grows every screen's edges, over the lines
    // past them that hold more of the fill than of the ground (the strip
    // and the single line blended into the ground) and over a line on the
    // last column, each edge lies within a pixel, one line or many.
    const Edges grow = edges.growth(found, colour);
    const Edges grown{found[0] - grow[0], found[1] - grow[1], found[2] + grow[2], found[3] + grow[3]};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_LE(std::abs(grown[i] - g.screen[i]), 1)
          << g.what << ": grown " << grown[0] << "," << grown[1] << "-" << grown[2] << "," << grown[3] << " screen "
          << g.screen[0] << "," << g.screen[1] << "-" << g.screen[2] << "," << g.screen[3];
    }
  }
}

}  // namespace
}  // namespace tarnis::ledmap::analysis
