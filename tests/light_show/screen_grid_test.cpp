// The screen light grid: cells averaged from an untrusted RGBA picture, and
// the blurred sampling the show reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "lights/engine.hpp"
#include "lights/screen_grid.hpp"

namespace tarnis::lights::engine {
namespace {

constexpr std::uint32_t kCols = ScreenLightGrid::kColumns;
constexpr std::uint32_t kRows = ScreenLightGrid::kRows;

float lin8(std::uint8_t x) { return srgb_to_linear(static_cast<float>(x) / 255.0F); }

// A packed RGBA picture whose grey level is `level(x, y)`.
template <typename Level>
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, Level level) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t v = level(x, y);
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      p[0] = v;
      p[1] = v;
      p[2] = v;
      p[3] = 7;  // alpha is ignored
    }
  }
  return px;
}

const glm::vec3& cell(const ScreenLightGrid& g, std::uint32_t r, std::uint32_t m) { return g.cells[r * kCols + m]; }

TEST(ScreenLightGrid, NarrowRegionLeavesNoCellWithoutSamples) {
  // 10 × 5 pixels over 32 × 18 cells: each cell reads the one pixel at its
  // start, neighbouring cells sharing pixels.
  const auto px = picture(10, 5, [](std::uint32_t x, std::uint32_t y) { return std::uint8_t(20 * x + 3 * y + 1); });
  const auto grid = ScreenLightGrid::build(10, 5, 40, px);
  ASSERT_EQ(grid.cells.size(), std::size_t{kCols} * kRows);
  for (std::uint32_t r = 0; r < kRows; ++r) {
    for (std::uint32_t m = 0; m < kCols; ++m) {
      const std::uint32_t x = 10 * m / 32;
      const std::uint32_t y = 5 * r / 18;
      EXPECT_FLOAT_EQ(cell(grid, r, m).g, lin8(std::uint8_t(20 * x + 3 * y + 1))) << r << "," << m;
    }
  }
}

TEST(ScreenLightGrid, CellAveragesItsStridedSamplesPerChannel) {
  // 64 × 36 pixels: 2 × 2 per cell, all read. Rows hold red, columns blue.
  const std::uint32_t w = 64;
  const std::uint32_t h = 36;
  const std::uint32_t stride = w * 4 + 16;  // padded rows
  std::vector<std::uint8_t> px(std::size_t{stride} * h, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      px[y * stride + x * 4 + 0] = std::uint8_t(y * 5);
      px[y * stride + x * 4 + 2] = std::uint8_t(x * 3);
    }
  }
  const auto grid = ScreenLightGrid::build(w, h, stride, px);
  const glm::vec3 c = cell(grid, 4, 7);  // pixels x 14, 15 and y 8, 9
  EXPECT_NEAR(c.r, (lin8(40) + lin8(45)) / 2, 1e-6F);
  EXPECT_EQ(c.g, 0.0F);
  EXPECT_NEAR(c.b, (lin8(42) + lin8(45)) / 2, 1e-6F);
}

TEST(ScreenLightGrid, ShortLastRowAveragesWhatRemains) {
  const std::uint32_t w = 64;
  const std::uint32_t h = 36;
  auto px = picture(w, h, [](std::uint32_t, std::uint32_t y) { return std::uint8_t(y == 35 ? 250 : 100); });
  // The last pixel row keeps its first 32 pixels (whose green and blue
  // bytes are in); the rest of it is cut.
  px.resize(std::size_t{35} * w * 4 + 128);
  const auto grid = ScreenLightGrid::build(w, h, w * 4, px);
  for (std::uint32_t m = 0; m < kCols; ++m) {
    const float want = m < 16 ? (lin8(100) + lin8(250)) / 2 : lin8(100);
    EXPECT_NEAR(cell(grid, 17, m).g, want, 1e-6F) << m;
    EXPECT_NEAR(cell(grid, 16, m).g, lin8(100), 1e-6F) << m;
  }
}

TEST(ScreenLightGrid, HostileSizesReadOnlyTheDataThereIs) {
  const auto px = picture(8, 8, [](std::uint32_t, std::uint32_t) { return std::uint8_t(255); });
  constexpr std::uint32_t kHuge = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint64_t kHugeStride = std::numeric_limits<std::uint64_t>::max() / 3;
  struct Case {
    std::uint32_t w, h;
    std::uint64_t stride;
    std::size_t bytes;  // of the 8 × 8 picture
    std::uint32_t lit;  // cells with samples
  };
  const Case cases[] = {
      {kHuge, kHuge, std::uint64_t{kHuge} * 4, px.size(), 1},  // only pixel (0, 0) is in the data
      {kHuge, 8, 32, px.size(), kRows},     // column 0 of every row: pixel 0 of its rows
      {8, kHuge, 32, px.size(), kCols},     // row 0 only: the rows below are past the data
      {8, 8, kHugeStride, px.size(), 3 * kCols},  // only pixel row 0 is in the data: cell rows 0..2
      {8, 8, 0, px.size(), kCols * kRows},  // every row reads pixel row 0
      {8, 8, 32, 0, 0},
      {8, 8, 32, 2, 0},   // not even one pixel's blue byte
      {8, 8, 32, 3, 4 * 3},  // pixel (0, 0) alone: the cells starting on it
      {0, 8, 32, px.size(), 0},
      {8, 0, 32, px.size(), 0},
  };
  for (const Case& c : cases) {
    const auto grid = ScreenLightGrid::build(c.w, c.h, c.stride, std::span(px.data(), c.bytes));
    ASSERT_EQ(grid.cells.size(), std::size_t{kCols} * kRows);
    std::uint32_t lit = 0;
    for (const glm::vec3& v : grid.cells) {
      EXPECT_TRUE(v == glm::vec3(0.0F) || v == glm::vec3(1.0F));
      lit += v == glm::vec3(1.0F) ? 1 : 0;
    }
    EXPECT_EQ(lit, c.lit) << c.w << "x" << c.h << " stride " << c.stride << " bytes " << c.bytes;
  }
}

// The build written plainly from its contract, cell by cell: about 6 × 6
// strided samples, each checked against the bytes before it is read, summed
// row by row and left to right, decoded with the build's own sRGB formula.
ScreenLightGrid plain_grid(std::uint32_t w, std::uint32_t h, std::uint64_t stride, std::span<const std::uint8_t> data) {
  ScreenLightGrid grid;
  grid.cells.assign(std::size_t{kCols} * kRows, glm::vec3(0.0F));
  if (w == 0 || h == 0) return grid;
  const auto linear = [](std::uint8_t x) {
    const float c = static_cast<float>(x) / 255.0F;
    return c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F);
  };
  for (std::uint32_t r = 0; r < kRows; ++r) {
    const std::uint64_t y0 = std::uint64_t{h} * r / kRows;
    const std::uint64_t y1 = std::max(std::uint64_t{h} * (r + 1) / kRows, y0 + 1);
    for (std::uint32_t m = 0; m < kCols; ++m) {
      const std::uint64_t x0 = std::uint64_t{w} * m / kCols;
      const std::uint64_t x1 = std::max(std::uint64_t{w} * (m + 1) / kCols, x0 + 1);
      glm::vec3 sum(0.0F);
      std::uint32_t count = 0;
      for (std::uint64_t y = y0; y < y1; y += std::max<std::uint64_t>((y1 - y0) / 6, 1)) {
        for (std::uint64_t x = x0; x < x1; x += std::max<std::uint64_t>((x1 - x0) / 6, 1)) {
          // The blue byte's position; one past 64 bits is past any data.
          constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
          const std::uint64_t offset = 4 * x + 2;
          if (stride != 0 && y > (kMax - offset) / stride) continue;
          if (y * stride + offset >= data.size()) continue;
          const std::size_t p = y * stride + 4 * x;
          sum += glm::vec3(linear(data[p]), linear(data[p + 1]), linear(data[p + 2]));
          ++count;
        }
      }
      if (count > 0) grid.cells[std::size_t{r} * kCols + m] = sum / static_cast<float>(count);
    }
  }
  return grid;
}

TEST(ScreenLightGrid, AgreesBitForBitWithThePlainWalk) {
  // Random pictures: padded, unpadded and zero strides, data cut anywhere,
  // now and then a size far beyond the data.
  std::mt19937 rng(41);
  std::uniform_int_distribution<std::uint32_t> width(1, 400), height(1, 240), pad(0, 40);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::uint32_t w = width(rng), h = height(rng);
    std::uint64_t stride = round % 10 == 0 ? 0 : std::uint64_t{w} * 4 + (round % 3 == 0 ? pad(rng) : 0);
    std::vector<std::uint8_t> px(std::max<std::uint64_t>(stride, std::uint64_t{w} * 4) * h);
    for (auto& b : px) b = static_cast<std::uint8_t>(rng());
    std::size_t bytes = px.size();
    if (round % 4 == 1) bytes = rng() % (px.size() + 1);
    if (round % 25 == 7) w = std::numeric_limits<std::uint32_t>::max() - static_cast<std::uint32_t>(rng() % 1000);
    if (round % 25 == 13) h = std::numeric_limits<std::uint32_t>::max() - static_cast<std::uint32_t>(rng() % 1000);
    const std::span<const std::uint8_t> data(px.data(), bytes);
    const ScreenLightGrid got = ScreenLightGrid::build(w, h, stride, data), want = plain_grid(w, h, stride, data);
    ASSERT_EQ(got.cells.size(), want.cells.size());
    for (std::size_t i = 0; i < got.cells.size(); ++i) {
      ASSERT_EQ(std::memcmp(&got.cells[i], &want.cells[i], sizeof(glm::vec3)), 0)
          << "cell " << i << " of " << w << "x" << h << " stride " << stride << " bytes " << bytes;
    }
  }
}

// A grid whose cell (r, m) holds r × 100 + m in every channel.
ScreenLightGrid numbered_grid() {
  ScreenLightGrid grid;
  for (std::uint32_t r = 0; r < kRows; ++r) {
    for (std::uint32_t m = 0; m < kCols; ++m) grid.cells.emplace_back(static_cast<float>(r * 100 + m));
  }
  return grid;
}

// The mean of the cells (r0..r1, m0..m1) of the numbered grid.
float numbered_mean(std::uint32_t r0, std::uint32_t r1, std::uint32_t m0, std::uint32_t m1) {
  float sum = 0.0F;
  for (std::uint32_t r = r0; r <= r1; ++r) {
    for (std::uint32_t m = m0; m <= m1; ++m) sum += static_cast<float>(r * 100 + m);
  }
  return sum / static_cast<float>((r1 - r0 + 1) * (m1 - m0 + 1));
}

TEST(ScreenLightGrid, SampleBlursOverTheNeighboursInsideTheGrid) {
  const auto grid = numbered_grid();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float u, v;
    std::uint32_t r0, r1, m0, m1;  // the cells averaged: 4 at a corner, 6 on an edge, 9 inside
  };
  const Case cases[] = {
      {0.0F, 0.0F, 0, 1, 0, 1},         // top-left corner
      {1.0F, 1.0F, 16, 17, 30, 31},     // u = 1 is column 31, v = 1 row 17
      {-0.3F, 0.0F, 0, 1, 0, 1},        // below 0 samples like 0
      {nan, nan, 0, 1, 0, 1},           // NaN as 0
      {0.5F, 0.0F, 0, 1, 15, 17},       // top edge, column 16
      {0.0F, 0.5F, 8, 10, 0, 1},        // left edge, row 9
      {0.5F, 0.5F, 8, 10, 15, 17},      // inner
      {0.999F, 0.05F, 0, 1, 30, 31},    // column 31, row 0: a corner
      {0.2F, 0.3F, 4, 6, 5, 7},         // column trunc(6.4) = 6, row trunc(5.4) = 5
      {7.0F, -2.0F, 0, 1, 30, 31},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(grid.sample(c.u, c.v).r, numbered_mean(c.r0, c.r1, c.m0, c.m1)) << c.u << "," << c.v;
  }
}

TEST(ScreenLightGrid, EmptyGridSamplesWhite) {
  EXPECT_EQ(ScreenLightGrid{}.sample(0.3F, 0.7F), glm::vec3(1.0F));
  ScreenLightGrid short_grid = numbered_grid();
  short_grid.cells.resize(10);  // fewer cells than its size says: not read
  EXPECT_EQ(short_grid.sample(0.9F, 0.9F), glm::vec3(1.0F));
}

}  // namespace
}  // namespace tarnis::lights::engine
