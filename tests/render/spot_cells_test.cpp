// The software path's spot cells: a spot left out of a cell must light no
// point of it, as the shader decides, and a narrow spot must be left out of
// the cells its cone misses.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <glm/geometric.hpp>

#include "render/spot_cells.hpp"

namespace tarnis::render {
namespace {

// The shader's test of a spot on a point, in its float arithmetic.
bool lit(const Spot& s, glm::vec3 p) {
  const glm::vec3 lv = glm::vec3(s.pos) - p;
  const float d2 = std::max(glm::dot(lv, lv), 1e-4f);
  const glm::vec3 l = lv / std::sqrt(d2);
  return -glm::dot(l, glm::vec3(s.dir)) > s.dir.w;
}

Spot spot(glm::vec3 pos, glm::vec3 aim, float half_angle) {
  Spot s;
  s.pos = glm::vec4(pos, -1.0f);
  s.dir = glm::vec4(glm::normalize(aim - pos), std::cos(half_angle));
  s.color = {1.0f, 1.0f, 1.0f, std::cos(half_angle * 0.7f)};
  return s;
}

TEST(SpotCells, NoLitPointIsLeftOutOfItsCell) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const glm::vec3 lo(-12.0f, -8.0f, -0.5f), hi(12.0f, 10.0f, 9.0f);
  const auto inside = [&] { return lo + (hi - lo) * glm::vec3(unit(rng), unit(rng), unit(rng)); };
  std::vector<Spot> spots;
  // More than one word of spots: narrow and wide cones from a rig above and
  // from the floor, some with their lamp inside the box.
  for (int i = 0; i < 40; ++i) {
    const glm::vec3 lamp = i % 5 == 0 ? inside() : glm::vec3(-10.0f + 0.5f * float(i), 6.0f, 8.5f + float(i % 3));
    spots.push_back(spot(lamp, inside(), 0.03f + 0.9f * unit(rng)));
  }
  // Numbers that make no ordinary cone: wider than a half space, a zero
  // direction, a cosine above 1 and a NaN.
  spots.push_back(spot({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, 2.0f));
  Spot zero = spot({1.0f, 1.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, 0.3f);
  zero.dir = {0.0f, 0.0f, 0.0f, -0.5f};
  spots.push_back(zero);
  Spot never = spot({2.0f, 1.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, 0.3f);
  never.dir.w = 1.5f;
  spots.push_back(never);
  Spot nan = spot({3.0f, 1.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, 0.3f);
  nan.dir.x = std::numeric_limits<float>::quiet_NaN();
  spots.push_back(nan);

  const SpotCells cells = spot_cells(spots, lo, hi, 4096);
  ASSERT_EQ(cells.masks.size(), std::size_t{cells.size.x} * cells.size.y * cells.size.z);
  ASSERT_GT(cells.size.x * cells.size.y * cells.size.z, 2000u);
  std::size_t left_out = 0;
  for (const glm::uvec4& m : cells.masks)
    for (std::size_t i = 0; i < spots.size(); ++i) left_out += (m[i / 32] >> (i % 32) & 1u) == 0u ? 1 : 0;
  EXPECT_GT(left_out, cells.masks.size() * spots.size() / 3) << "the cells leave most spots out";

  std::size_t checked = 0;
  for (int k = 0; k < 200000; ++k) {
    // Points anywhere, and points on the cells' faces where rounding picks
    // the neighbour.
    glm::vec3 p = inside();
    if (k % 2 == 1) p.x = cells.origin.x + std::round((p.x - cells.origin.x) * cells.per_metre.x) / cells.per_metre.x;
    const glm::vec3 g = (p - cells.origin) * cells.per_metre;
    if (!(g.x >= 0.0f && g.y >= 0.0f && g.z >= 0.0f)) continue;
    const glm::uvec3 c = glm::min(glm::uvec3(g), cells.size - 1u);
    const glm::uvec4 m = cells.masks[(std::size_t{c.z} * cells.size.y + c.y) * cells.size.x + c.x];
    for (std::size_t i = 0; i < spots.size(); ++i) {
      if (!lit(spots[i], p)) continue;
      ++checked;
      ASSERT_NE(m[i / 32] >> (i % 32) & 1u, 0u) << "spot " << i << " lights " << p.x << ", " << p.y << ", " << p.z;
    }
  }
  EXPECT_GT(checked, 100000u);
}

TEST(SpotCells, NarrowSpotReachesOnlyTheCellsUnderIt) {
  // A 5 degree spot straight down from 8 m onto the middle of a 20 m floor.
  const Spot s = spot({0.0f, 0.0f, 8.0f}, {0.0f, 0.0f, 0.0f}, 0.0873f);
  EXPECT_TRUE(spot_may_reach(s, {0.0, 0.0, 0.0}, 0.1));
  EXPECT_TRUE(spot_may_reach(s, {0.0, 0.0, 9.0}, 1.1));  // the sphere holds the lamp
  EXPECT_FALSE(spot_may_reach(s, {3.0, 0.0, 0.0}, 0.5));
  EXPECT_FALSE(spot_may_reach(s, {0.0, 0.0, 9.0}, 0.5));  // behind the lamp
  const SpotCells cells = spot_cells(std::vector<Spot>{s}, {-10.0f, -10.0f, 0.0f}, {10.0f, 10.0f, 10.0f}, 1000);
  std::size_t reached = 0;
  for (const glm::uvec4& m : cells.masks) reached += m.x & 1u;
  EXPECT_GT(reached, 0u);
  EXPECT_LT(reached, cells.masks.size() / 10);
  EXPECT_EQ(spot_cells(std::vector<Spot>{s}, {0.0f, 0.0f, 0.0f}, {0.0f, 5.0f, 5.0f}).masks.size(), 0u) << "a flat box";
}

}  // namespace
}  // namespace tarnis::render
