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

  // Each column's samples are the same in every pixel row.
  struct Column {
    std::uint64_t x0 = 0, x1 = 0, sx = 1;
    std::uint32_t samples = 0;
  };
  std::array<Column, kColumns> columns;
  std::uint64_t last_x = 0;  // the rightmost sample of any column
  for (std::uint32_t m = 0; m < kColumns; ++m) {
    Column& c = columns[m];
    c.x0 = part_start(width, m, kColumns);
    c.x1 = std::max(part_start(width, m + 1, kColumns), c.x0 + 1);
    c.sx = std::max<std::uint64_t>((c.x1 - c.x0) / 6, 1);
    c.samples = static_cast<std::uint32_t>((c.x1 - c.x0 + c.sx - 1) / c.sx);
    last_x = std::max(last_x, c.x0 + (c.samples - 1) * c.sx);
  }

  // Row by row of cells, and within one pixel row across every column: the
  // reads run along memory. Each cell still adds its samples row by row,
  // left to right, so its sum is the same to the last bit as cell by cell.
  std::array<glm::vec3, kColumns> sums;
  std::array<std::uint32_t, kColumns> counts;
  for (std::uint32_t r = 0; r < kRows; ++r) {
    const std::uint64_t y0 = part_start(height, r, kRows);
    const std::uint64_t y1 = std::max(part_start(height, r + 1, kRows), y0 + 1);
    const std::uint64_t sy = std::max<std::uint64_t>((y1 - y0) / 6, 1);
    sums.fill(glm::vec3(0.0F));
    counts.fill(0);
    for (std::uint64_t y = y0; y < y1; y += sy) {
      // A row start past the addressable range, or past the data, holds
      // no sample; with a stride the later rows are past it too.
      if (stride != 0 && y > kMax / stride) break;
      const std::uint64_t row = y * stride;
      if (row >= size) break;
      // A sample's blue byte, 4x + 2 bytes into the row, must lie inside the
      // data; x < 2^32, so nothing here can wrap.
      const std::uint64_t room = size - row;
      const std::uint8_t* line = data.data() + row;
      if (4 * last_x + 2 < room) {
        // The whole pixel row is there: no sample needs a check.
        for (std::uint32_t m = 0; m < kColumns; ++m) {
          const Column& c = columns[m];
          glm::vec3 sum = sums[m];
          for (std::uint64_t x = c.x0; x < c.x1; x += c.sx) {
            const std::uint8_t* px = line + 4 * x;
            sum += glm::vec3(table[px[0]], table[px[1]], table[px[2]]);
          }
          sums[m] = sum;
          counts[m] += c.samples;
        }
        continue;
      }
      for (std::uint32_t m = 0; m < kColumns; ++m) {
        const Column& c = columns[m];
        for (std::uint64_t x = c.x0; x < c.x1; x += c.sx) {
          if (4 * x + 2 >= room) break;  // later x only lie further on
          const std::uint8_t* px = line + 4 * x;
          sums[m] += glm::vec3(table[px[0]], table[px[1]], table[px[2]]);
          ++counts[m];
        }
      }
    }
    for (std::uint32_t m = 0; m < kColumns; ++m) {
      if (counts[m] > 0) grid.cells[std::size_t{r} * kColumns + m] = sums[m] / static_cast<float>(counts[m]);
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
