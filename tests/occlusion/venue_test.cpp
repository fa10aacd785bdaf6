// The generated venue that benchmarks and later tests build on: its size,
// and fixtures the detection finds where the generator says they are.

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(Venue, TheDefaultVenueHasAboutTwoMillionTriangles) {
  const test::Venue venue = test::generate_venue();
  EXPECT_EQ(venue.fixtures.size(), 200U);
  const scene::Scene s = scene::build_scene(venue.model, std::nullopt, {}, {}, false);
  EXPECT_GT(s.triangle_count, 1'900'000U);
  EXPECT_LT(s.triangle_count, 2'100'000U);
}

}  // namespace
}  // namespace tarnis::occlusion
