#include "scene/triangulate.hpp"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "scene/ear_clip.hpp"

namespace tarnis::scene {
namespace {

using Indices = std::vector<std::uint32_t>;
using Points = std::vector<glm::dvec3>;

const glm::dvec3 kUp{0.0, 0.0, 1.0};

// Signed area of a triangle around n (|n| = 1).
double turn(const Points& p, const Indices& t, std::size_t k, const glm::dvec3& n) {
  return glm::dot(n, glm::cross(p[t[k + 1]] - p[t[k]], p[t[k + 2]] - p[t[k]])) / 2.0;
}

double area_sum(const Points& p, const Indices& t, const glm::dvec3& n) {
  double sum = 0.0;
  for (std::size_t k = 0; k + 2 < t.size(); k += 3) sum += turn(p, t, k, n);
  return sum;
}

// Area of a loop around n (positive when counter-clockwise).
double loop_area(const Points& p, std::size_t begin, std::size_t end, const glm::dvec3& n) {
  glm::dvec3 sum(0.0);
  for (std::size_t i = begin; i < end; ++i) sum += glm::cross(p[i], p[i + 1 == end ? begin : i + 1]);
  return glm::dot(n, sum) / 2.0;
}

Points xy(std::initializer_list<std::pair<double, double>> pts) {
  Points out;
  for (auto [x, y] : pts) out.emplace_back(x, y, 0.0);
  return out;
}

TEST(Triangulate, FixedRulesForTrianglesAndConvexQuads) {
  // A triangle keeps its order whatever its winding.
  EXPECT_EQ(triangulate_polygon(xy({{0, 0}, {0, 1}, {1, 0}}), std::vector<std::uint32_t>{0}, kUp), (Indices{0, 1, 2}));
  // Equal diagonals split on 0-2.
  EXPECT_EQ(triangulate_polygon(xy({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), std::vector<std::uint32_t>{0}, kUp),
            (Indices{0, 1, 2, 0, 2, 3}));
  // The shorter diagonal 1-3 is used.
  EXPECT_EQ(triangulate_polygon(xy({{0, 0}, {2, -1}, {4, 0}, {2, 1}}), std::vector<std::uint32_t>{0}, kUp),
            (Indices{0, 1, 3, 1, 2, 3}));
  // No loop list at all counts as one loop.
  EXPECT_EQ(triangulate_polygon(xy({{0, 0}, {1, 0}, {1, 1}}), {}, kUp), (Indices{0, 1, 2}));
}

TEST(Triangulate, ConvexityToleranceOfQuads) {
  // Corner 1 bends the wrong way by e: its corner value is -2e.
  auto quad = [](double e) { return xy({{0, 0}, {1, e}, {2, 0}, {1, 3}}); };
  EXPECT_EQ(triangulate_polygon(quad(5e-14), std::vector<std::uint32_t>{0}, kUp), (Indices{0, 1, 2, 0, 2, 3}));
  // Beyond the tolerance the quad is clipped; the only sound split runs 1-3.
  const Points p = quad(5e-12);
  const Indices t = triangulate_polygon(p, std::vector<std::uint32_t>{0}, kUp);
  ASSERT_EQ(t.size(), 6U);
  for (std::size_t k = 0; k < 6; k += 3) {
    const Indices tri(t.begin() + static_cast<std::ptrdiff_t>(k), t.begin() + static_cast<std::ptrdiff_t>(k) + 3);
    EXPECT_NE(std::find(tri.begin(), tri.end(), 1U), tri.end());
    EXPECT_NE(std::find(tri.begin(), tri.end(), 3U), tri.end());
  }
}

TEST(Triangulate, GeneralCaseWindsAroundTheNormal) {
  struct Case {
    const char* what;
    Points points;
    std::vector<std::uint32_t> starts;
    glm::dvec3 normal;
  };
  const glm::dvec3 side{0.0, 1.0, 0.0};
  const Case cases[] = {
      {"dart quad", xy({{0, 0}, {4, 2}, {0, 4}, {1, 2}}), {0}, kUp},
      {"dart quad seen from below", xy({{0, 0}, {4, 2}, {0, 4}, {1, 2}}), {0}, -kUp},
      {"triangle with a hole", xy({{0, 0}, {10, 0}, {5, 10}, {4, 2}, {6, 2}, {5, 4}}), {0, 3}, kUp},
      {"quad with a hole", xy({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {4, 4}, {4, 6}, {6, 6}, {6, 4}}), {0, 4}, kUp},
      {"L in a wall (normal along y)",
       {{0, 0, 0}, {0, 0, 2}, {1, 0, 2}, {1, 0, 1}, {2, 0, 1}, {2, 0, 0}},
       {0},
       side},
      {"L in a wall, long normal", {{0, 0, 0}, {0, 0, 2}, {1, 0, 2}, {1, 0, 1}, {2, 0, 1}, {2, 0, 0}}, {0}, side * 7.0},
  };
  for (const Case& c : cases) {
    const glm::dvec3 n = glm::normalize(c.normal);
    const Indices t = triangulate_polygon(c.points, c.starts, c.normal);
    ASSERT_FALSE(t.empty()) << c.what;
    for (std::size_t k = 0; k < t.size(); k += 3) EXPECT_GT(turn(c.points, t, k, n), 0.0) << c.what;
    double expected = std::abs(loop_area(c.points, 0, c.starts.size() > 1 ? c.starts[1] : c.points.size(), n));
    for (std::size_t h = 1; h < c.starts.size(); ++h) {
      const std::size_t end = h + 1 < c.starts.size() ? c.starts[h + 1] : c.points.size();
      expected -= std::abs(loop_area(c.points, c.starts[h], end, n));
    }
    EXPECT_NEAR(area_sum(c.points, t, n), expected, 1e-9) << c.what;
  }
}

TEST(Triangulate, FallsBackToAFanOverTheOuterLoop) {
  // Five outer points on one line give the clipper nothing to cut; the hole
  // from point 5 on is left out of the fan.
  const Points line = xy({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {1, 1}, {2, 1}, {2, 2}});
  EXPECT_EQ(triangulate_polygon(line, std::vector<std::uint32_t>{0, 5}, kUp),
            (Indices{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  // A zero normal flattens every point onto one spot.
  const Points pentagon = xy({{0, 0}, {2, 0}, {3, 1}, {1, 3}, {-1, 1}});
  EXPECT_EQ(triangulate_polygon(pentagon, std::vector<std::uint32_t>{0}, glm::dvec3(0.0)),
            (Indices{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  // A point that is not a number.
  Points broken = pentagon;
  broken[2].x = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(triangulate_polygon(broken, std::vector<std::uint32_t>{0}, kUp), (Indices{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  // Fewer than three points.
  EXPECT_TRUE(triangulate_polygon(xy({{0, 0}, {1, 0}}), std::vector<std::uint32_t>{0}, kUp).empty());
}

// Faces as real models draw them: repeated points, points on straight runs,
// loops that touch themselves, holes touching the outer loop.
TEST(Triangulate, AbsorbsUntidyLoops) {
  struct Case {
    const char* what;
    Points points;
    std::vector<std::uint32_t> starts;
    double area;
  };
  const Case cases[] = {
      {"repeated points", xy({{0, 0}, {0, 0}, {4, 0}, {4, 0}, {4, 4}, {2, 5}, {0, 4}, {0, 4}}), {0}, 18.0},
      {"points on straight runs", xy({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 2}, {0, 1}}), {0}, 9.0},
      {"closing point repeated", xy({{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}}), {0}, 9.0},
      {"loop touching itself (two squares at one corner)",
       xy({{0, 0}, {2, 0}, {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}, {0, 2}}),
       {0},
       8.0},
      {"hole touching the outer loop", xy({{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 2}, {2, 3}, {0, 4}}), {0, 4}, 34.0},
      {"hole outside the outer loop", xy({{0, 0}, {6, 0}, {6, 6}, {0, 6}, {8, 8}, {9, 8}, {9, 9}}), {0, 4}, 36.0},
      {"hole sharing a corner with another",
       xy({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {2, 2}, {4, 2}, {4, 4}, {2, 4}, {4, 4}, {6, 4}, {6, 6}, {4, 6}}),
       {0, 4, 8},
       92.0},
      {"spike", xy({{0, 0}, {4, 0}, {4, 2}, {6, 2}, {4, 2}, {4, 4}, {0, 4}}), {0}, 16.0},
  };
  for (const Case& c : cases) {
    const Indices t = triangulate_polygon(c.points, c.starts, kUp);
    for (std::uint32_t i : t) ASSERT_LT(i, c.points.size()) << c.what;
    for (std::size_t k = 0; k < t.size(); k += 3) EXPECT_GE(turn(c.points, t, k, kUp), 0.0) << c.what;
    EXPECT_NEAR(area_sum(c.points, t, kUp), c.area, 1e-9) << c.what;
  }
}

// A star-shaped loop around centre c: n points at increasing angles, radii
// between r_min and r_max.
std::vector<glm::dvec2> star(std::mt19937& rng, glm::dvec2 c, std::size_t n, double r_min, double r_max) {
  std::uniform_real_distribution<double> jitter(0.1, 0.9);
  std::uniform_real_distribution<double> radius(r_min, r_max);
  std::vector<glm::dvec2> out;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = (static_cast<double>(i) + jitter(rng)) * 2.0 * std::numbers::pi / static_cast<double>(n);
    out.push_back(c + radius(rng) * glm::dvec2(std::cos(a), std::sin(a)));
  }
  return out;
}

bool inside_loop(const std::vector<glm::dvec2>& loop, glm::dvec2 p) {
  bool in = false;
  for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
    const glm::dvec2 a = loop[i], b = loop[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// Signed distance-like test: p strictly inside triangle (a, b, c) by margin.
int triangle_side(glm::dvec2 a, glm::dvec2 b, glm::dvec2 c, glm::dvec2 p, double margin) {
  const auto edge = [&](glm::dvec2 s, glm::dvec2 t) {
    const glm::dvec2 d = t - s;
    return (d.x * (p.y - s.y) - d.y * (p.x - s.x)) / std::max(glm::length(d), 1e-300);
  };
  const double e0 = edge(a, b), e1 = edge(b, c), e2 = edge(c, a);
  const double lo = std::min({e0, e1, e2}), hi = std::max({e0, e1, e2});
  if (lo > margin || hi < -margin) return 1;   // inside (either winding)
  if (lo < -margin || hi > margin) return 0;   // clearly outside
  return -1;                                   // too near an edge to tell
}

// Random simple polygons with up to four holes, in random planes and
// windings: the triangles cover exactly the outer loop minus the holes.
TEST(Triangulate, PropertyRandomPolygonsWithHoles) {
  std::mt19937 rng(20261214);
  std::uniform_int_distribution<int> outer_count(20, 60);
  std::uniform_int_distribution<int> hole_count(0, 4);
  std::uniform_int_distribution<int> hole_points(3, 12);
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> sample(-10.0, 10.0);
  const glm::dvec2 quadrants[] = {{2, 2}, {-2, 2}, {-2, -2}, {2, -2}};

  for (int round = 0; round < 400; ++round) {
    // Outer radii 5..10 around the origin with adjacent points less than 33
    // degrees apart: the disc of radius 4.8 is inside. Holes of radius
    // <= 1.2 sit in separate quadrants within 4.1 of the origin.
    std::vector<std::vector<glm::dvec2>> loops;
    loops.push_back(star(rng, {0, 0}, static_cast<std::size_t>(outer_count(rng)), 5.0, 10.0));
    const int holes = hole_count(rng);
    for (int h = 0; h < holes; ++h) {
      loops.push_back(star(rng, quadrants[h], static_cast<std::size_t>(hole_points(rng)), 0.4, 1.2));
    }
    for (auto& loop : loops) {
      if (coin(rng) != 0) std::reverse(loop.begin(), loop.end());
    }

    // A random plane: (e1, e2, n) right-handed.
    glm::dvec3 n;
    do n = glm::dvec3(unit(rng), unit(rng), unit(rng)); while (glm::length(n) < 0.1);
    n = glm::normalize(n);
    if (round % 5 == 0) n = glm::dvec3(0, 0, round % 10 == 0 ? 1 : -1);
    const glm::dvec3 helper = std::abs(n.x) < 0.9 ? glm::dvec3(1, 0, 0) : glm::dvec3(0, 1, 0);
    const glm::dvec3 e1 = glm::normalize(glm::cross(helper, n));
    const glm::dvec3 e2 = glm::cross(n, e1);
    const glm::dvec3 origin(unit(rng) * 100.0, unit(rng) * 100.0, unit(rng) * 100.0);

    Points points;
    std::vector<glm::dvec2> flat;
    std::vector<std::uint32_t> starts;
    for (const auto& loop : loops) {
      starts.push_back(static_cast<std::uint32_t>(points.size()));
      for (glm::dvec2 q : loop) {
        points.push_back(origin + q.x * e1 + q.y * e2);
        flat.push_back(q);
      }
    }
    const Indices t = triangulate_polygon(points, starts, n * (1.0 + 3.0 * std::abs(unit(rng))));
    ASSERT_EQ(t.size() % 3, 0U);
    for (std::uint32_t i : t) ASSERT_LT(i, points.size()) << "round " << round;

    double expected = 0.0;
    for (std::size_t l = 0; l < loops.size(); ++l) {
      const std::size_t end = l + 1 < starts.size() ? starts[l + 1] : points.size();
      const double a = std::abs(loop_area(points, starts[l], end, n));
      expected += l == 0 ? a : -a;
    }
    EXPECT_NEAR(area_sum(points, t, n), expected, 1e-9 * std::abs(expected)) << "round " << round;
    for (std::size_t k = 0; k < t.size(); k += 3) EXPECT_GT(turn(points, t, k, n), 0.0) << "round " << round;

    // Every sample point inside the face lies in exactly one triangle, and
    // none outside lies in any.
    for (int s = 0; s < 40; ++s) {
      const glm::dvec2 p(sample(rng), sample(rng));
      bool in_face = inside_loop(loops[0], p);
      for (std::size_t l = 1; l < loops.size(); ++l) in_face = in_face && !inside_loop(loops[l], p);
      int covered = 0;
      bool unsure = false;
      for (std::size_t k = 0; k < t.size(); k += 3) {
        const int side = triangle_side(flat[t[k]], flat[t[k + 1]], flat[t[k + 2]], p, 1e-7);
        if (side < 0) unsure = true;
        if (side > 0) ++covered;
      }
      if (!unsure) {
        EXPECT_EQ(covered, in_face ? 1 : 0) << "round " << round << " sample " << s;
      }
    }
  }
}

TEST(Triangulate, LargeFacesStayWhole) {
  // A 20,000-point circle with 30 round holes: clipped, not fanned.
  Points points;
  std::vector<std::uint32_t> starts{0};
  const std::size_t n = 20000;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    points.emplace_back(1000.0 * std::cos(a), 1000.0 * std::sin(a), 0.0);
  }
  double holes_area = 0.0;
  for (int h = 0; h < 30; ++h) {
    starts.push_back(static_cast<std::uint32_t>(points.size()));
    const glm::dvec3 c(-600.0 + 40.0 * h, 20.0 * (h % 5), 0.0);
    for (int i = 0; i < 16; ++i) {
      const double a = -2.0 * std::numbers::pi * i / 16.0;
      points.push_back(c + 15.0 * glm::dvec3(std::cos(a), std::sin(a), 0.0));
    }
    holes_area += std::abs(loop_area(points, starts.back(), points.size(), kUp));
  }
  const Indices t = triangulate_polygon(points, starts, kUp);
  const double expected = loop_area(points, 0, n, kUp) - holes_area;
  EXPECT_NEAR(area_sum(points, t, kUp), expected, 1e-6 * expected);
  for (std::size_t k = 0; k < t.size(); k += 3) ASSERT_GE(turn(points, t, k, kUp), 0.0);
}

// Loops that cross themselves, repeat points and hold holes anywhere, as
// damaged models may: every answer stays in range, with whole triples.
TEST(Triangulate, TangledLoopsStayInRange) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> count(3, 60);
  std::uniform_int_distribution<int> grid(0, 6);  // few distinct values: many repeats and collinear runs
  std::uniform_int_distribution<int> loops(1, 4);
  for (int round = 0; round < 2000; ++round) {
    Points points;
    std::vector<std::uint32_t> starts;
    const int l = loops(rng);
    for (int k = 0; k < l; ++k) {
      starts.push_back(static_cast<std::uint32_t>(points.size()));
      const int c = count(rng);
      for (int i = 0; i < c; ++i) points.emplace_back(grid(rng), grid(rng), 0.0);
    }
    const Indices t = triangulate_polygon(points, starts, kUp);
    ASSERT_EQ(t.size() % 3, 0U);
    for (std::uint32_t i : t) ASSERT_LT(i, points.size()) << "round " << round;
  }
}

TEST(EarClip, GivesUpOnInputItCannotUse) {
  const std::vector<double> square{0, 0, 1, 0, 1, 1, 0, 1};
  EXPECT_FALSE(ear_clip(square, std::vector<std::uint32_t>{9}).has_value());  // hole past the end
  std::vector<double> inf = square;
  inf[3] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(ear_clip(inf, {}).has_value());
  EXPECT_EQ(ear_clip(square, {})->size(), 6U);
}

}  // namespace
}  // namespace tarnis::scene
