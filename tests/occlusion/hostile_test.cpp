// Models and queries made to exhaust memory or time or to reach undefined
// behaviour: flat and non-finite boxes, slivers by the thousand, non-finite
// vertices and matrices, non-finite rays and lookups, unusable hand-made
// grids.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <glm/mat4x4.hpp>

#include "occlusion/grid.hpp"
#include "occlusion/shadow_cubes.hpp"
#include "occlusion_models.hpp"

namespace tarnis::occlusion {
namespace {

using testing::quad;
using testing::SceneMaker;
using testing::Tri;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(HostileGrid, FlatBoxesAreCappedCubicOnesUntouched) {
  // 10 km × 10 km × 1 mm: the volume rule gives 0.2 m cells and 10 billion
  // of them; the cap grows the cell (more than once) until the grid fits.
  const auto flat = OcclusionGrid::build(scene::Scene{}, {}, {-5000, -5000, 0}, {5000, 5000, 0.001F}, false, 0.0F);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->nz(), 4U);
  EXPECT_LE(flat->cell_count(), kMaxCells);
  EXPECT_GT(flat->cell_count(), kMaxCells / 2);  // grown only as far as needed
  EXPECT_EQ(flat->bits().size(), (flat->cell_count() + 63) / 64);
  // 100 × 100 × 40 m has 41.4 M cells: the volume rule's own grid.
  const auto shape = grid_shape({0, 0, 0}, {100, 100, 40});
  ASSERT_TRUE(shape);
  EXPECT_EQ(std::uint64_t{shape->nx} * shape->ny * shape->nz, 41'395'536U);
  // A long thin box and the largest finite one stay within the cap too.
  for (const auto& [lo, hi] : {std::pair{glm::vec3(0, 0, 0), glm::vec3(1e7F, 0.01F, 0.01F)},
                               std::pair{glm::vec3(-3e38F), glm::vec3(3e38F)}}) {
    const auto s = grid_shape(lo, hi);
    if (s) {
      EXPECT_LE(std::uint64_t{s->nx} * s->ny * s->nz, kMaxCells);
    }
  }
}

TEST(HostileGrid, EmptyAndNonFiniteBoxesGiveNoGrid) {
  const std::pair<glm::vec3, glm::vec3> boxes[] = {
      {{0, 0, 0}, {0, 1, 1}},     {{0, 0, 0}, {1, 1, -1}},   {{kNan, 0, 0}, {1, 1, 1}},
      {{0, 0, 0}, {1, kInf, 1}},  {{0, 0, -kInf}, {1, 1, 1}}, {{0, 0, 0}, {kNan, kNan, kNan}},
  };
  for (const auto& [lo, hi] : boxes) {
    EXPECT_FALSE(grid_shape(lo, hi));
    EXPECT_FALSE(OcclusionGrid::build(scene::Scene{}, {}, lo, hi, true, 0.0F));
  }
}

TEST(HostileGrid, MarkingWorkIsBudgetedDeterministically) {
  // Long slivers just above the height limit: 1 km × 5 cm, 2,000 steps and
  // two million samples each.
  std::vector<Tri> slivers;
  for (int i = 0; i < 300; ++i) {
    const float y = 1.0F + 0.3F * static_cast<float>(i);
    slivers.push_back({{0, y, 0.5F}, {1000, y, 0.5F}, {500, y + 0.05F, 0.5F}});
  }
  SceneMaker maker;
  maker.place(slivers, {1});
  constexpr std::uint64_t kBudget = 2'000'000;
  const std::uint64_t wanted = 300 * (2001ULL * 2002 / 2);
  testing::OcclusionLog log;
  const auto a = OcclusionGrid::build(maker.scene, {}, {0, 0, 0}, {1000, 100, 1}, false, 0.0F, kBudget);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->stats().samples_wanted, wanted);
  EXPECT_NEAR(a->stats().thinning, std::sqrt(static_cast<double>(kBudget) / static_cast<double>(wanted)), 1e-12);
  EXPECT_LE(a->stats().samples, kBudget + kBudget / 10);
  EXPECT_GT(a->solid_cells(), 0U);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("more than 2000000"), std::string::npos) << lines[0];
  // The same model gives the same grid.
  const auto b = OcclusionGrid::build(maker.scene, {}, {0, 0, 0}, {1000, 100, 1}, false, 0.0F, kBudget);
  ASSERT_TRUE(b);
  EXPECT_TRUE(std::equal(a->bits().begin(), a->bits().end(), b->bits().begin(), b->bits().end()));
  // A single sliver far below the budget is not thinned.
  SceneMaker one;
  one.place({slivers.front()}, {1});
  const auto c = OcclusionGrid::build(one.scene, {}, {0, 0, 0}, {1000, 100, 1}, false, 0.0F, kBudget * 2);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->stats().thinning, 1.0);
}

TEST(HostileGrid, NonFiniteAndHugeGeometryMarksNothing) {
  SceneMaker maker;
  maker.place({{{kNan, 1, 1}, {2, 1, 1}, {1, 2, 1}},
               {{1, 1, 1}, {kInf, 1, 1}, {1, 2, 1}},
               {{1, 1, 1}, {2, 1, 1}, {1, -kInf, 1}},
               {{-1e30F, -1e30F, 1}, {1e30F, -1e30F, 1}, {0, 3e38F, 1}},  // huge, around the whole grid
               {{3e38F, 3e38F, 3e38F}, {-3e38F, 3e38F, 3e38F}, {3e38F, -3e38F, -3e38F}}},
              {1});
  glm::mat4 broken(1.0F);
  broken[3][0] = kNan;
  maker.place(quad({1, 1, 1}, {1, 0, 0}, {0, 1, 0}), {2}, broken);
  maker.place(quad({1, 1, 1}, {1, 0, 0}, {0, 1, 0}), {3}, glm::mat4(1e38F));
  const auto g = OcclusionGrid::build(maker.scene, {}, {0, 0, 0}, {4, 4, 4}, false, 0.0F);
  ASSERT_TRUE(g);
  // Only the huge triangles can reach a cell, and a 2,000-step sampling of
  // one that spans 10^30 m lands no sample near the grid.
  EXPECT_EQ(g->solid_cells(), 0U);
  EXPECT_LE(g->stats().samples, 6 * (2001ULL * 2002 / 2));
}

TEST(HostileGrid, NonFiniteRaysAndPointsAreAnswered) {
  OcclusionGrid g({0, 0, 0}, 0.25F, 16, 16, 16, true, 0.0F);
  g.mark_triangle({1, 1, 1}, {3, 1, 1}, {1, 3, 1});
  struct Ray {
    glm::vec3 o, d;
    float t_min, t_max, want;
  };
  const Ray rays[] = {
      {{kNan, 1, 2}, {0, 0, -1}, 0, 150, 150},     {{1, 1, kInf}, {0, 0, -1}, 0, 150, 150},
      {{1, 1, 2}, {kNan, 0, -1}, 0, 150, 150},     {{1, 1, 2}, {0, 0, -kInf}, 0, 150, 150},
      {{1, 1, 2}, {0, 0, -1}, kNan, 150, 150},     {{1, 1, 2}, {0, 0, -1}, 3, 2, 2},
      {{1.5F, 1.5F, 1.1F}, {0, 0, 0}, 0, 150, 0},  // still, inside a solid cell
      {{2, 2, 2}, {0, 0, 0}, 0, 150, 150},         // still, in free space
      {{1.2F, 1.2F, 2}, {0, 0, -1}, -kInf, 150, 0.75F},
      {{1.2F, 1.2F, 2}, {0, 0, -1}, 0, kInf, 0.75F},
      {{1e30F, 1.2F, 2}, {-1, 0, 0}, 0, kInf, kInf},  // from very far: misses in float
  };
  for (const Ray& r : rays) {
    const float fast = g.ray_distance(r.o, r.d, r.t_min, r.t_max);
    const float plain = g.ray_distance_plain(r.o, r.d, r.t_min, r.t_max);
    EXPECT_EQ(fast, r.want) << r.o.x << "," << r.o.y << "," << r.o.z << " along " << r.d.x << "," << r.d.y << ","
                            << r.d.z;
    EXPECT_EQ(plain, fast);
  }
  EXPECT_FALSE(g.is_solid({kNan, 1, 1}));
  EXPECT_FALSE(g.is_solid({kInf, 1, 1}));
  EXPECT_FALSE(g.is_solid({1e30F, 1, 1}));
  EXPECT_TRUE(g.is_solid({1, 1, -kInf}));  // below the ground
  EXPECT_FALSE(g.is_solid({1, 1, kNan}));
}

TEST(HostileGrid, HandMadeGridsStayWithinTheCapAndUnusableOnesStayEmpty) {
  const OcclusionGrid zero({0, 0, 0}, 0.5F, 0, 0, 0);
  EXPECT_EQ(zero.cell_count(), 1U);
  const OcclusionGrid huge({0, 0, 0}, 0.5F, 4'000'000'000U, 4'000'000'000U, 4'000'000'000U);
  EXPECT_LE(huge.cell_count(), kMaxCells);
  EXPECT_EQ(huge.bits().size(), (huge.cell_count() + 63) / 64);
  for (const float cell : {0.0F, -0.5F, kNan, kInf}) {
    OcclusionGrid g({0, 0, 0}, cell, 8, 8, 8);
    g.mark_triangle({0.1F, 0.1F, 0.1F}, {0.3F, 0.1F, 0.1F}, {0.1F, 0.3F, 0.1F});
    g.mark_triangle({-1, -1, -1}, {-3, -1, -1}, {-1, -3, -1});
    EXPECT_EQ(g.solid_cells(), 0U) << cell;
    EXPECT_EQ(g.ray_distance({-1, -1, -1}, {0, 0, -1}, 0.0F, 150.0F), 150.0F) << cell;
    EXPECT_FALSE(g.is_solid({-0.2F, -0.2F, -0.2F})) << cell;
  }
  OcclusionGrid far_origin({kInf, 0, 0}, 0.5F, 8, 8, 8);
  far_origin.mark_triangle({0.1F, 0.1F, 0.1F}, {0.3F, 0.1F, 0.1F}, {0.1F, 0.3F, 0.1F});
  EXPECT_EQ(far_origin.solid_cells(), 0U);
}

TEST(HostileCubes, NonFiniteLightsAndDirectionsRead150) {
  OcclusionGrid g({0, 0, 0}, 0.25F, 16, 16, 16);
  g.mark_triangle({1, 1, 1}, {3, 1, 1}, {1, 3, 1});
  const std::vector<CubeLight> lights = {{{kNan, 2, 2}, 0.0F}, {{2, 2, 2}, kNan}, {{1.5F, 1.5F, 2}, 0.0F}};
  const ShadowCubes cubes = ShadowCubes::build(g, lights);
  for (std::size_t i = 0; i < 2 * kCubeTexels; ++i) ASSERT_EQ(cubes.data()[i], kFarDistance) << i;
  EXPECT_LT(cubes.distance(2, {0, 0, -1}), 1.0F);
  for (const glm::vec3 d : {glm::vec3(kNan, 0, 0), glm::vec3(0, kInf, 0), glm::vec3(0, 0, -kInf)}) {
    EXPECT_EQ(cubes.distance(2, d), kFarDistance);
    EXPECT_EQ(cubes.texel(2, d), ShadowCubes::kNoTexel);
  }
  EXPECT_EQ(cubes.distance(std::numeric_limits<std::size_t>::max(), {0, 0, -1}), kFarDistance);
  EXPECT_EQ(cubes.texel(3, {0, 0, -1}), ShadowCubes::kNoTexel);
  cubes.prefetch(ShadowCubes::kNoTexel);  // no read for no texel
  EXPECT_EQ(cubes.at(ShadowCubes::kNoTexel), kFarDistance);
}

}  // namespace
}  // namespace tarnis::occlusion
