// Screen light grid build speed:
//   build/bench/screen_light_grid [width height [runs]]
// Condenses a width × height RGBA picture (default 1920 × 1080, a moving
// pattern so no run reads what the last one left in the cache alone) into
// the 32 × 18 grid, on all cores and again pinned to cores 0 and 1. The
// floor beside each figure is the same walk over the same pixels summing one
// byte each: what the memory reads alone cost. Target: a median under
// 0.1 ms.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_util.hpp"
#include "lights/screen_grid.hpp"

namespace {

using tarnis::lights::engine::ScreenLightGrid;

// The grid's sampling walk, one byte per sample.
std::uint64_t floor_walk(std::uint32_t w, std::uint32_t h, std::uint64_t stride, const std::vector<std::uint8_t>& px) {
  std::uint64_t sum = 0;
  for (std::uint32_t r = 0; r < ScreenLightGrid::kRows; ++r) {
    const std::uint64_t y0 = std::uint64_t{h} * r / ScreenLightGrid::kRows;
    const std::uint64_t y1 = std::max(std::uint64_t{h} * (r + 1) / ScreenLightGrid::kRows, y0 + 1);
    const std::uint64_t sy = std::max<std::uint64_t>((y1 - y0) / 6, 1);
    for (std::uint32_t m = 0; m < ScreenLightGrid::kColumns; ++m) {
      const std::uint64_t x0 = std::uint64_t{w} * m / ScreenLightGrid::kColumns;
      const std::uint64_t x1 = std::max(std::uint64_t{w} * (m + 1) / ScreenLightGrid::kColumns, x0 + 1);
      const std::uint64_t sx = std::max<std::uint64_t>((x1 - x0) / 6, 1);
      for (std::uint64_t y = y0; y < y1; y += sy) {
        for (std::uint64_t x = x0; x < x1; x += sx) {
          const std::uint64_t p = y * stride + 4 * x + 1;
          if (p + 1 < px.size()) sum += px[p];
        }
      }
    }
  }
  return sum;
}

void run(const char* label, std::uint32_t w, std::uint32_t h, int runs) {
  const std::uint64_t stride = std::uint64_t{w} * 4;
  std::vector<std::uint8_t> px(stride * h);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));

  std::vector<double> build_ms;
  std::vector<double> floor_ms;
  float check = 0.0F;
  std::uint64_t floor_check = 0;
  for (int i = 0; i < runs; ++i) {
    // Touch the picture between runs as a new video frame would arrive.
    px[static_cast<std::size_t>(i) * 4099 % px.size()] ^= 1;
    auto t0 = std::chrono::steady_clock::now();
    const ScreenLightGrid grid = ScreenLightGrid::build(w, h, stride, px);
    build_ms.push_back(tarnis::bench::ms_since(t0));
    check += grid.cells[static_cast<std::size_t>(i) % grid.cells.size()].g;
    t0 = std::chrono::steady_clock::now();
    floor_check += floor_walk(w, h, stride, px);
    floor_ms.push_back(tarnis::bench::ms_since(t0));
  }
  const double median = tarnis::bench::median(build_ms);
  std::printf("target screen_light_grid_build: %.4f ms (0.1) %s  [%s, %ux%u, %d runs; floor, the same pixels read: %.4f ms]"
              " (check %.3f %llu)\n",
              median, tarnis::bench::verdict(median < 0.1), label, w, h, runs, tarnis::bench::median(floor_ms),
              static_cast<double>(check), static_cast<unsigned long long>(floor_check));
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t w = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 1920;
  const std::uint32_t h = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 1080;
  const int runs = argc > 3 ? std::max(10, std::atoi(argv[3])) : 2000;
  run("all cores", w, h, runs);
  if (!tarnis::bench::run_on_two_cores([&] { run("cores 0 and 1", w, h, runs); })) {
    std::printf("the run on two cores failed\n");
    return 1;
  }
  return 0;
}
