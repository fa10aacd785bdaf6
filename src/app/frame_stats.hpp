#pragma once
// Statistics of the 3D view's render intervals and GPU time, and the adaptive
// render scale they drive.
//
// Frames are measured in windows of at least 1 s. A window is slow when its
// average interval is more than 1.2 times the frame budget (or, when the GPU
// is shared with a media server, when the GPU is busier than its share
// allows), quick when it is below 1.06 times the budget with the GPU well
// inside its share. Two slow windows in a row lower the scale by 3 % to 20 %
// and hold the ceiling 0.04 below the old scale for 20 s; three quick ones
// in a row raise it by 0.08 up to the ceiling. A window with a stall of more
// than 400 ms (a load, not the render) and the hold after a wake count for
// nothing.
//
// All instants are steady-clock time and passed in, so tests need no sleep.

#include <chrono>
#include <cstdint>
#include <optional>

namespace tarnis::app {

struct FrameStats {
  using Clock = std::chrono::steady_clock;

  bool gpu_valid = false;  // the last closed window had GPU timings
  float gpu_load = 0.0f;   // GPU ms / window ms of the last closed window
  Clock::time_point window_start{};
  Clock::time_point cooldown_until{};  // the ceiling stays lowered until then
  Clock::time_point hold_until{};      // no adaptation before then
  float res_scale = 1.0f;              // render scale, 0.4..1.0
  float frame_sum = 0.0f;              // seconds of the intervals in the window
  std::uint32_t frame_count = 0;
  float frame_max = 0.0f;  // seconds, the longest interval in the window
  float gpu_sum_ms = 0.0f;
  std::uint32_t under_count = 0;  // consecutive quick windows
  std::uint32_t over_count = 0;   // consecutive slow windows
  float scale_ceiling = 1.0f;
  bool gpu_seen = false;  // a GPU timing arrived in the current window

  // Full scale with the first window starting at `now`; the deadlines lie
  // in the past.
  static FrameStats started_at(Clock::time_point now) {
    FrameStats stats;
    stats.window_start = now;
    return stats;
  }
};

struct FrameParams {
  float target_rate = 60.0f;  // frames per second the view aims at
  float cap = 0.0f;           // frame-rate cap, 0 for none (not used by the statistics)
  float gpu_share = 1.0f;     // fraction of the GPU this program may use; below 0.99 it is shared
};

// Feeds one render interval `dt` (seconds) with the frame's GPU time when the
// renderer measured one. Without `adaptive` the scale is 1.0 at once.
void frame_stats(FrameStats& stats, float dt, std::optional<float> gpu_ms, bool adaptive,
                 const FrameParams& params, std::chrono::steady_clock::time_point now);

// Holds the adaptation for 6 s (while loads make frames slow for reasons the
// scale cannot help) and forgets slow windows counted so far.
void wake_stats(FrameStats& stats, std::chrono::steady_clock::time_point now);

}  // namespace tarnis::app
