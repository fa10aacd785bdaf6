// The generated venue that benchmarks and later tests build on: its size,
// and fixtures the detection finds where the generator says they are.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <glm/geometric.hpp>

#include "lights/detect.hpp"
#include "occlusion/grid.hpp"
#include "project/lights_config.hpp"
#include "scene/build_scene.hpp"
#include "support/venue_generator.hpp"

namespace tarnis::occlusion {
namespace {

TEST(Venue, FixturesAreWhereTheGeneratorSaysAndLeftOutOfTheGrid) {
  const test::Venue venue = test::generate_venue({.floor_rows = 4, .tier_rows = 1, .fixtures = 23});
  ASSERT_EQ(venue.fixtures.size(), 23U);
  const lights::detect::DetectionResult found = lights::detect::detect_fixtures(venue.model, {}, {});
  ASSERT_EQ(found.fixtures.size(), venue.fixtures.size());
  for (const test::VenueFixture& f : venue.fixtures) {
    const auto it = std::find_if(found.fixtures.begin(), found.fixtures.end(),
                                 [&](const lights::detect::DetectedFixture& d) { return d.path == f.path; });
    ASSERT_NE(it, found.fixtures.end());
    EXPECT_LT(glm::distance(it->centre, f.centre), 1e-3F);
    EXPECT_LT(glm::distance(it->half, f.half), 1e-3F);
  }

  const scene::Scene s = scene::build_scene(venue.model, std::nullopt, {}, {}, false);
  EXPECT_NEAR(s.bounds_min.x, -50.0F, 1e-3F);
  EXPECT_NEAR(s.bounds_max.z, 40.0F, 1e-3F);
  std::vector<scene::ObjectPath> paths;
  for (const test::VenueFixture& f : venue.fixtures) paths.push_back(f.path);
  const auto grid = OcclusionGrid::build(s, paths, s.bounds_min, s.bounds_max, true, 0.0F);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->nx(), 468U);
  // The fixture's head, below the truss's reach, is free space; it blocks
  // when the fixture is not left out.
  const glm::vec3 head = venue.fixtures.front().centre - glm::vec3(0, 0, 0.2F);
  EXPECT_FALSE(grid->is_solid(head));
  const auto everything = OcclusionGrid::build(s, {}, s.bounds_min, s.bounds_max, true, 0.0F);
  ASSERT_TRUE(everything);
  EXPECT_TRUE(everything->is_solid(head));
  // Straight up from a fixture: the truss it hangs from.
  EXPECT_LT(grid->ray_distance(venue.fixtures.front().centre, {0, 0, 1}, 0.5F, 150.0F), 1.0F);
}

TEST(Venue, LightRaysOverTheHallMatchTheCellByCellMarch) {
  // The rays a show asks for: from fixtures hanging in the truss, toward the
  // deck, the chairs, the raked tiers, the walls and up into the roof, at
  // every heading and at shallow grazing angles; plus rays from anywhere in
  // the hall and from outside it. The skipping march must stop exactly
  // where the cell-by-cell march stops.
  const test::Venue venue = test::generate_venue({.floor_rows = 12, .tier_rows = 3, .fixtures = 40});
  const scene::Scene s = scene::build_scene(venue.model, std::nullopt, {}, {}, false);
  std::vector<scene::ObjectPath> paths;
  for (const test::VenueFixture& f : venue.fixtures) paths.push_back(f.path);
  const auto grid = OcclusionGrid::build(s, paths, s.bounds_min, s.bounds_max, true, 0.0F);
  ASSERT_TRUE(grid);

  std::mt19937 rng(91);
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  int stopped = 0;
  int cases = 0;
  for (int i = 0; i < 6000; ++i) {
    glm::vec3 o;
    if (i % 4 != 3) {
      o = venue.fixtures[static_cast<std::size_t>(i) % venue.fixtures.size()].centre;
    } else {
      o = glm::vec3(60.0F * u(rng), 60.0F * u(rng), 22.0F + 24.0F * u(rng));  // some outside the hall
    }
    glm::vec3 d(u(rng), u(rng), i % 3 == 0 ? 0.05F * u(rng) : u(rng));  // a third nearly level
    if (glm::length(d) < 1e-3F) continue;
    d = glm::normalize(d);
    const float t_min = i % 5 == 0 ? 0.35F : 0.0F;
    const float t_max = i % 2 == 0 ? 150.0F : 60.0F;
    const float fast = grid->ray_distance(o, d, t_min, t_max);
    const float plain = grid->ray_distance_plain(o, d, t_min, t_max);
    ASSERT_EQ(fast, plain) << "ray " << i << " from " << o.x << "," << o.y << "," << o.z << " along " << d.x << ","
                           << d.y << "," << d.z;
    // A light's ray resumes past its start cells with the same march.
    const float light = grid->light_ray_distance(o, d, t_min, t_max);
    EXPECT_GE(light, fast);
    EXPECT_LE(light, t_max);
    stopped += fast < t_max ? 1 : 0;
    ++cases;
  }
  EXPECT_GT(cases, 5900);
  EXPECT_GT(stopped, cases / 2);  // most rays meet the building, not the open end
}

TEST(Venue, RaysSkimmingTheFloorAndChairsMatchTheCellByCellMarch) {
  // Nearly level rays low over the hall floor, the chairs, the deck and the
  // tiers, as a laser's fan or a low beam makes them: the skipping march
  // crosses the open air over the seats in flat boxes, and must still stop
  // exactly where the cell-by-cell march stops, climbing and sinking.
  const test::Venue venue = test::generate_venue({.floor_rows = 20, .tier_rows = 4, .fixtures = 10});
  const scene::Scene s = scene::build_scene(venue.model, std::nullopt, {}, {}, false);
  std::vector<scene::ObjectPath> paths;
  for (const test::VenueFixture& f : venue.fixtures) paths.push_back(f.path);
  const auto grid = OcclusionGrid::build(s, paths, s.bounds_min, s.bounds_max, true, 0.0F);
  ASSERT_TRUE(grid);

  std::mt19937 rng(57);
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  int far = 0;
  int stopped = 0;
  for (int i = 0; i < 8000; ++i) {
    const glm::vec3 o(49.0F * u(rng), 49.0F * u(rng), 2.2F + 2.0F * u(rng));
    // Slopes from level to about 1 in 8, both ways; every tenth exactly level.
    const float slope = i % 10 == 0 ? 0.0F : 0.12F * u(rng) * std::abs(u(rng));
    const glm::vec3 d = glm::normalize(glm::vec3(u(rng), u(rng), slope));
    if (!std::isfinite(d.x)) continue;
    const float t_min = i % 5 == 0 ? 0.35F : 0.0F;
    const float plain = grid->ray_distance_plain(o, d, t_min, 150.0F);
    ASSERT_EQ(grid->ray_distance(o, d, t_min, 150.0F), plain)
        << "ray " << i << " from " << o.x << "," << o.y << "," << o.z << " along " << d.x << "," << d.y << "," << d.z;
    far += plain > 15.0F ? 1 : 0;
    stopped += plain < 150.0F ? 1 : 0;
  }
  // The family does cross long stretches of open air and does meet things.
  EXPECT_GT(far, 1000);
  EXPECT_GT(stopped, 4000);
}

TEST(Venue, TheDefaultVenueHasAboutTwoMillionTriangles) {
  const test::Venue venue = test::generate_venue();
  EXPECT_EQ(venue.fixtures.size(), 200U);
  const scene::Scene s = scene::build_scene(venue.model, std::nullopt, {}, {}, false);
  EXPECT_GT(s.triangle_count, 1'900'000U);
  EXPECT_LT(s.triangle_count, 2'100'000U);
}

}  // namespace
}  // namespace tarnis::occlusion
