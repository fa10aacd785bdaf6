// Shrinking an oversize composition frame to the GPU's texture limit:
// 8000 × 2000 RGBA to 4096 × 1024, on the interface thread before upload.
// Targets: under 8 ms on all cores, under 25 ms pinned to cores 0 and 1.
// Beside it, the same stb triangle filter over the whole frame on one
// thread, which the banded resize should beat wherever it has cores.
// Usage: downscale [repeats]

#include <stb_image_resize.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_util.hpp"
#include "session/comp_frames.hpp"

namespace {

using tarnis::bench::time_ms;
using tarnis::bench::verdict;

tarnis::video::VideoFrame make_frame(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 2654435761U) >> 24);
  tarnis::video::VideoFrame f;
  f.pixels = tarnis::video::share_pixels(std::move(px));
  f.width = w;
  f.height = h;
  f.stride = w * 4;
  f.seq = 1;
  return f;
}

void run(const char* where, double limit_ms, int repeats) {
  const auto frame = make_frame(8000, 2000);
  std::uint32_t out_w = 0, out_h = 0;
  const double ms = time_ms(repeats, [&] {
    const auto out = tarnis::session::downscale_rgba(frame, 4096);
    out_w = out.width;
    out_h = out.height;
  });
  std::vector<std::uint8_t> peer_out(std::size_t{4096} * 1024 * 4);
  const double peer_ms = time_ms(repeats, [&] {
    stbir_resize(frame.pixels.get(), 8000, 2000, 32000, peer_out.data(), 4096, 1024, 4096 * 4, STBIR_TYPE_UINT8, 4,
                 STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                 STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  });
  std::printf("target downscale_rgba 8000x2000 to %ux%u %s: %.2f ms (%.0f ms) %s  [stb on one thread: %.2f ms]\n",
              out_w, out_h, where, ms, limit_ms, verdict(ms < limit_ms), peer_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  if (!tarnis::bench::run_on_two_cores([&] { run("(cores 0,1)", 25.0, repeats); })) {
    std::printf("the run on cores 0,1 failed\n");
  }
  run("(all cores)", 8.0, repeats);
  return 0;
}
