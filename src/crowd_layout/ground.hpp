#pragma once
// What the audience stands on and what stands in its way, measured from the
// built scene: the height of the floor in front of the main screen, and a
// plan raster of the cells blocked at body height by walls, posts, stage
// fronts and other steep geometry.
//
// Both read the flattened scene only (mesh instances in world metres, z up)
// and split their work over the mesh instances on the oneTBB pool; the
// results are the same for any number of threads (the floor histogram is
// summed over fixed chunks of instances in a fixed order; each thread marks
// obstacles in a mask of its own, and the masks are merged by OR).
//
// The show build does, once per build:
//   std::optional<float> floor = crowd_layout::detect_audience_floor(scene, frame);
//   PlanBox box = crowd_layout::venue_bounds(frame, pens.get());
//   auto map = crowd_layout::obstacle_map(scene, box, lo + 0.15f, hi + 1.9f);
//   if (map && map->blocked(x, y)) { /* nobody stands here */ }
//
// The scene comes from a file: bounds, vertices and matrices may be huge, NaN
// or infinite. Such bounds give no result; such triangles count for nothing.

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "project/frames.hpp"
#include "scene/scene.hpp"

namespace tarnis::crowd_layout {

struct BarrierPens;

// The height (world z, metres) of the lowest level in front of the main
// screen that carries a large share of the near-horizontal surface there:
// the histogram of near-horizontal triangle area (within about 18° of level)
// whose centroids lie 4 to 90 m in front of `frame` and within 60 m to each
// side, in 5 cm bins over the scene's lowest 40 m; the first bin whose
// smoothed area reaches 30 % of the peak wins over higher levels (stands,
// the deck, roofs). None when that surface totals under 20 m², for a flat or
// empty scene, and for scene bounds that are not finite.
std::optional<float> detect_audience_floor(const scene::Scene& scene, const project::ScreenFrame& frame);

// A rectangle of the plan, world metres.
struct PlanBox {
  glm::vec2 min{0.0F};
  glm::vec2 max{0.0F};

  bool operator==(const PlanBox&) const = default;
};

// Where crowd obstacles are looked for: from 5 m behind the main screen to
// 200 m in front of it, 100 m to each side, grown to take in the pens raster
// when there is one.
PlanBox venue_bounds(const project::ScreenFrame& frame, const BarrierPens* pens);

// Plan cells blocked at body height. Raster convention as for the pens: row
// by row (index = row × nx + column), row 0 at the smallest y, `origin` the
// outer corner of cell (0, 0).
struct ObstacleMap {
  std::vector<std::uint8_t> mask;  // 1: blocked
  glm::vec2 origin{0.0F};  // world metres
  std::uint64_t nx = 0;    // columns
  std::uint64_t ny = 0;    // rows
  float cell = 0.0F;       // metres

  // The point's cell is inside the raster and blocked; points outside are
  // free.
  bool blocked(float x, float y) const;

  bool operator==(const ObstacleMap&) const = default;
};

// The cells of `box` (clipped to the scene's plan bounds plus 1 m) crossed
// by the edges of steep triangles (more than about 37° from level) that
// reach into the height band [low, high], widened by one cell all round.
// Cells start at 0.25 m and grow by 1.4 until the raster holds about 4 M.
// None when the clipped box is empty, and when the box, the band or the
// scene bounds are not finite.
std::optional<ObstacleMap> obstacle_map(const scene::Scene& scene, const PlanBox& box, float low, float high);

}  // namespace tarnis::crowd_layout
