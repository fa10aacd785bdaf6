// The effects' reading of the occlusion grid gives the grid's own answer on
// every point: seeded grids with solid cells, a ground or none, points inside,
// outside, on cell faces and not finite, and grids that reach no cell.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "occlusion/grid.hpp"
#include "pyro/solid_probe.hpp"

namespace tarnis::pyro {
namespace {

struct Rng {
  std::uint64_t s;
  float unit() {  // [0, 1)
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<float>(s >> 40) * 0x1.0p-24F;
  }
  float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(unit() * static_cast<float>(n)) % n; }
};

// Points a particle meets near and in the grid: anywhere in and around the
// box, exactly on cell faces, just either side of them and of the ground,
// and a few that are not finite or are huge.
glm::vec3 point_near(const occlusion::OcclusionGrid& g, Rng& r) {
  const glm::vec3 size = glm::vec3(g.nx(), g.ny(), g.nz()) * g.cell();
  const float c = std::isfinite(g.cell()) && g.cell() > 0.0F ? g.cell() : 1.0F;
  const auto axis = [&](float origin, float extent, std::uint32_t n) {
    switch (r.below(4)) {
      case 0:
        return origin + r.range(-0.2F, 1.2F) * (std::isfinite(extent) ? extent : 10.0F);
      case 1:
        return origin + static_cast<float>(r.below(n + 3)) * c - c;  // a face, the grid's own ends included
      case 2:
        return std::nextafter(origin + static_cast<float>(r.below(n + 1)) * c, -INFINITY);
      default:
        return origin + (static_cast<float>(r.below(n)) + r.unit()) * c;
    }
  };
  glm::vec3 p{axis(g.origin().x, size.x, g.nx()), axis(g.origin().y, size.y, g.ny()),
              axis(g.origin().z, size.z, g.nz())};
  if (g.has_ground() && r.below(8) == 0) p.z = r.below(2) == 0 ? g.ground() : std::nextafter(g.ground(), -INFINITY);
  if (r.below(40) == 0) {
    const float odd[] = {NAN, INFINITY, -INFINITY, 3e38F, -3e38F, -0.0F};
    p[static_cast<int>(r.below(3))] = odd[r.below(6)];
  }
  return p;
}

TEST(SolidProbe, AgreesWithTheGridOnSeededGridsAndPoints) {
  Rng r{0x9E3779B97F4A7C15ULL};
  std::uint64_t solid_seen = 0;
  std::uint64_t asked = 0;
  for (int g = 0; g < 300; ++g) {
    const glm::vec3 origin{r.range(-50, 50), r.range(-50, 50), r.range(-5, 5)};
    const float cell = r.range(0.05F, 1.5F);
    occlusion::OcclusionGrid grid(origin, cell, 1 + r.below(40), 1 + r.below(40), 1 + r.below(30), r.below(2) == 0,
                                  origin.z + r.range(-1, 5));
    // Solid slabs and blocks from triangles, as a model marks them.
    for (int t = 0; t < 6; ++t) {
      const glm::vec3 a = origin + glm::vec3(r.range(0, 30), r.range(0, 30), r.range(0, 20)) * cell;
      grid.mark_triangle(a, a + glm::vec3(r.range(1, 12), 0, r.range(-2, 2)) * cell,
                         a + glm::vec3(0, r.range(1, 12), r.range(-2, 2)) * cell);
    }
    const SolidProbe probe(grid);
    for (int k = 0; k < 2000; ++k) {
      const glm::vec3 p = point_near(grid, r);
      const bool want = grid.is_solid(p);
      ASSERT_EQ(probe.solid(p), want) << "grid " << g << " point (" << p.x << ", " << p.y << ", " << p.z << ")";
      solid_seen += want ? 1 : 0;
      ++asked;
    }
  }
  // The family holds both answers in earnest, not a grid of air.
  EXPECT_GT(solid_seen, asked / 20);
  EXPECT_LT(solid_seen, asked / 2);
}

TEST(SolidProbe, GridsThatReachNoCellAnswerOnlyByTheirGround) {
  const float bad_cells[] = {0.0F, -0.5F, NAN, INFINITY};
  Rng r{42};
  for (const float cell : bad_cells) {
    for (const bool ground : {false, true}) {
      occlusion::OcclusionGrid grid({0, 0, 0}, cell, 8, 8, 8, ground, 1.0F);
      const SolidProbe probe(grid);
      for (int k = 0; k < 200; ++k) {
        const glm::vec3 p{r.range(-2, 10), r.range(-2, 10), r.range(-2, 10)};
        ASSERT_EQ(probe.solid(p), grid.is_solid(p)) << cell << " " << ground;
      }
    }
  }
  // An origin so far out that the far corner overflows.
  const occlusion::OcclusionGrid far({3e38F, 0, 0}, 1e37F, 8, 8, 8, true, -1.0F);
  for (const glm::vec3 p : {glm::vec3(3.05e38F, 1e37F, 1e37F), glm::vec3(3.05e38F, 1e37F, -2.0F)}) {
    EXPECT_EQ(SolidProbe(far).solid(p), far.is_solid(p));
  }
}

}  // namespace
}  // namespace tarnis::pyro
