/*
 * Turns one polygon, with or without holes, into index triples. A single loop of three or four
 * points is tried against fixed splits first; the rest is flattened to 2D for ear_clip, whose
 * triangles are then checked against the normal in 3D. No state is kept between calls.
 */
#include "scene/triangulate.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include "scene/ear_clip.hpp"

namespace tarnis::scene {

namespace {

// Unit vector, or zero when the length's reciprocal is not a finite positive
// number.
glm::dvec3 normalise_or_zero(const glm::dvec3& v) {
  // A zero vector gives infinity here and an infinite length gives 0; both, like NaN, end as the
  // zero vector.
  const double inv = 1.0 / std::sqrt(glm::dot(v, v));
  if (!std::isfinite(inv) || inv <= 0.0) return glm::dvec3(0.0);
  return v * inv;
}

std::vector<std::uint32_t> fan(std::size_t m) {
  std::vector<std::uint32_t> out;
  // Also keeps the unsigned m - 2 below from wrapping.
  if (m < 3) return out;
  out.reserve((m - 2) * 3);
  // Five points give (0,1,2), (0,2,3), (0,3,4).
  for (std::size_t k = 1; k + 1 < m; ++k) {
    out.push_back(0);
    out.push_back(static_cast<std::uint32_t>(k));
    out.push_back(static_cast<std::uint32_t>(k + 1));
  }
  return out;
}

}  // namespace

std::vector<std::uint32_t> triangulate_polygon(std::span<const glm::dvec3> points,
                                               std::span<const std::uint32_t> loop_starts,
                                               const glm::dvec3& n) {
  const std::size_t count = points.size();
  const bool one_loop = loop_starts.size() <= 1;

  if (one_loop && count == 3) return {0, 1, 2};

  if (one_loop && count == 4) {
    bool convex = true;
    for (std::size_t i = 0; i < 4; ++i) {
      const glm::dvec3& prev = points[(i + 3) % 4];
      const glm::dvec3& cur = points[i];
      const glm::dvec3& next = points[(i + 1) % 4];
      // A NaN corner is not "below" and so does not make the quad concave.
      if (glm::dot(n, glm::cross(cur - prev, next - cur)) < -1e-12) convex = false;
    }
    if (convex) {
      const glm::dvec3 d13 = points[1] - points[3];
      const glm::dvec3 d02 = points[0] - points[2];
      // Cuts along the shorter diagonal; a tie, as in a rectangle, takes 0-2.
      if (glm::dot(d13, d13) >= glm::dot(d02, d02)) return {0, 1, 2, 0, 2, 3};
      return {0, 1, 3, 1, 2, 3};
    }
  }

  // A plane basis (u, v, n), right-handed, so loops keep their turning sense.
  const glm::dvec3 axis = std::abs(n.z) < 0.9 ? glm::dvec3(0.0, 0.0, 1.0) : glm::dvec3(1.0, 0.0, 0.0);
  const glm::dvec3 u = normalise_or_zero(glm::cross(axis, n));
  const glm::dvec3 v = glm::cross(n, u);
  std::vector<double> coords;
  coords.reserve(count * 2);
  for (const glm::dvec3& p : points) {
    coords.push_back(glm::dot(p, u));
    coords.push_back(glm::dot(p, v));
  }
  // Drops the outer loop's entry: starts {0, 4} leave {4}, counted in points, not coordinates.
  const std::span<const std::uint32_t> holes = one_loop ? std::span<const std::uint32_t>{} : loop_starts.subspan(1);

  std::optional<std::vector<std::uint32_t>> clipped = ear_clip(coords, holes);
  if (clipped && !clipped->empty()) {
    std::vector<std::uint32_t>& out = *clipped;
    for (std::size_t t = 0; t + 2 < out.size(); t += 3) {
      const glm::dvec3& p0 = points[out[t]];
      const double turn = glm::dot(n, glm::cross(points[out[t + 1]] - p0, points[out[t + 2]] - p0));
      // Swapping two corners reverses the winding; zero-area and NaN triangles stay as they came.
      if (turn < 0.0) std::swap(out[t + 1], out[t + 2]);
    }
    return std::move(out);
  }

  // With several loops, entry 1 is where the outer one ends; the clamp keeps fan indices inside
  // `points`.
  const std::size_t outer = one_loop ? count : std::min<std::size_t>(loop_starts[1], count);
  return fan(outer);
}

}  // namespace tarnis::scene
