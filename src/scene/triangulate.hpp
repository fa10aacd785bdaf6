#pragma once
// Triangulation of one planar model face.

#include <glm/vec3.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace tarnis::scene {

// Triangles of a planar face given as its points (the outer loop first, then
// each hole loop, no loop repeating its first point), the index of the first
// point of each loop (the first entry 0) and the face normal (any length).
// Returns index triples into `points`; non-degenerate triangles wind
// counter-clockwise seen from the side the normal points to, except on the
// fall-back fan. Empty when no triangle came out. Never fails; pure and safe
// to call from many threads at once.
//
// Triangles and convex quadrilaterals take fixed splits; everything else is
// ear-clipped in the face's plane, falling back to a fan over the outer loop
// when that gives nothing.
std::vector<std::uint32_t> triangulate_polygon(std::span<const glm::dvec3> points,
                                               std::span<const std::uint32_t> loop_starts,
                                               const glm::dvec3& normal);

}  // namespace tarnis::scene
