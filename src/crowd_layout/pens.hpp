#pragma once
// Barrier pens: the closed areas that the crowd barriers enclose, held as a
// raster over the plan, with the questions the audience layout asks of it;
// and the first barrier line in front of the stage for models whose barriers
// close no pen.
//
// Raster convention (shared with the obstacle map): cells are square, stored
// row by row (index = row × width + column), row 0 at the smallest y, column
// 0 at the smallest x; `origin` is the outer corner of cell (0, 0). The cell
// of a plan point p is floor((p − origin) / cell); points outside the raster
// are free (every query answers false for them).
//
//   std::optional<BarrierPens> pens = crowd_layout::barrier_pens(std::move(set.segments), floor, frame);
//   if (pens && pens->in_pen(x, y) && !pens->near_barrier(x, y, 0.4f)) { /* a place to stand */ }
//
// Built once per show build and then only read, from any thread.

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "crowd_layout/barriers.hpp"
#include "project/frames.hpp"

namespace tarnis::crowd_layout {

struct BarrierPens {
  std::vector<std::uint8_t> mask;  // 1: the cell belongs to a kept pen
  // 1: a barrier segment passes through the cell or one of its eight
  // neighbours.
  std::vector<std::uint8_t> barrier;
  std::vector<BarrierSegment> segments;  // the barriers the raster was made from
  glm::vec2 origin{0.0F};  // world metres, outer corner of cell (0, 0)
  std::uint64_t width = 0;   // columns
  std::uint64_t height = 0;  // rows
  std::uint64_t pen_count = 0;  // pens kept
  float cell = 0.0F;   // edge of a cell, metres
  float floor = 0.0F;  // world z of the ground the pens stand on, metres
  float area = 0.0F;   // square metres of `mask`

  // The point's cell is in a pen.
  bool in_pen(float x, float y) const;
  // The point's cell is in the barrier raster.
  bool on_barrier(float x, float y) const;
  // Some barrier-raster cell lies under a sample (x + i·cell, y + j·cell)
  // with |i|, |j| ≤ ceil(radius / cell) and (i·cell, j·cell) no longer than
  // `radius`.
  bool near_barrier(float x, float y, float radius) const;
  // The share (0..1) of pen cells whose centre lies within `lateral` and
  // `distance` of `frame` (bounds included); 0 without pen cells.
  float coverage(const project::ScreenFrame& frame, std::pair<float, float> lateral,
                 std::pair<float, float> distance) const;

  bool operator==(const BarrierPens&) const = default;
};

// Where the audience begins behind the first barrier row facing the stage.
struct FrontBarrierLine {
  float start = 0.0F;  // distance from the main screen, metres
  std::pair<float, float> lateral{0.0F, 0.0F};  // min and max lateral coordinate, metres

  bool operator==(const FrontBarrierLine&) const = default;
};

// Work bounds of `barrier_pens` against crafted input.
struct PenLimits {
  // Points sampled along all segments together; the segments that would go
  // past it stay out of the raster.
  std::uint64_t samples = 200'000'000;
};

// The pens enclosed by `segments` (taken over into the result), standing at
// world height `floor`. Cells start at 0.2 m and grow by half until the
// raster holds at most 16 M cells; gaps between barriers up to about 1.6 m
// (with 0.2 m cells) are closed. A pen needs 6 m² and, when `frame` is given,
// must reach more than 1 m in front of the screen.
// None without segments, or when they span more than 5000 m or have an end
// that is not a finite number.
// Single-threaded but for the widening passes, which run on the oneTBB pool.
std::optional<BarrierPens> barrier_pens(std::vector<BarrierSegment> segments, float floor,
                                        const std::optional<project::ScreenFrame>& frame,
                                        const PenLimits& limits = {});

// The barrier row nearest the stage among the segment ends between 0.5 m and
// `far` in front of `frame` and within `lateral` widened by 5 m: the first
// group of ends within 0.8 m of distance whose lateral spread is at least
// 6 m. The audience starts 0.6 m behind its farthest end, and its lateral
// extent is inset by 0.3 m on both sides. None when no group qualifies.
std::optional<FrontBarrierLine> front_barrier_line(const BarrierPens& pens, const project::ScreenFrame& frame,
                                                   std::pair<float, float> lateral, float far);

}  // namespace tarnis::crowd_layout
