#pragma once
// Widening of plan rasters: the closing of barrier gaps, the barrier ring of
// the pens and the margin around obstacles.

#include <cstdint>
#include <span>
#include <vector>

namespace tarnis::crowd_layout {

// The raster `grid` (width × height bytes, row by row) widened by `radius`
// cells: a cell of the result is 1 when some non-zero cell of `grid` lies
// within `radius` columns and `radius` rows of it (a square); every other
// cell is 0. Radius 0 turns non-zero cells into 1.
//
// Done as a row pass and then a column pass, each measuring the distance to
// the nearest set cell on both sides with one forward and one backward scan,
// so the cost does not grow with the radius. Each pass runs on the oneTBB
// pool; the result does not depend on the number of threads.
//
// Empty when `grid` does not hold width × height cells.
std::vector<std::uint8_t> dilate(std::span<const std::uint8_t> grid, std::uint64_t width, std::uint64_t height,
                                 std::uint32_t radius);

// The same into the caller's buffers, so that a chain of raster steps reuses
// its memory: `out` receives the result, `scratch` holds the row pass (both
// resized to the grid, neither may be `grid`). `out` is emptied when `grid`
// does not hold width × height cells.
void dilate_into(std::span<const std::uint8_t> grid, std::uint64_t width, std::uint64_t height, std::uint32_t radius,
                 std::vector<std::uint8_t>& out, std::vector<std::uint8_t>& scratch);

}  // namespace tarnis::crowd_layout
