// Beams and spots from hand-set fixture states: optics and angles, beam
// length, prism splits, bar cells, LED matrices, the spot list and which
// fixtures light at all.

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <set>
#include <vector>

#include "beam_rig.hpp"
#include "lights/beams.hpp"
#include "occlusion/shadow_cubes.hpp"

namespace tarnis::lights::engine {
namespace {

using project::FixtureKind;
using namespace test;

constexpr float kDeg = std::numbers::pi_v<float> / 180.0F;

TEST(Beams, AnglesAndIntensityFollowZoomFrostAndIris) {
  struct Case {
    const char* name;
    FixtureKind kind;
    float angle, frost, iris;
    bool optics;
    float half_deg;   // beam half angle
    float outer_deg;  // for the solid angle; 0: the 80° cap
  };
  const Case cases[] = {
      {"wash frost", FixtureKind::Wash, 30.0F, 1.0F, 0.0F, true, 21.75F, 21.75F},
      {"wash frost iris", FixtureKind::Wash, 30.0F, 1.0F, 1.0F, true, 4.35F, 21.75F},
      {"optics off", FixtureKind::Wash, 30.0F, 1.0F, 1.0F, false, 15.0F, 15.0F},
      {"wide", FixtureKind::Par, 200.0F, 0.0F, 0.0F, true, 80.0F, 0.0F},
      {"unit", FixtureKind::Spot, 25.0F, 0.0F, 0.0F, true, 12.5F, 12.5F},
      {"pin", FixtureKind::Beam, 0.2F, 0.0F, 1.0F, true, 0.4F, 0.4F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BeamRig r({lit_type("T", c.kind)});
    r.state(0).angle = c.angle;
    r.state(0).frost = c.frost;
    r.state(0).iris = c.iris;
    r.engine->beam_optics = c.optics;
    const BeamsAndSpots out = r.engine->beams_and_spots(r.config);
    ASSERT_EQ(out.beams.size(), 1U);
    const render::BeamInstance& b = out.beams[0];
    EXPECT_NEAR(b.dir.w, std::tan(c.half_deg * kDeg), 1e-5F);
    const float solid = c.outer_deg == 0.0F ? 5.1921215F : 2.0F * std::numbers::pi_v<float> *
                                                               (1.0F - std::cos(c.outer_deg * kDeg));
    EXPECT_NEAR(b.color.r, 0.14893658F / solid, 1e-4F * b.color.r);
    EXPECT_EQ(b.params.z, static_cast<float>(c.kind));
    // The spot on the floor narrows its bright core as the edge softens.
    const float softness = b.params.x;
    ASSERT_EQ(out.spots.size(), 1U);
    EXPECT_NEAR(out.spots[0].color.w, std::cos(c.half_deg * kDeg * (1.0F - 0.7F * softness)), 1e-6F);
    EXPECT_NEAR(out.spots[0].gobo.w, b.dir.w, 1e-6F);
  }
  // A 25° beam of flux 1 at full: I = 1.
  BeamRig unit({lit_type("T", FixtureKind::Spot)});
  unit.state(0).angle = 25.0F;
  EXPECT_NEAR(unit.engine->beams_and_spots(unit.config).beams.at(0).color.g, 1.0F, 1e-5F);
}

TEST(Beams, SoftnessRisesWithFrostAndFollowsTheKind) {
  const auto softness = [](FixtureKind kind, float frost, bool optics) {
    BeamRig r({lit_type("T", kind)});
    r.state(0).angle = 25.0F;
    r.state(0).frost = frost;
    r.engine->beam_optics = optics;
    return r.engine->beams_and_spots(r.config).beams.at(0).params.x;
  };
  for (const FixtureKind kind : {FixtureKind::Spot, FixtureKind::Beam, FixtureKind::Wash, FixtureKind::Par}) {
    SCOPED_TRACE(static_cast<int>(kind));
    float before = softness(kind, 0.0F, true);
    EXPECT_GE(before, 0.0F);
    for (const float frost : {0.25F, 0.5F, 0.75F, 1.0F}) {
      const float now = softness(kind, frost, true);
      EXPECT_GE(now, before) << "frost " << frost;
      EXPECT_LE(now, 1.0F) << "frost " << frost;
      before = now;
    }
    EXPECT_GT(softness(kind, 1.0F, true), softness(kind, 0.0F, true)) << "full frost softens every hard or soft edge";
    // Without beam optics the frost channel is not read.
    EXPECT_EQ(softness(kind, 1.0F, false), softness(kind, 0.0F, true));
  }
  // Unfrosted, a beam fixture's edge is the hardest, a spot's next, a wash's soft.
  EXPECT_LT(softness(FixtureKind::Beam, 0.0F, true), softness(FixtureKind::Spot, 0.0F, true));
  EXPECT_LT(softness(FixtureKind::Spot, 0.0F, true), softness(FixtureKind::Wash, 0.0F, true));
}

TEST(Beams, LengthIsTheKindsReachOrTheGridsDistance) {
  struct Case {
    FixtureKind kind;
    float angle, range, length;
  };
  const Case cases[] = {
      {FixtureKind::Strobe, 20.0F, 55.0F, 14.0F},  {FixtureKind::Blinder, 20.0F, 55.0F, 14.0F},
      {FixtureKind::Par, 60.0F, 55.0F, 20.0F},     {FixtureKind::Par, 60.0F, 12.0F, 12.0F},
      {FixtureKind::Par, 20.0F, 55.0F, 55.0F},     {FixtureKind::Par, 20.0F, 2.0F, 5.0F},
      {FixtureKind::Par, 20.0F, 900.0F, 200.0F},   {FixtureKind::Par, 60.0F, 0.0F, 0.3F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " " << c.angle << "° " << c.range << " m");
    BeamRig r({lit_type("T", c.kind)});
    r.state(0).angle = c.angle;
    r.engine->beam_range = c.range;
    EXPECT_FLOAT_EQ(r.engine->beams_and_spots(r.config).beams.at(0).origin.w, c.length);
  }

  // A wall 10 m ahead of a Par and of a prism split: every cone stops on it.
  BeamRig r({lit_type("T", FixtureKind::Spot)});
  r.fixture(0).centre = {0.0F, 0.0F, 0.0F};
  r.state(0).aim = {1.0F, 0.0F, 0.0F};
  r.state(0).prism = 3;
  r.engine->occlusion = wall_grid(10.0F);
  const BeamsAndSpots out = r.engine->beams_and_spots(r.config);
  ASSERT_EQ(out.beams.size(), 3U);
  for (const render::BeamInstance& b : out.beams) {
    const float reach_x = b.origin.x + b.origin.w * b.dir.x;
    EXPECT_NEAR(reach_x, 10.0F, 1e-3F);
  }
}

TEST(Beams, LengthsFollowTheGridAndTheAimFromFrameToFrame) {
  // One engine over successive frames: a ray whose light and grid did not
  // change may keep last frame's answer, any other must be cast again.
  struct Frame {
    float wall;     // metres ahead along x; 0 keeps the grid of the frame before
    glm::vec3 aim;
    float reach_x;  // where every cone ends
  };
  const Frame frames[] = {
      {10.0F, {1.0F, 0.0F, 0.0F}, 10.0F},
      {0.0F, {1.0F, 0.0F, 0.0F}, 10.0F},                  // the same again
      {20.0F, {1.0F, 0.0F, 0.0F}, 20.0F},                 // a new grid
      {0.0F, glm::normalize(glm::vec3(1, 0.05F, 0)), 20.0F},  // a turned light
  };
  BeamRig r({lit_type("T", FixtureKind::Spot)});
  r.fixture(0).centre = {0.0F, 0.0F, 0.0F};
  r.state(0).prism = 3;
  for (const Frame& f : frames) {
    SCOPED_TRACE(::testing::Message() << f.wall << " m, aim " << f.aim.y);
    if (f.wall > 0.0F) r.engine->occlusion = wall_grid(f.wall);
    r.state(0).aim = f.aim;
    const BeamsAndSpots out = r.engine->beams_and_spots(r.config);
    ASSERT_EQ(out.beams.size(), 3U);
    for (const render::BeamInstance& b : out.beams) EXPECT_NEAR(b.origin.x + b.origin.w * b.dir.x, f.reach_x, 1e-3F);
  }
}

TEST(Beams, PrismSplitsIntoCentreAndRing) {
  struct Case {
    std::uint8_t facets;
    std::size_t beams;
    bool centre;
  };
  const Case cases[] = {{0, 1, true}, {1, 1, true}, {3, 3, true}, {4, 4, false}, {8, 8, false}, {200, 16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.facets));
    BeamRig r({lit_type("T", FixtureKind::Spot)});
    const glm::vec3 aim = glm::normalize(glm::vec3(0.3F, -0.4F, -1.0F));
    r.state(0).aim = aim;
    r.state(0).prism = c.facets;
    r.state(0).prism_angle = 0.7F;
    const BeamsAndSpots out = r.engine->beams_and_spots(r.config);
    ASSERT_EQ(out.beams.size(), c.beams);
    ASSERT_EQ(out.spots.size(), c.beams);
    EXPECT_EQ(glm::length(glm::cross(glm::vec3(out.beams[0].dir), aim)) < 1e-6F, c.centre);
    const float sigma = std::clamp(2.2F * 10.0F * kDeg, 1.2F * kDeg, 18.0F * kDeg);
    glm::vec3 sum(0.0F);
    for (std::size_t j = 0; j < out.beams.size(); ++j) {
      const glm::vec3 d(out.beams[j].dir);
      sum += d;
      EXPECT_NEAR(glm::length(d), 1.0F, 1e-5F);
      EXPECT_EQ(out.beams[j].params.w, j > 0 ? 1.0F : 0.0F);  // only the first draws a lens glow
      EXPECT_FLOAT_EQ(out.beams[j].color.r, out.beams[0].color.r);
      if (c.beams > 1 && !(c.centre && j == 0)) {
        EXPECT_NEAR(std::acos(std::clamp(glm::dot(d, aim), -1.0F, 1.0F)), sigma, 1e-3F);
      }
    }
    // Ring beams sit opposite one another: their sum lies along the axis.
    EXPECT_NEAR(glm::length(glm::cross(sum, aim)), 0.0F, 1e-4F);
  }
  // The split divides the light: every beam carries 1/m of it.
  BeamRig one({lit_type("T", FixtureKind::Spot)});
  BeamRig four({lit_type("T", FixtureKind::Spot)});
  four.state(0).prism = 4;
  EXPECT_NEAR(four.engine->beams_and_spots(four.config).beams[3].color.g * 4.0F,
              one.engine->beams_and_spots(one.config).beams[0].color.g, 1e-6F);
}

TEST(Beams, BarCellsSpreadAlongTheBar) {
  project::TypeConfig bar = lit_type("Bar", FixtureKind::Batten);
  BeamRig single({bar});
  single.fixture(0).half = {1.0F, 0.1F, 0.1F};
  const render::BeamInstance whole = single.engine->beams_and_spots(single.config).beams.at(0);
  const float r = std::clamp(0.7F * 0.1F, 0.05F, 0.18F);
  EXPECT_FLOAT_EQ(whole.color.w, r);

  bar.cells = 40;
  BeamRig cells({bar});
  cells.fixture(0).half = {1.0F, 0.1F, 0.1F};
  const BeamsAndSpots out = cells.engine->beams_and_spots(cells.config);
  ASSERT_EQ(out.beams.size(), 16U);
  EXPECT_EQ(out.spots.size(), 1U);
  const float span = 2.0F * 0.85F * 1.0F;
  for (std::size_t k = 0; k < 16; ++k) {
    EXPECT_FLOAT_EQ(out.beams[k].color.w, 0.7F * r);
    EXPECT_NEAR(out.beams[k].color.r, whole.color.r / 16.0F, 1e-7F);
    EXPECT_NEAR(out.beams[k].origin.x - whole.origin.x, ((static_cast<float>(k) + 0.5F) / 16.0F - 0.5F) * span, 1e-5F);
    EXPECT_EQ(out.beams[k].params.w, 0.0F);  // cells are not prism facets: each glows
  }
}

TEST(Beams, MatrixCellsFillColumnsAndRowsFromTheTop) {
  project::TypeConfig panel = lit_type("Panel", FixtureKind::Matrix);
  panel.cells = 10;
  BeamRig r({panel});
  r.fixture(0).half = {0.5F, 0.05F, 0.5F};  // a flat panel facing y
  r.state(0).aim = {0.0F, -1.0F, 0.0F};
  const BeamsAndSpots out = r.engine->beams_and_spots(r.config);
  ASSERT_EQ(out.beams.size(), 11U);
  std::set<float> xs;
  std::set<float> zs;
  for (std::size_t k = 0; k < 10; ++k) {
    const render::BeamInstance& b = out.beams[k];
    xs.insert(std::round(b.origin.x * 1000.0F));
    zs.insert(std::round(b.origin.z * 1000.0F));
    EXPECT_FLOAT_EQ(b.origin.w, 0.05F);
    EXPECT_EQ(b.params, glm::vec4(0.8F, 1.1F, 8.0F, 0.0F));
    EXPECT_EQ(b.optics, glm::vec4(0.0F, 0.0F, 0.0F, -1.0F));
  }
  EXPECT_EQ(xs.size(), 4U);
  EXPECT_EQ(zs.size(), 3U);
  EXPECT_GT(out.beams[0].origin.z, out.beams[9].origin.z);  // cell 0 on the top row
  EXPECT_LT(out.beams[0].origin.x, out.beams[3].origin.x);  // columns run along the x axis
  // The cells sit on the face: 0.95 of the box's reach along the aim.
  EXPECT_NEAR(out.beams[0].origin.y, -0.95F * 0.05F, 1e-6F);
  const render::BeamInstance& whole = out.beams[10];
  EXPECT_EQ(whole.params, glm::vec4(0.8F, 0.0F, 8.0F, 1.0F));
  EXPECT_FLOAT_EQ(whole.origin.w, 8.0F);
  EXPECT_FLOAT_EQ(whole.color.w, 0.45F * 1.7F * 0.5F);
  ASSERT_EQ(out.spots.size(), 1U);
  EXPECT_EQ(out.spots[0].gobo, glm::vec4(0.0F));

  // Cell counts are clamped to 1..64 (a hand-edited document may hold more).
  for (const auto& [cells, beams] : {std::pair{0U, 2U}, std::pair{64U, 65U}, std::pair{100000U, 65U}}) {
    r.config.types[0].cells = cells;
    EXPECT_EQ(r.engine->beams_and_spots(r.config).beams.size(), beams) << cells;
  }

  // Odd and even squares of a 5 × 5 checker over a 4 × 4 panel: the top
  // row's columns fall on squares 0, 1, 3 and 4; the whole beat flips them.
  r.engine->show_dimmer = static_cast<std::uint8_t>(project::DimmerMode::OddEven);
  r.config.types[0].cells = 16;
  for (const float beat : {0.0F, 1.0F}) {
    r.engine->beat = beat;
    const BeamsAndSpots odd = r.engine->beams_and_spots(r.config);
    ASSERT_EQ(odd.beams.size(), 17U);
    const float full = std::max(odd.beams[0].color.r, odd.beams[1].color.r);
    const float lo = beat == 0.0F ? full : 0.03F * full;
    const float hi = beat == 0.0F ? 0.03F * full : full;
    EXPECT_FLOAT_EQ(odd.beams[0].color.r, lo);
    EXPECT_FLOAT_EQ(odd.beams[1].color.r, hi);
    EXPECT_FLOAT_EQ(odd.beams[2].color.r, hi);
    EXPECT_FLOAT_EQ(odd.beams[3].color.r, lo);
  }
}

// In rainbow each cell shows the hue of its place and the beat, whatever
// matrices of other layouts come between and however the beat moves.
TEST(Beams, RainbowMatrixCellsFollowTheirPlaceAndTheBeat) {
  project::TypeConfig a = lit_type("A", FixtureKind::Matrix);
  a.cells = 25;
  project::TypeConfig b = lit_type("B", FixtureKind::Matrix);
  b.cells = 16;
  project::TypeConfig c = lit_type("C", FixtureKind::Matrix);
  c.cells = 6;  // 3 columns, 2 rows
  BeamRig r({a, b, c, a}, 3);
  r.engine->rainbow = true;
  r.engine->show_dimmer = static_cast<std::uint8_t>(project::DimmerMode::Full);
  const auto unit = [](glm::vec3 v) { return v / std::max({v.r, v.g, v.b}); };
  for (const float beat : {0.0F, 1.3F, 1.3F, 7.9F, -2.25F}) {
    r.engine->beat = beat;
    const BeamsAndSpots out = r.engine->beams_and_spots(r.config);
    std::size_t at = 0;
    for (const std::uint32_t cells : {25U, 25U, 25U, 16U, 16U, 16U, 6U, 6U, 6U, 25U, 25U, 25U}) {
      const std::uint32_t columns = cells == 6 ? 3 : (cells == 16 ? 4 : 5);
      const std::uint32_t rows = (cells + columns - 1) / columns;
      for (std::uint32_t k = 0; k < cells; ++k, ++at) {
        ASSERT_LT(at, out.beams.size());
        const float u = (static_cast<float>(k % columns) + 0.5F) / static_cast<float>(columns);
        const float v = (static_cast<float>(k / columns) + 0.5F) / static_cast<float>(rows);
        const float hue = u / 2.0F + v / 4.0F + beat / 16.0F;
        const glm::vec3 want = unit(rainbow_linear(hue - std::floor(hue)));
        const glm::vec3 got = unit(glm::vec3(out.beams[at].color));
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], want[ch], 1e-5F) << beat << " " << cells << " " << k;
      }
      ++at;  // the matrix's whole beam
    }
    EXPECT_EQ(at, out.beams.size());
  }
}

TEST(Beams, SpotsAreTheBrightestInFixtureOrderAmongEquals) {
  BeamRig r({lit_type("A", FixtureKind::Par)}, 5);
  const float levels[] = {0.5F, 1.0F, 0.5F, 0.8F, 1.0F};
  for (std::size_t i = 0; i < 5; ++i) {
    r.state(i).intensity = levels[i];
    r.fixture(i).centre = {static_cast<float>(i), 0.0F, 6.0F};
  }
  const BeamsAndSpots all = r.engine->beams_and_spots(r.config);
  ASSERT_EQ(all.spots.size(), 5U);
  const float order[] = {1.0F, 4.0F, 3.0F, 0.0F, 2.0F};
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(all.spots[k].pos.x, order[k]) << k;

  r.config.max_surface = 2;
  EXPECT_EQ(r.engine->beams_and_spots(r.config).spots.size(), 2U);
  r.config.max_surface = 0;
  const BeamsAndSpots none = r.engine->beams_and_spots(r.config);
  EXPECT_TRUE(none.spots.empty());
  ASSERT_EQ(none.beams.size(), all.beams.size());
  for (std::size_t k = 0; k < none.beams.size(); ++k) EXPECT_EQ(none.beams[k].color, all.beams[k].color);
}

// The ranking over the brightnesses a rig can give: ties (equal levels,
// +0 and −0), negatives, infinities and NaN (a colour that is not a number),
// against a stable sort, brightest first and NaN last. The last rounds'
// rigs are large enough for the candidates to be ranked in several groups
// first, and keep more spots than a group holds.
TEST(Beams, SpotRankingMatchesAStableSortOverOddBrightnesses) {
  std::mt19937 random(91);
  const float fluxes[] = {1.0F, 2.0F, 0.0F, -0.0F, -1.0F, INFINITY, -INFINITY};
  const float levels[] = {0.25F, 0.5F, 1.0F, 3.0F};
  for (int round = 0; round < 360; ++round) {
    const bool large = round >= 300;
    std::vector<project::TypeConfig> types;
    for (int g = 0; g < 3; ++g) {
      project::TypeConfig t = lit_type(std::string(1, static_cast<char>('A' + g)), FixtureKind::Par);
      t.flux = fluxes[random() % std::size(fluxes)];
      types.push_back(t);
    }
    const std::uint64_t per_type = large ? 40 + random() % 200 : 1 + random() % 14;
    BeamRig r(types, per_type);
    r.config.max_surface = static_cast<std::uint32_t>(random() % (large ? 400 : 50));
    struct Expected {
      float key;
      std::size_t fixture;
    };
    std::vector<Expected> expected;
    for (std::size_t i = 0; i < r.engine->fixtures.size(); ++i) {
      r.fixture(i).centre = {static_cast<float>(i), 0.0F, 6.0F};
      FixtureState& s = r.state(i);
      s.intensity = levels[random() % std::size(levels)];
      if (random() % 8 == 0) s.color = {1.0F, NAN, 1.0F};
      const float luminance = 0.2126F * s.color.r + 0.7152F * s.color.g + 0.0722F * s.color.b;
      const float key = s.intensity * luminance * types[r.fixture(i).group].flux;
      expected.push_back({std::isnan(key) ? -INFINITY : key, i});
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Expected& a, const Expected& b) { return a.key > b.key; });
    expected.resize(std::min<std::size_t>(expected.size(), r.config.max_surface));

    const BeamsAndSpots out = r.engine->beams_and_spots(r.config);
    ASSERT_EQ(out.spots.size(), expected.size()) << round;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(out.spots[k].pos.x, static_cast<float>(expected[k].fixture)) << "round " << round << ", spot " << k;
    }
  }
}

TEST(Beams, OnlyLitTypedEnabledConesShow) {
  project::TypeConfig off = lit_type("Off", FixtureKind::Wash);
  off.enabled = false;
  project::TypeConfig laser = lit_type("Laser", FixtureKind::Laser);
  BeamRig r({lit_type("On", FixtureKind::Wash), off, laser, lit_type("Untyped", FixtureKind::Par)}, 1);
  r.config.types.pop_back();  // the last group has no type
  const auto lit = [&] {
    std::vector<float> xs;
    for (const auto& b : r.engine->beams_and_spots(r.config).beams) xs.push_back(b.origin.x);
    return xs;
  };
  EXPECT_EQ(lit(), std::vector<float>({-2.0F}));
  r.engine->test_key = "Off";  // the type under test shows, disabled or not
  EXPECT_EQ(lit(), std::vector<float>({-2.0F, -2.0F}));
  r.engine->test_key.reset();

  struct Dark {
    const char* name;
    float intensity;
    glm::vec3 color;
  };
  const Dark dark[] = {{"off", 0.002F, glm::vec3(1.0F)},
                       {"black", 1.0F, glm::vec3(0.0001F)},
                       {"nan", NAN, glm::vec3(1.0F)},
                       {"nan colour", 1.0F, glm::vec3(NAN)}};
  for (const Dark& d : dark) {
    SCOPED_TRACE(d.name);
    r.state(0).intensity = d.intensity;
    r.state(0).color = d.color;
    const BeamsAndSpots out = r.engine->beams_and_spots(r.config);
    EXPECT_TRUE(out.beams.empty());
    EXPECT_TRUE(out.spots.empty());
  }
}

TEST(Beams, ShadowIndexOnlyForFixturesWithACube) {
  BeamRig r({lit_type("A", FixtureKind::Par)}, 3);
  EXPECT_EQ(r.engine->beams_and_spots(r.config).beams[1].optics.w, -1.0F);
  const occlusion::OcclusionGrid grid({-10.0F, -10.0F, -1.0F}, 1.0F, 20, 20, 10);
  const std::vector<occlusion::CubeLight> lights = {occlusion::CubeLight::for_fixture(r.fixture(0).centre, {}),
                                                    occlusion::CubeLight::for_fixture(r.fixture(1).centre, {})};
  r.engine->shadows = std::make_shared<const occlusion::ShadowCubes>(occlusion::ShadowCubes::build(grid, lights));
  const BeamsAndSpots out = r.engine->beams_and_spots(r.config);
  ASSERT_EQ(out.beams.size(), 3U);
  EXPECT_EQ(out.beams[0].optics.w, 0.0F);
  EXPECT_EQ(out.beams[1].optics.w, 1.0F);
  EXPECT_EQ(out.beams[2].optics.w, -1.0F);  // the cubes stop before the third fixture
  ASSERT_EQ(out.spots.size(), 3U);  // equal keys: fixture order
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(out.spots[k].pos.w, out.beams[k].optics.w);
}

TEST(Beams, BasisIsRightHandedAndSwitchesNearVertical) {
  const glm::vec3 axes[] = {{0, 0, -1}, {1, 0, 0}, glm::normalize(glm::vec3(0.3F, 0.2F, 0.89F)),
                            glm::normalize(glm::vec3(0.3F, 0.2F, -0.95F))};
  for (const glm::vec3& a : axes) {
    const BeamBasis basis = beam_basis(a);
    EXPECT_NEAR(glm::dot(basis.t, a), 0.0F, 1e-6F);
    EXPECT_NEAR(glm::length(basis.t), 1.0F, 1e-6F);
    EXPECT_NEAR(glm::length(glm::cross(basis.t, basis.b) - a), 0.0F, 1e-5F);  // t × b = axis
  }
  EXPECT_EQ(beam_basis(glm::vec3(0.0F)).t, glm::vec3(1.0F, 0.0F, 0.0F));
}

// Many fixtures go through the pool in chunks; the lists keep fixture order.
TEST(Beams, LargeRigsKeepFixtureOrder) {
  BeamRig r({lit_type("A", FixtureKind::Spot)}, 700);
  for (std::size_t i = 0; i < 700; ++i) r.fixture(i).centre.x = static_cast<float>(i);
  for (std::size_t i = 0; i < 700; i += 3) r.state(i).prism = 3;
  r.config.max_surface = 2000;
  const BeamsAndSpots out = r.engine->beams_and_spots(r.config);
  float last = -1.0F;
  for (const render::BeamInstance& b : out.beams) {
    EXPECT_GE(b.origin.x, last);
    last = b.origin.x;
  }
  EXPECT_EQ(out.beams.size(), 700U + 2U * 234U);
  EXPECT_EQ(out.spots.size(), out.beams.size());
}

}  // namespace
}  // namespace tarnis::lights::engine
