// Light bodies: which fixtures get one, how a moving head's pan and tilt
// follow its aim and mount, the fixed kinds' frames and sizes, and the lens.

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <numbers>
#include <vector>

#include "beam_rig.hpp"
#include "lights/bodies.hpp"

namespace tarnis::lights::engine {
namespace {

using project::FixtureKind;
using namespace test;

// Each test builds a small rig from type configs, overwrites fixture or state fields in place,
// then asks the engine for its bodies and checks the packed instance. The xyz parts hold position,
// side, front, axis and lens colour, while the w parts carry scale, pan, tilt, lens style and
// shown cells. Changes to the rig or config take effect at the next `fixture_bodies` call, so a
// test can step one rig through several states.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDeg = kPi / 180.0F;

// Checks that side and axis are perpendicular unit vectors and that front equals axis × side. That
// order fixes the handedness: a hung head with axis −z and side +x has front −y. Swapping the
// operands would mirror the body.
void expect_frame(const render::FixtureInstance& in) {
  const glm::vec3 side(in.side_pan), front(in.front_tilt), axis(in.axis_lens);
  EXPECT_NEAR(glm::length(side), 1.0F, 1e-5F);
  EXPECT_NEAR(glm::length(axis), 1.0F, 1e-5F);
  EXPECT_NEAR(glm::dot(side, axis), 0.0F, 1e-5F);
  EXPECT_NEAR(glm::length(front - glm::cross(axis, side)), 0.0F, 1e-5F);
}

TEST(Bodies, MovingHeadPansAndTiltsFromItsMount) {
  struct Case {
    const char* name;
    glm::vec3 aim;
    bool flip;
    float tilt_deg, pan_deg;
  };
  // Aims lean 30° off straight down, so tilt is 30° from a hung mount. Flipping turns the mount
  // axis to +z, and the same aim is then 180 − 30 = 150° away from it. Pan is zero away from the
  // front, 90° toward the side and 180° toward the front. With the aim along the mount, pan has no
  // direction to follow and must come out as 0.
  const float s = std::sin(30.0F * kDeg);
  const float c = std::cos(30.0F * kDeg);
  const Case cases[] = {
      {"along the mount", {0.0F, 0.0F, -1.0F}, false, 0.0F, 0.0F},
      {"toward the side", {s, 0.0F, -c}, false, 30.0F, 90.0F},
      {"away from the front", {0.0F, s, -c}, false, 30.0F, 0.0F},
      {"toward the front", {0.0F, -s, -c}, false, 30.0F, 180.0F},
      {"flipped", {s, 0.0F, -c}, true, 150.0F, 90.0F},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    project::TypeConfig head = lit_type("__vlm_rig_head", FixtureKind::Spot);
    head.flip_mount = k.flip;
    BeamRig r({head});
    r.fixture(0).z_axis = {0.0F, 0.0F, -1.0F};  // hung
    r.fixture(0).half = {0.2F, 0.2F, 0.3F};
    r.state(0).aim = k.aim;
    const std::vector<render::FixtureBody> bodies = r.engine->fixture_bodies(r.config, false);
    ASSERT_EQ(bodies.size(), 1U);
    const render::FixtureInstance& in = bodies[0].instance;
    EXPECT_EQ(bodies[0].mesh, 0);
    EXPECT_NEAR(in.front_tilt.w, k.tilt_deg * kDeg, 1e-4F);
    EXPECT_NEAR(in.side_pan.w, k.pan_deg * kDeg, 1e-4F);
    expect_frame(in);
    EXPECT_EQ(glm::vec3(in.axis_lens), glm::vec3(0.0F, 0.0F, k.flip ? 1.0F : -1.0F));
    // The 0.3 half-extent gives 2 × 0.95 × 0.3 = 0.57. The body's origin then shifts 0.15 × 0.57 =
    // 0.0855 along the mount axis, from z = 6 to 5.9145 when hung and 6.0855 when flipped.
    const float scale = 2.0F * 0.95F * 0.3F;
    EXPECT_FLOAT_EQ(in.pos_scale.w, scale);
    EXPECT_NEAR(in.pos_scale.z, 6.0F + (k.flip ? 0.15F : -0.15F) * scale, 1e-6F);
  }

  // A side reference along the mount leaves a frame all the same.
  BeamRig r({lit_type("__vlm_head", FixtureKind::Wash)});
  r.fixture(0).x_axis = {0.0F, 0.0F, 1.0F};
  r.state(0).aim = {0.0F, 0.0F, 0.0F};  // no aim: along the stage's forward
  const std::vector<render::FixtureBody> bodies = r.engine->fixture_bodies(r.config, false);
  ASSERT_EQ(bodies.size(), 1U);
  expect_frame(bodies[0].instance);
  EXPECT_NEAR(bodies[0].instance.front_tilt.w, 90.0F * kDeg, 1e-5F);
}

TEST(Bodies, KindGivesMeshLensAndCells) {
  struct Case {
    FixtureKind kind;
    std::uint32_t cells;
    std::uint8_t mesh;
    float style, cells_shown;
  };
  // The cell counts probe the limits: a batten's 64 cells show as 32 and its 0 as 1, while a
  // matrix's 30 give 5 and its single cell still gives 2.
  const Case cases[] = {
      {FixtureKind::Spot, 0, 0, 0.0F, 1.0F},     {FixtureKind::Beam, 0, 0, 2.0F, 1.0F},
      {FixtureKind::Wash, 0, 0, 1.0F, 19.0F},    {FixtureKind::Par, 0, 1, 1.0F, 7.0F},
      {FixtureKind::Batten, 64, 4, 3.0F, 32.0F}, {FixtureKind::Batten, 0, 4, 3.0F, 1.0F},
      {FixtureKind::Strobe, 0, 2, 4.0F, 1.0F},   {FixtureKind::Blinder, 0, 3, 5.0F, 4.0F},
      {FixtureKind::Follow, 0, 5, 0.0F, 1.0F},   {FixtureKind::Matrix, 30, 7, 6.0F, 5.0F},
      {FixtureKind::Matrix, 1, 7, 6.0F, 2.0F},   {FixtureKind::Laser, 0, 6, 0.0F, 1.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " with " << c.cells << " cells");
    // The `__vlm` prefix matters: with animation off, a moving head under an ordinary model name
    // gets no body.
    project::TypeConfig t = lit_type("__vlm_x", c.kind);
    t.cells = c.cells;
    BeamRig r({t});
    const std::vector<render::FixtureBody> bodies = r.engine->fixture_bodies(r.config, false);
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_EQ(bodies[0].mesh, c.mesh);
    EXPECT_EQ(bodies[0].instance.light.w, c.style);
    EXPECT_EQ(bodies[0].instance.body.w, c.cells_shown);
  }
}

TEST(Bodies, FixedKindsPointAlongTheBeamAndSizeByTheirBox) {
  struct Case {
    FixtureKind kind;
    glm::vec3 half;
    float scale;
  };
  // Each pair tries the size limits. A par doubles its half-extent, 0.2 to 0.4, but 0.01 is raised
  // to 0.2. A batten 6 m long is held at 2.5, and a matrix stays between 0.3 and 1.2.
  const Case cases[] = {
      {FixtureKind::Par, {0.2F, 0.2F, 0.2F}, 0.4F},    {FixtureKind::Par, {0.01F, 0.01F, 0.01F}, 0.2F},
      {FixtureKind::Batten, {1.0F, 0.1F, 0.1F}, 2.0F}, {FixtureKind::Batten, {3.0F, 0.1F, 0.1F}, 2.5F},
      {FixtureKind::Matrix, {1.0F, 1.0F, 0.1F}, 1.2F}, {FixtureKind::Matrix, {0.1F, 0.1F, 0.1F}, 0.3F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    BeamRig r({lit_type("__vlm_fixed", c.kind)});
    r.fixture(0).half = c.half;
    // Length 2 on purpose: the axis must come out normalised.
    r.state(0).aim = {0.0F, -2.0F, 0.0F};
    const std::vector<render::FixtureBody> bodies = r.engine->fixture_bodies(r.config, false);
    ASSERT_EQ(bodies.size(), 1U);
    const render::FixtureInstance& in = bodies[0].instance;
    EXPECT_FLOAT_EQ(in.pos_scale.w, c.scale);
    // Unlike a moving head, a fixed body sits exactly on the fixture's centre, with no shift along
    // its axis.
    EXPECT_EQ(glm::vec3(in.pos_scale), r.fixture(0).centre);
    EXPECT_EQ(glm::vec3(in.axis_lens), glm::vec3(0.0F, -1.0F, 0.0F));
    EXPECT_EQ(glm::vec3(in.side_pan), glm::vec3(1.0F, 0.0F, 0.0F));
    EXPECT_EQ(in.side_pan.w, 0.0F);
    EXPECT_EQ(in.front_tilt.w, 0.0F);
    expect_frame(in);
  }
}

TEST(Bodies, PlacedFixturesAlwaysModelHeadsOnlyWhenAnimated) {
  project::TypeConfig placed = lit_type("__vlm_rig_par", FixtureKind::Par);
  project::TypeConfig short_key = lit_type("__vlm", FixtureKind::Par);
  project::TypeConfig model_par = lit_type("Par 64", FixtureKind::Par);
  project::TypeConfig model_head = lit_type("Head", FixtureKind::Beam);
  project::TypeConfig untyped = lit_type("__vlm_untyped", FixtureKind::Par);
  BeamRig r({placed, short_key, model_par, model_head, untyped});
  // Dropped after the rig is built, so the last fixture's group has no type entry and must yield
  // no body.
  r.config.types.pop_back();
  for (const bool animate : {false, true}) {
    SCOPED_TRACE(animate);
    std::vector<float> xs;
    for (const render::FixtureBody& b : r.engine->fixture_bodies(r.config, animate)) xs.push_back(b.mesh);
    // Mesh 0 can only be the model's head, so it alone is what animation adds.
    EXPECT_EQ(xs, animate ? std::vector<float>({1, 1, 0}) : std::vector<float>({1, 1}));
  }
}

TEST(Bodies, LensGlowsOnlyForEnabledOrTestedTypesUpToOneAndAHalf) {
  project::TypeConfig t = lit_type("__vlm_par", FixtureKind::Par);
  BeamRig r({t});
  r.state(0).color = {1.0F, 0.5F, 0.0F};
  // Rebuilds the bodies on each call, and `at(0)` throws if the fixture stops being drawn, so a
  // dark lens still proves that a body exists.
  const auto glow = [&] { return glm::vec3(r.engine->fixture_bodies(r.config, false).at(0).instance.light); };
  EXPECT_EQ(glow(), glm::vec3(7.0F, 3.5F, 0.0F));
  r.state(0).intensity = 2.0F;
  // Intensity 2 is held at 1.5: 7 × 1.5 = 10.5 for red, and half that for green.
  EXPECT_EQ(glow(), glm::vec3(10.5F, 5.25F, 0.0F));
  r.state(0).intensity = NAN;
  EXPECT_EQ(glow(), glm::vec3(0.0F));
  // Back to a finite level first, otherwise the NaN alone would keep the lens dark and hide the
  // effect of `enabled`.
  r.state(0).intensity = 1.0F;
  r.config.types[0].enabled = false;
  EXPECT_EQ(glow(), glm::vec3(0.0F));  // still drawn, dark
  r.engine->test_key = "__vlm_par";
  EXPECT_EQ(glow(), glm::vec3(7.0F, 3.5F, 0.0F));
}

}  // namespace
}  // namespace tarnis::lights::engine
