#pragma once
// The LED screens' picture condensed to a small grid of average colours, so
// the built-in show can colour (and dim) each fixture after the part of the
// picture that sits at its place on the rig: fixtures on the left pick up the
// left of the picture, high fixtures its top.
//
// The session builds one whenever it refreshes the screen lights, from a
// rectangle of the composition picture, and hands it to the engine's
// evaluation; each fixture then samples it once per look.
//
//   auto grid = ScreenLightGrid::build(frame.width, frame.height, frame.stride, frame.bytes());
//   glm::vec3 c = grid.sample(0.5f, 0.0f);   // top centre, linear RGB, 3 × 3 blurred
//
// The picture comes from video sources and is not trusted: its width, height
// and stride need not fit its bytes. Every sample is checked against the
// bytes it reads, byte positions are 64-bit, and the work is bounded by the
// grid (a few dozen pixels per cell) whatever the dimensions claim.

#include <glm/vec3.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace tarnis::lights::engine {

class ScreenLightGrid {
 public:
  static constexpr std::uint32_t kColumns = 32;
  static constexpr std::uint32_t kRows = 18;

  // The grid of a region `width` × `height` pixels of 8-bit RGBA (alpha
  // ignored), rows `stride` bytes apart, `data` starting at its top-left
  // pixel. Each cell averages about 6 × 6 evenly spread pixels of its part
  // of the region, converted from sRGB to linear; samples whose bytes lie
  // past `data` are skipped, and a cell left without samples is black. A
  // region of no pixels gives an all-black grid.
  static ScreenLightGrid build(std::uint32_t width, std::uint32_t height, std::uint64_t stride,
                               std::span<const std::uint8_t> data);

  // Linear RGB at (u, v), u left to right and v top to bottom, both clamped
  // to 0..1 (NaN counts as 0): the mean of the cell there and its
  // neighbours inside the grid (4 at a corner, 6 on an edge, 9 inside).
  // White for an empty grid.
  glm::vec3 sample(float u, float v) const;

  // Linear RGB, row-major, row 0 at the top of the picture, column 0 at its
  // left; `width` × `height` cells, or none.
  std::vector<glm::vec3> cells;
  std::uint32_t width = kColumns;
  std::uint32_t height = kRows;
};

}  // namespace tarnis::lights::engine
