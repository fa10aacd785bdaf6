#include "lights/screen_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tarnis::lights::engine {
namespace {

// sRGB byte to linear: a table, since the build reads some 21,000 pixels.
const std::array<float, 256>& linear_table() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (std::size_t x = 0; x < t.size(); ++x) {
      const float c = static_cast<float>(x) / 255.0F;
      t[x] = c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F);
    }
    return t;
  }();
  return table;
}

// The first pixel index of part `i` of `n` equal parts of `extent` pixels.
// 64-bit: extent × i fits for any 32-bit extent.
std::uint64_t part_start(std::uint32_t extent, std::uint32_t i, std::uint32_t n) {
  return std::uint64_t{extent} * i / n;
}

// The cell index of coordinate `x` (0..1; NaN as 0) on an axis of `n` cells.
std::uint32_t cell_of(float x, std::uint32_t n) {
  x = std::isnan(x) ? 0.0F : std::clamp(x, 0.0F, 1.0F);
  return std::min(static_cast<std::uint32_t>(x * static_cast<float>(n)), n - 1);
}

}  // namespace

ScreenLightGrid ScreenLightGrid::build(std::uint32_t width, std::uint32_t height, std::uint64_t stride,
                                       std::span<const std::uint8_t> data) {
  ScreenLightGrid grid;
  grid.cells.assign(std::size_t{kColumns} * kRows, glm::vec3(0.0F));
  if (width == 0 || height == 0) return grid;
  const auto& table = linear_table();
  const std::uint64_t size = data.size();
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

  for (std::uint32_t r = 0; r < kRows; ++r) {
    const std::uint64_t y0 = part_start(height, r, kRows);
    const std::uint64_t y1 = std::max(part_start(height, r + 1, kRows), y0 + 1);
    const std::uint64_t sy = std::max<std::uint64_t>((y1 - y0) / 6, 1);
    for (std::uint32_t m = 0; m < kColumns; ++m) {
      const std::uint64_t x0 = part_start(width, m, kColumns);
      const std::uint64_t x1 = std::max(part_start(width, m + 1, kColumns), x0 + 1);
      const std::uint64_t sx = std::max<std::uint64_t>((x1 - x0) / 6, 1);
      glm::vec3 sum(0.0F);
      std::uint32_t count = 0;
      for (std::uint64_t y = y0; y < y1; y += sy) {
        // A row start past the addressable range, or past the data, holds
        // no sample; with a stride the later rows are past it too.
        if (stride != 0 && y > kMax / stride) break;
        const std::uint64_t row = y * stride;
        if (row >= size) break;
        for (std::uint64_t x = x0; x < x1; x += sx) {
          // The green byte's position, 64-bit and checked before it could wrap.
          const std::uint64_t offset = 4 * x + 1;
          if (offset > kMax - 1 - row) break;
          const std::uint64_t p = row + offset;
          if (p + 1 >= size) break;  // later x only lie further on
          sum += glm::vec3(table[data[p - 1]], table[data[p]], table[data[p + 1]]);
          ++count;
        }
      }
      if (count > 0) grid.cells[std::size_t{r} * kColumns + m] = sum / static_cast<float>(count);
    }
  }
  return grid;
}

glm::vec3 ScreenLightGrid::sample(float u, float v) const {
  // A grid whose cells do not fill its stated size is treated as empty
  // rather than read past its list.
  if (width == 0 || height == 0 || cells.size() < std::uint64_t{width} * height) return glm::vec3(1.0F);
  const std::uint32_t c = cell_of(u, width);
  const std::uint32_t r = cell_of(v, height);
  const std::uint32_t r0 = r == 0 ? 0 : r - 1;
  const std::uint32_t r1 = std::min(r + 1, height - 1);
  const std::uint32_t c0 = c == 0 ? 0 : c - 1;
  const std::uint32_t c1 = std::min(c + 1, width - 1);
  glm::vec3 sum(0.0F);
  for (std::uint32_t y = r0; y <= r1; ++y) {
    for (std::uint32_t x = c0; x <= c1; ++x) sum += cells[std::size_t{y} * width + x];
  }
  return sum / static_cast<float>((r1 - r0 + 1) * (c1 - c0 + 1));
}

}  // namespace tarnis::lights::engine
