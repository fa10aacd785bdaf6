// Outlined boxes re-exported with smoothing (drawn, then scaled with a
// triangle filter, as an export or a resize to the composition does): a
// stroke scaled keeps its colour in its core and blends into the fill and
// the ground on its sides. A frame (a stroke wider than an outline, once
// scaled) is no part of the screen, and the edges found and grown over
// what lies past them stay the fill's: through a JPEG within 2 pixels.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ledmap/edges.hpp"
#include "ledmap/ground.hpp"
#include "ledmap/map_drawing.hpp"
#include "ledmap/map_generator.hpp"
#include "picture/resize.hpp"

namespace tarnis::ledmap::analysis {
namespace {

using test::MapDrawing;

constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max();
constexpr Edges kOpen{0, 0, kFar, kFar};
constexpr std::array<test::Rgb, 6> kFills{
    {{250, 120, 160}, {30, 200, 60}, {120, 50, 200}, {240, 220, 20}, {30, 40, 220}, {150, 230, 50}}};

struct Stroked {
  test::Rgb paper;
  test::Rgb fill;
  test::Rgb stroke;
  int width = 0;  // drawn, before scaling
  double scale = 1;
  bool jpeg = false;
};

int apart2(const test::Rgb& a, const test::Rgb& b) {
  int d = 0;
  for (std::size_t c = 0; c < 3; ++c) d += (a[c] - b[c]) * (a[c] - b[c]);
  return d;
}

Rgb rgb(const test::Rgb& c) { return {c[0], c[1], c[2]}; }

// The box drawn at a place of either parity (a stroke's edge at 0.5 then
// falls on a pixel's middle or its side), scaled, and read back: the
// edges grown over the stroke, against the scaled screen.
std::string misread(const Stroked& s, std::mt19937& rng) {
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int x = uniform(30, 41);
  const int y = uniform(30, 41);
  const int w = uniform(120, 181);
  const int h = uniform(80, 121);
  MapDrawing d(static_cast<std::uint32_t>(x + w + uniform(30, 41)), static_cast<std::uint32_t>(y + h + uniform(30, 41)),
               s.paper);
  d.fill(x, y, w, h, s.stroke).fill(x + s.width, y + s.width, w - 2 * s.width, h - 2 * s.width, s.fill);
  const Picture& p = d.picture();
  Picture out;
  out.width = static_cast<std::uint32_t>(std::lround(p.width * s.scale));
  out.height = static_cast<std::uint32_t>(std::lround(p.height * s.scale));
  out.rgba = picture::resize(p.rgba, p.width, p.height, out.width, out.height, picture::Light::kBytes, 4);
  MapDrawing scaled(std::move(out));
  if (s.jpeg) scaled = test::MapGenerator::through_jpeg(scaled, 80);
  const Picture& q = scaled.picture();
  const double sx = static_cast<double>(q.width) / p.width;
  const double sy = static_cast<double>(q.height) / p.height;
  const int inset = s.width * s.scale > 3 ? s.width : 0;  // a frame is no part of the screen
  const Edges truth{std::lround((x + inset) * sx), std::lround((y + inset) * sy), std::lround((x + w - inset) * sx),
                    std::lround((y + h - inset) * sy)};
  std::vector<std::uint8_t> rgb_copy(std::size_t{q.width} * q.height * 3);
  for (std::size_t i = 0; i < std::size_t{q.width} * q.height; ++i) {
    for (std::size_t c = 0; c < 3; ++c) rgb_copy[i * 3 + c] = q.rgba[i * 4 + c];
  }
  const Ground ground = ground_of(rgb_copy, q.width, q.height);
  const EdgeFinder edges(q, 4, ground);
  // The working copy's box: the fill's, a pixel or two in.
  const Edges fill_at{std::lround((x + s.width) * sx) + 2, std::lround((y + s.width) * sy) + 2,
                      std::lround((x + w - s.width) * sx) - 2, std::lround((y + h - s.width) * sy) - 2};
  const std::array<std::int64_t, 4> box{fill_at[0], fill_at[1], fill_at[2] - fill_at[0], fill_at[3] - fill_at[1]};
  const Rgb colour = edges.fill_colour(box, rgb(s.fill));
  const Edges found = edges.exact(box, colour, kOpen, false);
  const Edges g = edges.growth(found, colour);
  const Edges got{found[0] - g[0], found[1] - g[1], found[2] + g[2], found[3] + g[3]};
  const std::int64_t within = s.jpeg ? 2 : 1;
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::abs(got[i] - truth[i]) > within) {
      return fmt::format("fill {},{},{} stroke {} of {},{},{} on {} x{}{}: got {},{}-{},{} screen {},{}-{},{}", s.fill[0],
                         s.fill[1], s.fill[2], s.width, s.stroke[0], s.stroke[1], s.stroke[2], s.paper[0], s.scale,
                         s.jpeg ? " jpeg" : "", got[0], got[1], got[2], got[3], truth[0], truth[1], truth[2], truth[3]);
    }
  }
  return {};
}

// A frame scaled up and through a JPEG: its edge blended with the fill's
// is no band of outlines between two fills, and the edge stays the
// fill's.
TEST(MapScaledStrokes, FramesThroughAJpegStayApart) {
  constexpr std::array<test::Rgb, 4> kFrames{{{120, 120, 120}, {150, 230, 50}, {220, 220, 220}, {255, 255, 255}}};
  for (std::uint32_t seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Stroked s;
    s.paper = test::kBlack;
    s.fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
    s.stroke = kFrames[static_cast<std::size_t>(uniform(0, kFrames.size() - 1))];
    s.scale = uniform(0, 1) == 0 ? 1.5 : 2.0;
    s.width = uniform(4, 8);
    s.jpeg = true;
    if (apart2(s.stroke, s.fill) < 4 * kSameColour) continue;
    const std::string why = misread(s, rng);
    EXPECT_TRUE(why.empty()) << "seed " << seed << ": " << why;
  }
}

}  // namespace
}  // namespace tarnis::ledmap::analysis
