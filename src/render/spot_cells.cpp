#include "render/spot_cells.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include <glm/geometric.hpp>

namespace tarnis::render {

namespace {

// The cones are widened by this angle and the cells' spheres by this much,
// so that the shader's float arithmetic never lights a point left out here.
constexpr double kAngleSlack = 1e-3;   // radians
constexpr double kRadiusSlack = 0.02;  // m: also covers the shader's 1 cm floor on the distance to the lamp

constexpr std::uint32_t kMostPerAxis = 128;

bool finite(const glm::dvec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A spot's outer cone, widened by the slack.
struct Cone {
  glm::dvec3 apex{0.0};
  glm::dvec3 axis{0.0};  // unit
  double cos_w = 0.0, sin_w = 0.0;
  bool never = false;  // lights no point at all
};

// Nothing when the spot's numbers make no cone narrower than a half space
// (such a spot is kept everywhere).
std::optional<Cone> cone_of(const Spot& spot) {
  // The shader lights a point p where dot(p - pos, dir) / |p - pos| > dir.w:
  // the half angle A of the cone has cos A = dir.w / |dir|.
  Cone c;
  c.apex = glm::dvec3(spot.pos);
  const glm::dvec3 dir(spot.dir);
  const double len = glm::length(dir);
  const double w = spot.dir.w;
  if (!std::isfinite(len) || !std::isfinite(w) || !(len > 1e-9) || !finite(c.apex)) return std::nullopt;
  const double cos_a = w / len;
  if (cos_a >= 1.0) {
    c.never = true;
    return c;
  }
  const double angle = std::acos(std::max(cos_a, -1.0)) + kAngleSlack;
  if (angle >= std::numbers::pi / 2.0) return std::nullopt;
  c.axis = dir / len;
  c.cos_w = std::cos(angle);
  c.sin_w = std::sin(angle);
  return c;
}

bool cone_may_reach(const Cone& c, const glm::dvec3& centre, double radius) {
  if (c.never) return false;
  const glm::dvec3 v = centre - c.apex;
  const double along = glm::dot(v, c.axis);
  const double dist2 = glm::dot(v, v);
  const double across = std::sqrt(std::max(dist2 - along * along, 0.0));
  // In the plane of the axis and the centre the cone is a wedge: the centre's
  // distance to its nearer edge, or to the apex where that is nearer.
  const double outside =
      along * c.cos_w + across * c.sin_w >= 0.0 ? across * c.cos_w - along * c.sin_w : std::sqrt(dist2);
  return !(outside > radius + kRadiusSlack);
}

}  // namespace

bool spot_may_reach(const Spot& spot, const glm::dvec3& centre, double radius) {
  const std::optional<Cone> c = cone_of(spot);
  return !c || cone_may_reach(*c, centre, radius);
}

SpotCells spot_cells(std::span<const Spot> spots, glm::vec3 lo, glm::vec3 hi, std::uint32_t cells) {
  SpotCells out;
  const glm::dvec3 low(lo);
  const glm::dvec3 extent = glm::dvec3(hi) - low;
  if (!finite(extent) || !finite(low) || !(extent.x > 0.0) || !(extent.y > 0.0) || !(extent.z > 0.0)) return out;
  const double side = std::cbrt(extent.x * extent.y * extent.z / std::max(cells, 1u));
  const auto count = [&](double e) {
    return static_cast<std::uint32_t>(std::clamp(std::ceil(e / side), 1.0, static_cast<double>(kMostPerAxis)));
  };
  out.size = {count(extent.x), count(extent.y), count(extent.z)};
  const glm::dvec3 cell = extent / glm::dvec3(out.size);
  out.origin = lo;
  out.per_metre = glm::vec3(1.0 / cell);
  const double radius = 0.5 * glm::length(cell);
  out.masks.assign(std::size_t{out.size.x} * out.size.y * out.size.z, glm::uvec4(0u));
  const std::size_t n = std::min<std::size_t>(spots.size(), MAX_SPOTS);
  // Blocks of 4 x 4 x 4 cells first: a cone misses most of them whole.
  constexpr std::uint32_t kBlock = 4;
  const glm::uvec3 blocks = (out.size + kBlock - 1u) / kBlock;
  const double block_radius = static_cast<double>(kBlock) * radius;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t bit = 1u << (i % 32);
    const auto word = static_cast<glm::length_t>(i / 32);
    const std::optional<Cone> cone = cone_of(spots[i]);
    for (std::uint32_t bz = 0; bz < blocks.z; ++bz)
      for (std::uint32_t by = 0; by < blocks.y; ++by)
        for (std::uint32_t bx = 0; bx < blocks.x; ++bx) {
          const glm::uvec3 first = glm::uvec3(bx, by, bz) * kBlock;
          const glm::uvec3 end = glm::min(first + kBlock, out.size);
          // The sphere around the whole block, even where the box cuts it.
          const glm::dvec3 middle = low + glm::dvec3(first + kBlock / 2u) * cell;
          if (cone && !cone_may_reach(*cone, middle, block_radius)) continue;
          for (std::uint32_t z = first.z; z < end.z; ++z)
            for (std::uint32_t y = first.y; y < end.y; ++y)
              for (std::uint32_t x = first.x; x < end.x; ++x) {
                const glm::dvec3 centre = low + (glm::dvec3(x, y, z) + 0.5) * cell;
                if (!cone || cone_may_reach(*cone, centre, radius))
                  out.masks[(std::size_t{z} * out.size.y + y) * out.size.x + x][word] |= bit;
              }
        }
  }
  return out;
}

}  // namespace tarnis::render
