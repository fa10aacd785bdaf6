// Test pattern at 3840 × 2160 with 12 screens (a 4 × 3 wall of cards):
//   - one live frame (copy of the base picture, band, corners, into a
//     recycled buffer, published into a slot that a stand-in session takes
//     from), next to a plain memcpy of the frame in the same run (target:
//     within 1.3 times the copy, and under 8 ms);
//   - draw_pattern, run once per start (target: under 150 ms).
// Everything runs twice: on every core, then pinned to cores 0 and 1.
//
//   build/bench/video_pattern [width (3840)] [height (2160)] [screens (12)] [frames (200)]

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "video/frame.hpp"
#include "video/pattern.hpp"

namespace tarnis::bench {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* verdict(bool met) { return met ? "met" : "missed"; }

video::PatternSpec wall(std::uint32_t width, std::uint32_t height, int screens) {
  video::PatternSpec spec;
  spec.width = width;
  spec.height = height;
  const int columns = std::max(1, std::min(screens, 4));
  const int rows = (screens + columns - 1) / columns;
  const float w = static_cast<float>(width) / static_cast<float>(columns);
  const float h = static_cast<float>(height) / static_cast<float>(rows);
  for (int i = 0; i < screens; ++i) {
    spec.outlines.push_back({"Màn LED " + std::to_string(i + 1),
                             {static_cast<float>(i % columns) * w, static_cast<float>(i / columns) * h, w, h}});
  }
  return spec;
}

volatile std::uint8_t g_sink = 0;

void run(const char* where, const video::PatternSpec& spec, int frames) {
  // draw_pattern: best of three.
  double draw_ms = 1e30;
  video::pattern::Picture base;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    base = video::pattern::draw_pattern(spec);
    draw_ms = std::min(draw_ms, ms_since(start));
  }
  const std::size_t bytes = base.rgba.size();

  // The floor: copying the frame into a buffer that is already mapped.
  std::vector<std::uint8_t> copy(bytes, 1);
  double copy_ms = 1e30;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
      std::memcpy(copy.data(), base.rgba.data(), bytes);
      g_sink = g_sink + copy[static_cast<std::size_t>(i) % bytes];
    }
    copy_ms = std::min(copy_ms, ms_since(start) / frames);
  }

  // The feeder's per-frame work, with a session that takes every frame and
  // keeps it until the next one (as the upload does).
  video::FramePool pool;
  video::FrameSlot slot;
  double live_ms = 1e30;
  std::uint64_t seq = 0;
  for (int round = 0; round < 3; ++round) {
    std::optional<video::FrameSlot::Arrival> shown;
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
      auto buffer = pool.acquire(bytes);
      video::pattern::draw_live_frame(base, spec, static_cast<float>(i) * 0.04f, *buffer);
      slot.publish({video::share_pixels(buffer), ++seq, base.width, base.height, base.width * 4, 25.0f});
      shown = slot.take_frame();
    }
    live_ms = std::min(live_ms, ms_since(start) / frames);
  }

  const double ratio = live_ms / copy_ms;
  std::printf("target live frame %s: %.2f ms (8 ms) %s  [memcpy of the frame %.2f ms]\n", where, live_ms,
              verdict(live_ms < 8.0), copy_ms);
  std::printf("target live frame over memcpy %s: %.2f x (1.3 x) %s  [live %.2f ms, memcpy %.2f ms]\n", where, ratio,
              verdict(ratio <= 1.3), live_ms, copy_ms);
  std::printf("target draw_pattern %s: %.1f ms (150 ms) %s  [%ux%u, %zu screens]\n", where, draw_ms,
              verdict(draw_ms < 150.0), base.width, base.height, spec.outlines.size());
}

}  // namespace
}  // namespace tarnis::bench

int main(int argc, char** argv) {
  const auto width = static_cast<std::uint32_t>(argc > 1 ? std::atoi(argv[1]) : 3840);
  const auto height = static_cast<std::uint32_t>(argc > 2 ? std::atoi(argv[2]) : 2160);
  const int screens = argc > 3 ? std::max(1, std::atoi(argv[3])) : 12;
  const int frames = argc > 4 ? std::max(1, std::atoi(argv[4])) : 200;
  const auto spec = tarnis::bench::wall(width, height, screens);
  tarnis::bench::run("(all cores)", spec, frames);
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(0, &set);
  CPU_SET(1, &set);
  if (sched_setaffinity(0, sizeof(set), &set) != 0) {
    std::printf("could not pin to cores 0 and 1\n");
    return 1;
  }
  tarnis::bench::run("(cores 0,1)", spec, frames);
  return 0;
}
