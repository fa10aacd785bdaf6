#pragma once
// Which spots can light each cell of a box around the set. A software
// rasteriser runs a shader's branches for every pixel of its group, so a
// surface pixel that loops over every spot pays for all of them; with the
// cells it loops only over the spots whose cone reaches its cell. A spot left
// out of a cell adds exactly nothing there: every point of the cell lies
// outside its outer cone, the shader's own cut-off. Built on the CPU each
// frame the spots change.

#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "render/records.hpp"

namespace tarnis::render {

struct SpotCells {
  glm::vec3 origin{0.0f};     // lowest corner of the box (m, world)
  glm::vec3 per_metre{0.0f};  // cells per metre along x, y, z
  glm::uvec3 size{0u};        // cells along x, y, z
  // One mask per cell, x fastest, then y, then z: bit b of word w is spot
  // 32 w + b.
  std::vector<glm::uvec4> masks;
};

// False only when no point within `radius` of `centre` (world, m) lies
// inside the spot's outer cone; a spot whose numbers make no cone is kept.
bool spot_may_reach(const Spot& spot, const glm::dvec3& centre, double radius);

// The cells of the box lo..hi (world, m) for `spots` (at most MAX_SPOTS
// are read): nearly cubic cells, about `cells` of them, at most 128 along an
// axis. An empty or non-finite box gives no cells (size 0).
SpotCells spot_cells(std::span<const Spot> spots, glm::vec3 lo, glm::vec3 hi, std::uint32_t cells = 16384);

}  // namespace tarnis::render
