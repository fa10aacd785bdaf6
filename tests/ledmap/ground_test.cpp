#include "ledmap/ground.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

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

}  // namespace
}  // namespace tarnis::ledmap::analysis
