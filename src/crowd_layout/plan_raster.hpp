#pragma once
// Helpers of the plan rasters (pens, barrier raster, obstacle map): the cell
// under a point, and zeroed raster memory.

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/memory.hpp"

namespace tarnis::crowd_layout {

// The column (or row) of coordinate `v` on an axis whose cells of size `cell`
// start at `origin`, when it is one of the `count` cells; none for points
// outside, and for coordinates that are not numbers.
inline std::optional<std::uint64_t> cell_on_axis(float v, float origin, float cell, std::uint64_t count) {
  const float f = std::floor((v - origin) / cell);
  if (!(f >= 0.0F && static_cast<double>(f) < static_cast<double>(count))) return std::nullopt;
  return static_cast<std::uint64_t>(f);
}

// `cells` zero bytes. A raster runs to 16 MB: backed by large pages, it
// costs a handful of page faults instead of four thousand.
inline std::vector<std::uint8_t> new_raster(std::size_t cells) {
  std::vector<std::uint8_t> r;
  r.reserve(cells);
  platform::advise_large_pages(r.data(), cells);
  r.resize(cells);
  return r;
}

}  // namespace tarnis::crowd_layout
