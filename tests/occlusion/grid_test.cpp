// The grid's cell rule, rays, solid test, marking and the show build's
// marking of a scene (what is left out, what blocks, dilation).

#include "occlusion/grid.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "occlusion/shadow_cubes.hpp"
#include "occlusion_models.hpp"

namespace tarnis::occlusion {
namespace {

using testing::cells;
using testing::quad;
using testing::SceneMaker;
using testing::Tri;

constexpr float kFar = 150.0F;

// Both marches, which must agree exactly.
float ray(const OcclusionGrid& g, glm::vec3 o, glm::vec3 d, float t_min = 0.0F, float t_max = kFar) {
  const float fast = g.ray_distance(o, d, t_min, t_max);
  const float plain = g.ray_distance_plain(o, d, t_min, t_max);
  EXPECT_EQ(fast, plain) << "skipping and cell-by-cell marches differ";
  return fast;
}

TEST(GridShape, CellRuleAndMargins) {
  struct Case {
    glm::vec3 lo, hi;
    std::uint32_t nx, ny, nz;
    float cell;
  };
  const Case cases[] = {
      {{0, 0, 0}, {100, 100, 40}, 468, 468, 189, 0.215443F},  // cbrt(400,000 / 40 M)
      {{0, 0, 0}, {10, 10, 5}, 53, 53, 28, 0.2F},              // the smallest cell
      {{-3, -2, -1}, {7, 8, 4}, 53, 53, 28, 0.2F},
      {{0, 0, 0}, {0.5F, 30, 0.1F}, 6, 153, 4, 0.2F},  // thin boxes keep their margins
  };
  for (const Case& c : cases) {
    const auto shape = grid_shape(c.lo, c.hi);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->nx, c.nx);
    EXPECT_EQ(shape->ny, c.ny);
    EXPECT_EQ(shape->nz, c.nz);
    EXPECT_NEAR(shape->cell, c.cell, 1e-6F);
    // One empty cell below the box, at least one above.
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(shape->origin[k], c.lo[k] - shape->cell);
      const std::uint32_t n = k == 0 ? shape->nx : (k == 1 ? shape->ny : shape->nz);
      EXPECT_GE(shape->origin[k] + static_cast<float>(n - 1) * shape->cell, c.hi[k]);
    }
  }
  // The show build gets the same grid.
  const auto grid = OcclusionGrid::build(scene::Scene{}, {}, {0, 0, 0}, {100, 100, 40}, false, 0.0F);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->cell_count(), std::uint64_t{468} * 468 * 189);
  EXPECT_EQ(grid->solid_cells(), 0U);
}

TEST(GridRays, GroundAndEmptySpace) {
  const OcclusionGrid g({0, 0, 0}, 0.25F, 40, 40, 40, true, 0.5F);
  EXPECT_FLOAT_EQ(ray(g, {5, 5, 3}, {0, 0, -1}), 2.5F);    // the height above the ground
  EXPECT_FLOAT_EQ(ray(g, {5, 5, 20}, {0, 0, -1}), 19.5F);  // from above the grid too
  EXPECT_EQ(ray(g, {5, 5, 3}, {0, 0, 1}), kFar);           // up: the maximum
  EXPECT_EQ(ray(g, {5, 5, 3}, {1, 0, 0}), kFar);
  EXPECT_EQ(ray(g, {-5, 5, 5}, {-1, 0, 0}), kFar);       // away from the grid
  EXPECT_EQ(ray(g, {5, 5, 3}, {0, 0, -1}, 3.0F), kFar);  // the ground is nearer than the minimum
  EXPECT_EQ(ray(g, {5, 5, 3}, {0, 0, -1}, 0.0F, 2.0F), 2.0F);
  const OcclusionGrid no_ground({0, 0, 0}, 0.25F, 40, 40, 40);
  EXPECT_EQ(ray(no_ground, {5, 5, 3}, {0, 0, -1}), kFar);
}

// Cell size 0.25 keeps the arithmetic exact: a wall in cells x = 16
// ([4, 4.25)), a floor in cells z = 4 ([1, 1.25)).
OcclusionGrid room() {
  OcclusionGrid g({0, 0, 0}, 0.25F, 40, 40, 40);
  for (const Tri& t : quad({4.1F, 1, 1.5F}, {0, 8, 0}, {0, 0, 8})) g.mark_triangle(t.a, t.b, t.c);
  for (const Tri& t : quad({0.5F, 0.5F, 1.1F}, {9, 0, 0}, {0, 9, 0})) g.mark_triangle(t.a, t.b, t.c);
  return g;
}

TEST(GridRays, StopWhereTheRayEntersTheFirstSolidCell) {
  const OcclusionGrid g = room();
  EXPECT_FLOAT_EQ(ray(g, {1, 5, 5}, {1, 0, 0}), 3.0F);
  const glm::vec3 slant = glm::normalize(glm::vec3(1.0F, 0.3F, 0.2F));
  EXPECT_NEAR(ray(g, {1, 5, 5}, slant), 3.0F / slant.x, 1e-5F);
  EXPECT_FLOAT_EQ(ray(g, {5, 5, 3}, {0, 0, -1}), 1.75F);
  EXPECT_EQ(ray(g, {1, 5, 5}, {-1, 0, 0}), kFar);
  // From inside a solid cell (where the minimum puts the start): the
  // minimum, clamped to the maximum.
  EXPECT_EQ(ray(g, {4.1F, 5, 5}, {1, 0, 0}), 0.0F);
  EXPECT_EQ(ray(g, {4.1F, 5, 5}, {1, 0, 0}, 0.1F), 0.1F);
  EXPECT_EQ(ray(g, {4.1F, 5, 5}, {-1, 0, 0}, 0.1F, 0.05F), 0.05F);
  // The minimum starts the march: a wall nearer than it is passed.
  EXPECT_EQ(ray(g, {3.9F, 5, 5}, {1, 0, 0}, 0.5F), kFar);
}

TEST(GridRays, ALightsRayLeavesTheSolidCellsItStartsIn) {
  // The room's wall made two cells thick ([4, 4.5)), a second wall in
  // [8, 8.25), and a floor [1, 1.5) with the ground inside it at 1.2.
  OcclusionGrid g({0, 0, 0}, 0.25F, 40, 40, 40, true, 1.2F);
  for (const float x : {4.1F, 4.3F, 8.1F}) {
    for (const Tri& t : quad({x, 1, 1.5F}, {0, 8, 0}, {0, 0, 8})) g.mark_triangle(t.a, t.b, t.c);
  }
  for (const float z : {1.1F, 1.3F}) {
    for (const Tri& t : quad({0.5F, 0.5F, z}, {9, 0, 0}, {0, 9, 0})) g.mark_triangle(t.a, t.b, t.c);
  }
  struct Case {
    const char* what;
    glm::vec3 o, d;
    float t_min, t_max;
    float light;  // the light's ray
    float plain;  // `ray_distance`, for comparison
  };
  const Case cases[] = {
      {"out of the thick wall to the next", {4.1F, 5, 5}, {1, 0, 0}, 0.35F, kFar, 3.9F, 0.35F},
      {"out of it within the minimum", {4.1F, 5, 5}, {-1, 0, 0}, 0.35F, kFar, kFar, kFar},
      {"the maximum inside the start cells", {4.1F, 5, 5}, {1, 0, 0}, 0.1F, 0.3F, 0.3F, 0.1F},
      {"a free start as before", {3.9F, 5, 5}, {1, 0, 0}, 0.35F, kFar, 0.35F, 0.35F},
      {"a free start, the wall ahead", {3.0F, 5, 5}, {1, 0, 0}, 0.35F, kFar, 1.0F, 1.0F},
      {"the ground within the start cells", {5, 5, 1.45F}, {0, 0, -1}, 0.1F, kFar, 0.25F, 0.1F},
      {"up out of the floor", {5, 5, 1.2F}, {0, 0, 1}, 0.0F, kFar, kFar, 0.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FLOAT_EQ(g.light_ray_distance(c.o, c.d, c.t_min, c.t_max), c.light);
    EXPECT_FLOAT_EQ(ray(g, c.o, c.d, c.t_min, c.t_max), c.plain);
  }
}

// A light's ray as the grid is defined, written out plainly from the cell
// bits: out of the solid cells the start stands in (cell by cell, each
// boundary distance by the march's expression), then the cell-by-cell march
// from there; the ground still stops the ray within its start cells.
float reference_light_ray(const OcclusionGrid& g, glm::vec3 o, glm::vec3 d, float t_min, float t_max) {
  float leave = 0.0F;
  const glm::vec3 q = (o - g.origin()) * (1.0F / g.cell());
  const std::int64_t n[3] = {g.nx(), g.ny(), g.nz()};
  std::int64_t c[3];
  bool inside = true;
  for (int k = 0; k < 3; ++k) {
    inside = inside && q[k] >= 0.0F && q[k] < static_cast<float>(n[k]);
    c[k] = inside ? static_cast<std::int64_t>(std::floor(q[k])) : 0;
    inside = inside && c[k] < n[k];
  }
  const auto solid = [&] {
    for (int k = 0; k < 3; ++k) {
      if (c[k] < 0 || c[k] >= n[k]) return false;
    }
    return g.cell_solid(static_cast<std::uint32_t>(c[0]), static_cast<std::uint32_t>(c[1]),
                        static_cast<std::uint32_t>(c[2]));
  };
  if (inside && solid()) {
    const glm::vec3 base = g.origin() - o;
    int step[3];
    float next[3];
    float inv[3] = {0.0F, 0.0F, 0.0F};
    for (int k = 0; k < 3; ++k) {
      step[k] = d[k] > 1e-9F ? 1 : (d[k] < -1e-9F ? -1 : 0);
      if (step[k] != 0) inv[k] = 1.0F / d[k];
      next[k] = step[k] == 0 ? std::numeric_limits<float>::infinity()
                             : (base[k] + static_cast<float>(c[k] + (step[k] > 0 ? 1 : 0)) * g.cell()) * inv[k];
    }
    while (solid()) {
      int axis = next[1] <= next[0] ? 1 : 0;
      if (next[2] <= next[axis]) axis = 2;
      if (!(next[axis] < std::numeric_limits<float>::infinity())) break;
      leave = next[axis];
      c[axis] += step[axis];
      next[axis] = (base[axis] + static_cast<float>(c[axis] + (step[axis] > 0 ? 1 : 0)) * g.cell()) * inv[axis];
    }
  }
  if (!(leave > t_min)) return g.ray_distance_plain(o, d, t_min, t_max);
  if (g.has_ground() && d.z < -1e-6F && o.z > g.ground()) {
    const float tg = (g.ground() - o.z) / d.z;
    if (tg > t_min && tg <= leave) return std::min(tg, t_max);
  }
  if (!(leave < t_max)) return t_max;
  return g.ray_distance_plain(o, d, leave, t_max);
}

TEST(GridRays, LightRaysMatchAPlainMarchOfTheCellBits) {
  // Seeded grids of every shape (sides that are no multiple of a brick or of
  // a tile of bricks, flat and thin ones), hand-marked and built, with and
  // without a ground; rays from solid cells, from free air and from outside,
  // in random and axis directions. Both the light's ray and the plain ray
  // must match the plain reading of the cell bits exactly.
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> u(0.0F, 1.0F);
  std::uniform_int_distribution<std::uint32_t> side(1, 70);
  const glm::vec3 axes[] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {1, 1, 0}, {-1, 1, 1}};
  int from_solid = 0;
  int stopped = 0;
  for (std::uint32_t grid = 0; grid < 160; ++grid) {
    SCOPED_TRACE(::testing::Message() << "grid " << grid);
    const glm::vec3 origin(-2.0F * u(rng), -2.0F * u(rng), -1.0F * u(rng));
    const float cell = 0.2F + 0.1F * u(rng);
    const glm::vec3 size(side(rng), side(rng), grid % 5 == 0 ? 1 + side(rng) % 4 : side(rng));
    const glm::vec3 far = origin + size * cell;
    const bool ground = grid % 3 == 0;
    const float ground_z = origin.z + 0.3F * (far.z - origin.z);
    const auto tris = testing::random_triangles(grid, 5 + grid % 40, origin, far, 0.6F + 2.0F * u(rng));
    std::optional<OcclusionGrid> g;
    if (grid % 2 == 0) {
      g.emplace(origin, cell, static_cast<std::uint32_t>(size.x), static_cast<std::uint32_t>(size.y),
                static_cast<std::uint32_t>(size.z), ground, ground_z);
      for (const Tri& t : tris) g->mark_triangle(t.a, t.b, t.c);
    } else {
      SceneMaker maker;
      maker.place(tris, {1});
      g = OcclusionGrid::build(maker.scene, {}, origin, far, ground, ground_z);
      if (!g) continue;  // a box flat on some axis
    }
    // The solid cells, to start rays in.
    std::vector<glm::vec3> solid;
    for (std::uint32_t z = 0; z < g->nz(); ++z)
      for (std::uint32_t y = 0; y < g->ny(); ++y)
        for (std::uint32_t x = 0; x < g->nx(); ++x) {
          if (g->cell_solid(x, y, z)) solid.push_back(glm::vec3(x, y, z));
        }
    const glm::vec3 lo = g->origin() - 1.0F;
    const glm::vec3 span = glm::vec3(g->nx(), g->ny(), g->nz()) * g->cell() + 2.0F;
    for (int i = 0; i < 250; ++i) {
      glm::vec3 o;
      if (i % 2 == 0 && !solid.empty()) {
        const glm::vec3 at = solid[static_cast<std::size_t>(u(rng) * static_cast<float>(solid.size())) % solid.size()];
        o = g->origin() + (at + glm::vec3(u(rng), u(rng), u(rng)) * 0.98F + 0.01F) * g->cell();
        ++from_solid;
      } else {
        o = lo + span * glm::vec3(u(rng), u(rng), u(rng));
      }
      glm::vec3 d = i % 5 == 4 ? axes[static_cast<std::size_t>(i / 5) % std::size(axes)]
                               : glm::vec3(u(rng), u(rng), u(rng)) * 2.0F - 1.0F;
      if (glm::length(d) < 1e-3F) continue;
      d = glm::normalize(d);
      const float t_min = i % 3 == 0 ? 0.35F : 0.0F;
      const float t_max = i % 4 == 0 ? 2.0F : 60.0F;
      const float plain = g->ray_distance_plain(o, d, t_min, t_max);
      ASSERT_EQ(g->ray_distance(o, d, t_min, t_max), plain)
          << "ray " << i << " from " << o.x << "," << o.y << "," << o.z << " along " << d.x << "," << d.y << "," << d.z;
      ASSERT_EQ(g->light_ray_distance(o, d, t_min, t_max), reference_light_ray(*g, o, d, t_min, t_max))
          << "ray " << i << " from " << o.x << "," << o.y << "," << o.z << " along " << d.x << "," << d.y << "," << d.z;
      stopped += plain < t_max ? 1 : 0;
    }
  }
  // The family does reach what it is for: many starts in solid cells, and
  // many rays that meet something.
  EXPECT_GT(from_solid, 10'000);
  EXPECT_GT(stopped, 10'000);
}

TEST(GridRays, TiesAtCellCornersGoToYThenZ) {
  // One solid cell of a 1 m grid; the ray crosses a cell corner exactly.
  const auto one_cell = [](glm::ivec3 c) {
    OcclusionGrid g({0, 0, 0}, 1.0F, 4, 4, 4);
    const glm::vec3 p = glm::vec3(c) + 0.2F;
    g.mark_triangle(p, p + glm::vec3(0.6F, 0, 0), p + glm::vec3(0, 0.6F, 0.3F));
    return g;
  };
  const glm::vec3 o(0.5F, 0.5F, 0.5F);
  const glm::vec3 xy = glm::normalize(glm::vec3(1, 1, 0));
  const glm::vec3 xz = glm::normalize(glm::vec3(1, 0, 1));
  // At the x/y corner the ray steps y first: it passes through (0, 1, 0),
  // never (1, 0, 0).
  EXPECT_EQ(ray(one_cell({1, 0, 0}), o, xy), kFar);
  EXPECT_NEAR(ray(one_cell({0, 1, 0}), o, xy), 0.5F * std::sqrt(2.0F), 1e-6F);
  // z goes before x.
  EXPECT_EQ(ray(one_cell({1, 0, 0}), o, xz), kFar);
  EXPECT_NEAR(ray(one_cell({0, 0, 1}), o, xz), 0.5F * std::sqrt(2.0F), 1e-6F);
}

TEST(GridRays, SkippingEmptyBlocksChangesNoAnswer) {
  // Clusters of triangles with wide empty space between them, so that most
  // blocks are clear; rays from inside and outside the grid, in random,
  // axis and exact diagonal directions from cell corners.
  const glm::vec3 origin(-3, -2, -1);
  OcclusionGrid hand(origin, 0.2F, 90, 70, 50);
  SceneMaker maker;
  for (std::uint32_t k = 0; k < 6; ++k) {
    const glm::vec3 at = origin + glm::vec3(2.0F + 2.7F * k, 1.5F + 2.1F * (k % 3), 1.0F + 1.4F * (k % 2));
    const auto tris = testing::random_triangles(k, 60, at, at + glm::vec3(2.5F, 2.0F, 1.5F), 0.8F);
    for (const Tri& t : tris) hand.mark_triangle(t.a, t.b, t.c);
    maker.place(tris, {k + 1});
  }
  const glm::vec3 far = origin + glm::vec3(90, 70, 50) * 0.2F;
  const auto built = OcclusionGrid::build(maker.scene, {}, origin + 0.2F, far - 0.4F, true, 0.3F);
  ASSERT_TRUE(built);

  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0.0F, 1.0F);
  std::uniform_int_distribution<int> corner(0, 60);
  const std::vector<glm::vec3> fixed = {{1, 0, 0},  {0, -1, 0}, {0, 0, 1},     {1, 1, 0},
                                        {1, -1, 1}, {-1, 1, 1}, {0, 1, -1},    {1, 1, 1},
                                        {2, 1, 0},  {1, 2, 3},  {-3, -1, 0.5F}};
  int hits = 0;
  for (const OcclusionGrid* g : {static_cast<const OcclusionGrid*>(&hand), &*built}) {
    for (int i = 0; i < 20'000; ++i) {
      glm::vec3 o;
      glm::vec3 d;
      if (i % 2 == 0) {
        o = origin - 2.0F + (far - origin + 4.0F) * glm::vec3(u(rng), u(rng), u(rng));
        d = glm::vec3(u(rng), u(rng), u(rng)) * 2.0F - 1.0F;
      } else {
        o = origin + 0.2F * glm::vec3(corner(rng), corner(rng) % 50, corner(rng) % 40);
        d = fixed[static_cast<std::size_t>(i / 2) % fixed.size()];
      }
      if (glm::length(d) < 1e-3F) continue;
      d = glm::normalize(d);
      const float t_min = i % 7 == 0 ? 0.7F : 0.0F;
      const float fast = g->ray_distance(o, d, t_min, 40.0F);
      const float plain = g->ray_distance_plain(o, d, t_min, 40.0F);
      ASSERT_EQ(fast, plain) << "ray " << i << " from " << o.x << "," << o.y << "," << o.z << " along " << d.x << ","
                             << d.y << "," << d.z;
      hits += fast < 40.0F ? 1 : 0;
    }
  }
  EXPECT_GT(hits, 4000);  // the rays do meet the clusters
}

TEST(GridRays, MarkingABuiltGridStopsRaysThatCrossedItsOpenAir) {
  // A built grid knows how far the open air around each brick reaches; a
  // triangle marked afterwards in that air must still stop the rays that
  // cross it, from near and from far.
  SceneMaker maker;
  maker.place(quad({1, 1, 1}, {2, 0, 0}, {0, 2, 0}), {1});
  auto g = OcclusionGrid::build(maker.scene, {}, {0, 0, 0}, {40, 40, 20}, false, 0.0F);
  ASSERT_TRUE(g);
  const glm::vec3 down(0, 0, -1);
  EXPECT_EQ(ray(*g, {30.1F, 30.1F, 19}, down), kFar);
  for (const Tri& t : quad({29.5F, 29.5F, 10.1F}, {1, 0, 0}, {0, 1, 0})) g->mark_triangle(t.a, t.b, t.c);
  EXPECT_LT(ray(*g, {30.1F, 30.1F, 19}, down), 9.1F);
  EXPECT_LT(ray(*g, {30.1F, 30.1F, 10.6F}, down), 0.6F);
  EXPECT_LT(ray(*g, {5.1F, 5.1F, 10.2F}, glm::normalize(glm::vec3(25, 25, 0))), kFar);
}

TEST(GridRays, ALightBesideATrussStepsThroughTheAirAheadInEveryHeading) {
  // A light hangs just below a bar (a truss chord) in a hall without a
  // roof: the air ahead of each ray is wide open while solid cells lie right
  // behind its start. Every heading must still stop where the cell-by-cell
  // march stops.
  SceneMaker maker;
  maker.place(quad({2, 19.85F, 10}, {36, 0, 0}, {0, 0.3F, 0}), {1});  // the bar
  maker.place(quad({0.5F, 0.5F, 1}, {39, 0, 0}, {0, 39, 0}), {2});     // the floor
  maker.place(quad({5, 5, 1}, {30, 0, 0}, {0, 0, 12}), {3});           // the walls
  maker.place(quad({5, 35, 1}, {30, 0, 0}, {0, 0, 12}), {4});
  maker.place(quad({5, 5, 1}, {0, 30, 0}, {0, 0, 12}), {5});
  maker.place(quad({35, 5, 1}, {0, 30, 0}, {0, 0, 12}), {6});
  const auto g = OcclusionGrid::build(maker.scene, {}, {0, 0, 0}, {40, 40, 14}, false, 0.0F);
  ASSERT_TRUE(g);
  // Below the bar, and low in a corner of the walls; eight headings, each
  // steep, shallow and nearly along y.
  std::vector<glm::vec3> dirs;
  for (int h = 0; h < 8; ++h) {
    const glm::vec3 sign(h & 1 ? -1 : 1, h & 2 ? -1 : 1, h & 4 ? -1 : 1);
    for (const glm::vec3 shape : {glm::vec3(1, 1, 1), glm::vec3(4, 1, 0.3F), glm::vec3(0.2F, 3, 0.1F)})
      dirs.push_back(glm::normalize(shape * sign));
  }
  for (const glm::vec3 light : {glm::vec3(20.1F, 20.0F, 9.5F), glm::vec3(7.1F, 6.3F, 1.9F)}) {
    for (const glm::vec3 d : dirs) {
      SCOPED_TRACE(::testing::Message() << light.z << " along " << d.x << "," << d.y << "," << d.z);
      const float t = ray(*g, light, d, 0.0F, kFar);
      if (d.z < 0.0F) {
        EXPECT_LT(t, 40.0F);  // the floor or a wall
      }
    }
  }
}

TEST(GridRays, TheSkippingMarchFindsEverySolidCellOfABuiltGrid) {
  // Single small marks scattered through a grid whose rows do not start on
  // word boundaries; a ray straight down through every solid cell.
  SceneMaker maker;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0.0F, 1.0F);
  for (std::uint64_t i = 0; i < 60; ++i) {
    const glm::vec3 p(0.3F + 16.0F * u(rng), 0.3F + 13.0F * u(rng), 0.3F + 8.0F * u(rng));
    maker.place({{p, p + glm::vec3(0.05F, 0, 0), p + glm::vec3(0, 0.05F, 0)}}, {i + 1});
  }
  const auto g = OcclusionGrid::build(maker.scene, {}, {0, 0, 0}, {17, 14, 9}, false, 0.0F);
  ASSERT_TRUE(g);
  ASSERT_NE(g->nx() % 64, 0U);
  const float top = g->origin().z + static_cast<float>(g->nz()) * g->cell() + 1.0F;
  std::size_t checked = 0;
  for (std::uint32_t z = 0; z < g->nz(); ++z)
    for (std::uint32_t y = 0; y < g->ny(); ++y)
      for (std::uint32_t x = 0; x < g->nx(); ++x) {
        if (!g->cell_solid(x, y, z)) continue;
        const glm::vec3 above =
            g->origin() + (glm::vec3(static_cast<float>(x), static_cast<float>(y), 0.0F) + 0.5F) * g->cell();
        const float d = ray(*g, {above.x, above.y, top}, {0, 0, -1});
        ASSERT_LT(d, kFar) << x << "," << y << "," << z;
        ++checked;
      }
  EXPECT_GE(checked, 60U * 7);
}

TEST(GridSolid, CellsAndGround) {
  OcclusionGrid g({0, 0, 0}, 0.25F, 8, 8, 8, true, -1.0F);
  g.mark_triangle({0.3F, 0.3F, 0.6F}, {0.45F, 0.3F, 0.6F}, {0.3F, 0.45F, 0.6F});  // cell (1, 1, 2)
  EXPECT_TRUE(g.cell_solid(1, 1, 2));
  EXPECT_EQ(g.solid_cells(), 1U);
  EXPECT_TRUE(g.is_solid({0.25F, 0.25F, 0.5F}));  // the cell's low corner belongs to it
  EXPECT_TRUE(g.is_solid({0.49F, 0.49F, 0.74F}));
  EXPECT_FALSE(g.is_solid({0.5F, 0.3F, 0.6F}));
  EXPECT_FALSE(g.is_solid({-0.1F, 0.3F, 0.6F}));  // outside the grid: free
  EXPECT_FALSE(g.is_solid({0.3F, 0.3F, -0.5F}));  // below the grid, above the ground
  EXPECT_TRUE(g.is_solid({50, 50, -1.5F}));       // below the ground, anywhere
  EXPECT_FALSE(g.cell_solid(8, 0, 0));
}

TEST(GridMarking, SliversAndDegenerateTrianglesMarkNothing) {
  struct Case {
    const char* what;
    Tri tri;
    bool marks;
  };
  const Case cases[] = {
      {"2 cm high over 1 m", {{1, 1, 1}, {2, 1, 1}, {1.5F, 1.02F, 1}}, false},
      {"4 cm high over 1 m", {{1, 1, 1}, {2, 1, 1}, {1.5F, 1.04F, 1}}, true},
      {"a point", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, false},
      {"collinear", {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, false},
      {"a small triangle", {{1, 1, 1}, {1.05F, 1, 1}, {1, 1.05F, 1}}, true},
  };
  for (const Case& c : cases) {
    OcclusionGrid g({0, 0, 0}, 0.2F, 20, 20, 20);
    g.mark_triangle(c.tri.a, c.tri.b, c.tri.c);
    EXPECT_EQ(g.solid_cells() > 0, c.marks) << c.what;
  }
}

TEST(GridBuild, SampleStepsPerEdgeAreCappedAt2000) {
  struct Case {
    glm::vec3 box_hi;
    Tri tri;
    std::uint64_t samples;
  };
  const Case cases[] = {
      // Cells of 0.2 m: a 30 m triangle takes ceil(30 / 0.09) = 334 steps.
      {{10, 10, 5}, {{0, 0, 1}, {30, 0, 1}, {15, 5, 1}}, 335ULL * 336 / 2},
      // A 1 km triangle would take 11,112; it takes 2,000.
      {{1000, 100, 1}, {{0, 0, 0.5F}, {1000, 0, 0.5F}, {0, 50, 0.5F}}, 2001ULL * 2002 / 2},
  };
  for (const Case& c : cases) {
    SceneMaker maker;
    maker.place({c.tri}, {1});
    const auto g = OcclusionGrid::build(maker.scene, {}, {0, 0, 0}, c.box_hi, false, 0.0F);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->stats().samples, c.samples);
    EXPECT_EQ(g->stats().samples_wanted, c.samples);
    EXPECT_EQ(g->stats().thinning, 1.0);
  }
}

TEST(GridBuild, DilationGrowsMarksByOneCellWithinRowsAndLayers) {
  // 53 × 53 × 28 cells of 0.2 m from (−0.2, −0.2, −0.2): a small triangle in
  // the middle of one cell marks that cell alone.
  const auto grid_with_mark = [](glm::uvec3 cell) {
    const glm::vec3 centre = glm::vec3(-0.2F) + (glm::vec3(cell) + 0.5F) * 0.2F;
    SceneMaker maker;
    maker.place({{centre + glm::vec3(-0.05F, -0.05F, 0), centre + glm::vec3(0.05F, -0.05F, 0),
                  centre + glm::vec3(0, 0.05F, 0)}},
                {1});
    auto g = OcclusionGrid::build(maker.scene, {}, {0, 0, 0}, {10, 10, 5}, false, 0.0F);
    EXPECT_TRUE(g && g->nx() == 53 && g->ny() == 53 && g->nz() == 28);
    return g;
  };
  // The last cell of a row: its +x neighbour would be the next row's first.
  const auto row_end = grid_with_mark({52, 10, 10});
  ASSERT_TRUE(row_end);
  EXPECT_EQ(row_end->solid_cells(), 6U);
  for (const glm::uvec3 c : {glm::uvec3(52, 10, 10), glm::uvec3(51, 10, 10), glm::uvec3(52, 9, 10),
                             glm::uvec3(52, 11, 10), glm::uvec3(52, 10, 9), glm::uvec3(52, 10, 11)}) {
    EXPECT_TRUE(row_end->cell_solid(c.x, c.y, c.z)) << c.x << "," << c.y << "," << c.z;
  }
  EXPECT_FALSE(row_end->cell_solid(0, 11, 10));
  // The last row of a layer: its +y neighbour would be the next layer's first row.
  const auto layer_end = grid_with_mark({5, 52, 3});
  ASSERT_TRUE(layer_end);
  EXPECT_EQ(layer_end->solid_cells(), 6U);
  EXPECT_FALSE(layer_end->cell_solid(5, 0, 4));
  // The first cell: nothing wraps back to the grid's end.
  const auto first = grid_with_mark({0, 0, 0});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->solid_cells(), 4U);
}

TEST(GridBuild, DilationMatchesTheSixNeighbourRule) {
  // The same triangles marked by hand and by the build; the build's cells
  // must be the hand grid's marks grown by their face neighbours.
  const auto shape = grid_shape({0, 0, 0}, {10, 10, 5});
  ASSERT_TRUE(shape);
  OcclusionGrid hand(shape->origin, shape->cell, shape->nx, shape->ny, shape->nz);
  SceneMaker maker;
  const auto tris = testing::random_triangles(3, 400, {-0.2F, -0.2F, -0.2F}, {10.4F, 10.4F, 5.4F}, 0.3F);
  for (std::size_t i = 0; i < tris.size(); ++i) {
    hand.mark_triangle(tris[i].a, tris[i].b, tris[i].c);
    if (i % 2 == 0) {
      maker.place({tris[i]}, {i + 1});
    } else {
      maker.screen({tris[i]});
    }
  }
  const auto built = OcclusionGrid::build(maker.scene, {}, {0, 0, 0}, {10, 10, 5}, false, 0.0F);
  ASSERT_TRUE(built);
  const std::vector<bool> marked = cells(hand);
  const std::vector<bool> got = cells(*built);
  const auto nx = static_cast<int>(hand.nx()), ny = static_cast<int>(hand.ny()), nz = static_cast<int>(hand.nz());
  const auto at = [&](int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < nx && y < ny && z < nz &&
           marked[static_cast<std::size_t>(x + nx * (y + ny * z))];
  };
  std::size_t wrong = 0;
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) {
        const bool want = at(x, y, z) || at(x - 1, y, z) || at(x + 1, y, z) || at(x, y - 1, z) || at(x, y + 1, z) ||
                          at(x, y, z - 1) || at(x, y, z + 1);
        wrong += want != got[static_cast<std::size_t>(x + nx * (y + ny * z))] ? 1 : 0;
      }
  EXPECT_EQ(wrong, 0U);
  EXPECT_GT(built->solid_cells(), hand.solid_cells());
}

TEST(GridBuild, FixturesAreLeftOutScreensAndPlacementsBlock) {
  SceneMaker maker;
  const auto patch = [](glm::vec3 at) { return quad(at, {0.6F, 0, 0}, {0, 0.6F, 0}); };
  maker.place(patch({1, 1, 1}), {5});     // a fixture
  maker.place(patch({1, 3, 1}), {5, 9});  // a part inside it
  maker.place(patch({1, 5, 1}), {6, 5});  // not under a fixture: 5 is not its leading part
  // Inches to metres and a move, as the scene build's matrices do.
  const glm::mat4 world = glm::scale(glm::translate(glm::mat4(1.0F), {3, 1, 0}), glm::vec3(0.0254F));
  const float inch = 1.0F / 0.0254F;
  maker.place(quad(glm::vec3(0, 0, inch), {0.6F * inch, 0, 0}, {0, 0.6F * inch, 0}), {7}, world);
  maker.screen(patch({1, 7, 1}));  // an LED wall
  const std::vector<scene::ObjectPath> fixtures = {{5}};
  const auto g = OcclusionGrid::build(maker.scene, fixtures, {0, 0, 0}, {8, 8, 3}, false, 0.0F);
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->is_solid({1.3F, 1.3F, 1.0F}));
  EXPECT_FALSE(g->is_solid({1.3F, 3.3F, 1.0F}));
  EXPECT_TRUE(g->is_solid({1.3F, 5.3F, 1.0F}));
  EXPECT_TRUE(g->is_solid({3.01F, 1.01F, 1.0F}));  // where the matrix put the placement
  EXPECT_TRUE(g->is_solid({1.3F, 7.3F, 1.0F}));
  EXPECT_EQ(g->stats().triangles, 6U);  // the fixture's four triangles are not offered
  // Without fixture paths everything blocks.
  const auto all = OcclusionGrid::build(maker.scene, {}, {0, 0, 0}, {8, 8, 3}, false, 0.0F);
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->is_solid({1.3F, 1.3F, 1.0F}));
  EXPECT_TRUE(all->is_solid({1.3F, 3.3F, 1.0F}));
}

TEST(GridBuild, KeepsTheGroundAsGiven) {
  const auto g = OcclusionGrid::build(scene::Scene{}, {}, {0, 0, 0}, {4, 4, 4}, true, -0.75F);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->has_ground());
  EXPECT_EQ(g->ground(), -0.75F);
  EXPECT_TRUE(g->is_solid({2, 2, -0.8F}));
}

TEST(GridBuild, GridAndCubesDoNotDependOnTheThreadCount) {
  // Enough triangles to be split among jobs, and big ones that are shared
  // out by rows.
  SceneMaker maker;
  auto tris = testing::random_triangles(5, 6000, {0, 0, 0}, {20, 20, 8}, 0.5F);
  for (std::size_t i = 0; i < tris.size(); i += 500) {
    maker.place(std::vector<Tri>(tris.begin() + static_cast<std::ptrdiff_t>(i),
                                 tris.begin() + static_cast<std::ptrdiff_t>(std::min(i + 500, tris.size()))),
                {i + 1});
  }
  maker.screen(quad({0, 0, 0.1F}, {20, 0, 0}, {0, 20, 0}));
  maker.screen(quad({0, 19, 0}, {20, 0, 0}, {0, 0, 8}));
  const std::vector<CubeLight> lights = {{{10, 10, 4}, 0.3F}, {{2, 3, 7}, 0.5F}, {{18, 1, 1}, 0.0F}};
  const auto run = [&](int threads, std::vector<std::uint64_t>& bits, std::vector<float>& cubes) {
    tbb::task_arena arena(threads);
    arena.execute([&] {
      const auto g = OcclusionGrid::build(maker.scene, {}, {0, 0, 0}, {20, 20, 8}, false, 0.0F);
      ASSERT_TRUE(g);
      bits.assign(g->bits().begin(), g->bits().end());
      const ShadowCubes c = ShadowCubes::build(*g, lights);
      cubes.assign(c.data().begin(), c.data().end());
    });
  };
  std::vector<std::uint64_t> bits1, bits8;
  std::vector<float> cubes1, cubes8;
  run(1, bits1, cubes1);
  run(8, bits8, cubes8);
  EXPECT_TRUE(bits1 == bits8);
  EXPECT_TRUE(cubes1 == cubes8);
  EXPECT_EQ(cubes1.size(), 3 * kCubeTexels);
}

}  // namespace
}  // namespace tarnis::occlusion
