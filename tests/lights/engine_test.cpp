// The engine around the DMX path: creation, the source decision, the test
// light, the activity measure and the status line.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "lights/dmx/manual_clock.hpp"
#include "lights/engine.hpp"
#include "lights/engine_rig.hpp"

namespace tarnis::lights::engine {
namespace {

using project::FixtureKind;
using project::LightSource;
using namespace test;

TEST(LightEngine, NewEngineIsDarkAndMeasuresItsRig) {
  auto detection = rig({{type("A", FixtureKind::Par, ""), 3}});
  detection.fixtures[0].centre = {-7.5F, 0.0F, 4.0F};
  detection.fixtures[2].centre = {2.0F, 0.0F, 9.0F};
  const LightEngine engine(std::move(detection));
  ASSERT_EQ(engine.states.size(), 3U);
  for (const FixtureState& s : engine.states) {
    EXPECT_EQ(s.intensity, 0.0F);
    EXPECT_EQ(s.aim, glm::vec3(0.0F));
  }
  EXPECT_EQ(engine.blinder_levels, std::vector<float>(3, 0.0F));
  EXPECT_EQ(engine.last_intensities, std::vector<float>(3, 0.0F));
  EXPECT_FLOAT_EQ(engine.fixture_z_min, 4.0F);
  EXPECT_FLOAT_EQ(engine.fixture_z_max, 9.0F);
  EXPECT_FLOAT_EQ(engine.half_width, 7.5F);
  EXPECT_FALSE(engine.dmx.has_value());
  EXPECT_FALSE(engine.test_key.has_value());

  // All at one height, or no fixtures: 0 and 10.
  const LightEngine flat(rig({{type("A", FixtureKind::Par, ""), 2}}));
  EXPECT_FLOAT_EQ(flat.fixture_z_min, 0.0F);
  EXPECT_FLOAT_EQ(flat.fixture_z_max, 10.0F);
  EXPECT_FLOAT_EQ(flat.half_width, 2.0F);
  const LightEngine empty(detect::DetectionResult{});
  EXPECT_FLOAT_EQ(empty.half_width, 1.0F);
}

TEST(LightEngine, DmxWithoutInputDarkensDimmersAndLightsChannellessPar) {
  auto dimmed = type("D", FixtureKind::Wash, "dimmer, red, green, blue");
  auto par = type("P", FixtureKind::Par, "");
  par.color = {1.0F, 0.5F, 0.0F};
  LightEngine engine(rig({{dimmed, 2}, {par, 1}, {type("Untyped", FixtureKind::Par, ""), 1}}));
  engine.fixtures.push_back(engine.fixtures.back());
  engine.fixtures.back().group = 7;  // past the groups: dark, not a crash
  engine.evaluate(settings({dimmed, par}), 1.0F, 0.1F, nullptr);
  ASSERT_EQ(engine.states.size(), 5U);
  EXPECT_TRUE(engine.following_dmx);
  EXPECT_EQ(engine.states[0].intensity, 0.0F);
  EXPECT_EQ(engine.states[1].intensity, 0.0F);
  EXPECT_EQ(engine.states[2].intensity, 1.0F);
  EXPECT_NEAR(engine.states[2].color.g, srgb_to_linear(0.5F), 1e-6F);
  EXPECT_EQ(engine.states[2].color.r, 1.0F);
  EXPECT_EQ(engine.states[3].intensity, 0.0F);
  EXPECT_EQ(engine.states[4].intensity, 0.0F);
}

TEST(LightEngine, AutoFollowsDmxWhileAWantedUniverseIsFresh) {
  dmx::test::ManualClock clock;
  auto par = type("P", FixtureKind::Par, "red", 5, 1);  // no dimmer: lit under DMX
  auto config = settings({par}, LightSource::Auto);
  config.fx.level = 0.0F;  // the show plays dark; the DMX path ignores the level
  LightEngine engine(rig({{par, 1}}));
  engine.dmx = quiet_input(clock.source());
  engine.dmx->store().set_wanted(engine.wanted_universes(config), true);

  // Not a wanted universe: the show plays.
  send(engine.dmx->store(), 9, 1, {255});
  engine.evaluate(config, 0.0F, 0.0F, nullptr);
  EXPECT_FALSE(engine.following_dmx);
  EXPECT_EQ(engine.states[0].intensity, 0.0F);

  send(engine.dmx->store(), 5, 1, {255});
  // An Art-Net console may repeat a static look only every 4 s.
  const std::pair<double, bool> timeline[] = {{0.0, true}, {4.49, true}, {4.5, false}, {10.0, false}};
  for (const auto& [seconds, dmx_on] : timeline) {
    clock.set(seconds);
    engine.evaluate(config, static_cast<float>(seconds), 0.0F, nullptr);
    EXPECT_EQ(engine.following_dmx, dmx_on) << seconds;
    EXPECT_EQ(engine.states[0].intensity, dmx_on ? 1.0F : 0.0F) << seconds;
  }
  send(engine.dmx->store(), 5, 1, {255});  // the next packet
  engine.evaluate(config, 10.0F, 0.0F, nullptr);
  EXPECT_TRUE(engine.following_dmx);
  EXPECT_EQ(engine.states[0].intensity, 1.0F);

  // Builtin never follows DMX.
  engine.evaluate(settings({par}, LightSource::Builtin), 10.0F, 0.0F, nullptr);
  EXPECT_FALSE(engine.following_dmx);
}

TEST(LightEngine, TestKeyLightsOnlyItsTypeEvenWithTheLightsOff) {
  auto tested = type("T", FixtureKind::Spot, "dimmer");
  tested.color = {0.5F, 1.0F, 0.0F};
  tested.angle = 14.0F;
  auto other = type("O", FixtureKind::Spot, "");
  for (const bool off_by_source : {true, false}) {
    auto config = settings({tested, other}, off_by_source ? LightSource::Off : LightSource::Dmx);
    config.enabled = off_by_source;
    LightEngine engine(rig({{tested, 2}, {other, 1}}));
    engine.test_key = "T";
    engine.evaluate(config, 0.0F, 0.1F, nullptr);
    EXPECT_FALSE(engine.following_dmx);
    for (int i = 0; i < 2; ++i) {
      const FixtureState& s = engine.states[i];
      EXPECT_EQ(s.intensity, 1.0F);
      EXPECT_EQ(s.aim, glm::vec3(0.0F, 0.0F, -1.0F));  // the all-zero start
      EXPECT_EQ(s.angle, 14.0F);
      EXPECT_NEAR(s.color.r, srgb_to_linear(0.5F), 1e-6F);
      EXPECT_EQ(s.color.g, 1.0F);
    }
    EXPECT_EQ(engine.states[2].intensity, 0.0F);  // fully on under DMX, but the lights are off
    EXPECT_FLOAT_EQ(engine.activity, 0.3F);       // no activity update
  }

  // Under DMX the test light keeps a real aim and angle.
  LightEngine engine(rig({{tested, 1}}));
  engine.test_key = "T";
  engine.states[0].aim = {1.0F, 0.0F, 0.0F};
  engine.states[0].angle = 3.0F;
  engine.evaluate(settings({tested}, LightSource::Off), 0.0F, 0.0F, nullptr);
  EXPECT_EQ(engine.states[0].aim, glm::vec3(1.0F, 0.0F, 0.0F));
  EXPECT_EQ(engine.states[0].angle, 3.0F);
}

TEST(LightEngine, ActivityRisesFastAndFallsSlowly) {
  auto par = type("P", FixtureKind::Par, "");
  LightEngine engine(rig({{par, 4}}));
  engine.evaluate(settings({par}), 0.0F, 0.5F, nullptr);  // 0 → 1: target 1
  EXPECT_FLOAT_EQ(engine.activity_target, 1.0F);
  EXPECT_NEAR(engine.activity, 0.9053F, 1e-4F);
  EXPECT_EQ(engine.last_intensities, std::vector<float>(4, 1.0F));
  // Steady full light: target 0.6, falling at the slow rate.
  engine.evaluate(settings({par}), 0.5F, 0.5F, nullptr);
  EXPECT_NEAR(engine.activity_target, 0.6F, 1e-6F);
  const float expected = 0.9053F + (0.6F - 0.9053F) * (1.0F - std::exp(-0.3F));
  EXPECT_NEAR(engine.activity, expected, 1e-4F);
  // dt 0: no change measured, no movement.
  const float before = engine.activity;
  engine.evaluate(settings({par}), 0.5F, 0.0F, nullptr);
  EXPECT_EQ(engine.activity, before);
}

TEST(LightEngine, StatusWithoutInput) {
  const LightEngine engine(detect::DetectionResult{});
  EXPECT_EQ(engine.dmx_status(), "Art-Net/sACN: không nghe");
}

TEST(LightEngine, WantedUniversesOfTypedGroups) {
  auto a = type("A", FixtureKind::Par, "dimmer", 7, 1);
  a.patch = {{3, 1}};
  auto b = type("B", FixtureKind::Par, "dimmer", 3, 10);
  const auto config = settings({a, b, type("A", FixtureKind::Par, "dimmer", 40, 1)});
  const LightEngine engine(rig({{a, 2}, {b, 1}, {type("C", FixtureKind::Par, "dimmer", 9, 1), 1}}));
  // A's first fixture at 3/1, its second after it; B at 3; C has no type;
  // the second type keyed "A" is never used.
  EXPECT_EQ(engine.wanted_universes(config), (std::vector<std::uint16_t>{3}));
}

TEST(LightEngine, BaseAimByMode) {
  LightEngine engine(detect::DetectionResult{});
  detect::DetectedFixture f;
  f.centre = {4.0F, 0.0F, 2.0F};
  f.z_axis = {0.0F, 1.0F, 0.0F};
  f.has_lens = true;
  f.lens_dir = {1.0F, 0.0F, 0.0F};
  using project::AimMode;
  auto t = type("A", FixtureKind::Spot, "");
  t.flip_mount = true;
  const std::pair<AimMode, glm::vec3> cases[] = {
      {AimMode::Up, {0, 0, 1}},       {AimMode::Down, {0, 0, -1}},          {AimMode::Mount, {0, -1, 0}},
      {AimMode::MountReverse, {0, 1, 0}}, {AimMode::Lens, {1, 0, 0}},
      {AimMode::Stage, {-1, 0, 0}},  // toward (2.4, 0, 2)
  };
  for (const auto& [mode, expected] : cases) {
    t.aim = mode;
    const glm::vec3 aim = engine.base_aim(f, t);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(aim[k], expected[k], 1e-6F) << static_cast<int>(mode);
  }
  EXPECT_EQ(aim_at_stage_axis(engine, f), glm::vec3(2.4F, 0.0F, 2.0F));
  f.centre.x = 100.0F;
  EXPECT_EQ(aim_at_stage_axis(engine, f), glm::vec3(10.0F, 0.0F, 2.0F));
  EXPECT_EQ(aim_at_audience_axis(engine, f), glm::vec3(15.0F, -25.0F, 1.5F));
  EXPECT_EQ(dir_between({1, 1, 1}, {1, 1, 1}), glm::vec3(0, 0, -1));
  EXPECT_EQ(dir_between({0, 0, 0}, {NAN, 0, 0}), glm::vec3(0, 0, -1));
}

// The curve is the power function's own answer to the bit for every input,
// full channels (answered from a value made once) included.
TEST(LightEngine, SrgbCurveIsThePowerFunctionsAnswer) {
  const auto plain = [](float x) {
    volatile float v = x;  // the library's call at run time, as the curve makes it
    return v <= 0.04045F ? v / 12.92F : std::pow((v + 0.055F) / 1.055F, 2.4F);
  };
  std::mt19937 random(91);
  std::uniform_real_distribution<float> unit(0.0F, 1.0F);
  std::vector<float> inputs = {0.0F, 0.04045F, 0.5F, std::nextafter(1.0F, 0.0F), 1.0F};
  for (int k = 0; k < 500; ++k) inputs.push_back(unit(random));
  for (const float x : inputs) {
    const float got = srgb_to_linear(x);
    const float want = plain(x);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << x;
  }
  EXPECT_EQ(srgb_to_linear(7.0F), srgb_to_linear(1.0F));
  EXPECT_EQ(srgb_to_linear(NAN), 0.0F);
}

}  // namespace
}  // namespace tarnis::lights::engine
