// Shadow cubes: what each texel holds, the lookup by direction, the atlas
// handed to the renderer and the cap on lights.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stop_token>
#include <vector>

#include <glm/geometric.hpp>

#include "occlusion/shadow_cubes.hpp"
#include "occlusion_models.hpp"

namespace tarnis::occlusion {
namespace {

using testing::quad;
using testing::Tri;

// A 12 m room of 0.25 m cells with walls at different distances from its
// centre (6, 6, 6): +x 2 m, −x 3 m, +y 4 m, −y 5 m, +z 1.5 m, −z 2.5 m.
OcclusionGrid room() {
  OcclusionGrid g({0, 0, 0}, 0.25F, 48, 48, 48);
  const auto wall = [&](const std::vector<Tri>& tris) {
    for (const Tri& t : tris) g.mark_triangle(t.a, t.b, t.c);
  };
  wall(quad({8.1F, 0.1F, 0.1F}, {0, 11.8F, 0}, {0, 0, 11.8F}));
  wall(quad({2.9F, 0.1F, 0.1F}, {0, 11.8F, 0}, {0, 0, 11.8F}));
  wall(quad({0.1F, 10.1F, 0.1F}, {11.8F, 0, 0}, {0, 0, 11.8F}));
  wall(quad({0.1F, 0.9F, 0.1F}, {11.8F, 0, 0}, {0, 0, 11.8F}));
  wall(quad({0.1F, 0.1F, 7.6F}, {11.8F, 0, 0}, {0, 11.8F, 0}));
  wall(quad({0.1F, 0.1F, 3.4F}, {11.8F, 0, 0}, {0, 11.8F, 0}));
  return g;
}

std::size_t texel(std::size_t light, std::size_t face, std::size_t row, std::size_t column) {
  return light * kCubeTexels + (face * kCubeFace + row) * kCubeFace + column;
}

TEST(ShadowCubes, TexelsHoldTheRayDistanceAlongTheirDirection) {
  const OcclusionGrid g = room();
  const CubeLight light{{6, 6, 6}, 0.3F};
  const ShadowCubes cubes = ShadowCubes::build(g, std::vector<CubeLight>{light});
  ASSERT_EQ(cubes.count(), 1U);
  ASSERT_EQ(cubes.data().size(), kCubeTexels);
  // Every texel: the grid's answer toward the texel's centre direction, with
  // the face's axes as the layout gives them.
  for (std::size_t face = 0; face < 6; ++face) {
    for (std::size_t row = 0; row < kCubeFace; row += 7) {
      for (std::size_t column = 0; column < kCubeFace; column += 5) {
        const float s = (static_cast<float>(column) + 0.5F) / 48.0F * 2.0F - 1.0F;
        const float t = (static_cast<float>(row) + 0.5F) / 48.0F * 2.0F - 1.0F;
        const float major = face % 2 == 0 ? 1.0F : -1.0F;
        const glm::vec3 d = face < 2 ? glm::vec3(major, s, t) : (face < 4 ? glm::vec3(s, major, t) : glm::vec3(s, t, major));
        EXPECT_EQ(cubes.data()[texel(0, face, row, column)],
                  g.ray_distance(light.position, glm::normalize(d), light.start, kFarDistance))
            << face << " " << row << " " << column;
      }
    }
  }
  // Near the middle of each face: the wall's distance (its cell's near side).
  const float centre[6] = {2.0F, 3.0F, 4.0F, 5.0F, 1.5F, 2.5F};
  for (std::size_t face = 0; face < 6; ++face) {
    EXPECT_NEAR(cubes.data()[texel(0, face, 24, 24)], centre[face], 0.01F) << face;
  }
}

TEST(ShadowCubes, LookupPicksTheFaceOfTheLargestComponent) {
  const OcclusionGrid g = room();
  const ShadowCubes cubes = ShadowCubes::build(g, std::vector<CubeLight>{{{6, 6, 6}, 0.3F}});
  const auto at = [&](std::size_t face, std::size_t row, std::size_t column) {
    return cubes.data()[texel(0, face, row, column)];
  };
  struct Case {
    glm::vec3 dir;
    std::size_t face, row, column;
  };
  const Case cases[] = {
      {{1, 1, 0}, 0, 24, 47},   // x wins a tie with y
      {{0, 1, 1}, 2, 47, 24},   // y wins a tie with z
      {{1, 0, 1}, 0, 47, 24},   // x wins a tie with z
      {{0, 0, -3}, 5, 24, 24},  // any length
      {{-2, -0.5F, 1}, 1, 36, 18},
      {{0.2F, -0.4F, 0.9F}, 4, 13, 29},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cubes.distance(0, c.dir), at(c.face, c.row, c.column)) << c.dir.x << "," << c.dir.y << "," << c.dir.z;
    // The look-up in halves (the avoidance search's batches) names the same
    // texel's place.
    EXPECT_EQ(cubes.texel(0, c.dir), texel(0, c.face, c.row, c.column)) << c.dir.x << "," << c.dir.y << "," << c.dir.z;
  }
  // The two faces meeting at (1, 1, 0) hold different distances here, so the
  // first case does tell them apart.
  EXPECT_NE(at(0, 24, 47), at(2, 24, 47));
  EXPECT_NE(at(2, 47, 24), at(4, 47, 24));
}

TEST(ShadowCubes, NothingWithin150MetresAndLightsPastTheEndRead150) {
  const OcclusionGrid empty({0, 0, 0}, 0.25F, 8, 8, 8);
  const ShadowCubes cubes = ShadowCubes::build(empty, std::vector<CubeLight>{{{1, 1, 1}, 0.0F}});
  EXPECT_TRUE(std::all_of(cubes.data().begin(), cubes.data().end(), [](float v) { return v == kFarDistance; }));
  EXPECT_EQ(cubes.distance(1, {1, 0, 0}), kFarDistance);
  EXPECT_EQ(ShadowCubes().distance(0, {1, 0, 0}), kFarDistance);
}

TEST(ShadowCubes, RaysStartPastTheFixturesOwnBody) {
  OcclusionGrid g = room();
  // Something solid right around the light, as a fixture's own cells would be.
  for (const Tri& t : quad({5.8F, 5.8F, 6.05F}, {0.4F, 0, 0}, {0, 0.4F, 0})) g.mark_triangle(t.a, t.b, t.c);
  const CubeLight light = CubeLight::for_fixture({6, 6, 6}, {0.1F, 0.3F, 0.2F});
  EXPECT_FLOAT_EQ(light.start, 0.55F);
  const ShadowCubes cubes = ShadowCubes::build(g, std::vector<CubeLight>{light});
  EXPECT_NEAR(cubes.distance(0, {1, 0, 0}), 2.0F, 0.01F);
  EXPECT_NEAR(cubes.distance(0, {0, 0, 1}), 1.5F, 0.01F);
}

TEST(ShadowCubes, AtlasTilesFacesInOrder) {
  const OcclusionGrid g = room();
  const std::vector<CubeLight> lights = {{{6, 6, 6}, 0.3F}, {{4, 3, 5}, 0.2F}, {{7, 8, 4.5F}, 0.0F}};
  const ShadowCubes cubes = ShadowCubes::build(g, lights);
  const render::ShadowAtlas atlas = cubes.atlas(512);
  // 10 tiles per row, 18 faces: 2 tile rows.
  EXPECT_EQ(atlas.width, 480U);
  EXPECT_EQ(atlas.height, 96U);
  ASSERT_EQ(atlas.texels.size(), std::size_t{480} * 96);
  for (std::size_t y = 0; y < atlas.height; ++y) {
    for (std::size_t x = 0; x < atlas.width; ++x) {
      const std::size_t k = (y / 48) * 10 + x / 48;  // face k = light × 6 + face
      const float want = k < 18 ? cubes.data()[k * 2304 + (y % 48) * 48 + x % 48] : kFarDistance;
      ASSERT_EQ(atlas.texels[y * atlas.width + x], want) << x << "," << y;
    }
  }
  // Narrower than a tile: one tile per row. No lights: one row of 150.
  const render::ShadowAtlas narrow = cubes.atlas(20);
  EXPECT_EQ(narrow.width, 48U);
  EXPECT_EQ(narrow.height, 18U * 48);
  const render::ShadowAtlas none = ShadowCubes().atlas(512);
  EXPECT_EQ(none.width, 480U);
  EXPECT_EQ(none.height, 48U);
  EXPECT_TRUE(std::all_of(none.texels.begin(), none.texels.end(), [](float v) { return v == kFarDistance; }));
}

TEST(ShadowCubes, LightsPastTheCapGetNoCube) {
  testing::OcclusionLog log;
  const OcclusionGrid g = room();
  const std::vector<CubeLight> lights = {{{6, 6, 6}, 0.3F}, {{4, 3, 5}, 0.2F}, {{7, 8, 4.5F}, 0.0F}};
  const ShadowCubes cubes = ShadowCubes::build(g, lights, 2);
  EXPECT_EQ(cubes.count(), 2U);
  EXPECT_EQ(cubes.data().size(), 2 * kCubeTexels);
  EXPECT_EQ(cubes.distance(2, {1, 0, 0}), kFarDistance);
  EXPECT_LT(cubes.distance(1, {1, 0, 0}), 10.0F);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("3 lights, cubes made for the first 2"), std::string::npos) << lines[0];
}


TEST(ShadowCubes, AStopAskedBeforehandMarchesNoRay) {
  const OcclusionGrid g = room();
  std::stop_source stop;
  stop.request_stop();
  const ShadowCubes cubes = ShadowCubes::build(g, std::vector<CubeLight>{{{6, 6, 6}, 0.3F}}, kMaxCubeLights,
                                               stop.get_token());
  ASSERT_EQ(cubes.data().size(), kCubeTexels);
  EXPECT_TRUE(std::all_of(cubes.data().begin(), cubes.data().end(), [](float v) { return v == kFarDistance; }));
  // Without the stop the same light sees the room's walls.
  EXPECT_LT(ShadowCubes::build(g, std::vector<CubeLight>{{{6, 6, 6}, 0.3F}}).distance(0, {1, 0, 0}), 10.0F);
}

}  // namespace
}  // namespace tarnis::occlusion
