#pragma once
// Plan rasters of the crowd ground kept as PNG pictures in the test's
// temporary folder, to look at: north (the largest y) at the top.

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "crowd_layout/ground.hpp"
#include "crowd_layout/pens.hpp"
#include "scene/scene.hpp"

namespace tarnis::crowd_layout::picture {

using Rgb = std::array<std::uint8_t, 3>;

// A picture over the plan rectangle from `origin`, `nx` × `ny` cells of
// `cell` metres.
struct PlanPicture {
  glm::vec2 origin{0.0F};
  float cell = 1.0F;
  std::uint64_t nx = 0;
  std::uint64_t ny = 0;
  std::vector<std::uint8_t> rgb;

  PlanPicture(glm::vec2 o, float c, std::uint64_t w, std::uint64_t h)
      : origin(o), cell(c), nx(w), ny(h), rgb(w * h * 3, 0) {}

  void set(std::uint64_t column, std::uint64_t row, Rgb colour) {
    // Row 0 of a raster is its smallest y: the bottom of the picture.
    std::uint8_t* p = rgb.data() + ((ny - 1 - row) * nx + column) * 3;
    std::copy(colour.begin(), colour.end(), p);
  }
  // The cell under a world point, if any.
  bool cell_of(float x, float y, std::uint64_t& column, std::uint64_t& row) const {
    const float c = std::floor((x - origin.x) / cell);
    const float r = std::floor((y - origin.y) / cell);
    if (!(c >= 0 && r >= 0 && c < static_cast<float>(nx) && r < static_cast<float>(ny))) return false;
    column = static_cast<std::uint64_t>(c);
    row = static_cast<std::uint64_t>(r);
    return true;
  }
  void dot(float x, float y, Rgb colour) {
    std::uint64_t c = 0;
    std::uint64_t r = 0;
    if (cell_of(x, y, c, r)) set(c, r, colour);
  }
  void dot(glm::vec2 p, Rgb colour) { dot(p.x, p.y, colour); }
  void write(const std::string& name) const {
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / name;
    stbi_write_png(file.c_str(), static_cast<int>(nx), static_cast<int>(ny), 3, rgb.data(), static_cast<int>(nx * 3));
  }
};

// Pens green, the barrier raster red, the segments' ends yellow.
inline void write_pens(const BarrierPens& pens, const std::string& name) {
  PlanPicture pic(pens.origin, pens.cell, pens.width, pens.height);
  for (std::uint64_t r = 0; r < pens.height; ++r) {
    for (std::uint64_t c = 0; c < pens.width; ++c) {
      const std::size_t i = r * pens.width + c;
      if (pens.barrier[i] != 0) {
        pic.set(c, r, {220, 40, 40});
      } else if (pens.mask[i] != 0) {
        pic.set(c, r, {40, 170, 60});
      } else {
        pic.set(c, r, {24, 24, 32});
      }
    }
  }
  for (const BarrierSegment& s : pens.segments) {
    pic.dot(s.x0, s.y0, {250, 230, 60});
    pic.dot(s.x1, s.y1, {250, 230, 60});
  }
  pic.write(name);
}

// Blocked cells white over dark grey, with the pens' barrier raster (when
// given) red where it is not blocked.
inline void write_obstacles(const ObstacleMap& map, const BarrierPens* pens, const std::string& name) {
  PlanPicture pic(map.origin, map.cell, map.nx, map.ny);
  for (std::uint64_t r = 0; r < map.ny; ++r) {
    for (std::uint64_t c = 0; c < map.nx; ++c) {
      const float x = map.origin.x + (static_cast<float>(c) + 0.5F) * map.cell;
      const float y = map.origin.y + (static_cast<float>(r) + 0.5F) * map.cell;
      if (map.mask[r * map.nx + c] != 0) {
        pic.set(c, r, {235, 235, 235});
      } else if (pens && pens->on_barrier(x, y)) {
        pic.set(c, r, {200, 40, 40});
      } else {
        pic.set(c, r, {30, 30, 36});
      }
    }
  }
  pic.write(name);
}

// The near-horizontal surfaces of the scene up to 5 m above `floor` (below
// roofs and rigging) seen from above: the highest one in a cell grey by
// height, or green when it lies within 5 cm of `floor`; the floor scan area
// (4 to 90 m in front of `frame`, 60 m to each side) outlined in blue.
inline void write_floor(const scene::Scene& s, const project::ScreenFrame& frame, float floor, float cell,
                        const std::string& name) {
  const glm::vec2 lo(s.bounds_min);
  const glm::vec2 hi(s.bounds_max);
  const auto nx = static_cast<std::uint64_t>(std::ceil((hi.x - lo.x) / cell)) + 1;
  const auto ny = static_cast<std::uint64_t>(std::ceil((hi.y - lo.y) / cell)) + 1;
  PlanPicture pic(lo, cell, nx, ny);
  std::vector<float> top(nx * ny, -1e30F);
  for (const scene::MeshInstance& inst : s.instances) {
    const scene::SceneMesh& mesh = s.meshes[inst.mesh];
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      glm::vec3 v[3];
      for (int k = 0; k < 3; ++k) {
        v[k] = glm::vec3(inst.world * glm::vec4(mesh.vertices[mesh.indices[t + static_cast<std::size_t>(k)]].position, 1.0F));
      }
      const glm::vec3 n = glm::cross(v[1] - v[0], v[2] - v[0]);
      const float len = glm::length(n);
      if (!(len > 1e-6F) || std::abs(n.z) / len < 0.95F) continue;
      // Cells whose centre lies in the triangle's plan.
      const glm::vec2 a(v[0]), b(v[1]), c(v[2]);
      const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      const glm::vec2 tlo = glm::min(a, glm::min(b, c));
      const glm::vec2 thi = glm::max(a, glm::max(b, c));
      std::uint64_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
      if (!pic.cell_of(std::max(tlo.x, lo.x), std::max(tlo.y, lo.y), c0, r0)) continue;
      if (!pic.cell_of(std::min(thi.x, hi.x), std::min(thi.y, hi.y), c1, r1)) continue;
      for (std::uint64_t r = r0; r <= r1; ++r) {
        for (std::uint64_t col = c0; col <= c1; ++col) {
          const glm::vec2 p = lo + (glm::vec2(static_cast<float>(col), static_cast<float>(r)) + 0.5F) * cell;
          const float w0 = ((b.x - p.x) * (c.y - p.y) - (b.y - p.y) * (c.x - p.x)) / area;
          const float w1 = ((c.x - p.x) * (a.y - p.y) - (c.y - p.y) * (a.x - p.x)) / area;
          const float w2 = 1.0F - w0 - w1;
          if (w0 < 0 || w1 < 0 || w2 < 0) continue;
          const float z = w0 * v[0].z + w1 * v[1].z + w2 * v[2].z;
          const std::size_t i = r * nx + col;
          if (z <= floor + 5.0F) top[i] = std::max(top[i], z);
        }
      }
    }
  }
  const float span = std::max(s.bounds_max.z - s.bounds_min.z, 1e-3F);
  for (std::uint64_t r = 0; r < ny; ++r) {
    for (std::uint64_t c = 0; c < nx; ++c) {
      const std::size_t i = r * nx + c;
      if (std::abs(top[i] - floor) <= 0.05F) {
        pic.set(c, r, {60, 200, 80});
      } else if (top[i] > -1e29F) {
        const auto g = static_cast<std::uint8_t>(60 + 180 * std::clamp((top[i] - s.bounds_min.z) / span, 0.0F, 1.0F));
        pic.set(c, r, {g, g, g});
      }
    }
  }
  const glm::vec2 centre(frame.centre), side(frame.side), facing(frame.facing);
  for (int k = 0; k <= 2000; ++k) {
    const float t = static_cast<float>(k) / 2000.0F;
    for (const float d : {4.0F, 90.0F}) pic.dot(centre + (-60.0F + 120.0F * t) * side + d * facing, {70, 110, 255});
    for (const float l : {-60.0F, 60.0F}) pic.dot(centre + l * side + (4.0F + 86.0F * t) * facing, {70, 110, 255});
  }
  pic.write(name);
}

}  // namespace tarnis::crowd_layout::picture
