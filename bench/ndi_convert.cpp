// NDI pixel-format conversion against its peers on one 1920×1080 frame:
//   UYVY → RGBA against libswscale (UYVY422 → RGBA, BT.709 limited range),
//     within 2× of it, and agreeing within 3 LSB on a ramp (a swapped U/V
//     or a BT.601 matrix would not);
//   BGRA → RGBA against a memcpy of the frame, within 1.5× of it.
// The conversions split a frame over the data-parallel pool; the peers run
// on one thread, as the receiver would otherwise. Everything runs pinned to
// cores 0 and 1, then on all cores. Sizes: ndi_convert [width height [repeats]].

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_util.hpp"
#include "video/ndi_abi.hpp"
#include "video/ndi_convert.hpp"

namespace {

using tarnis::bench::median;
using tarnis::bench::verdict;
namespace abi = tarnis::video::ndi::abi;

template <typename F>
double time_ms(int repeats, F&& body) {
  std::vector<double> runs;
  for (int i = 0; i < repeats; ++i) {
    const auto t = std::chrono::steady_clock::now();
    body();
    runs.push_back(tarnis::bench::ms_since(t));
  }
  return median(runs);
}

// A UYVY frame whose luma ramps across, U down and V across: smooth
// chroma, so converters that interpolate chroma and those that do not agree.
std::vector<std::uint8_t> uyvy_ramp(int w, int h) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 2);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; x += 2) {
      std::uint8_t* p = out.data() + (static_cast<std::size_t>(y) * w + x) * 2;
      p[0] = static_cast<std::uint8_t>(16 + 224 * y / std::max(1, h - 1));
      p[1] = static_cast<std::uint8_t>(16 + 219 * x / std::max(1, w - 1));
      p[2] = static_cast<std::uint8_t>(16 + 224 * x / std::max(1, w - 1));
      p[3] = static_cast<std::uint8_t>(16 + 219 * (x + 1) / std::max(1, w - 1));
    }
  }
  return out;
}

void run(const char* where, int w, int h, int repeats) {
  const std::size_t rgba_bytes = static_cast<std::size_t>(w) * h * 4;
  const std::vector<std::uint8_t> uyvy = uyvy_ramp(w, h);
  std::vector<std::uint8_t> ours(rgba_bytes, 0);
  std::vector<std::uint8_t> theirs(rgba_bytes, 0);

  // UYVY against libswscale: timed in its fastest set-up (nearest chroma,
  // its default rounding), compared in its accurate one (full chroma
  // interpolation and accurate rounding), whose RGBA output is within one
  // step of the exact matrix; the fast one is up to 4 steps off by itself.
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  auto make_sws = [&](int flags) {
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_UYVY422, w, h, AV_PIX_FMT_RGBA, flags, nullptr, nullptr, nullptr);
    if (sws != nullptr) sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
    return sws;
  };
  SwsContext* fast = make_sws(SWS_POINT);
  SwsContext* accurate = make_sws(SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT);
  if (fast == nullptr || accurate == nullptr) {
    std::printf("libswscale refused the conversion\n");
    return;
  }
  const std::uint8_t* src_planes[4] = {uyvy.data(), nullptr, nullptr, nullptr};
  const int src_strides[4] = {w * 2, 0, 0, 0};
  std::uint8_t* dst_planes[4] = {theirs.data(), nullptr, nullptr, nullptr};
  const int dst_strides[4] = {w * 4, 0, 0, 0};
  auto swscale = [&](SwsContext* sws) { sws_scale(sws, src_planes, src_strides, 0, h, dst_planes, dst_strides); };
  auto convert_uyvy = [&] {
    tarnis::video::ndi::convert_to_rgba(abi::kFourccUyvy, uyvy.data(), static_cast<std::size_t>(w) * 2,
                                        static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), ours.data());
  };
  swscale(fast);
  convert_uyvy();
  const double sws_ms = time_ms(repeats, [&] { swscale(fast); });
  const double sws_accurate_ms = time_ms(repeats, [&] { swscale(accurate); });
  const double uyvy_ms = time_ms(repeats, convert_uyvy);
  auto worst_difference = [&] {
    int worst = 0;
    for (std::size_t i = 0; i < rgba_bytes; ++i) {
      if (i % 4 != 3) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
    }
    return worst;
  };
  swscale(fast);
  const int worst_fast = worst_difference();
  swscale(accurate);
  const int worst = worst_difference();
  sws_freeContext(fast);
  sws_freeContext(accurate);
  std::printf("target UYVY to RGBA %dx%d %s: %.2f ms (2x libswscale's %.2f ms = %.2f ms) %s  [libswscale accurate: "
              "%.2f ms]\n",
              w, h, where, uyvy_ms, sws_ms, 2 * sws_ms, verdict(uyvy_ms <= 2 * sws_ms), sws_accurate_ms);
  std::printf("target UYVY agreement with libswscale %s: %d LSB (3 LSB) %s  [with its fast set-up: %d LSB]\n", where,
              worst, verdict(worst <= 3), worst_fast);

  // BGRA against a plain copy of the same bytes.
  std::vector<std::uint8_t> bgra(rgba_bytes);
  for (std::size_t i = 0; i < rgba_bytes; ++i) bgra[i] = static_cast<std::uint8_t>(i * 7);
  auto copy = [&] { std::memcpy(theirs.data(), bgra.data(), rgba_bytes); };
  auto convert_bgra = [&] {
    tarnis::video::ndi::convert_to_rgba(abi::kFourccBgra, bgra.data(), static_cast<std::size_t>(w) * 4,
                                        static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), ours.data());
  };
  copy();
  convert_bgra();
  const double copy_ms = time_ms(repeats, copy);
  const double bgra_ms = time_ms(repeats, convert_bgra);
  std::printf("target BGRA to RGBA %dx%d %s: %.2f ms (1.5x memcpy's %.2f ms = %.2f ms) %s\n", w, h, where, bgra_ms,
              copy_ms, 1.5 * copy_ms, verdict(bgra_ms <= 1.5 * copy_ms));
}

}  // namespace

int main(int argc, char** argv) {
  const int w = argc > 2 ? std::atoi(argv[1]) : 1920;
  const int h = argc > 2 ? std::atoi(argv[2]) : 1080;
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 60;
  if (w < 2 || h < 1 || repeats < 1) {
    std::printf("usage: ndi_convert [width height [repeats]]\n");
    return 2;
  }
  // Pinned first: the conversions' thread pool must start in the pinned
  // child, and here it has not started yet.
  if (!tarnis::bench::run_on_two_cores([&] { run("(cores 0,1)", w, h, repeats); })) {
    std::printf("could not run pinned to cores 0 and 1\n");
  }
  run("(all cores)", w, h, repeats);
  return 0;
}
