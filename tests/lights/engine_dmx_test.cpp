// The DMX path: channels read from the store through an input without
// listeners, decoded into states.

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <numbers>
#include <vector>

#include "lights/dmx/manual_clock.hpp"
#include "lights/engine.hpp"
#include "lights/engine_rig.hpp"

namespace tarnis::lights::engine {
namespace {

using project::AimMode;
using project::FixtureKind;
using namespace test;

constexpr float kPi = std::numbers::pi_v<float>;

float degrees_between(glm::vec3 a, glm::vec3 b) {
  return std::acos(std::clamp(glm::dot(glm::normalize(a), glm::normalize(b)), -1.0F, 1.0F)) * 180.0F / kPi;
}

// One fixture of one type at universe 1, address 1, fed `values` and
// evaluated once at show time `t`.
class OneFixture : public ::testing::Test {
 protected:
  FixtureState run(const project::TypeConfig& t, const std::vector<std::uint8_t>& values, float time = 0.0F,
                   detect::DetectedFixture* place = nullptr) {
    auto detection = rig({{t, 1}});
    if (place != nullptr) {
      place->group = 0;
      detection.fixtures[0] = *place;
    }
    LightEngine engine(std::move(detection));
    engine.dmx = quiet_input(clock_.source());
    send(engine.dmx->store(), 1, 1, values);
    engine.evaluate(settings({t}), time, 1.0F / 60.0F, nullptr);
    EXPECT_TRUE(engine.following_dmx);
    return engine.states[0];
  }

  dmx::test::ManualClock clock_;
};

TEST_F(OneFixture, MovingHeadAimsFromItsMountWhateverItsAim) {
  detect::DetectedFixture hung;  // hung upside down, front along +y
  hung.z_axis = {0.0F, 0.0F, -1.0F};
  hung.y_axis = {0.0F, 1.0F, 0.0F};
  hung.x_axis = {-1.0F, 0.0F, 0.0F};
  hung.centre = {3.0F, 2.0F, 8.0F};
  float pan_side = 0.0F;
  for (AimMode aim : {AimMode::Auto, AimMode::Up, AimMode::Stage, AimMode::Audience}) {
    auto t = type("W", FixtureKind::Wash, "pan, tilt, dimmer");
    t.aim = aim;
    const FixtureState s = run(t, {128, 128, 255}, 0.0F, &hung);
    EXPECT_FLOAT_EQ(s.intensity, 1.0F);
    // Tilt (128/255 − 0.5) × 270° off the mount axis; pan turns the tilt's
    // plane about it.
    EXPECT_NEAR(degrees_between(s.aim, hung.z_axis), 0.53F, 0.01F) << static_cast<int>(aim);
    pan_side = glm::dot(s.aim, glm::cross(hung.z_axis, hung.y_axis));
    EXPECT_GT(pan_side, 0.0F);
  }
  auto inverted = type("W", FixtureKind::Wash, "pan, tilt, dimmer");
  inverted.invert_pan = true;
  const FixtureState s = run(inverted, {128, 128, 255}, 0.0F, &hung);
  EXPECT_NEAR(degrees_between(s.aim, hung.z_axis), 0.53F, 0.01F);
  EXPECT_NEAR(glm::dot(s.aim, glm::cross(hung.z_axis, hung.y_axis)), -pan_side, 1e-6F);
}

TEST_F(OneFixture, MovingHeadWithOnlyPanOrTiltCentresTheOther) {
  // Pan alone at 0 turns nothing while the tilt sits at the centre: the
  // beam stays on the mount axis.
  const FixtureState pan_only = run(type("S", FixtureKind::Spot, "pan"), {0});
  EXPECT_NEAR(degrees_between(pan_only.aim, {0.0F, 0.0F, 1.0F}), 0.0F, 1e-3F);
  // Tilt alone at 0 leans 135° off the axis, in the plane of the front (y).
  const FixtureState tilt_only = run(type("S", FixtureKind::Spot, "tilt"), {0});
  EXPECT_NEAR(degrees_between(tilt_only.aim, {0.0F, 0.0F, 1.0F}), 135.0F, 1e-3F);
  EXPECT_NEAR(tilt_only.aim.x, 0.0F, 1e-6F);
}

TEST_F(OneFixture, BattenTiltStopsAt270Degrees) {
  auto t = type("B", FixtureKind::Batten, "tilt, dimmer");
  t.tilt_range = 360.0F;
  const FixtureState s = run(t, {0, 255});  // base aim Down, x axis +x
  // Down turned by −135° about +x, not by −180° (which would point up).
  EXPECT_NEAR(s.aim.x, 0.0F, 1e-6F);
  EXPECT_NEAR(s.aim.y, -std::sqrt(0.5F), 1e-5F);
  EXPECT_NEAR(s.aim.z, std::sqrt(0.5F), 1e-5F);
  // A pan channel does not move a batten.
  const FixtureState panned = run(type("B", FixtureKind::Batten, "pan, dimmer"), {0, 255});
  EXPECT_NEAR(panned.aim.z, -1.0F, 1e-6F);
}

TEST_F(OneFixture, StrobeGatesByShowTime) {
  struct Case {
    std::uint8_t value;
    float time;
    bool lit;
  };
  const Case cases[] = {
      {9, 0.5F, true},     {9, 0.9F, true},                          // below 10: steady
      {10, 0.1F, true},    {10, 0.19F, true},  {10, 0.21F, false},   // 1 Hz
      {10, 0.9F, false},   {10, 1.15F, true},                        //
      {255, 0.005F, true}, {255, 0.0125F, false}, {255, 0.052F, true},  // 20 Hz
  };
  for (const Case& c : cases) {
    const FixtureState s = run(type("X", FixtureKind::Strobe, "dimmer, strobe"), {255, c.value}, c.time);
    EXPECT_EQ(s.intensity, c.lit ? 1.0F : 0.0F) << int(c.value) << " at " << c.time;
  }
}

TEST_F(OneFixture, ColourRules) {
  const glm::vec3 srgb(1.0F, 0.5F, 0.25F);
  const glm::vec3 lin(1.0F, srgb_to_linear(0.5F), srgb_to_linear(0.25F));
  struct Case {
    const char* channels;
    std::vector<std::uint8_t> values;
    glm::vec3 expected;
  };
  const Case cases[] = {
      {"color_wheel", {16}, lin * glm::vec3(1, 0, 0)},
      {"color_wheel", {31}, lin * glm::vec3(1, 0, 0)},
      {"color_wheel", {15}, lin},
      {"color_wheel", {112}, lin * glm::vec3(1, 0, srgb_to_linear(0.8F))},
      {"color_wheel", {128}, lin},
      {"red, green, blue, amber", {0, 0, 0, 255}, {0.8F, 0.36F, 0.0F}},
      {"red, green, blue, white, uv", {255, 0, 0, 255, 255}, {1.0F + 1.0F + 0.15F, lin.g, lin.b + 0.42F}},
      {"cyan", {255}, {0.0F, lin.g, lin.b}},  // missing magenta and yellow pass fully
      {"magenta, yellow, cyan, red", {255, 255, 255, 0}, {0.0F, 0.0F, 0.0F}},  // red wins over CMY
      {"dimmer", {255}, lin},
      {"cto", {255}, lin * glm::vec3(1.0F, 0.7F, 0.42F)},
  };
  for (const Case& c : cases) {
    auto t = type("C", FixtureKind::Par, c.channels);
    t.color = srgb;
    const FixtureState s = run(t, c.values);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.color[k], c.expected[k], 1e-5F) << c.channels << " " << k;
  }
}

TEST_F(OneFixture, GoboPrismZoomFrostIris) {
  const std::pair<std::uint8_t, std::uint8_t> gobos[] = {{0, 0},   {7, 0},    {8, 1},  {24, 1},
                                                         {25, 2}, {240, 15}, {255, 15}};
  for (const auto& [value, slot] : gobos) {
    EXPECT_EQ(run(type("G", FixtureKind::Spot, "gobo"), {value}).gobo, slot) << int(value);
  }
  const std::pair<std::uint8_t, std::uint8_t> prisms[] = {{9, 0}, {10, 3}, {99, 3}, {100, 5}, {179, 5}, {180, 8}};
  for (const auto& [value, facets] : prisms) {
    EXPECT_EQ(run(type("P", FixtureKind::Spot, "prism"), {value}).prism, facets) << int(value);
  }
  auto t = type("Z", FixtureKind::Spot, "zoom, frost, iris");
  t.zoom = {10.0F, 40.0F};
  const FixtureState s = run(t, {51, 255, 0});
  EXPECT_NEAR(s.angle, 16.0F, 1e-4F);
  EXPECT_FLOAT_EQ(s.frost, 1.0F);
  EXPECT_FLOAT_EQ(s.iris, 0.0F);
  EXPECT_FLOAT_EQ(run(type("Z", FixtureKind::Spot, "dimmer"), {255}).angle, 20.0F);
}

TEST(LightEngineDmx, RotationChannelsAccumulateAndWrap) {
  dmx::test::ManualClock clock;
  auto t = type("R", FixtureKind::Spot, "gobo_rot, prism_rot");
  LightEngine engine(rig({{t, 1}}));
  engine.dmx = quiet_input(clock.source());
  send(engine.dmx->store(), 1, 1, {200, 160});
  constexpr float kTwoPi = 2.0F * kPi;
  for (int frame = 0; frame < 60; ++frame) engine.evaluate(settings({t}), frame / 60.0F, 1.0F / 60.0F, nullptr);
  const float down = 8.0F / 63.0F * 2.5F * kTwoPi;
  const float up = 32.0F / 63.0F * 2.5F * kTwoPi;
  EXPECT_NEAR(engine.states[0].gobo_angle, kTwoPi - down, 1e-3F);
  EXPECT_NEAR(engine.states[0].prism_angle, std::fmod(up, kTwoPi), 1e-3F);
  // An index value sets the angle; without the channel the angle holds.
  send(engine.dmx->store(), 1, 1, {127, 0});
  engine.evaluate(settings({t}), 2.0F, 1.0F / 60.0F, nullptr);
  EXPECT_NEAR(engine.states[0].gobo_angle, 0.0F, 1e-5F);  // 2π wraps to 0
  auto no_prism = type("R", FixtureKind::Spot, "gobo_rot");
  engine.rot_accum[0].y = 1.25F;
  engine.evaluate(settings({no_prism}), 2.0F, 1.0F / 60.0F, nullptr);
  EXPECT_FLOAT_EQ(engine.states[0].prism_angle, 1.25F);
}

TEST(LightEngineDmx, PastThePatchAndPastTheUniverseReadZero) {
  dmx::test::ManualClock clock;
  // Detection says the group has one fixture, but it holds two: the second
  // has no address and reads 0.
  auto par = type("P", FixtureKind::Par, "dimmer, red", 1, 1);
  auto detection = rig({{par, 2}});
  detection.groups[0].count = 1;
  // 512 unnamed channels and a dimmer at the 513th, which no universe holds.
  std::string wide;
  for (int i = 0; i < 512; ++i) wide += "x,";
  auto big = type("Big", FixtureKind::Par, wide + "dimmer", 2, 1);
  auto two = rig({{big, 1}});
  two.fixtures[0].group = 1;
  detection.groups.push_back(two.groups[0]);
  detection.fixtures.push_back(two.fixtures[0]);
  LightEngine engine(std::move(detection));
  engine.dmx = quiet_input(clock.source());
  send(engine.dmx->store(), 1, 1, std::vector<std::uint8_t>(512, 255));
  send(engine.dmx->store(), 2, 1, std::vector<std::uint8_t>(512, 255));
  engine.evaluate(settings({par, big}), 0.0F, 0.0F, nullptr);
  EXPECT_FLOAT_EQ(engine.states[0].intensity, 1.0F);
  EXPECT_FLOAT_EQ(engine.states[1].intensity, 0.0F);
  EXPECT_FLOAT_EQ(engine.states[2].intensity, 0.0F);
}

TEST(LightEngineDmx, FixturesReadTheirOwnAddresses) {
  dmx::test::ManualClock clock;
  // Three 2-channel fixtures patched from 1/511: the second moves to 2/1.
  auto t = type("P", FixtureKind::Par, "dimmer, dimmer_fine", 1, 511);
  LightEngine engine(rig({{t, 3}}));
  engine.dmx = quiet_input(clock.source());
  send(engine.dmx->store(), 1, 511, {255, 255});
  send(engine.dmx->store(), 2, 1, {128, 0, 0, 0});
  engine.evaluate(settings({t}), 0.0F, 0.0F, nullptr);
  EXPECT_FLOAT_EQ(engine.states[0].intensity, 1.0F);
  EXPECT_NEAR(engine.states[1].intensity, 128.0F * 256.0F / 65535.0F, 1e-6F);
  EXPECT_FLOAT_EQ(engine.states[2].intensity, 0.0F);
  EXPECT_EQ(engine.wanted_universes(settings({t})), (std::vector<std::uint16_t>{1, 2}));

  // An edited type is decoded afresh on the next frame: one channel each
  // from 2/1 on.
  auto edited = type("P", FixtureKind::Par, "dimmer", 2, 1);
  engine.evaluate(settings({edited}), 0.0F, 0.0F, nullptr);
  EXPECT_NEAR(engine.states[0].intensity, 128.0F / 255.0F, 1e-6F);
  EXPECT_FLOAT_EQ(engine.states[1].intensity, 0.0F);
  edited.patch = {{1, 512}};
  engine.evaluate(settings({edited}), 0.0F, 0.0F, nullptr);
  EXPECT_FLOAT_EQ(engine.states[0].intensity, 1.0F);                  // 1/512
  EXPECT_NEAR(engine.states[1].intensity, 128.0F / 255.0F, 1e-6F);  // then 2/1
  EXPECT_FLOAT_EQ(engine.states[2].intensity, 0.0F);                  // 2/2
}

TEST(LightEngineDmx, InterleavedGroupsOfManyFixturesReadTheirPlacesAddresses) {
  // Two groups' fixtures alternating in the list, more of them than one
  // pool task takes: each reads the address of its place in its own group.
  dmx::test::ManualClock clock;
  constexpr std::uint64_t kEach = 150;
  auto a = type("A", FixtureKind::Par, "dimmer", 1, 1);
  auto b = type("B", FixtureKind::Par, "dimmer", 2, 1);
  auto detection = rig({{a, kEach}, {b, kEach}});
  std::vector<detect::DetectedFixture> alternating;
  for (std::uint64_t k = 0; k < kEach; ++k) {
    alternating.push_back(detection.fixtures[k]);
    alternating.push_back(detection.fixtures[kEach + k]);
  }
  detection.fixtures = alternating;
  LightEngine engine(std::move(detection));
  engine.dmx = quiet_input(clock.source());
  std::vector<std::uint8_t> up(kEach);
  std::vector<std::uint8_t> down(kEach);
  for (std::uint64_t k = 0; k < kEach; ++k) {
    up[k] = static_cast<std::uint8_t>(k + 1);
    down[k] = static_cast<std::uint8_t>(255 - k);
  }
  send(engine.dmx->store(), 1, 1, up);
  send(engine.dmx->store(), 2, 1, down);
  engine.evaluate(settings({a, b}), 0.0F, 0.0F, nullptr);
  for (std::uint64_t k = 0; k < kEach; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FLOAT_EQ(engine.states[2 * k].intensity, static_cast<float>(k + 1) / 255.0F);
    EXPECT_FLOAT_EQ(engine.states[2 * k + 1].intensity, static_cast<float>(255 - k) / 255.0F);
  }
}

}  // namespace
}  // namespace tarnis::lights::engine
