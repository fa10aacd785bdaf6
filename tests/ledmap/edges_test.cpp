// The edge stage of the map analysis on the full-size picture: a screen's
// edges where its fill ends, grown over the outline drawn round it when it
// is an outline (up to 3 pixels), never over a wider frame, and, between
// two walls drawn edge to edge, each over its own outline only.

#include "ledmap/edges.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "ledmap/ground.hpp"
#include "ledmap/map_drawing.hpp"
#include "ledmap/map_generator.hpp"

namespace tarnis::ledmap::analysis {
namespace {

using test::MapDrawing;

constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max();
constexpr Edges kOpen{0, 0, kFar, kFar};

constexpr std::array<test::Rgb, 8> kFills{{{220, 30, 30},
                                           {30, 200, 60},
                                           {30, 40, 220},
                                           {240, 220, 20},
                                           {200, 60, 200},
                                           {40, 200, 210},
                                           {250, 140, 20},
                                           {0, 128, 128}}};
constexpr std::array<test::Rgb, 10> kStrokes{{{255, 255, 255},
                                              {0, 0, 0},
                                              {20, 20, 20},
                                              {95, 95, 95},
                                              {170, 170, 170},
                                              {220, 220, 220},
                                              {250, 230, 0},
                                              {30, 40, 220},
                                              {200, 60, 200},
                                              {150, 80, 30}}};

int distance2(const test::Rgb& a, const test::Rgb& b) {
  int d = 0;
  for (std::size_t c = 0; c < 3; ++c) d += (a[c] - b[c]) * (a[c] - b[c]);
  return d;
}

struct Scene {
  test::Rgb paper;
  Ground ground;
  const char* name;
};

Scene scene(std::mt19937& rng) {
  switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
    case 0: return {test::kBlack, Ground{Ground::Dark, {}}, "black"};
    case 1: return {test::kWhite, Ground{Ground::Light, {}}, "white"};
    default: {
      const int g = std::uniform_int_distribution<int>(110, 200)(rng);
      const auto v = static_cast<std::uint8_t>(g);
      return {{v, v, v}, Ground{Ground::Grey, {g, g, g}}, "grey"};
    }
  }
}

// A stroke colour that stands apart from the fill and from the ground (by
// twice the same-colour distance), as outlines are drawn, and is no blend
// of the two: a 1-pixel line of such a blend is the fill's edge
// antialiased, whatever was meant.
test::Rgb stroke_for(std::mt19937& rng, const test::Rgb& fill, const test::Rgb& paper) {
  for (;;) {
    const test::Rgb c = kStrokes[std::uniform_int_distribution<std::size_t>(0, kStrokes.size() - 1)(rng)];
    const std::uint8_t* p = c.data();
    const bool blend = mix_share(p, Rgb{paper[0], paper[1], paper[2]}, Rgb{fill[0], fill[1], fill[2]}) > 0;
    if (distance2(c, fill) >= 4 * kSameColour && distance2(c, paper) >= 4 * kSameColour && !blend) return c;
  }
}

// The edges found, grown over the outline. A stroke of the fill's
// brightness one or two pixels wide is taken in already where the colour
// is looked for (through a JPEG it is the fill's blurred edge or its
// outline, the screen's either way), and not grown over again.
Edges grown(const EdgeFinder& edges, const Edges& found, const Rgb& colour) {
  const Edges g = edges.growth(found, colour);
  return {found[0] - g[0], found[1] - g[1], found[2] + g[2], found[3] + g[3]};
}

TEST(MapEdges, GrowOverAnOutlineOfUpToThreePixelsOnly) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const Scene s = scene(rng);
    const test::Rgb fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
    if (distance2(fill, s.paper) < 4 * kSameColour) continue;
    const test::Rgb stroke = stroke_for(rng, fill, s.paper);
    // 3-4 pixels is neither clearly an outline nor a frame: not drawn.
    constexpr std::array<int, 7> kWidths{1, 2, 3, 5, 6, 7, 8};
    const int width = kWidths[static_cast<std::size_t>(uniform(0, kWidths.size() - 1))];
    const int x = uniform(20, 40);
    const int y = uniform(20, 40);
    const int w = uniform(60, 120);
    const int h = uniform(40, 90);
    MapDrawing d(200, 160, s.paper);
    d.fill(x - width, y - width, w + 2 * width, h + 2 * width, stroke).fill(x, y, w, h, fill);
    const std::string what = fmt::format("seed {} on {}: fill {},{},{} stroke {} of {},{},{}", seed, s.name, fill[0],
                                         fill[1], fill[2], width, stroke[0], stroke[1], stroke[2]);
    const EdgeFinder edges(d.picture(), 4, s.ground);
    const Rgb colour{fill[0], fill[1], fill[2]};
    // The working copy's box: a pixel or two off where the fill ends.
    const Edges found = edges.exact({x - 2, y + 1, w + 3, h - 2}, colour, kOpen, false);
    const int g = width <= 3 ? width : 0;
    EXPECT_EQ(grown(edges, found, colour), (Edges{x - g, y - g, x + w + g, y + h + g})) << what;
  }
}

bool within_a_pixel(const Edges& a, const Edges& b) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (a[i] - b[i] > 1 || b[i] - a[i] > 1) return false;
  }
  return true;
}

// Walls drawn edge to edge, each outlined inside its own box: the band of
// the two outlines between them is split where its colour changes, or in
// half where both are of one colour; the outer sides grow over their own.
// Within a pixel, as the analysis holds a map in PNG: where the two
// outlines differ in width, one or the other is met a pixel off in some
// pairs.
TEST(MapEdges, WallsEdgeToEdgeEachTakeTheirOwnOutline) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const Scene s = scene(rng);
    const test::Rgb left_fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
    test::Rgb right_fill = left_fill;
    while (distance2(right_fill, left_fill) < 4 * kSameColour) {
      right_fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
    }
    if (distance2(left_fill, s.paper) < 4 * kSameColour || distance2(right_fill, s.paper) < 4 * kSameColour) continue;
    const bool one_stroke = uniform(0, 1) == 0;
    const test::Rgb left_stroke = stroke_for(rng, left_fill, s.paper);
    const test::Rgb right_stroke = one_stroke ? left_stroke : stroke_for(rng, right_fill, s.paper);
    if (distance2(left_stroke, right_fill) < 4 * kSameColour || distance2(right_stroke, left_fill) < 4 * kSameColour) {
      continue;
    }
    // Outlines of one colour (within the same-colour distance) are one
    // band, split in half: drawn as wide as each other.
    const int a = uniform(1, 2);
    const int b = distance2(right_stroke, left_stroke) < kSameColour ? a : uniform(1, 2);
    const int x = uniform(10, 30);
    const int y = uniform(20, 40);
    const int lw = uniform(50, 90);
    const int rw = uniform(50, 90);
    const int h = uniform(40, 90);
    MapDrawing d(240, 160, s.paper);
    d.fill(x, y, lw, h, left_fill).outline(x, y, lw, h, a, left_stroke);
    d.fill(x + lw, y, rw, h, right_fill).outline(x + lw, y, rw, h, b, right_stroke);
    const std::string what =
        fmt::format("seed {} on {}: strokes {} of {},{},{} and {} of {},{},{}", seed, s.name, a, left_stroke[0],
                    left_stroke[1], left_stroke[2], b, right_stroke[0], right_stroke[1], right_stroke[2]);
    const EdgeFinder edges(d.picture(), 4, s.ground);
    const Rgb lc{left_fill[0], left_fill[1], left_fill[2]};
    const Rgb rc{right_fill[0], right_fill[1], right_fill[2]};
    const Edges left = edges.exact({x + a, y + a, lw - 2 * a, h - 2 * a}, lc, kOpen, false);
    const Edges right = edges.exact({x + lw + b, y + b, rw - 2 * b, h - 2 * b}, rc, kOpen, false);
    EXPECT_TRUE(within_a_pixel(grown(edges, left, lc), {x, y, x + lw, y + h})) << what;
    EXPECT_TRUE(within_a_pixel(grown(edges, right, rc), {x + lw, y, x + lw + rw, y + h})) << what;
  }
}

// Two walls outlined in one colour, side by side or one above the other,
// with 0-3 lines of ground between their outlines: each outline is its
// own wall's, never run on into the other's across the ground. A line of
// ground or more between them keeps each exact; drawn edge to edge, the
// band of the two is split in half, within a pixel (as
// WallsEdgeToEdgeEachTakeTheirOwnOutline holds it).
TEST(MapEdges, OutlinesOfOneColourALineOrSoApartEachTheirOwn) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const Scene s = scene(rng);
    const test::Rgb first_fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
    test::Rgb second_fill = first_fill;
    while (distance2(second_fill, first_fill) < 4 * kSameColour) {
      second_fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
    }
    if (distance2(first_fill, s.paper) < 4 * kSameColour || distance2(second_fill, s.paper) < 4 * kSameColour) continue;
    const test::Rgb stroke = stroke_for(rng, first_fill, s.paper);
    if (distance2(stroke, second_fill) < 4 * kSameColour ||
        mix_share(stroke.data(), Rgb{s.paper[0], s.paper[1], s.paper[2]},
                  Rgb{second_fill[0], second_fill[1], second_fill[2]}) > 0) {
      continue;
    }
    const int a = uniform(1, 2);
    const int b = uniform(1, 2);
    const int gap = uniform(0, 3);
    const bool stacked = uniform(0, 1) == 0;
    // Along the join: the first wall's box, then the second's, `gap` past it.
    const int along = uniform(10, 30);
    const int across = uniform(10, 30);
    const int first_len = uniform(40, 80);
    const int second_len = uniform(40, 80);
    const int span = uniform(60, 110);
    auto box = [&](int from, int len) {
      return stacked ? std::array<int, 4>{across, from, span, len} : std::array<int, 4>{from, across, len, span};
    };
    const std::array<int, 4> first = box(along, first_len);
    const std::array<int, 4> second = box(along + first_len + gap, second_len);
    MapDrawing d(240, 240, s.paper);
    d.fill(first[0], first[1], first[2], first[3], first_fill).outline(first[0], first[1], first[2], first[3], a, stroke);
    d.fill(second[0], second[1], second[2], second[3], second_fill)
        .outline(second[0], second[1], second[2], second[3], b, stroke);
    const std::string what = fmt::format("seed {} on {}: fills {},{},{} and {},{},{}, {} strokes {} and {} of {},{},{}, {} lines apart", seed, s.name, first_fill[0], first_fill[1], first_fill[2], second_fill[0], second_fill[1], second_fill[2],
                                         stacked ? "stacked" : "side by side", a, b, stroke[0], stroke[1], stroke[2], gap);
    const EdgeFinder edges(d.picture(), 4, s.ground);
    for (const auto& [bx, fill, w] : {std::tuple{first, first_fill, a}, std::tuple{second, second_fill, b}}) {
      const Rgb colour{fill[0], fill[1], fill[2]};
      const Edges found = edges.exact({bx[0] + w, bx[1] + w, bx[2] - 2 * w, bx[3] - 2 * w}, colour, kOpen, false);
      const Edges truth{bx[0], bx[1], bx[0] + bx[2], bx[1] + bx[3]};
      if (gap > 0) {
        EXPECT_EQ(grown(edges, found, colour), truth) << what;
      } else {
        EXPECT_TRUE(within_a_pixel(grown(edges, found, colour), truth)) << what;
      }
    }
  }
}

// A vector export: the box at a fractional place, its edges antialiased
// (each edge pixel a blend of the two sides by the share each covers),
// its corners rounded or not, with an outline stroke of a fractional
// width. An outline (up to 3.25 pixels) is grown over to its outer side,
// a wider stroke (from 3.75) not at all; the sides are met within a pixel,
// where a half-covered pixel may go either way.
TEST(MapEdges, AntialiasedOutlineGrownToItsOuterSideOrNotAtAll) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto hundredths = [&] { return uniform(0, 99) / 100.0; };
    const Scene s = scene(rng);
    const test::Rgb fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
    if (distance2(fill, s.paper) < 4 * kSameColour) continue;
    const test::Rgb stroke = stroke_for(rng, fill, s.paper);
    const bool outline = uniform(0, 1) == 0;
    const double width = outline ? uniform(1, 2) + uniform(0, 125) / 100.0 : uniform(3, 5) + 0.75 + hundredths();
    const double x = uniform(20, 40) + hundredths();
    const double y = uniform(20, 40) + hundredths();
    const double w = uniform(60, 120) + hundredths();
    const double h = uniform(40, 90) + hundredths();
    const double radius = uniform(0, 1) == 0 ? 0.0 : uniform(2, 10);
    MapDrawing d(200, 160, s.paper);
    d.fill_smooth(x, y, w, h, radius, stroke).fill_smooth(x + width, y + width, w - 2 * width, h - 2 * width,
                                                          std::max(radius - width, 0.0), fill);
    const double in = outline ? 0 : width;
    const Edges truth{std::lround(x + in), std::lround(y + in), std::lround(x + w - in), std::lround(y + h - in)};
    const std::string what = fmt::format("seed {} on {}: fill {},{},{} stroke {:.2f} of {},{},{} radius {}", seed,
                                         s.name, fill[0], fill[1], fill[2], width, stroke[0], stroke[1], stroke[2],
                                         radius);
    const EdgeFinder edges(d.picture(), 4, s.ground);
    const Rgb colour{fill[0], fill[1], fill[2]};
    const auto fx = static_cast<std::int64_t>(std::ceil(x + width));
    const auto fy = static_cast<std::int64_t>(std::ceil(y + width));
    const auto fw = static_cast<std::int64_t>(w - 2 * width) - 2;
    const auto fh = static_cast<std::int64_t>(h - 2 * width) - 2;
    const Edges found = edges.exact({fx + 1, fy, fw - 1, fh}, colour, kOpen, false);
    EXPECT_TRUE(within_a_pixel(grown(edges, found, colour), truth)) << what;
  }
}

// A grey stroke of the fill's brightness round a vector box on white: where
// a side's stroke ends on a pixel that keeps the fill's brightness, the
// fill's edge takes it in already, and the ground lies right past that
// edge. That side still shows the outline (its last line has none of the
// fill's hue), so the antialiased strokes on the other sides, lightening
// outward like a shadow's fade, are grown over as the outline they are.
TEST(MapEdges, AGreyOutlineOfTheFillsBrightnessIsGrownOverOnEverySide) {
  // Fills, each with a grey of about its brightness.
  struct Pair {
    test::Rgb fill;
    std::uint8_t grey;
  };
  constexpr std::array<Pair, 5> kPairs{{{{150, 230, 50}, 170},
                                        {{250, 140, 20}, 165},
                                        {{40, 200, 210}, 160},
                                        {{250, 120, 160}, 160},
                                        {{200, 60, 200}, 120}}};
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto hundredths = [&] { return uniform(0, 99) / 100.0; };
    const Pair pair = kPairs[static_cast<std::size_t>(uniform(0, kPairs.size() - 1))];
    const test::Rgb stroke{pair.grey, pair.grey, pair.grey};
    const double width = uniform(1, 2) + uniform(0, 125) / 100.0;
    const double x = uniform(20, 40) + hundredths();
    const double y = uniform(20, 40) + hundredths();
    const double w = uniform(60, 120) + hundredths();
    const double h = uniform(40, 90) + hundredths();
    const double radius = uniform(0, 1) == 0 ? 0.0 : uniform(2, 10);
    MapDrawing d(200, 160, test::kWhite);
    d.fill_smooth(x, y, w, h, radius, stroke).fill_smooth(x + width, y + width, w - 2 * width, h - 2 * width,
                                                          std::max(radius - width, 0.0), pair.fill);
    const Edges truth{std::lround(x), std::lround(y), std::lround(x + w), std::lround(y + h)};
    const std::string what = fmt::format("seed {}: fill {},{},{} stroke {:.2f} of {} at {:.2f},{:.2f} {:.2f}x{:.2f} radius {}",
                                         seed, pair.fill[0], pair.fill[1], pair.fill[2], width, pair.grey, x, y, w, h,
                                         radius);
    const EdgeFinder edges(d.picture(), 4, Ground{Ground::Light, {}});
    const Rgb colour{pair.fill[0], pair.fill[1], pair.fill[2]};
    const auto fx = static_cast<std::int64_t>(std::ceil(x + width));
    const auto fy = static_cast<std::int64_t>(std::ceil(y + width));
    const Edges found = edges.exact({fx + 1, fy, static_cast<std::int64_t>(w - 2 * width) - 3,
                                     static_cast<std::int64_t>(h - 2 * width) - 2},
                                    colour, kOpen, false);
    EXPECT_TRUE(within_a_pixel(grown(edges, found, colour), truth)) << what;
  }
}

// A hued stroke of about a grey ground's brightness round a fill of the
// opposite hue, through a JPEG of quality 78 to 90: the JPEG keeps colour
// at half resolution, so the stroke's pixel beside the fill is a grey of
// neither hue (its brightness still mostly the fill's), and the stroke's
// core fades toward the ground, within its tolerance where the stroke is
// thin. Its hue still tells it, and the edges grow over it to within 2
// pixels, as the analysis holds a JPEG.
TEST(MapEdges, AStrokeOfTheGreysBrightnessBesideTheOppositeHueIsGrownOver) {
  struct Case {
    test::Rgb fill;
    test::Rgb stroke;
    int grey;
  };
  constexpr std::array<Case, 3> kCases{{{{40, 200, 210}, {250, 120, 160}, 173},
                                        {{120, 50, 200}, {150, 230, 50}, 181},
                                        {{30, 200, 60}, {250, 120, 160}, 168}}};
  int faults = 0;
  for (std::uint32_t seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto hundredths = [&] { return uniform(0, 99) / 100.0; };
    const Case c = kCases[static_cast<std::size_t>(uniform(0, kCases.size() - 1))];
    const auto v = static_cast<std::uint8_t>(c.grey + uniform(-4, 4));
    const test::Rgb paper{v, v, v};
    const double width = 2.0 + uniform(0, 80) / 100.0;
    const double x = uniform(20, 40) + hundredths();
    const double y = uniform(20, 40) + hundredths();
    const double w = uniform(60, 120) + hundredths();
    const double h = uniform(40, 90) + hundredths();
    const int quality = uniform(78, 90);
    MapDrawing drawn(200, 160, paper);
    drawn.fill_smooth(x, y, w, h, 0, c.stroke).fill_smooth(x + width, y + width, w - 2 * width, h - 2 * width, 0, c.fill);
    const MapDrawing d = test::MapGenerator::through_jpeg(drawn, quality);
    const Edges truth{std::lround(x), std::lround(y), std::lround(x + w), std::lround(y + h)};
    const Picture& p = d.picture();
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i) rgb.insert(rgb.end(), &p.rgba[i * 4], &p.rgba[i * 4 + 3]);
    const EdgeFinder edges(p, 4, ground_of(rgb, p.width, p.height));
    const Rgb colour = edges.fill_colour({static_cast<std::int64_t>(x + w / 4), static_cast<std::int64_t>(y + h / 4),
                                          static_cast<std::int64_t>(w / 2), static_cast<std::int64_t>(h / 2)},
                                         Rgb{c.fill[0], c.fill[1], c.fill[2]});
    const auto fx = static_cast<std::int64_t>(std::ceil(x + width));
    const auto fy = static_cast<std::int64_t>(std::ceil(y + width));
    const auto fw = static_cast<std::int64_t>(w - 2 * width) - 2;
    const auto fh = static_cast<std::int64_t>(h - 2 * width) - 2;
    const Edges got = grown(edges, edges.exact({fx + 1, fy, fw - 1, fh}, colour, kOpen, false), colour);
    bool near = true;
    for (std::size_t i = 0; i < 4; ++i) near = near && std::abs(got[i] - truth[i]) <= 2;
    if (!near && ++faults <= 5) {
      ADD_FAILURE() << fmt::format("seed {} on grey {}: fill {},{},{} stroke {:.2f} of {},{},{} q{}: {},{}-{},{} for {},{}-{},{}",
                                   seed, v, c.fill[0], c.fill[1], c.fill[2], width, c.stroke[0], c.stroke[1],
                                   c.stroke[2], quality, got[0], got[1], got[2], got[3], truth[0], truth[1], truth[2],
                                   truth[3]);
    }
  }
  EXPECT_EQ(faults, 0);
}

// The same through a JPEG of quality 75 to 95, with the stroke within a
// third of a pixel of the width that parts an outline from a frame: 3 to
// 3.2 pixels is grown over, 3.75 to 4 is not, whatever the colours (a
// stroke of the fill's brightness tells its inner side by its colour
// alone, which the JPEG smears) and whatever share of the outer pixel
// the stroke covers. Within 2 pixels, as the analysis holds a JPEG.
TEST(MapEdges, AnOutlineNearTheWidthLimitReadsAsItsKindThroughAJpeg) {
  int faults = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto hundredths = [&] { return uniform(0, 99) / 100.0; };
    const Scene s = scene(rng);
    const test::Rgb fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
    if (distance2(fill, s.paper) < 4 * kSameColour) continue;
    const test::Rgb stroke = stroke_for(rng, fill, s.paper);
    const bool outline = uniform(0, 1) == 0;
    const double width = outline ? 3.0 + uniform(0, 20) / 100.0 : 3.75 + uniform(0, 25) / 100.0;
    const double x = uniform(20, 40) + hundredths();
    const double y = uniform(20, 40) + hundredths();
    const double w = uniform(60, 120) + hundredths();
    const double h = uniform(40, 90) + hundredths();
    const double radius = uniform(0, 1) == 0 ? 0.0 : uniform(2, 10);
    const int quality = uniform(75, 95);
    MapDrawing drawn(200, 160, s.paper);
    drawn.fill_smooth(x, y, w, h, radius, stroke).fill_smooth(x + width, y + width, w - 2 * width, h - 2 * width,
                                                              std::max(radius - width, 0.0), fill);
    const MapDrawing d = test::MapGenerator::through_jpeg(drawn, quality);
    const double in = outline ? 0 : width;
    const Edges truth{std::lround(x + in), std::lround(y + in), std::lround(x + w - in), std::lround(y + h - in)};
    const Picture& p = d.picture();
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i) rgb.insert(rgb.end(), &p.rgba[i * 4], &p.rgba[i * 4 + 3]);
    const EdgeFinder edges(p, 4, ground_of(rgb, p.width, p.height));
    const Rgb colour = edges.fill_colour({static_cast<std::int64_t>(x + w / 4), static_cast<std::int64_t>(y + h / 4),
                                          static_cast<std::int64_t>(w / 2), static_cast<std::int64_t>(h / 2)},
                                         Rgb{fill[0], fill[1], fill[2]});
    const auto fx = static_cast<std::int64_t>(std::ceil(x + width));
    const auto fy = static_cast<std::int64_t>(std::ceil(y + width));
    const auto fw = static_cast<std::int64_t>(w - 2 * width) - 2;
    const auto fh = static_cast<std::int64_t>(h - 2 * width) - 2;
    const Edges got = grown(edges, edges.exact({fx + 1, fy, fw - 1, fh}, colour, kOpen, false), colour);
    bool near = true;
    for (std::size_t i = 0; i < 4; ++i) near = near && std::abs(got[i] - truth[i]) <= 2;
    if (!near && ++faults <= 5) {
      ADD_FAILURE() << fmt::format("seed {} on {}: fill {},{},{} stroke {:.2f} of {},{},{} radius {} q{}: {},{}-{},{} for {},{}-{},{}",
                                   seed, s.name, fill[0], fill[1], fill[2], width, stroke[0], stroke[1], stroke[2],
                                   radius, quality, got[0], got[1], got[2], got[3], truth[0], truth[1], truth[2],
                                   truth[3]);
    }
  }
  EXPECT_EQ(faults, 0);
}

// A soft drop shadow on paper (the paper darkened, offset from the box and
// fading out), drawn under a box with a dark outline of 1-3 pixels or
// none: it belongs to no screen, on whichever sides it shows.
TEST(MapEdges, ADropShadowIsNoOutline) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int level = uniform(0, 1) == 0 ? 255 : uniform(215, 240);
    const auto v = static_cast<std::uint8_t>(level);
    const test::Rgb paper{v, v, v};
    const test::Rgb fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
    const int stroke = uniform(0, 3);
    const auto dark = static_cast<std::uint8_t>(uniform(0, 1) == 0 ? 0 : uniform(30, 90));
    const int dx = uniform(-2, 6);
    const int dy = uniform(2, 6);
    const int blur = uniform(2, 6);
    const int depth = uniform(30, 90);
    const int x = uniform(20, 40);
    const int y = uniform(20, 40);
    const int w = uniform(60, 120);
    const int h = uniform(40, 90);
    MapDrawing d(200, 160, paper);
    d.shadow(x, y, w, h, dx, dy, blur, depth).fill(x, y, w, h, fill);
    if (stroke > 0) d.outline(x, y, w, h, stroke, {dark, dark, dark});
    const std::string what = fmt::format("seed {} on paper {}: fill {},{},{} stroke {} of {} shadow {},{} blur {} depth {}",
                                         seed, level, fill[0], fill[1], fill[2], stroke, dark, dx, dy, blur, depth);
    // The paper as the analysis measures it.
    const Picture& p = d.picture();
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i) rgb.insert(rgb.end(), &p.rgba[i * 4], &p.rgba[i * 4 + 3]);
    const EdgeFinder edges(p, 4, ground_of(rgb, p.width, p.height));
    const Rgb colour{fill[0], fill[1], fill[2]};
    const Edges found = edges.exact({x + stroke + 1, y + stroke, w - 2 * stroke - 2, h - 2 * stroke - 1}, colour, kOpen,
                                    false);
    EXPECT_EQ(grown(edges, found, colour), (Edges{x, y, x + w, y + h})) << what;
  }
}

// A dark outline whose shadow's core lies right past it, nearly as dark
// as the outline (within twice the same-colour distance) and clearly
// lighter: the outline is still the screen's on the shadowed sides, and
// the edge grows over it to its outer side there as on the others.
TEST(MapEdges, AnOutlineNearlyAsDarkAsTheShadowPastItIsGrownOver) {
  int faults = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Outlines as dark as paper maps draw them (up to 90), on light-grey
    // paper whose shadow, up to 110 levels deep, ends 28-44 levels above
    // them.
    const int dark_level = uniform(80, 90);
    const int apart = uniform(28, 44);
    const int level = uniform(215, std::min(240, dark_level + apart + 110));
    const auto v = static_cast<std::uint8_t>(level);
    const auto dark = static_cast<std::uint8_t>(dark_level);
    const int depth = level - dark_level - apart;
    const test::Rgb fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
    const int stroke = uniform(1, 3);
    // The shadow's core shows two pixels or more past the outline on the
    // right and the bottom.
    const int dx = uniform(stroke + 2, 7);
    const int dy = uniform(stroke + 2, 7);
    const int blur = uniform(2, 5);
    const int x = uniform(20, 40);
    const int y = uniform(20, 40);
    const int w = uniform(60, 120);
    const int h = uniform(40, 90);
    MapDrawing d(200, 160, {v, v, v});
    d.shadow(x, y, w, h, dx, dy, blur, depth).fill(x, y, w, h, fill).outline(x, y, w, h, stroke, {dark, dark, dark});
    const Picture& p = d.picture();
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i) rgb.insert(rgb.end(), &p.rgba[i * 4], &p.rgba[i * 4 + 3]);
    const EdgeFinder edges(p, 4, ground_of(rgb, p.width, p.height));
    const Rgb colour{fill[0], fill[1], fill[2]};
    const Edges found = edges.exact({x + stroke + 1, y + stroke, w - 2 * stroke - 2, h - 2 * stroke - 1}, colour, kOpen,
                                    false);
    const Edges got = grown(edges, found, colour);
    if (got != Edges{x, y, x + w, y + h} && ++faults <= 5) {
      ADD_FAILURE() << fmt::format("seed {} on paper {}: stroke {} of {} shadow {},{} blur {} depth {}: {},{}-{},{}", seed,
                                   level, stroke, dark, dx, dy, blur, depth, got[0], got[1], got[2], got[3]);
    }
  }
  EXPECT_EQ(faults, 0);
}

}  // namespace
}  // namespace tarnis::ledmap::analysis
