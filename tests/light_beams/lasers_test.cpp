// Laser beams: pattern sizes per movement, emission by power, colours, the
// grid stopping beams and reporting hits, and the random scatter's beat.

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "beam_rig.hpp"
#include "lights/beams.hpp"
#include "lights/detect.hpp"
#include "lights/fixture_types.hpp"
#include "lights/lasers.hpp"
#include "project/project.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"

namespace tarnis::lights::engine {
namespace {

using project::FixtureKind;
using project::LaserColor;
using project::Movement;
using namespace test;

constexpr float kDeg = std::numbers::pi_v<float> / 180.0F;

// Lasers at the origin (and 1 m along x), aimed along +x.
BeamRig lasers(std::uint64_t count = 1, LaserColor colour = LaserColor::Green) {
  project::TypeConfig t = lit_type("Laser", FixtureKind::Laser);
  t.laser_color = colour;
  BeamRig r({t}, count);
  for (std::size_t i = 0; i < count; ++i) {
    r.fixture(i).centre = {static_cast<float>(i), 0.0F, 0.0F};
    r.state(i).aim = {1.0F, 0.0F, 0.0F};
  }
  return r;
}

glm::vec3 dir(const render::LaserInstance& l) { return glm::normalize(glm::vec3(l.b) - glm::vec3(l.a)); }

TEST(Lasers, EachMovementDrawsItsPattern) {
  struct Case {
    Movement movement;
    std::size_t beams;
    float brightness;
  };
  const Case cases[] = {{Movement::Sweep, 28, 0.7F},   {Movement::CrossSweep, 28, 0.7F}, {Movement::Fan, 14, 1.0F},
                        {Movement::Static, 14, 1.0F},  {Movement::Alternate, 14, 1.0F},  {Movement::Circle, 18, 1.0F},
                        {Movement::Random, 10, 1.0F},  {Movement::Wave, 16, 1.0F},       {Movement::Converge, 8, 1.0F},
                        {Movement::Audience, 36, 0.55F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.movement));
    BeamRig r = lasers();
    r.engine->show_movement = static_cast<std::uint8_t>(c.movement);
    r.engine->beat = 1.3F;
    const Lasers out = r.engine->laser_instances(r.config);
    ASSERT_EQ(out.instances.size(), c.beams);
    EXPECT_TRUE(out.hits.empty());  // no grid: nothing is hit
    for (const render::LaserInstance& l : out.instances) {
      EXPECT_NEAR(glm::length(glm::vec3(l.b) - glm::vec3(l.a)), 160.0F, 1e-3F);
      EXPECT_NEAR(l.color.g, std::sqrt(5.0F) * 0.7F * c.brightness, 1e-5F);  // green, 5 W at full
    }
  }
  // The DMX path always fans.
  BeamRig r = lasers();
  r.engine->show_movement = static_cast<std::uint8_t>(Movement::Random);
  r.engine->following_dmx = true;
  EXPECT_EQ(r.engine->laser_instances(r.config).instances.size(), 14U);
}

TEST(Lasers, PatternsPointWhereTheyShould) {
  // Size 0 collapses the sweep onto one direction, all 28 beams kept.
  BeamRig r = lasers();
  r.engine->show_movement = static_cast<std::uint8_t>(Movement::Sweep);
  r.engine->show_size = 0.0F;
  Lasers out = r.engine->laser_instances(r.config);
  ASSERT_EQ(out.instances.size(), 28U);
  for (const auto& l : out.instances) EXPECT_NEAR(glm::dot(dir(l), dir(out.instances[0])), 1.0F, 1e-6F);

  // The fan keeps 20° at size 0, narrowed by the wobble to 15° at beat 0.
  r.engine->show_movement = static_cast<std::uint8_t>(Movement::Fan);
  out = r.engine->laser_instances(r.config);
  ASSERT_EQ(out.instances.size(), 14U);
  EXPECT_NEAR(std::acos(glm::dot(dir(out.instances[0]), dir(out.instances[13]))), 15.0F * kDeg, 1e-4F);
  // Beam 0 sits at −half the width, turned right-handed about the up axis
  // (+z for an aim along +x): toward −y.
  EXPECT_LT(dir(out.instances[0]).y, 0.0F);

  // Converge: 8 beams within 1.5° toward the stage centre.
  r.engine->show_movement = static_cast<std::uint8_t>(Movement::Converge);
  r.engine->stage_centre = {0.0F, 0.0F, -10.0F};
  r.state(0).aim = {0.0F, 1.0F, 0.0F};  // the aim plays no part
  out = r.engine->laser_instances(r.config);
  ASSERT_EQ(out.instances.size(), 8U);
  for (const auto& l : out.instances) EXPECT_GT(-dir(l).z, std::cos(0.76F * kDeg));
  EXPECT_NEAR(std::acos(glm::dot(dir(out.instances[0]), dir(out.instances[7]))), 1.5F * kDeg, 1e-3F);
  r.state(0).aim = {1.0F, 0.0F, 0.0F};

  // Circle: a cone of (4 + 0.15 z)° round the aim.
  r.engine->show_movement = static_cast<std::uint8_t>(Movement::Circle);
  r.engine->show_size = 20.0F;
  out = r.engine->laser_instances(r.config);
  for (const auto& l : out.instances) EXPECT_NEAR(std::acos(dir(l).x), 7.0F * kDeg, 1e-3F);
}

TEST(Lasers, RandomScatterChangesPerWholeBeatAndPerFixture) {
  BeamRig r = lasers(2);
  r.engine->show_movement = static_cast<std::uint8_t>(Movement::Random);
  const auto dirs_at = [&](float beat) {
    r.engine->beat = beat;
    std::vector<glm::vec3> d;
    for (const auto& l : r.engine->laser_instances(r.config).instances) d.push_back(dir(l));
    return d;
  };
  const std::vector<glm::vec3> early = dirs_at(3.1F);
  ASSERT_EQ(early.size(), 20U);
  const Lasers both = r.engine->laser_instances(r.config);  // in fixture order
  for (std::size_t k = 0; k < 20; ++k) EXPECT_EQ(both.instances[k].a.x, k < 10 ? 0.0F : 1.0F) << k;
  EXPECT_EQ(dirs_at(3.9F), early);
  EXPECT_NE(dirs_at(4.0F), early);
  EXPECT_GT(glm::length(early[0] - early[10]), 0.01F);

  // Golden: fixture 1, beam 0 at beat 3 and size 30, hashed in 32-bit
  // floats: pan (−0.2383 − 0.5) × 66°, tilt (−0.8027 − 0.5) × 30°.
  const glm::vec3 d = early[10];
  const float pan = std::asin(d.y);
  const float tilt = std::asin(d.z / std::cos(pan));
  EXPECT_NEAR(pan / kDeg, (-0.23828125F - 0.5F) * 66.0F, 0.3F);
  EXPECT_NEAR(tilt / kDeg, (-0.802734375F - 0.5F) * 30.0F, 0.2F);
}

TEST(Lasers, PowerSetsWidthAndStrength) {
  struct Case {
    float power, width, strength;
  };
  const Case cases[] = {{0.0F, 0.00404F, std::sqrt(0.1F) * 0.7F},
                        {5.0F, 0.006F, std::sqrt(5.0F) * 0.7F},
                        {400.0F, 0.044F, 7.0F},
                        {NAN, 0.00404F, std::sqrt(0.1F) * 0.7F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.power);
    BeamRig r = lasers();
    r.config.types[0].power_w = c.power;
    r.state(0).intensity = 0.5F;
    const Lasers out = r.engine->laser_instances(r.config);
    ASSERT_EQ(out.instances.size(), 14U);
    EXPECT_NEAR(out.instances[0].a.w, c.width, 1e-7F);
    EXPECT_NEAR(out.instances[0].color.g, c.strength * 0.5F, 1e-5F);
  }
}

TEST(Lasers, ColourBySourceNormalisedToItsPeak) {
  struct Case {
    LaserColor source;
    bool rainbow;
    glm::vec3 colour;  // before the strength
  };
  const Case cases[] = {
      {LaserColor::Green, false, {0.05F, 1.0F, 0.08F}}, {LaserColor::Red, false, {1.0F, 0.02F, 0.02F}},
      {LaserColor::Blue, false, {0.08F, 0.15F, 1.0F}},  {LaserColor::Rgb, false, {0.5F, 1.0F, 0.25F}},
      {LaserColor::Rgb, true, {1.0F, 0.0F, 0.0F}},      {LaserColor::Green, true, {0.05F, 1.0F, 0.08F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.source) << " rainbow " << c.rainbow);
    BeamRig r = lasers(1, c.source);
    r.state(0).color = {0.2F, 0.4F, 0.1F};
    r.engine->laser_rainbow = c.rainbow;
    const Lasers out = r.engine->laser_instances(r.config);
    ASSERT_FALSE(out.instances.empty());
    const glm::vec3 got = glm::vec3(out.instances[0].color) / (std::sqrt(5.0F) * 0.7F);
    EXPECT_NEAR(glm::length(got - c.colour), 0.0F, 1e-5F);
  }
}

TEST(Lasers, TheSetStopsBeamsAndCloseHitsAreReported) {
  struct Case {
    float wall;  // metres ahead
    bool hit;
  };
  for (const Case c : {Case{10.0F, true}, Case{158.0F, true}, Case{159.0F, false}}) {
    SCOPED_TRACE(c.wall);
    BeamRig r = lasers();
    r.engine->occlusion = wall_grid(c.wall, 170);
    r.engine->show_movement = static_cast<std::uint8_t>(Movement::Sweep);
    r.engine->show_size = 0.0F;  // every beam straight ahead
    const Lasers out = r.engine->laser_instances(r.config);
    ASSERT_EQ(out.instances.size(), 28U);
    EXPECT_NEAR(out.instances[0].b.x, c.wall, 1e-3F);
    ASSERT_EQ(out.hits.size(), c.hit ? 28U : 0U);
    if (c.hit) {
      EXPECT_NEAR(out.hits[0].position.x, c.wall - 0.05F, 1e-3F);
      EXPECT_EQ(out.hits[0].color, glm::vec3(out.instances[0].color));
    }
  }
}

TEST(Lasers, EachNewGridStopsTheBeamsOfTheSameLaserAnew) {
  BeamRig r = lasers();
  r.engine->show_movement = static_cast<std::uint8_t>(Movement::Sweep);
  r.engine->show_size = 0.0F;
  for (const float wall : {10.0F, 30.0F, 30.0F, 10.0F}) {
    SCOPED_TRACE(wall);
    r.engine->occlusion = wall_grid(wall, 170);
    const Lasers out = r.engine->laser_instances(r.config);
    ASSERT_EQ(out.instances.size(), 28U);
    for (const render::LaserInstance& l : out.instances) EXPECT_NEAR(l.b.x, wall, 1e-3F);
  }
}

TEST(Lasers, BeamsBuiltFirstLeaveTheLasersAsAFreshEngineGivesThem) {
  // The beam builder casts the lit lasers' rays ahead of `laser_instances`;
  // whatever changes between the two calls (an aim, the grid, the beat),
  // the lasers must be those of an engine that built no beams. Lasers beside
  // enough cones that the beam builder hands out many tasks.
  struct Step {
    const char* what;
    float wall;  // metres ahead along x before the beams; 0 keeps the grid
    float turn;  // aim change after the beams, radians about z
    float beat;  // after the beams
    float later_wall;  // a new grid after the beams; 0 keeps it
  };
  const Step steps[] = {
      {"first frame", 12.0F, 0.0F, 0.0F, 0.0F},
      {"same again", 0.0F, 0.0F, 0.0F, 0.0F},
      {"turned after the beams", 0.0F, 0.05F, 0.0F, 0.0F},
      {"next beat after the beams", 0.0F, 0.0F, 1.3F, 0.0F},
      {"new grid after the beams", 0.0F, 0.0F, 2.1F, 25.0F},
      {"new grid before the beams", 8.0F, 0.0F, 2.2F, 0.0F},
  };
  const auto make = [] {
    project::TypeConfig laser = lit_type("Laser", FixtureKind::Laser);
    laser.laser_color = LaserColor::Rgb;
    BeamRig r({laser, lit_type("Spot", FixtureKind::Spot)}, 40);
    for (std::size_t i = 0; i < 40; ++i) {
      r.fixture(i).centre = {0.0F, -5.0F + 0.25F * static_cast<float>(i), 0.0F};
      r.state(i).aim = glm::normalize(glm::vec3(1.0F, 0.01F * static_cast<float>(i), 0.02F));
      r.state(40 + i).prism = 8;
    }
    r.engine->show_movement = static_cast<std::uint8_t>(Movement::Circle);
    return r;
  };
  BeamRig both = make();
  BeamRig alone = make();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    for (BeamRig* r : {&both, &alone}) {
      if (s.wall > 0.0F) r->engine->occlusion = wall_grid(s.wall, 60);
    }
    EXPECT_FALSE(both.engine->beams_and_spots(both.config).beams.empty());
    for (BeamRig* r : {&both, &alone}) {
      for (std::size_t i = 0; i < 40; ++i) {
        const float c = std::cos(s.turn);
        const float n = std::sin(s.turn);
        const glm::vec3 a = r->state(i).aim;
        r->state(i).aim = {c * a.x - n * a.y, n * a.x + c * a.y, a.z};
      }
      r->engine->beat = s.beat;
      if (s.later_wall > 0.0F) r->engine->occlusion = wall_grid(s.later_wall, 60);
    }
    const Lasers got = both.engine->laser_instances(both.config);
    const Lasers want = alone.engine->laser_instances(alone.config);
    ASSERT_EQ(got.instances.size(), want.instances.size());
    ASSERT_EQ(got.hits.size(), want.hits.size());
    ASSERT_FALSE(want.hits.empty());
    EXPECT_EQ(std::memcmp(got.instances.data(), want.instances.data(),
                          want.instances.size() * sizeof(render::LaserInstance)),
              0);
    EXPECT_EQ(std::memcmp(got.hits.data(), want.hits.data(), want.hits.size() * sizeof(LaserHit)), 0);
  }
}

TEST(Lasers, OnlyLitEnabledLaserTypesDraw) {
  project::TypeConfig off = lit_type("Off", FixtureKind::Laser);
  off.enabled = false;
  BeamRig r({lit_type("On", FixtureKind::Laser), off, lit_type("Wash", FixtureKind::Wash),
             lit_type("Untyped", FixtureKind::Laser)});
  r.config.types.pop_back();
  EXPECT_EQ(r.engine->laser_instances(r.config).instances.size(), 14U);
  r.engine->test_key = "Off";
  EXPECT_EQ(r.engine->laser_instances(r.config).instances.size(), 28U);
  r.state(0).color = glm::vec3(0.0001F);  // black at full
  r.state(1).intensity = 0.002F;
  EXPECT_TRUE(r.engine->laser_instances(r.config).instances.empty());
}

TEST(Lasers, AFanOnTheSampleStageDeckReachesTheSet) {
  // The sample stage's two lasers stand on the deck, inside the cells the
  // grid thickens it by: their fans must leave those cells and end on the
  // set, not at their own aperture.
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  project::Project project;
  stage::detect_screens(project, model);
  const std::vector<bool> hidden = stage::tag_hidden_flags(project, model);
  const scene::Scene s = scene::build_scene(model, scene::scene_viewer(std::nullopt, model), hidden,
                                            stage::scene_screen_inputs(project), true);
  const detect::DetectionResult found = detect::detect_fixtures(model, hidden, project.lights);
  std::vector<scene::ObjectPath> paths;
  for (const detect::DetectedFixture& f : found.fixtures) paths.push_back(f.path);
  auto grid = occlusion::OcclusionGrid::build(s, paths, s.bounds_min, s.bounds_max, true, 0.0F);
  ASSERT_TRUE(grid);

  LightEngine e(found);
  e.occlusion = std::make_shared<const occlusion::OcclusionGrid>(std::move(*grid));
  e.stage_centre = {0.0F, 4.0F, 2.0F};
  e.audience_point = {0.0F, -22.0F, 1.5F};
  e.show_movement = static_cast<std::uint8_t>(Movement::Fan);
  project::LightsConfig config;
  std::size_t lasers_on_deck = 0;
  for (std::size_t g = 0; g < found.groups.size(); ++g) {
    project::TypeConfig t = default_for_group(found.groups[g]);
    t.enabled = true;
    config.types.push_back(t);
  }
  struct Case {
    const char* what;
    glm::vec3 aim;
    std::size_t on_set;  // beams at least that end on the set (screens, towers, speakers)
  };
  const Case cases[] = {{"up the deck toward the back", glm::normalize(glm::vec3(0.0F, 1.0F, 0.12F)), 14},
                        {"over the audience", glm::normalize(glm::vec3(0.0F, -1.0F, 0.05F)), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lasers_on_deck = 0;
    for (std::size_t i = 0; i < e.fixtures.size(); ++i) {
      const bool laser = config.types[e.fixtures[i].group].kind == FixtureKind::Laser;
      e.states[i].intensity = laser ? 1.0F : 0.0F;
      e.states[i].aim = c.aim;
      e.states[i].color = {0.0F, 1.0F, 0.0F};
      if (laser && e.occlusion->is_solid(e.fixtures[i].centre)) ++lasers_on_deck;
    }
    ASSERT_EQ(lasers_on_deck, 2U);  // the fault's setting: both stand in solid cells
    const Lasers out = e.laser_instances(config);
    ASSERT_EQ(out.instances.size(), 28U);
    for (const render::LaserInstance& l : out.instances) {
      EXPECT_GT(glm::length(glm::vec3(l.b) - glm::vec3(l.a)), 5.0F);
    }
    EXPECT_GE(out.hits.size(), c.on_set);
  }
}

}  // namespace
}  // namespace tarnis::lights::engine
