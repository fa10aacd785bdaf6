// Shadow cubes from the occlusion grid, handed to the GPU as the atlas the
// session uploads, and read by the shading library's `fixture_visible`: the
// two modules must agree on faces, rows, columns and tiles.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "occlusion/grid.hpp"
#include "occlusion/shadow_cubes.hpp"
#include "shader_harness.hpp"
#include "shading_reference.hpp"
#include "shared_renderer.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;

class ShadowCubesGlTest : public SharedRendererTest {
 protected:
  // fixture_visible for each (point from fixture, fixture index) with the
  // atlas bound as the shadow maps.
  std::vector<float> visible(const std::vector<glm::vec4>& a, const std::vector<glm::vec4>& b, const Frame& frame,
                             const ShadowAtlas& atlas) {
    auto shadow = StageLights::create_shadow_texture(atlas.width, atlas.height, atlas.texels);
    const gpu::BindGroup& base = *A::frame_bg(*renderer_);
    std::vector<gpu::BindResource> resources;
    for (std::uint32_t binding = 0; binding <= 8; ++binding) resources.push_back(*base.resource(binding));
    resources[2].texture = shadow;
    auto group = gpu::BindGroup::create("frame_bg", A::group_layout(*renderer_, GroupLayoutId::Frame), resources);
    EXPECT_TRUE(group.ok());
    if (!group.ok()) return {};

    A::frame_buffer(*renderer_)->write(0, gpu::bytes_of(frame));
    const std::array<const gpu::BindGroup*, 1> groups = {group.value().get()};
    std::vector<float> result;
    for (const glm::vec4& v : evaluate_expression("vec4(fixture_visible(b.x, a.xyz))", a, b, {}, groups))
      result.push_back(v.x);
    return result;
  }
};

TEST_F(ShadowCubesGlTest, AWallFourMetresAwayShadowsWhatLiesBehindIt) {
  // Two fixtures in a 16 m grid of 0.25 m cells; a wall whose near side is
  // 4 m along +x from fixture 1 (in cells [8, 8.25)), and nothing near
  // fixture 0 along +x. The wall is off centre (y 3 to 6.5, z 4 to 7.3), so
  // a face read mirrored or from the wrong tile shows.
  occlusion::OcclusionGrid grid({0, 0, 0}, 0.25F, 64, 64, 64);
  const glm::vec3 p(8.1F, 3.0F, 4.0F);
  grid.mark_triangle(p, p + glm::vec3(0, 3.5F, 0), p + glm::vec3(0, 3.5F, 3.3F));
  grid.mark_triangle(p, p + glm::vec3(0, 3.5F, 3.3F), p + glm::vec3(0, 0, 3.3F));
  const std::vector<occlusion::CubeLight> lights = {{{4, 12, 7}, 0.3F}, {{4, 3.5F, 7}, 0.3F}};
  const occlusion::ShadowCubes cubes = occlusion::ShadowCubes::build(grid, lights);
  ASSERT_NEAR(cubes.distance(1, {1, 0, 0}), 4.0F, 0.01F);  // the texel centre is a little off the axis
  const ShadowAtlas atlas = cubes.atlas(256);  // 5 tiles per row: fixture 1's +x face is on the second row
  ASSERT_EQ(atlas.width, 240U);
  ASSERT_EQ(atlas.height, 144U);

  Frame frame;
  frame.shadow = glm::vec4(48.0F, static_cast<float>(atlas.width / 48), 1.0F, 150.0F);
  struct Case {
    float fixture;
    glm::vec3 to_point;
    bool lit;
  };
  const glm::vec3 low_left = glm::normalize(glm::vec3(1.0F, 0.25F, -0.2F));    // meets the wall
  const glm::vec3 high_right = glm::normalize(glm::vec3(1.0F, -0.25F, 0.2F));  // passes it
  const Case cases[] = {
      {1, {3, 0, 0}, true},           {1, {5, 0, 0}, false},         {1, low_left * 3.0F, true},
      {1, low_left * 5.5F, false},    {1, high_right * 5.5F, true},  {1, {-5, 0, 0}, true},
      {0, {5, 0, 0}, true},           {1, {0, 0, -5}, true},  // straight down: nothing within 7 m
  };
  std::vector<glm::vec4> a, b;
  for (const Case& c : cases) {
    a.emplace_back(c.to_point, 0.0F);
    b.emplace_back(c.fixture, 0.0F, 0.0F, 0.0F);
  }
  const std::vector<float> got = visible(a, b, frame, atlas);
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "fixture " << c.fixture << " to " << c.to_point.x << "," << c.to_point.y << ","
                                    << c.to_point.z);
    EXPECT_EQ(got[i], c.lit ? 1.0F : 0.0F);
    EXPECT_NEAR(got[i],
                reference::fixture_visible(c.fixture, c.to_point, frame, atlas.texels, static_cast<int>(atlas.width),
                                           static_cast<int>(atlas.height)),
                1e-5F);
  }
}

}  // namespace
}  // namespace tarnis::render
