// Face triangulation speed:
//   build/bench/triangulate [seconds per case]
// Prints faces per second for convex quads, 12-gons and faces with holes,
// and the time for single 10,000-point faces, degenerate ones included.

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "scene/triangulate.hpp"

namespace {

using tarnis::scene::triangulate_polygon;

struct Face {
  std::vector<glm::dvec3> points;
  std::vector<std::uint32_t> starts;
  glm::dvec3 normal{0.0, 0.0, 1.0};
};

void add_loop(Face& f, glm::dvec3 c, double r, int n, bool clockwise, std::mt19937& rng, double wobble) {
  std::uniform_real_distribution<double> jitter(1.0 - wobble, 1.0 + wobble);
  f.starts.push_back(static_cast<std::uint32_t>(f.points.size()));
  for (int i = 0; i < n; ++i) {
    const double a = (clockwise ? -1.0 : 1.0) * 2.0 * std::numbers::pi * i / n;
    const double rr = r * jitter(rng);
    f.points.push_back(c + glm::dvec3(rr * std::cos(a), rr * std::sin(a), 0.0));
  }
}

// Rotates a face out of the horizontal plane so the projection does work.
void tilt(Face& f) {
  const glm::dvec3 n = glm::normalize(glm::dvec3(0.3, -0.5, 0.8));
  const glm::dvec3 e1 = glm::normalize(glm::cross(glm::dvec3(0, 0, 1), n));
  const glm::dvec3 e2 = glm::cross(n, e1);
  for (glm::dvec3& p : f.points) p = p.x * e1 + p.y * e2 + p.z * n;
  f.normal = n;
}

double run_rate(const char* what, const std::vector<Face>& faces, double seconds) {
  std::size_t done = 0;
  std::size_t triangles = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0.0;
  while (elapsed < seconds) {
    for (const Face& f : faces) triangles += triangulate_polygon(f.points, f.starts, f.normal).size() / 3;
    done += faces.size();
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double rate = static_cast<double>(done) / elapsed;
  std::printf("%-28s %12.0f faces/s  (%.1f triangles per face)\n", what, rate,
              static_cast<double>(triangles) / static_cast<double>(done));
  return rate;
}

void run_once(const char* what, const Face& f) {
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::uint32_t> t = triangulate_polygon(f.points, f.starts, f.normal);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-44s %8.2f ms  %zu triangles\n", what, ms, t.size() / 3);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  std::mt19937 rng(7);

  std::vector<Face> quads(1000), twelve(1000), holed(1000);
  for (Face& f : quads) {
    add_loop(f, {0, 0, 0}, 50.0, 4, false, rng, 0.2);
    tilt(f);
  }
  for (Face& f : twelve) {
    add_loop(f, {0, 0, 0}, 50.0, 12, false, rng, 0.4);  // wobbly: often concave
    tilt(f);
  }
  for (Face& f : holed) {
    add_loop(f, {0, 0, 0}, 100.0, 16, false, rng, 0.1);
    add_loop(f, {-30, 0, 0}, 15.0, 8, true, rng, 0.1);
    add_loop(f, {30, 0, 0}, 15.0, 8, false, rng, 0.1);
    tilt(f);
  }
  run_rate("convex quads", quads, seconds);
  run_rate("12-gons", twelve, seconds);
  run_rate("16-gons with two 8-gon holes", holed, seconds);

  const int n = 10000;
  Face circle;
  add_loop(circle, {0, 0, 0}, 1000.0, n, false, rng, 0.0);
  run_once("10,000-point circle", circle);

  Face comb;  // a legitimate but hard face: 2,500 narrow teeth
  comb.starts.push_back(0);
  for (int i = 0; i < n / 4; ++i) {
    comb.points.emplace_back(4.0 * i, 0.0, 0.0);
    comb.points.emplace_back(4.0 * i + 1.0, 0.0, 0.0);
    comb.points.emplace_back(4.0 * i + 1.0, 100.0, 0.0);
    comb.points.emplace_back(4.0 * i + 2.0, 100.0, 0.0);
  }
  comb.points.emplace_back(4.0 * (n / 4), 100.0, 0.0);
  comb.points.emplace_back(4.0 * (n / 4), -10.0, 0.0);
  comb.points.emplace_back(0.0, -10.0, 0.0);
  // The comb runs along the bottom edge from right to left; reverse it so
  // the loop is counter-clockwise.
  std::reverse(comb.points.begin(), comb.points.end());
  run_once("10,000-point comb", comb);

  Face tangle;  // every point random: the loop crosses itself thousands of times
  std::uniform_real_distribution<double> coord(-1000.0, 1000.0);
  tangle.starts.push_back(0);
  for (int i = 0; i < n; ++i) tangle.points.emplace_back(coord(rng), coord(rng), 0.0);
  run_once("degenerate: 10,000 random points", tangle);

  Face zigzag;  // a loop folded onto itself: out along a line and back
  zigzag.starts.push_back(0);
  for (int i = 0; i < n / 2; ++i) zigzag.points.emplace_back(i, (i % 2) * 1e-9, 0.0);
  for (int i = n / 2; i-- > 0;) zigzag.points.emplace_back(i, (i % 2) * -1e-9, 0.0);
  run_once("degenerate: 10,000 points folded flat", zigzag);

  Face line;  // every point on one line
  line.starts.push_back(0);
  for (int i = 0; i < n; ++i) line.points.emplace_back(i % 97, 0.0, 0.0);
  run_once("degenerate: 10,000 collinear points", line);

  Face spot;  // every point in one place
  spot.starts.push_back(0);
  for (int i = 0; i < n; ++i) spot.points.emplace_back(5.0, 5.0, 5.0);
  run_once("degenerate: 10,000 coincident points", spot);

  Face wild;  // random points with 100 random holes
  wild.starts.push_back(0);
  for (int i = 0; i < n / 2; ++i) wild.points.emplace_back(coord(rng), coord(rng), 0.0);
  for (int h = 0; h < 100; ++h) {
    wild.starts.push_back(static_cast<std::uint32_t>(wild.points.size()));
    for (int i = 0; i < 50; ++i) wild.points.emplace_back(coord(rng), coord(rng), 0.0);
  }
  run_once("degenerate: 5,000 random points, 100 holes", wild);
  return 0;
}
