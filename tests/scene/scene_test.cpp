#include "scene/scene.hpp"

#include <gtest/gtest.h>

namespace tarnis::scene {
namespace {

// A scene is made, copied and dropped without the show modules' headers;
// the show data starts empty.
TEST(Scene, StartsWithoutGeometryOrShowData) {
  const Scene scene;
  const Scene copy = scene;
  EXPECT_TRUE(copy.meshes.empty() && copy.instances.empty() && copy.screens.empty() && copy.paths.empty());
  EXPECT_EQ(copy.triangle_count, 0U);
  EXPECT_EQ(copy.bounds_min, glm::vec3(-10.0F));
  EXPECT_EQ(copy.bounds_max, glm::vec3(10.0F));
  EXPECT_FALSE(copy.fixtures || copy.crowd || copy.effect_devices || copy.venue || copy.pens || copy.obstacle_band ||
               copy.stage || copy.occlusion);
  EXPECT_TRUE(copy.performers.empty());
  EXPECT_FALSE(copy.ground.has_value());
}

}  // namespace
}  // namespace tarnis::scene
