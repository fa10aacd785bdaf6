#pragma once
// Inside the resizer: the filter's taps, shared by its float and its
// fixed-point arithmetic, and the fixed-point passes. Only src/picture
// includes this.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/resize.hpp"

namespace tarnis::picture::detail {

// The taps of a triangle filter from `from` samples to `to`: output i is
// centred at (i + 0.5) × from / to - 0.5 and reaches max(from / to, 1)
// input samples either side; taps past an edge fold onto the edge sample.
// Output i reads `count[i]` samples from `first[i]`, its weights at
// `offset[i]`: as floats summing to 1, and as 14-bit integers summing to
// exactly 2^14 (rounding leftovers on the largest tap, so that a flat
// colour stays exact).
struct Taps {
  std::vector<std::uint32_t> first, count, offset;
  std::vector<float> weights;
  std::vector<std::uint16_t> fixed;
};

Taps triangle_taps(std::uint32_t from, std::uint32_t to);

// kBytes: `in` (valid, every size above 0) to `out`, `channels` (3 or 4)
// bytes a pixel, rows packed.
void resize_bytes(const RgbaRows& in, std::uint8_t* out, std::uint32_t out_width, std::uint32_t out_height,
                  std::size_t channels);

}  // namespace tarnis::picture::detail
