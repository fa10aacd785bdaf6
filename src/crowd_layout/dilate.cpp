#include "crowd_layout/dilate.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <limits>

#include "crowd_layout/plan_raster.hpp"

namespace tarnis::crowd_layout {

namespace {

// Cells one task takes at least; below this the pool costs more than it gives.
constexpr std::uint64_t kCellsPerTask = std::uint64_t{1} << 16;
// Columns one task of the column pass walks down together.
constexpr std::uint64_t kColumnBlock = 512;

// One row: out[x] = 1 when in[x - r .. x + r] holds a set cell.
void dilate_row(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width, std::uint64_t r) {
  const std::uint64_t far = r + 1;  // "no set cell within reach"
  std::uint64_t gap = far;
  for (std::uint64_t x = 0; x < width; ++x) {
    gap = in[x] != 0 ? 0 : std::min(gap + 1, far);
    out[x] = gap <= r ? 1 : 0;
  }
  gap = far;
  for (std::uint64_t x = width; x-- > 0;) {
    gap = in[x] != 0 ? 0 : std::min(gap + 1, far);
    out[x] = static_cast<std::uint8_t>(out[x] | (gap <= r ? 1 : 0));
  }
}

// Columns [x0, x1) of a width-wide raster of `height` rows, walked row by
// row so that the reads stay contiguous; `gap` holds one counter per column.
void dilate_columns(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width, std::uint64_t height,
                    std::uint64_t x0, std::uint64_t x1, std::uint32_t r, std::vector<std::uint32_t>& gap) {
  const std::uint64_t n = x1 - x0;
  const std::uint32_t far = r + 1;
  gap.assign(n, far);
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint8_t* row = in + y * width + x0;
    std::uint8_t* o = out + y * width + x0;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint32_t g = row[i] != 0 ? 0U : std::min(gap[i] + 1, far);
      gap[i] = g;
      o[i] = g <= r ? 1 : 0;
    }
  }
  gap.assign(n, far);
  for (std::uint64_t y = height; y-- > 0;) {
    const std::uint8_t* row = in + y * width + x0;
    std::uint8_t* o = out + y * width + x0;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint32_t g = row[i] != 0 ? 0U : std::min(gap[i] + 1, far);
      gap[i] = g;
      o[i] = static_cast<std::uint8_t>(o[i] | (g <= r ? 1 : 0));
    }
  }
}

}  // namespace

void dilate_into(std::span<const std::uint8_t> grid, std::uint64_t width, std::uint64_t height, std::uint32_t radius,
                 std::vector<std::uint8_t>& out, std::vector<std::uint8_t>& scratch) {
  if (width == 0 || height == 0 || height > std::numeric_limits<std::uint64_t>::max() / width ||
      grid.size() != width * height) {
    out.clear();
    return;
  }
  // Beyond the raster's own size a larger radius changes nothing; the cap
  // also keeps the per-column counters from overflowing.
  const std::uint64_t row_r = std::min<std::uint64_t>(radius, width);
  const auto col_r = static_cast<std::uint32_t>(
      std::min<std::uint64_t>({radius, height, std::numeric_limits<std::uint32_t>::max() - 1}));
  if (scratch.size() != grid.size()) scratch = new_raster(grid.size());
  if (out.size() != grid.size()) out = new_raster(grid.size());

  std::vector<std::uint8_t>& rows = scratch;
  const std::uint64_t rows_per_task = std::max<std::uint64_t>(1, kCellsPerTask / width);
  tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, height, rows_per_task),
                    [&](const tbb::blocked_range<std::uint64_t>& range) {
                      for (std::uint64_t y = range.begin(); y != range.end(); ++y) {
                        dilate_row(grid.data() + y * width, rows.data() + y * width, width, row_r);
                      }
                    });

  const std::uint64_t blocks = (width + kColumnBlock - 1) / kColumnBlock;
  tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, blocks, 1), [&](const tbb::blocked_range<std::uint64_t>& range) {
    std::vector<std::uint32_t> gap;
    for (std::uint64_t b = range.begin(); b != range.end(); ++b) {
      const std::uint64_t x0 = b * kColumnBlock;
      dilate_columns(rows.data(), out.data(), width, height, x0, std::min(width, x0 + kColumnBlock), col_r, gap);
    }
  });
}

std::vector<std::uint8_t> dilate(std::span<const std::uint8_t> grid, std::uint64_t width, std::uint64_t height,
                                 std::uint32_t radius) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> scratch;
  dilate_into(grid, width, height, radius, out, scratch);
  return out;
}

}  // namespace tarnis::crowd_layout
