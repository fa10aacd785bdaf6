// The built-in sample stage as the show build sees it: its scene with the
// project's screens, its fixtures found by the detection and left out of the
// grid, the grid, and a Wash's shadow cube.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "lights/detect.hpp"
#include "occlusion/grid.hpp"
#include "occlusion/shadow_cubes.hpp"
#include "project/project.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"

namespace tarnis::occlusion {
namespace {

TEST(SampleStage, TheGridSeesTheLedFloorTheDeckAndTheTruss) {
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  project::Project project;
  ASSERT_EQ(stage::detect_screens(project, model), 7U);
  const std::vector<bool> hidden = stage::tag_hidden_flags(project, model);
  // Faces that became screens leave the model meshes: the LED floor blocks
  // through its screen surface.
  const scene::Scene s = scene::build_scene(model, scene::scene_viewer(std::nullopt, model), hidden,
                                            stage::scene_screen_inputs(project), true);
  const lights::detect::DetectionResult found = lights::detect::detect_fixtures(model, hidden, project.lights);
  ASSERT_FALSE(found.fixtures.empty());
  std::vector<scene::ObjectPath> paths;
  for (const lights::detect::DetectedFixture& f : found.fixtures) paths.push_back(f.path);

  const auto grid = OcclusionGrid::build(s, paths, s.bounds_min, s.bounds_max, true, 0.0F);
  ASSERT_TRUE(grid);
  const float two_cells = 2.0F * grid->cell();

  // Straight down onto the LED floor at 1.505 m.
  const float down = grid->ray_distance({0, 5, 6}, {0, 0, -1}, 0.0F, kFarDistance);
  EXPECT_GE(6.0F - down, 1.505F);
  EXPECT_LE(6.0F - down, 1.505F + two_cells);

  // A Wash hangs under the middle span, 9.42 m above the deck.
  const lights::detect::DetectedFixture* wash = nullptr;
  for (const lights::detect::DetectedFixture& f : found.fixtures) {
    if (found.groups.at(f.group).key == "Wash LED 19x15 K15") {
      wash = &f;
      break;
    }
  }
  ASSERT_NE(wash, nullptr);
  const std::vector<CubeLight> lights = {CubeLight::for_fixture(wash->centre, wash->half)};
  const ShadowCubes cubes = ShadowCubes::build(*grid, lights);
  EXPECT_LT(cubes.distance(0, {0, 0, 1}), 1.0F);
  EXPECT_NEAR(cubes.distance(0, {0, 0, -1}), 9.42F, two_cells);
  // Fixtures block nothing: the Wash's own head is free space.
  EXPECT_FALSE(grid->is_solid(wash->centre));
  const auto with_fixtures = OcclusionGrid::build(s, {}, s.bounds_min, s.bounds_max, true, 0.0F);
  ASSERT_TRUE(with_fixtures);
  EXPECT_TRUE(with_fixtures->is_solid(wash->centre));
}

}  // namespace
}  // namespace tarnis::occlusion
