/*
 * Sums frame intervals and GPU times in the caller's FrameStats and, when a window closes, judges
 * it and steps the render scale. Until the window is old enough, frame_stats only adds to the sums
 * and returns. The closing call works out the averages, clears the sums, and picks a verdict
 * unless a stall or a hold rules the window out. Verdicts move the scale only once they repeat,
 * counted across windows in over_count and under_count. wake_stats pauses that judging through the
 * same record, which has no lock, so calls on one record must not overlap.
 */
#include "app/frame_stats.hpp"

#include <algorithm>
#include <cmath>

namespace tarnis::app {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWindow = std::chrono::seconds(1);
constexpr auto kCooldown = std::chrono::seconds(20);
constexpr auto kWakeHold = std::chrono::seconds(6);
constexpr float kStallMs = 400.0f;
constexpr float kMinScale = 0.4f;
constexpr float kMaxScale = 1.0f;

enum class Verdict { Over, Under, Neutral };

}  // namespace

void frame_stats(FrameStats& stats, float dt, std::optional<float> gpu_ms, bool adaptive,
                 const FrameParams& params, Clock::time_point now) {
  if (gpu_ms) {
    stats.gpu_sum_ms += *gpu_ms;
    stats.gpu_seen = true;
  }
  if (!adaptive) stats.res_scale = 1.0f;
  stats.frame_sum += dt;
  stats.frame_count += 1;
  stats.frame_max = std::max(stats.frame_max, dt);
  if (now - stats.window_start < kWindow) return;

  // Close the window.
  const float n = static_cast<float>(std::max(stats.frame_count, 1u));
  const float window_s = std::chrono::duration<float>(now - stats.window_start).count();
  stats.gpu_valid = stats.gpu_seen;
  stats.gpu_load = stats.gpu_sum_ms / (window_s * 1000.0f);
  const float avg = stats.frame_sum / n * 1000.0f;
  const float max = stats.frame_max * 1000.0f;
  // A stall is one long frame among quick ones (a load): not the render's
  // fault. When the other frames are slow too, or the window holds only
  // long frames, the render itself is slow (the software rasteriser) and
  // the scale must drop.
  const float others = stats.frame_count > 1 ? (stats.frame_sum * 1000.0f - max) / (n - 1.0f) : max;
  // With 35 frames of 16 ms and one of 500 ms, others is 16, below 250, so this is a stall; with
  // two frames of 500 ms others is 500, so it is not.
  const bool stall = max > kStallMs && others < 0.5f * max;
  stats.gpu_seen = false;
  stats.frame_sum = 0.0f;
  stats.frame_count = 0;
  stats.frame_max = 0.0f;
  stats.gpu_sum_ms = 0.0f;
  stats.window_start = now;

  // under_count is left as it is, so a stall between quick windows does not restart their count.
  if (!adaptive || now < stats.hold_until || stall) {
    stats.over_count = 0;
    return;
  }
  if (now >= stats.cooldown_until) stats.scale_ceiling = 1.0f;

  // Written so that a not-a-number rate counts as 1 fps.
  const float budget = 1000.0f / (params.target_rate >= 1.0f ? params.target_rate : 1.0f);
  const float high = 1.2f * budget;
  const float low = 1.06f * budget;
  const float share = params.gpu_share;

  Verdict verdict = Verdict::Neutral;
  bool gpu_over = false;
  if (stats.gpu_valid && share < 0.99f) {
    gpu_over = stats.gpu_load > 1.15f * share;
    if (avg > high || gpu_over) {
      verdict = Verdict::Over;
    } else if (avg < low && stats.gpu_load < 0.65f * share) {
      verdict = Verdict::Under;
    }
  } else if (avg > high) {
    verdict = Verdict::Over;
  } else if (avg < low) {
    verdict = Verdict::Under;
  }

  const float s = stats.res_scale;
  switch (verdict) {
    case Verdict::Over: {
      stats.under_count = 0;
      stats.over_count += 1;
      if (stats.over_count < 2) return;
      // The scale's square acts on the pixel count, hence the square root.
      const float f = gpu_over ? 0.92f * share / stats.gpu_load : 0.93f * budget / avg;
      const float scaled = std::clamp(std::sqrt(f) * s, 0.8f * s, 0.97f * s);
      const float next = std::clamp(scaled, kMinScale, kMaxScale);
      // At the 0.4 floor next equals s, so neither the ceiling nor the cooldown is set again.
      if (next < s - 0.01f) {
        stats.scale_ceiling = std::max(s - 0.04f, kMinScale);
        stats.cooldown_until = now + kCooldown;
        stats.res_scale = next;
      }
      stats.over_count = 0;
      return;
    }
    case Verdict::Under: {
      stats.over_count = 0;
      stats.under_count += 1;
      if (stats.under_count <= 2) return;
      const float ceiling = std::min(stats.scale_ceiling, kMaxScale);
      // At the ceiling the count is kept, so once the cooldown ends the next quick window can
      // raise the scale without three new ones.
      if (s < ceiling - 0.01f) {
        stats.res_scale = std::min(s + 0.08f, ceiling);
        stats.under_count = 0;
      }
      return;
    }
    case Verdict::Neutral:
      stats.under_count = 0;
      stats.over_count = 0;
      return;
  }
}

void wake_stats(FrameStats& stats, Clock::time_point now) {
  stats.hold_until = now + kWakeHold;
  stats.over_count = 0;
}

}  // namespace tarnis::app
