#pragma once
// Ear clipping of a plane polygon with holes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnis::scene {

// Triangulates the polygon whose points are given as flat 2-D coordinates
// (x0, y0, x1, y1, ...): the outer loop first, then the holes, each hole
// starting at the point index listed in `hole_starts` (ascending). Loops may
// wind either way and need not repeat their first point.
//
// Returns point index triples covering the outer loop minus the holes (not
// all wound the same way where the loop crosses itself: callers orient
// them), or nothing when it gives up: coordinates that are not finite, hole
// starts out of order or past the end, or input so tangled that the work
// budget (a few hundred times n log n steps) runs out.
//
// Holes are joined to the outer loop by bridges; duplicate and collinear
// points, spikes and loops that touch themselves are absorbed, and points
// that add no area may be left out of the triangles. A hole lying outside
// the outer loop is ignored. Large loops use a z-order index for the ear
// search so they stay fast.
std::optional<std::vector<std::uint32_t>> ear_clip(std::span<const double> coords,
                                                   std::span<const std::uint32_t> hole_starts);

}  // namespace tarnis::scene
