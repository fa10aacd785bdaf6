#include "ledmap/ground.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ledmap/analyse_map.hpp"
#include "ledmap/map_drawing.hpp"

namespace tarnis::ledmap::analysis {
namespace {

using test::kBlack;
using test::kWhite;
using test::MapDrawing;

constexpr test::Rgb kRed{220, 30, 30};
constexpr test::Rgb kBlue{30, 40, 220};
constexpr test::Rgb kGrey{150, 150, 150};

std::vector<std::uint8_t> rgb_of(const Picture& p) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i) {
    for (std::size_t c = 0; c < 3; ++c) out.push_back(p.rgba[i * 4 + c]);
  }
  return out;
}

// The ground is what lies round and between the screens, reached from the
// picture's edge, whatever the screens' outlines along that edge.
TEST(MapGround, IsWhatTheEdgeReachesMostOf) {
  const struct {
    const char* name;
    std::function<MapDrawing()> draw;
    Ground::Kind expected;
  } cases[] = {
      {"black", [] { return MapDrawing(120, 80, kBlack).fill(20, 20, 40, 30, kRed); }, Ground::Dark},
      {"white", [] { return MapDrawing(120, 80, kWhite).fill(20, 20, 40, 30, kRed); }, Ground::Light},
      {"grey", [] { return MapDrawing(120, 80, kGrey).fill(20, 20, 40, 30, kRed); }, Ground::Grey},
      // Walls from the picture's corner with white outlines along the top
      // and the sides: the edge shows more white than black, yet the black
      // pockets below them are the ground.
      {"outlined walls along the edge, black pockets below",
       [] {
         return MapDrawing(120, 80, kBlack)
             .fill(0, 0, 60, 30, kRed)
             .outline(0, 0, 60, 30, 2, kWhite)
             .fill(60, 0, 60, 30, kBlue)
             .outline(60, 0, 60, 30, 2, kWhite)
             .fill(40, 30, 30, 50, kRed)
             .outline(40, 30, 30, 50, 2, kWhite);
       },
       Ground::Dark},
      {"a white frame round black", [] { return MapDrawing(120, 80, kBlack).outline(0, 0, 120, 80, 2, kWhite); },
       Ground::Dark},
      {"a black frame round paper", [] { return MapDrawing(120, 80, kWhite).outline(0, 0, 120, 80, 2, kBlack); },
       Ground::Light},
      // Blends along the edge make a light grey within reach of white: that
      // grey is no ground of its own.
      {"white with a light grey along the edge",
       [] { return MapDrawing(120, 80, kWhite).fill(0, 0, 2, 40, {232, 232, 232}); }, Ground::Light},
      {"light-grey paper", [] { return MapDrawing(120, 80, {230, 230, 230}).fill(20, 20, 40, 30, kRed); },
       Ground::Grey},
      // White inside a screen is a label's, not ground the edge reaches.
      {"a screen to the edges with white labels, black beside it",
       [] { return MapDrawing(120, 80, kBlack).fill(0, 0, 120, 70, kRed).fill(10, 10, 80, 40, kWhite); },
       Ground::Dark},
  };
  for (const auto& c : cases) {
    const MapDrawing d = c.draw();
    const Ground g = ground_of(rgb_of(d.picture()), d.picture().width, d.picture().height);
    EXPECT_EQ(g.kind, c.expected) << c.name;
  }
}

// The noise is measured on the ground itself: none on a clean picture; on a
// scanned sheet of white, whose mean lies off white by less than its noise
// moves it, the sheet is still white, while light-grey paper with the same
// noise is paper of its own colour.
TEST(MapGround, NoiseIsMeasuredAndWhiteWithNoiseIsWhite) {
  auto noisy = [](test::Rgb paper, int spread) {
    MapDrawing d(160, 120, paper);
    std::mt19937 rng(7);
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 160; ++x) {
        const int v = std::clamp(paper[0] - std::uniform_int_distribution<int>(0, spread)(rng), 0, 255);
        const auto b = static_cast<std::uint8_t>(v);
        d.fill(x, y, 1, 1, {b, b, b});
      }
    }
    return d.fill(40, 30, 60, 40, kRed);
  };
  auto ground = [](const MapDrawing& d) { return ground_of(rgb_of(d.picture()), d.picture().width, d.picture().height); };
  const Ground clean = ground(MapDrawing(160, 120, kWhite).fill(40, 30, 60, 40, kRed));
  EXPECT_EQ(clean.kind, Ground::Light);
  EXPECT_EQ(clean.noise, 0);
  const Ground scanned = ground(noisy(kWhite, 18));
  EXPECT_EQ(scanned.kind, Ground::Light);
  EXPECT_NEAR(scanned.noise, 5.5, 1);  // a uniform spread of 19 levels
  const Ground grey_sheet = ground(noisy({236, 236, 236}, 12));
  EXPECT_EQ(grey_sheet.kind, Ground::Grey);
}

// A picture large enough to be shrunk, walls from its corner with white
// outlines along the top and the sides, the ground in the pockets below:
// the full-size edge shows more of the outlines than of the ground, and
// the ground is still the one drawn.
TEST(MapGround, OutlinesAlongAShrunkPicturesEdgeLeaveTheGroundDrawn) {
  for (const test::Rgb& ground : {kGrey, kBlack, kWhite}) {
    MapDrawing d(2000, 900, ground);
    for (int i = 0; i < 4; ++i) {
      d.fill(i * 500, 0, 500, 380, i % 2 == 0 ? kRed : kBlue).outline(i * 500, 0, 500, 380, 2, ground == kWhite ? kBlack : kWhite);
    }
    d.fill(0, 380, 900, 520, kBlue).outline(0, 380, 900, 520, 2, ground == kWhite ? kBlack : kWhite);
    const Picture& p = d.picture();
    const auto [w, h] = working_size(p.width, p.height);
    const Ground g = ground_of(working_copy(p, w, h), w, h, &p);
    EXPECT_EQ(g.kind, ground == kGrey ? Ground::Grey : ground == kBlack ? Ground::Dark : Ground::Light)
        << "ground " << int{ground[0]};
    if (ground == kGrey) {
      EXPECT_LE(distance2(g.grey, Rgb{150, 150, 150}), 3 * 4 * 4);
    }
  }
}

// One LED strip across a picture thousands of pixels long, with 1-3 lines
// of ground at its ends: the working copy, shrunk, blends those lines
// with the strip into a light tint along its edge, while the full-size
// picture's edge shows the ground as drawn.
TEST(MapGround, AThinGroundAtAStripsEndsIsTheGroundDrawn) {
  constexpr std::array<test::Rgb, 6> kFills{
      {{120, 50, 200}, {220, 30, 30}, {30, 200, 60}, {240, 220, 20}, {0, 128, 128}, {250, 120, 160}}};
  int faults = 0;
  for (std::uint32_t seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const bool upright = uniform(0, 1) == 0;
    const int across = uniform(8, 16);
    const int along = uniform(2000, 5000);
    const int margin = uniform(1, 3);
    const bool white = uniform(0, 1) == 0;
    const test::Rgb fill = kFills[static_cast<std::size_t>(uniform(0, kFills.size() - 1))];
    const int width = upright ? across : along;
    const int height = upright ? along : across;
    MapDrawing d(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), white ? kWhite : kBlack);
    if (upright) {
      d.fill(0, margin, across, along - 2 * margin, fill);
    } else {
      d.fill(margin, 0, along - 2 * margin, across, fill);
    }
    const Picture& p = d.picture();
    const auto [w, h] = working_size(p.width, p.height);
    const Ground g = ground_of(working_copy(p, w, h), w, h, &p);
    const Ground::Kind expected = white ? Ground::Light : Ground::Dark;
    // And the strip is read as drawn, its ends short of the picture's.
    const std::vector<project::MapRegion> found = analyse_map(p);
    const std::array<float, 4> drawn = upright ? std::array<float, 4>{0, static_cast<float>(margin), static_cast<float>(across),
                                                                      static_cast<float>(along - 2 * margin)}
                                               : std::array<float, 4>{static_cast<float>(margin), 0,
                                                                      static_cast<float>(along - 2 * margin),
                                                                      static_cast<float>(across)};
    const bool read = found.size() == 1 && std::equal(drawn.begin(), drawn.end(), found[0].rect.begin(),
                                                      [](float a, float b) { return std::abs(a - b) <= 1; });
    if ((g.kind != expected || !read) && ++faults <= 5) {
      ADD_FAILURE() << "seed " << seed << ": " << width << "x" << height << " margin " << margin << " on "
                    << (white ? "white" : "black") << " read as kind " << static_cast<int>(g.kind) << ", "
                    << found.size() << " regions"
                    << (found.empty() ? std::string{}
                                      : " first at " + std::to_string(found[0].rect[0]) + "," +
                                            std::to_string(found[0].rect[1]) + " " + std::to_string(found[0].rect[2]) +
                                            "x" + std::to_string(found[0].rect[3]));
    }
  }
  EXPECT_EQ(faults, 0);
}

}  // namespace
}  // namespace tarnis::ledmap::analysis
