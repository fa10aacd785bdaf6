// The built-in light show: which look plays, how looks crossfade, cues, the
// per-kind rules (strobes, blinders, follow spots, matrices, lasers), the
// tilt limit, obstacle avoidance, optics, and golden aims and colours.

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "lights/engine.hpp"
#include "lights/screen_grid.hpp"
#include "lights/show_looks.hpp"
#include "light_show/show_rig.hpp"
#include "occlusion/grid.hpp"
#include "occlusion/shadow_cubes.hpp"

namespace tarnis::lights::engine {
namespace {

using project::ColorMode;
using project::DimmerMode;
using project::FixtureKind;
using project::Movement;
using namespace test;

constexpr float kPi = std::numbers::pi_v<float>;

float degrees_between(glm::vec3 a, glm::vec3 b) {
  return std::acos(std::clamp(glm::dot(glm::normalize(a), glm::normalize(b)), -1.0F, 1.0F)) * 180.0F / kPi;
}

#define EXPECT_VEC_NEAR(a, b, tol)   \
  do {                               \
    const glm::vec3 a_ = (a);        \
    const glm::vec3 b_ = (b);        \
    EXPECT_NEAR(a_.x, b_.x, tol);    \
    EXPECT_NEAR(a_.y, b_.y, tol);    \
    EXPECT_NEAR(a_.z, b_.z, tol);    \
  } while (false)

TEST(ShowLooks, LookAtABeat) {
  project::Effects fx;
  fx.program = project::FxAuto{};
  struct Case {
    std::uint32_t bars;
    float beat;
    std::size_t current, previous;  // indices into SHOW_LOOKS
    float blend;
  };
  const Case cases[] = {
      {8, 0.0F, 0, 11, 0.0F},  // look 0 crossfades in from look 11 over beats 0 to 2
      {8, 1.0F, 0, 11, 0.5F},
      {8, 2.0F, 0, 11, 1.0F},
      {8, 31.9F, 0, 11, 1.0F},
      {8, 32.0F, 4, 0, 0.0F},  // then look 4 over beats 32 to 34
      {8, 33.0F, 4, 0, 0.5F},
      {8, 34.0F, 4, 0, 1.0F},
      {0, 4.0F, 4, 0, 0.0F},  // 0 bars count as 1: 4 beats per look
      {1, 4.0F, 4, 0, 0.0F},
      {0, 46.0F, 11, 8, 1.0F},
      {0, 48.0F, 0, 11, 0.0F},  // the order starts over
      {8, -5.0F, 0, 11, 0.0F},
      {0xFFFFFFFFU, 1.0e9F, 0, 11, 1.0F},  // 4 × bars does not wrap
  };
  for (const Case& c : cases) {
    fx.auto_bars = c.bars;
    const LookBlend at = current_look(fx, c.beat);
    EXPECT_EQ(at.current.name, SHOW_LOOKS[c.current].name) << c.bars << " bars, beat " << c.beat;
    EXPECT_EQ(at.previous.name, SHOW_LOOKS[c.previous].name) << c.bars << " bars, beat " << c.beat;
    EXPECT_FLOAT_EQ(at.blend, c.blend) << c.bars << " bars, beat " << c.beat;
  }

  fx.program = project::FxLook{14};
  const LookBlend held = current_look(fx, 99.0F);
  EXPECT_EQ(held.current.name, "Sóng lượn");
  EXPECT_EQ(held.previous.name, "Sóng lượn");
  EXPECT_EQ(held.blend, 1.0F);

  fx.program = project::FxManual{};
  fx.size = 12.0F;
  fx.frost = 0.4F;
  fx.gobo = 5;
  fx.beam_prism = 3;
  fx.movement = Movement::Wave;
  fx.dimmer = DimmerMode::Breathe;
  fx.color = ColorMode::Single;
  fx.blinders = true;
  fx.lasers = false;
  const LookBlend manual = current_look(fx, 7.0F);
  EXPECT_EQ(manual.current.name, "Thủ công");
  EXPECT_EQ(manual.blend, 1.0F);
  EXPECT_EQ(manual.current.size, 12.0F);
  EXPECT_EQ(manual.current.speed, 1.0F);
  EXPECT_EQ(manual.current.frost, 0.4F);
  EXPECT_EQ(manual.current.gobo, 5);
  EXPECT_EQ(manual.current.beam_prism, 3);
  EXPECT_EQ(manual.current.movement, Movement::Wave);
  EXPECT_EQ(manual.current.dimmer, DimmerMode::Breathe);
  EXPECT_EQ(manual.current.color, ColorMode::Single);
  EXPECT_TRUE(manual.current.blinders);
  EXPECT_FALSE(manual.current.lasers);
}

TEST(ShowLooks, CrossfadeSwitchesPatternsAtHalfWayAndBlendsLight) {
  const auto spot = show_type(FixtureKind::Spot);
  auto config = manual_show({spot});
  config.fx.program = project::FxAuto{};
  config.fx.auto_bars = 8;
  config.fx.bpm = 60.0F;  // beat = t
  LightEngine engine = show_rig(spot, {{-3.0F, 0.0F, 7.0F}, {1.0F, 1.0F, 6.0F}, {4.0F, 0.0F, 8.0F}});

  struct Case {
    float beat;
    std::uint8_t movement, dimmer, gobo;  // of the look that decides
  };
  const Case cases[] = {
      {32.9F, 2, 0, 2},  // blend 0.45: look 0's Fan, Full, gobo 2
      {33.1F, 4, 5, 9},  // blend 0.55: look 4's Random, Sparkle, gobo 9
  };
  for (const Case& c : cases) {
    engine.evaluate(config, c.beat, 0.0F, nullptr);
    EXPECT_EQ(engine.look_name, "Ballyhoo");
    EXPECT_EQ(engine.show_movement, c.movement);
    EXPECT_EQ(engine.show_dimmer, c.dimmer);
    const float blend = (c.beat - 32.0F) * 0.5F;
    for (std::size_t i = 0; i < engine.fixtures.size(); ++i) {
      EXPECT_EQ(engine.states[i].gobo, c.gobo);
      const float phase = static_cast<float>(i) / 3.0F;
      const auto now = engine.show_fixture(i, engine.fixtures[i], spot, i, phase, SHOW_LOOKS[4], config.fx, c.beat,
                                           c.beat, nullptr);
      const auto before = engine.show_fixture(i, engine.fixtures[i], spot, i, phase, SHOW_LOOKS[0], config.fx,
                                              c.beat, c.beat, nullptr);
      EXPECT_NEAR(engine.states[i].intensity, before.intensity + (now.intensity - before.intensity) * blend, 1e-5F);
      EXPECT_VEC_NEAR(engine.states[i].aim, glm::normalize(blend * now.aim + (1.0F - blend) * before.aim), 1e-5F);
      EXPECT_VEC_NEAR(engine.states[i].color, blend * now.color + (1.0F - blend) * before.color, 1e-5F);
    }
  }
}

TEST(ShowLooks, ColourCueOverridesTheLook) {
  const auto spot = show_type(FixtureKind::Spot);
  auto config = manual_show({spot});
  config.fx.program = project::FxLook{2};
  LightEngine engine = show_rig(spot, {{-3.0F, 0.0F, 7.0F}, {3.0F, 0.0F, 7.0F}});

  engine.evaluate(config, 1.0F, 0.0F, nullptr);
  EXPECT_TRUE(engine.rainbow);
  EXPECT_TRUE(engine.laser_rainbow);
  EXPECT_NE(engine.states[0].color, engine.states[1].color);

  config.fx.color_override = ColorMode::White;
  engine.evaluate(config, 1.0F, 0.0F, nullptr);
  EXPECT_FALSE(engine.rainbow);
  EXPECT_FALSE(engine.laser_rainbow);
  const glm::vec3 white{1.0F, srgb_to_linear(0.5F), srgb_to_linear(0.25F)};
  for (const auto& s : engine.states) EXPECT_VEC_NEAR(s.color, white, 1e-6F);
}

TEST(ShowLooks, StrobesFlashTwicePerBeat) {
  const auto strobe = show_type(FixtureKind::Strobe);
  auto config = manual_show({strobe});
  LightEngine engine = show_rig(strobe, {{0.0F, 0.0F, 6.0F}});
  for (const bool on : {true, false}) {
    config.fx.strobes = on;
    int flashes = 0;
    int lit_steps = 0;
    bool was_lit = false;
    constexpr int kSteps = 4000;  // one second at 120 BPM in 0.25 ms steps
    for (int s = 0; s < kSteps; ++s) {
      engine.evaluate(config, static_cast<float>(s) / kSteps, 0.00025F, nullptr);
      const bool lit = engine.states[0].intensity > 0.0F;
      if (lit) {
        EXPECT_EQ(engine.states[0].intensity, 1.0F);
        ++lit_steps;
      }
      flashes += lit && !was_lit ? 1 : 0;
      was_lit = lit;
    }
    EXPECT_EQ(flashes, on ? 4 : 0);
    EXPECT_NEAR(lit_steps, on ? 4 * 120 : 0, 4);  // 30 ms each
  }
}

TEST(ShowLooks, BlindersRiseFastAndFallSlowly) {
  const auto blinder = show_type(FixtureKind::Blinder);
  auto config = manual_show({blinder});
  config.fx.bpm = 60.0F;  // beat = t
  config.fx.blinders = true;
  LightEngine engine = show_rig(blinder, {{0.0F, 0.0F, 6.0F}});

  // Beat 0: the bar pulse is 1 and the level rises with k 25.
  engine.evaluate(config, 0.0F, 0.02F, nullptr);
  const float risen = 1.0F - std::exp(-25.0F * 0.02F);
  EXPECT_NEAR(engine.states[0].intensity, risen, 1e-6F);
  EXPECT_NEAR(engine.blinder_levels[0], risen, 1e-6F);
  // Beat 2: the pulse has decayed to e^−1.5, below the level: fall with k 4.
  engine.evaluate(config, 2.0F, 0.02F, nullptr);
  const float pulse = std::exp(-1.5F);
  EXPECT_NEAR(engine.states[0].intensity, risen + (pulse - risen) * (1.0F - std::exp(-4.0F * 0.02F)), 1e-6F);

  // Played out, each bar's brightest frame comes right after its first beat.
  LightEngine run = show_rig(blinder, {{0.0F, 0.0F, 6.0F}});
  std::vector<float> peak_at(3, -1.0F);
  std::vector<float> peak(3, -1.0F);
  for (int f = 0; f < 12 * 60; ++f) {
    const float t = static_cast<float>(f) / 60.0F;
    run.evaluate(config, t, 1.0F / 60.0F, nullptr);
    const auto bar = static_cast<std::size_t>(t / 4.0F);
    if (run.states[0].intensity > peak[bar]) {
      peak[bar] = run.states[0].intensity;
      peak_at[bar] = t;
    }
  }
  for (std::size_t bar = 0; bar < 3; ++bar) {
    EXPECT_GT(peak_at[bar], 4.0F * static_cast<float>(bar)) << bar;
    EXPECT_LT(peak_at[bar], 4.0F * static_cast<float>(bar) + 0.25F) << bar;
  }

  config.fx.blinders = false;  // no target: the level only falls, with k 4
  const float before = engine.blinder_levels[0];
  engine.evaluate(config, 4.0F, 0.1F, nullptr);
  EXPECT_NEAR(engine.states[0].intensity, before * std::exp(-4.0F * 0.1F), 1e-6F);
}

TEST(ShowLooks, FollowSpotsWanderNearTheStageCentreWhileOn) {
  const auto follow = show_type(FixtureKind::Follow);
  auto config = manual_show({follow});
  LightEngine engine = show_rig(follow, {{-6.0F, -12.0F, 9.0F}, {6.0F, -12.0F, 9.0F}});
  for (float t : {0.0F, 3.3F, 17.0F, 120.5F}) {
    config.fx.follow = true;
    engine.evaluate(config, t, 0.0F, nullptr);
    for (std::size_t i = 0; i < 2; ++i) {
      const FixtureState& s = engine.states[i];
      EXPECT_EQ(s.intensity, 1.0F);
      // Where the beam meets the stage centre's height.
      const glm::vec3 c = engine.fixtures[i].centre;
      const glm::vec3 hit = c + s.aim * ((2.0F - c.z) / s.aim.z);
      EXPECT_LE(glm::length(glm::vec2(hit.x, hit.y)), 0.6F * std::sqrt(2.0F) + 1e-4F) << t;
    }
    config.fx.follow = false;
    engine.evaluate(config, t, 0.0F, nullptr);
    EXPECT_EQ(engine.states[0].intensity, 0.0F);
    EXPECT_EQ(engine.states[1].intensity, 0.0F);
  }
}

TEST(ShowLooks, AlternateTiltsNeighboursApart) {
  const auto spot = show_type(FixtureKind::Spot);
  auto config = manual_show({spot});
  LightEngine engine = show_rig(spot, {{-3.0F, 0.0F, 7.0F}, {-1.0F, 0.0F, 7.0F}, {1.0F, 0.0F, 7.0F}, {3.0F, 0.0F, 7.0F}});
  for (float t : {0.1F, 0.7F, 1.4F}) {
    engine.evaluate(config, t, 0.0F, nullptr);
    const std::vector<FixtureState> still = engine.states;
    config.fx.movement = Movement::Alternate;
    engine.evaluate(config, t, 0.0F, nullptr);
    config.fx.movement = Movement::Static;
    for (std::size_t i = 0; i < 4; ++i) {
      const float lift = engine.states[i].aim.z - still[i].aim.z;
      EXPECT_GT(std::abs(lift), 0.05F) << t;
      if (i > 0) {
        EXPECT_LT(lift * (engine.states[i - 1].aim.z - still[i - 1].aim.z), 0.0F) << t << " " << i;
      }
    }
  }
}

TEST(ShowLooks, MovingHeadsKeepWithinTheirTiltRange) {
  // The mount axis 80° from +z; the look aims straight down, 100° from it.
  const float a = 80.0F * kPi / 180.0F;
  const glm::vec3 mount{std::sin(a), 0.0F, std::cos(a)};
  struct Case {
    float tilt_range;
    float from_mount;  // degrees between the final aim and the mount axis
  };
  const Case cases[] = {{270, 100}, {540, 100}, {200, 100}, {180, 90}, {40, 30}, {0, 30}, {100, 50}};
  for (const Case& c : cases) {
    auto spot = show_type(FixtureKind::Spot);
    spot.aim = project::AimMode::Down;
    spot.tilt_range = c.tilt_range;
    auto detection = rig({{spot, 1}});
    detection.fixtures[0].z_axis = mount;
    LightEngine engine(std::move(detection));
    engine.evaluate(manual_show({spot}), 1.0F, 0.0F, nullptr);
    const glm::vec3 aim = engine.states[0].aim;
    EXPECT_NEAR(glm::length(aim), 1.0F, 1e-5F);
    EXPECT_NEAR(degrees_between(aim, mount), c.from_mount, 1e-3F) << c.tilt_range;
    // Pulled back in the plane of the mount axis and the look's aim.
    EXPECT_NEAR(degrees_between(aim, {0.0F, 0.0F, -1.0F}), 100.0F - c.from_mount, 1e-3F) << c.tilt_range;
  }

  // `flip_mount` measures from the reversed axis: a head whose model axis
  // points down stands on the floor, and a beam straight down is as far
  // from its axis as can be.
  auto flipped = show_type(FixtureKind::Spot);
  flipped.aim = project::AimMode::Down;
  flipped.tilt_range = 40.0F;
  flipped.flip_mount = true;
  auto detection = rig({{flipped, 1}});
  detection.fixtures[0].z_axis = {0.0F, 0.0F, -1.0F};
  LightEngine engine(std::move(detection));
  engine.evaluate(manual_show({flipped}), 1.0F, 0.0F, nullptr);
  EXPECT_NEAR(degrees_between(engine.states[0].aim, {0.0F, 0.0F, 1.0F}), 30.0F, 1e-3F);
  flipped.flip_mount = false;  // hung: straight down is along the axis
  engine.evaluate(manual_show({flipped}), 1.0F, 0.0F, nullptr);
  EXPECT_VEC_NEAR(engine.states[0].aim, glm::vec3(0.0F, 0.0F, -1.0F), 1e-6F);
}

// A 1.9 m square slab 4.4 m under a spot hanging at 8 m: rays within about
// 11° of straight down are blocked, rays 16° off pass (to the ground at 0
// when there is one: the farther from straight down, the farther they go).
std::shared_ptr<const occlusion::ShadowCubes> slab_below(glm::vec3 light, bool ground = false) {
  occlusion::OcclusionGrid grid({-5.0F, -5.0F, 0.0F}, 0.1F, 100, 100, 100, ground, 0.0F);
  grid.mark_triangle({-0.9F, -0.9F, 3.55F}, {0.95F, -0.9F, 3.55F}, {0.95F, 0.95F, 3.55F});
  grid.mark_triangle({-0.9F, -0.9F, 3.55F}, {0.95F, 0.95F, 3.55F}, {-0.9F, 0.95F, 3.55F});
  const occlusion::CubeLight lights[] = {{light, 0.0F}};
  return std::make_shared<const occlusion::ShadowCubes>(occlusion::ShadowCubes::build(grid, lights));
}

TEST(ShowLooks, BlockedBeamsTurnToTheFirstClearRing) {
  auto spot = show_type(FixtureKind::Spot);
  spot.aim = project::AimMode::Down;
  const auto config = manual_show({spot});
  const glm::vec3 centre{0.0F, 0.0F, 8.0F};
  LightEngine engine = show_rig(spot, {centre});
  engine.shadows = slab_below(centre);
  ASSERT_LT(engine.shadows->distance(0, {0.0F, 0.0F, -1.0F}), 6.0F);

  const float dt = 0.1F;
  engine.evaluate(config, 1.0F, dt, nullptr);
  // Ring 8° is blocked all round; on ring 16° every direction is clear, so
  // the first (azimuth 0) wins.
  const float r = 16.0F * kPi / 180.0F;
  const glm::vec3 clear{0.0F, -std::sin(r), -std::cos(r)};
  EXPECT_VEC_NEAR(engine.avoid_dirs[0], clear, 1e-5F);
  const float level = 1.0F - std::exp(-7.0F * dt);
  EXPECT_NEAR(engine.avoid_levels[0], level, 1e-6F);
  EXPECT_VEC_NEAR(engine.states[0].aim, glm::normalize((1.0F - level) * glm::vec3(0.0F, 0.0F, -1.0F) + level * clear),
                  1e-5F);
  // Held: the beam settles on the clear direction.
  for (int f = 0; f < 60; ++f) engine.evaluate(config, 1.0F, dt, nullptr);
  EXPECT_GT(engine.avoid_levels[0], 0.99F);
  EXPECT_NEAR(degrees_between(engine.states[0].aim, {0.0F, 0.0F, -1.0F}), 16.0F, 0.2F);

  // Rings farther out see farther, but the first clear ring still wins.
  LightEngine grounded = show_rig(spot, {centre});
  grounded.shadows = slab_below(centre, true);
  ASSERT_GT(grounded.shadows->distance(0, glm::vec3(0.0F, -std::sin(1.2F), -std::cos(1.2F))), 20.0F);
  grounded.evaluate(config, 1.0F, dt, nullptr);
  EXPECT_NEAR(degrees_between(grounded.avoid_dirs[0], {0.0F, 0.0F, -1.0F}), 16.0F, 1e-3F);

  // Without cubes nothing is avoided and the levels stay as they were.
  engine.shadows.reset();
  engine.evaluate(config, 1.0F, dt, nullptr);
  EXPECT_VEC_NEAR(engine.states[0].aim, glm::vec3(0.0F, 0.0F, -1.0F), 1e-6F);
  EXPECT_GT(engine.avoid_levels[0], 0.99F);
  EXPECT_VEC_NEAR(engine.avoid_dirs[0], clear, 1e-5F);

  // A clear aim lets the level decay: the beam glides back.
  engine.shadows = std::make_shared<const occlusion::ShadowCubes>(occlusion::ShadowCubes::build(
      occlusion::OcclusionGrid({-5.0F, -5.0F, 0.0F}, 0.1F, 10, 10, 10), std::vector{occlusion::CubeLight{centre}}));
  engine.evaluate(config, 1.0F, dt, nullptr);
  EXPECT_NEAR(engine.avoid_levels[0], 1.0F - level, 0.01F);
}

TEST(ShowLooks, ObstacleAvoidanceGivesTheSameBitsWithItsMemoAndOnAnyThreadCount) {
  // Circling spots and still PARs around and over a slab, enough of them for
  // several pool tasks. One engine keeps its cubes (the search's memo
  // answers the still fixtures); the other gets a copy of them every frame
  // (no memo survives) on one thread. Every state must agree to the bit.
  auto spot = show_type(FixtureKind::Spot, "S");
  spot.aim = project::AimMode::Down;
  auto par = show_type(FixtureKind::Par, "P");
  par.aim = project::AimMode::Down;
  auto config = manual_show({spot, par});
  config.fx.movement = project::Movement::Circle;
  auto detection = rig({{spot, 40}, {par, 40}});
  std::vector<occlusion::CubeLight> lights;
  for (std::size_t i = 0; i < detection.fixtures.size(); ++i) {
    const float k = static_cast<float>(i % 40);
    detection.fixtures[i].centre = {-2.0F + 0.1F * k, -2.0F + 0.1F * static_cast<float>((i * 7) % 40), 8.0F};
    lights.push_back({detection.fixtures[i].centre, 0.0F});
  }
  occlusion::OcclusionGrid grid({-5.0F, -5.0F, 0.0F}, 0.4F, 25, 25, 25);
  grid.mark_triangle({-0.9F, -0.9F, 3.55F}, {0.95F, -0.9F, 3.55F}, {0.95F, 0.95F, 3.55F});
  grid.mark_triangle({-0.9F, -0.9F, 3.55F}, {0.95F, 0.95F, 3.55F}, {-0.9F, 0.95F, 3.55F});
  const auto cubes = std::make_shared<const occlusion::ShadowCubes>(occlusion::ShadowCubes::build(grid, lights));

  LightEngine kept(detection);
  kept.shadows = cubes;
  LightEngine fresh(std::move(detection));
  std::size_t turned = 0;
  for (int f = 0; f < 40; ++f) {
    const float t = 1.0F + 0.05F * static_cast<float>(f);
    kept.evaluate(config, t, 0.05F, nullptr);
    {
      tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
      fresh.shadows = std::make_shared<const occlusion::ShadowCubes>(*cubes);
      fresh.evaluate(config, t, 0.05F, nullptr);
    }
    for (std::size_t i = 0; i < kept.states.size(); ++i) {
      const FixtureState& a = kept.states[i];
      const FixtureState& b = fresh.states[i];
      ASSERT_EQ(std::memcmp(&a.aim, &b.aim, sizeof a.aim), 0) << "frame " << f << ", fixture " << i;
      ASSERT_EQ(std::memcmp(&a.color, &b.color, sizeof a.color), 0) << "frame " << f << ", fixture " << i;
      ASSERT_EQ(std::memcmp(&kept.avoid_levels[i], &fresh.avoid_levels[i], sizeof(float)), 0);
      ASSERT_EQ(std::memcmp(&kept.avoid_dirs[i], &fresh.avoid_dirs[i], sizeof(glm::vec3)), 0);
      turned += kept.avoid_levels[i] > 0.5F ? 1 : 0;
    }
  }
  EXPECT_GT(turned, 200U);  // the slab does turn beams, still and moving ones
}

TEST(ShowLooks, ABeamsAvoidanceDoesNotDependOnItsNeighbours) {
  // Blocked beams search together, several at once: the same circling spots
  // and PARs over the slab, then the same again with other fixtures (PARs
  // of a group of their own, over the slab too) slipped in between them at
  // seeded places. Every first fixture must come out the same to the bit.
  auto spot = show_type(FixtureKind::Spot, "S");
  spot.aim = project::AimMode::Down;
  auto par = show_type(FixtureKind::Par, "P");
  par.aim = project::AimMode::Down;
  auto aside = show_type(FixtureKind::Par, "A");
  aside.aim = project::AimMode::Down;
  auto config = manual_show({spot, par, aside});
  config.fx.movement = project::Movement::Circle;
  const auto place = [](std::size_t i) {
    const float k = static_cast<float>(i % 40);
    return glm::vec3(-2.0F + 0.1F * k, -2.0F + 0.1F * static_cast<float>((i * 7) % 40), 8.0F);
  };
  occlusion::OcclusionGrid grid({-5.0F, -5.0F, 0.0F}, 0.4F, 25, 25, 25);
  grid.mark_triangle({-0.9F, -0.9F, 3.55F}, {0.95F, -0.9F, 3.55F}, {0.95F, 0.95F, 3.55F});
  grid.mark_triangle({-0.9F, -0.9F, 3.55F}, {0.95F, 0.95F, 3.55F}, {-0.9F, 0.95F, 3.55F});
  const auto engine_over = [&](detect::DetectionResult detection) {
    std::vector<occlusion::CubeLight> lights;
    for (const detect::DetectedFixture& f : detection.fixtures) lights.push_back({f.centre, 0.0F});
    LightEngine engine(std::move(detection));
    engine.shadows = std::make_shared<const occlusion::ShadowCubes>(occlusion::ShadowCubes::build(grid, lights));
    return engine;
  };

  auto alone = rig({{spot, 40}, {par, 40}});
  for (std::size_t i = 0; i < alone.fixtures.size(); ++i) alone.fixtures[i].centre = place(i);
  // The mixed rig: the same fixtures in the same order, with the others
  // (within the same lateral span, lower, searching with a threshold of
  // their own) between them.
  auto all = rig({{spot, 40}, {par, 40}, {aside, 40}});
  std::vector<detect::DetectedFixture> mixed;
  std::vector<std::size_t> where;  // of each first fixture in the mixed rig
  std::mt19937 random(91);
  std::size_t next_aside = 80;
  for (std::size_t i = 0; i < 80; ++i) {
    while (next_aside < 120 && random() % 3 == 0) {
      detect::DetectedFixture f = all.fixtures[next_aside++];
      const auto x = static_cast<float>(random() % 40);
      const auto y = static_cast<float>(random() % 40);
      f.centre = {-2.0F + 0.1F * x, -2.0F + 0.1F * y, 5.0F};  // near enough to the slab to turn
      mixed.push_back(f);
    }
    where.push_back(mixed.size());
    mixed.push_back(alone.fixtures[i]);
  }
  all.fixtures = mixed;
  LightEngine first = engine_over(alone);
  LightEngine second = engine_over(all);
  std::size_t turned = 0;
  for (int f = 0; f < 30; ++f) {
    const float t = 1.0F + 0.05F * static_cast<float>(f);
    first.evaluate(config, t, 0.05F, nullptr);
    second.evaluate(config, t, 0.05F, nullptr);
    for (std::size_t i = 0; i < first.states.size(); ++i) {
      const std::size_t j = where[i];
      ASSERT_EQ(std::memcmp(&first.states[i].aim, &second.states[j].aim, sizeof(glm::vec3)), 0)
          << "frame " << f << ", fixture " << i;
      ASSERT_EQ(std::memcmp(&first.avoid_dirs[i], &second.avoid_dirs[j], sizeof(glm::vec3)), 0);
      turned += first.avoid_levels[i] > 0.5F ? 1 : 0;
    }
  }
  EXPECT_GT(turned, 200U);
}

TEST(ShowLooks, OpticsByKindAndTheirRotation) {
  struct Case {
    std::uint8_t look;
    FixtureKind kind;
    std::uint8_t gobo, prism;
    float frost;
  };
  const Case cases[] = {
      {3, FixtureKind::Spot, 13, 0, 0.0F},  {3, FixtureKind::Beam, 0, 8, 0.0F},  // a beam prism: no beam gobo
      {3, FixtureKind::Wash, 0, 0, 0.0F},   {7, FixtureKind::Spot, 14, 0, 0.6F},
      {7, FixtureKind::Beam, 12, 0, 0.0F},  {7, FixtureKind::Wash, 0, 0, 0.3F},
      {2, FixtureKind::Spot, 6, 3, 0.0F},   {2, FixtureKind::Par, 0, 0, 0.0F},
      {9, FixtureKind::Spot, 10, 5, 0.0F},  {11, FixtureKind::Matrix, 0, 0, 0.0F},
  };
  for (const Case& c : cases) {
    const auto t = show_type(c.kind);
    auto config = manual_show({t});
    config.fx.program = project::FxLook{c.look};
    LightEngine engine = show_rig(t, {{-1.0F, 0.0F, 6.0F}, {1.0F, 0.0F, 6.0F}});
    engine.evaluate(config, 1.0F, 0.1F, nullptr);
    for (const FixtureState& s : engine.states) {
      EXPECT_EQ(s.gobo, c.gobo) << int(c.look);
      EXPECT_EQ(s.prism, c.prism) << int(c.look);
      EXPECT_FLOAT_EQ(s.frost, c.frost) << int(c.look);
      EXPECT_EQ(s.iris, 0.0F);
      EXPECT_EQ(s.angle, t.angle);
    }
    // Spin: max(speed, 0.2) × 120 / 120 turns factor; even fixtures of a
    // group turn forward, odd ones back.
    const float spin = std::max(SHOW_LOOKS[c.look].speed, 0.2F) * 2.0F * kPi * 0.1F;
    EXPECT_NEAR(engine.states[0].gobo_angle, 0.35F * spin, 1e-5F);
    EXPECT_NEAR(engine.states[0].prism_angle, 0.12F * spin, 1e-5F);
    EXPECT_NEAR(engine.states[1].gobo_angle, 2.0F * kPi - 0.35F * spin, 1e-5F);
    EXPECT_NEAR(engine.states[1].prism_angle, 2.0F * kPi - 0.12F * spin, 1e-5F);
  }
}

TEST(ShowLooks, MatricesAndLasersFollowTheFrameFlags) {
  const auto matrix = show_type(FixtureKind::Matrix, "M");
  const auto laser = show_type(FixtureKind::Laser, "L");
  auto config = manual_show({matrix, laser});
  auto detection = rig({{matrix, 1}, {laser, 1}});
  LightEngine engine(std::move(detection));
  const glm::vec3 type_white{1.0F, srgb_to_linear(0.5F), srgb_to_linear(0.25F)};

  config.fx.color = ColorMode::White;
  config.fx.dimmer = DimmerMode::Comp;  // without a grid: 1
  config.fx.lasers = true;
  engine.evaluate(config, 0.3F, 0.0F, nullptr);
  EXPECT_EQ(engine.states[0].intensity, 1.0F);
  EXPECT_VEC_NEAR(engine.states[0].color, type_white, 1e-6F);
  EXPECT_VEC_NEAR(engine.states[1].color, glm::vec3(0.25F, 1.0F, 0.3F), 0.0F);  // lasers stay green-tinted
  EXPECT_EQ(engine.states[1].intensity, 1.0F);

  config.fx.dimmer = DimmerMode::OddEven;  // "full" for a matrix; 0.04 for an odd beat elsewhere
  config.fx.color = ColorMode::Single;
  engine.evaluate(config, 0.6F, 0.0F, nullptr);  // beat 1.2
  EXPECT_EQ(engine.states[0].intensity, 1.0F);
  EXPECT_VEC_NEAR(engine.states[0].color, glm::vec3(srgb_to_linear(0.2F), srgb_to_linear(0.45F), 1.0F), 1e-6F);
  EXPECT_FLOAT_EQ(engine.states[1].intensity, 0.6F);  // lasers at least 0.6 while on

  config.fx.lasers_override = false;
  engine.evaluate(config, 0.6F, 0.0F, nullptr);
  EXPECT_EQ(engine.states[1].intensity, 0.0F);

  config.fx.dimmer = DimmerMode::Breathe;
  config.fx.blinders = true;  // matrices flash with the bar pulse
  config.fx.level = 0.5F;
  engine.evaluate(config, 0.0F, 0.0F, nullptr);
  EXPECT_FLOAT_EQ(engine.states[0].intensity, 0.5F);  // max(breathe, 1) × level
}

// Golden aims: three spots of one group at (−4, 2, 8), (1, 0, 6) and
// (5, −1, 7) under the manual look (size 30, speed 1) at 120 BPM, t 1.3 s
// (beat 2.6). Computed independently in double precision from the movement
// rules, with the value noise in 32-bit floats; rows pin the axes and signs
// of pan and tilt and the lateral place Y = x / 5.
TEST(ShowLooks, GoldenAimsPerMovement) {
  struct Row {
    Movement movement;
    glm::vec3 second, third;
  };
  const Row rows[] = {
      {Movement::Static, {-0.12053F, -0.85760F, 0.50000F}, {-0.55667F, -0.66341F, 0.50000F}},
      {Movement::Sweep, {0.27809F, -0.82016F, 0.50000F}, {-0.19878F, -0.84290F, 0.50000F}},
      {Movement::Fan, {-0.20471F, -0.84148F, 0.50000F}, {-0.80502F, -0.31930F, 0.50000F}},
      {Movement::Circle, {0.15166F, -0.86884F, 0.47130F}, {-0.50658F, -0.46711F, 0.72470F}},
      {Movement::Random, {-0.16279F, -0.92275F, 0.34933F}, {-0.34583F, -0.68413F, 0.64216F}},
      {Movement::CrossSweep, {0.28772F, -0.84857F, 0.44400F}, {-0.20567F, -0.87210F, 0.44400F}},
      {Movement::Wave, {-0.06677F, -0.97587F, 0.20791F}, {-0.52964F, -0.47657F, 0.70168F}},
      {Movement::Converge, {-0.23345F, -0.05986F, -0.97052F}, {-0.69054F, 0.12549F, -0.71232F}},
      {Movement::Audience, {0.08517F, -0.98473F, -0.15186F}, {-0.07303F, -0.97886F, -0.19105F}},
      {Movement::Alternate, {-0.09497F, -0.67572F, 0.73102F}, {-0.62624F, -0.74633F, 0.22543F}},
  };
  const auto spot = show_type(FixtureKind::Spot);
  auto config = manual_show({spot});
  LightEngine engine = show_rig(spot, {{-4.0F, 2.0F, 8.0F}, {1.0F, 0.0F, 6.0F}, {5.0F, -1.0F, 7.0F}});
  for (const Row& row : rows) {
    config.fx.movement = row.movement;
    engine.evaluate(config, 1.3F, 0.0F, nullptr);
    EXPECT_VEC_NEAR(engine.states[1].aim, row.second, 2e-5F);
    EXPECT_VEC_NEAR(engine.states[2].aim, row.third, 2e-5F);
    EXPECT_EQ(engine.show_movement, static_cast<std::uint8_t>(row.movement));
  }
}

// Golden colours of the first and third spot above (Y −0.8 and 1) at beat
// 2.6, type colour sRGB (1, 0.5, 0.25), single colour (0.2, 0.45, 1).
TEST(ShowLooks, GoldenColoursPerMode) {
  struct Row {
    ColorMode mode;
    glm::vec3 first, third;
  };
  const glm::vec3 type_colour{1.0F, 0.21404F, 0.05088F};
  const Row rows[] = {
      {ColorMode::Rainbow, {0.00926F, 0.0F, 1.0F}, {0.29014F, 0.0F, 1.0F}},  // hues 0.6825 and 0.7625
      {ColorMode::White, type_colour, type_colour},
      {ColorMode::Comp, type_colour, type_colour},  // no screens
      {ColorMode::Single, {0.03310F, 0.17064F, 1.0F}, {0.03310F, 0.17064F, 1.0F}},
  };
  const auto spot = show_type(FixtureKind::Spot);
  auto config = manual_show({spot});
  LightEngine engine = show_rig(spot, {{-4.0F, 2.0F, 8.0F}, {1.0F, 0.0F, 6.0F}, {5.0F, -1.0F, 7.0F}});
  for (const Row& row : rows) {
    config.fx.color = row.mode;
    engine.evaluate(config, 1.3F, 0.0F, nullptr);
    EXPECT_VEC_NEAR(engine.states[0].color, row.first, 2e-5F);
    EXPECT_VEC_NEAR(engine.states[2].color, row.third, 2e-5F);
  }
}

// Golden intensities of the three spots at t 1.3 s (beat 2.6), phases 0,
// 1/3 and 2/3.
TEST(ShowLooks, GoldenIntensitiesPerDimmerMode) {
  struct Row {
    DimmerMode mode;
    float first, second, third;
  };
  const Row rows[] = {
      {DimmerMode::Full, 1.0F, 1.0F, 1.0F},
      {DimmerMode::Chase, 0.05007F, 0.05065F, 0.98449F},
      {DimmerMode::Pulse, 0.22711F, 0.22711F, 0.22711F},
      {DimmerMode::Comp, 1.0F, 1.0F, 1.0F},  // no screens
      {DimmerMode::OddEven, 1.0F, 0.04F, 1.0F},
      {DimmerMode::Sparkle, 1.0F, 0.06F, 1.0F},  // hash fractions 0.898, 0.004, 0.953
      {DimmerMode::Breathe, 0.95913F, 0.88503F, 0.78231F},
  };
  const auto spot = show_type(FixtureKind::Spot);
  auto config = manual_show({spot});
  LightEngine engine = show_rig(spot, {{-4.0F, 2.0F, 8.0F}, {1.0F, 0.0F, 6.0F}, {5.0F, -1.0F, 7.0F}});
  for (const Row& row : rows) {
    config.fx.dimmer = row.mode;
    engine.evaluate(config, 1.3F, 0.0F, nullptr);
    EXPECT_NEAR(engine.states[0].intensity, row.first, 2e-5F) << static_cast<int>(row.mode);
    EXPECT_NEAR(engine.states[1].intensity, row.second, 2e-5F) << static_cast<int>(row.mode);
    EXPECT_NEAR(engine.states[2].intensity, row.third, 2e-5F) << static_cast<int>(row.mode);
  }
}

TEST(ShowLooks, ScreensColourAndDimFixturesByTheirPlace) {
  // Left half of the picture red, right half dark blue; the top rows grey.
  const std::uint32_t w = 64;
  const std::uint32_t h = 36;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(y * w + x) * 4];
      if (y < 6) {
        p[0] = p[1] = p[2] = 128;
      } else if (x < 32) {
        p[0] = 255;
      } else {
        p[2] = 60;
      }
    }
  }
  const auto grid = ScreenLightGrid::build(w, h, w * 4, px);

  const auto spot = show_type(FixtureKind::Spot);
  auto config = manual_show({spot});
  config.fx.color = ColorMode::Comp;
  config.fx.dimmer = DimmerMode::Comp;
  // Low left, low right, and one at the top of the rig in the middle.
  LightEngine engine = show_rig(spot, {{-5.0F, 0.0F, 6.0F}, {5.0F, 0.0F, 6.0F}, {0.0F, 0.0F, 9.0F}});
  engine.evaluate(config, 1.0F, 0.0F, &grid);
  EXPECT_VEC_NEAR(engine.states[0].color, glm::vec3(1.0F, 0.0F, 0.0F), 1e-6F);
  EXPECT_NEAR(engine.states[0].intensity, std::min(2.5F * 0.2126F, 1.0F), 1e-5F);
  EXPECT_VEC_NEAR(engine.states[1].color, glm::vec3(0.0F, 0.0F, 1.0F), 1e-6F);  // scaled to full
  EXPECT_NEAR(engine.states[1].intensity, 2.5F * 0.0722F * srgb_to_linear(60.0F / 255.0F), 1e-5F);
  EXPECT_VEC_NEAR(engine.states[2].color, glm::vec3(1.0F), 1e-6F);
  EXPECT_NEAR(engine.states[2].intensity, std::min(2.5F * srgb_to_linear(128.0F / 255.0F), 1.0F), 1e-5F);

  // A black picture: no colour to scale, so white, and dark.
  const std::vector<std::uint8_t> black(px.size(), 0);
  const auto dark = ScreenLightGrid::build(w, h, w * 4, black);
  engine.evaluate(config, 1.0F, 0.0F, &dark);
  EXPECT_VEC_NEAR(engine.states[0].color, glm::vec3(1.0F), 0.0F);
  EXPECT_EQ(engine.states[0].intensity, 0.0F);
}

TEST(ShowLooks, HandEditedEffectsKeepStatesInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const auto spot = show_type(FixtureKind::Spot);
  const auto blinder = show_type(FixtureKind::Blinder, "B");
  auto config = manual_show({spot, blinder});
  config.fx.prism = 200;
  config.fx.gobo = 99;
  LightEngine engine(rig({{spot, 3}, {blinder, 1}}));
  for (const float bad : {nan, inf, -inf, 1e30F}) {
    config.fx.size = bad;
    config.fx.bpm = bad;
    config.fx.level = bad;
    config.fx.frost = bad;
    config.fx.single = glm::vec3(bad);
    for (const ColorMode mode : {ColorMode::Single, ColorMode::Rainbow}) {
      for (const DimmerMode dimmer : {DimmerMode::Chase, DimmerMode::Breathe, DimmerMode::OddEven}) {
        config.fx.color = mode;
        config.fx.dimmer = dimmer;
        config.fx.movement = Movement::Circle;
        engine.evaluate(config, bad, 0.1F, nullptr);
        EXPECT_GE(engine.show_size, 15.0F);
        for (const FixtureState& s : engine.states) {
          EXPECT_TRUE(s.intensity >= 0.0F && s.intensity <= 1.0F) << bad;
          const float len = glm::length(s.aim);
          EXPECT_TRUE(len == 0.0F || std::abs(len - 1.0F) < 1e-5F) << bad;
          EXPECT_TRUE(std::isfinite(s.color.r) && std::isfinite(s.color.g) && std::isfinite(s.color.b)) << bad;
          EXPECT_TRUE(s.gobo_angle >= 0.0F && s.gobo_angle < 2.0F * kPi) << bad;
          EXPECT_LE(s.gobo, 15);
          EXPECT_LE(s.prism, 16);
        }
      }
    }
  }
}

TEST(ShowLooks, UntypedFixturesAreDarkAndKeepTheirState) {
  const auto spot = show_type(FixtureKind::Spot);
  auto config = manual_show({spot});
  LightEngine engine(rig({{spot, 1}, {show_type(FixtureKind::Par, "untyped"), 1}}));
  engine.states[1].aim = {0.0F, 1.0F, 0.0F};
  engine.states[1].intensity = 0.7F;
  engine.evaluate(config, 1.0F, 0.1F, nullptr);
  EXPECT_EQ(engine.states[0].intensity, 1.0F);
  EXPECT_EQ(engine.states[1].intensity, 0.0F);
  EXPECT_EQ(engine.states[1].aim, glm::vec3(0.0F, 1.0F, 0.0F));
  EXPECT_EQ(engine.rot_accum[1], glm::vec2(0.0F));
  EXPECT_EQ(engine.look_name, "Thủ công");
}

}  // namespace
}  // namespace tarnis::lights::engine
