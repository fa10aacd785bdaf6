/*
 * Reduces requested settings to a bounded ExportPlan, then derives from that plan when each sample
 * is taken and how strongly the brightest one counts. A plan builder comes first; sample_time and
 * finish_mix only read its result. The jitter, preview and progress helpers need no plan, just
 * counts and sizes. Nothing is shared between calls, so equal inputs give equal answers.
 */
#include "export/export_plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace tarnis::export_ {

namespace {

constexpr double kU32Max = static_cast<double>(std::numeric_limits<std::uint32_t>::max());

// A double as a u32: NaN and negatives 0, saturated above.
std::uint32_t saturate_u32(double v) {
  // The negated comparison is what catches NaN. Both limits are tested before the cast because
  // converting an out-of-range double to an integer is undefined.
  if (!(v > 0.0)) return 0;
  if (v >= kU32Max) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// A file's float as a time: non-finite values 0.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

std::pair<std::uint32_t, std::uint32_t> video_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t w = std::clamp(width, kVideoMinSide, kVideoMaxWidth);
  const std::uint32_t h = std::clamp(height, kVideoMinSide, kVideoMaxHeight);
  // Clearing the lowest bit after the clamp cannot leave the range, because the lower limit is
  // itself even: 17 becomes 16, 1081 becomes 1080.
  return {w & ~1u, h & ~1u};
}

std::pair<std::uint32_t, std::uint32_t> still_size(std::uint32_t width, std::uint32_t height) {
  return {std::clamp(width, kStillMinSide, kStillMaxSide), std::clamp(height, kStillMinSide, kStillMaxSide)};
}

std::uint32_t bounded_fps(std::uint32_t fps) { return std::clamp(fps, 1u, kExportMaxFps); }

std::uint32_t bounded_samples(std::uint32_t samples) { return std::clamp(samples, 1u, kExportMaxSamples); }

std::uint32_t frame_count(double start, double end, double fps) {
  // Only an excess under 1e-4 of a frame is dropped; a real partial frame still counts, so a span
  // of 30.5 frames gives 31.
  const double span = (end - start) * fps;
  return saturate_u32(std::ceil(span - 1e-4));
}

ExportPlan plan_video(const project::ExportSettings& settings, project::PlayRange range) {
  ExportPlan plan;
  std::tie(plan.width, plan.height) = video_size(settings.width, settings.height);
  plan.fps = bounded_fps(settings.fps);
  plan.samples = bounded_samples(settings.samples);
  plan.start = finite_or_zero(range.start);
  // Uses the bounded plan.fps, so a saved rate of 0 counts as 1. A NaN or reversed range gives 0
  // and is raised to one frame.
  plan.frames = std::max<std::uint32_t>(frame_count(range.start, range.end, plan.fps), 1);
  // NaN gives 0: no blur rather than samples at NaN times.
  const float shutter = settings.shutter_deg / 360.0f;
  // A shutter of 180 degrees gives 0.5; anything above 360 is held to one whole frame.
  plan.shutter = shutter > 0.0f ? std::min(shutter, 1.0f) : 0.0f;
  plan.mbps = settings.mbps;
  return plan;
}

ExportPlan plan_still(const StillRequest& request) {
  ExportPlan plan;
  plan.still = true;
  plan.long_exposure = request.long_exposure;
  std::tie(plan.width, plan.height) = still_size(request.width, request.height);
  plan.fps = 30;
  plan.frames = 1;
  plan.shutter = 0.0f;
  plan.start = finite_or_zero(request.playhead);
  plan.trail = request.trail > 0.0f ? std::min(request.trail, 1.0f) : 0.0f;
  // A span no render can honour (±inf, NaN) counts as the shortest.
  const float exposure = std::isfinite(request.exposure_time) ? request.exposure_time : 0.0f;
  plan.exposure_time = std::max(exposure, kMinExposure);
  std::uint32_t samples = request.samples;
  if (request.long_exposure) {
    // The larger request wins: 2 s asks for 120 samples even if 16 were set. 10 s asks for 600,
    // which the bound below cuts to 512, so long exposures get sparser samples.
    samples = std::max(samples, saturate_u32(std::ceil(static_cast<double>(exposure) * kExposureSamplesPerSecond)));
  }
  plan.samples = bounded_samples(samples);
  return plan;
}

float finish_mix(const ExportPlan& plan) { return plan.still && plan.long_exposure ? plan.trail : 0.0f; }

double sample_time(const ExportPlan& plan, std::uint32_t frame, std::uint32_t j) {
  const double n = std::max<std::uint32_t>(plan.samples, 1);
  // Each sample sits at the middle of its slice: 4 samples give g = 0.125, 0.375, 0.625 and 0.875.
  // The max keeps a plan with 0 samples from dividing by zero.
  const double g = (static_cast<double>(j) + 0.5) / n;
  const double start = plan.start;
  if (plan.still) return plan.long_exposure ? start + g * static_cast<double>(plan.exposure_time) : start;
  const double fps = std::max<std::uint32_t>(plan.fps, 1);
  // Computed from the frame number rather than by adding steps, so rounding does not build up over
  // a long run.
  return start + (static_cast<double>(frame) + g * static_cast<double>(plan.shutter)) / fps;
}

double radical_inverse(std::uint64_t index, std::uint32_t base) {
  double inverse = 0.0;
  double scale = 1.0 / base;
  // Mirrors the digits of index behind the point, lowest digit first: 6 is 110 in base 2 and gives
  // 0.011, or 0.375. The base must be at least 2, or the loop cannot end.
  for (std::uint64_t i = index; i > 0; i /= base) {
    inverse += static_cast<double>(i % base) * scale;
    scale /= base;
  }
  return inverse;
}

std::array<float, 2> sample_jitter(std::uint32_t j, std::uint32_t n) {
  if (n < 2) return {0.0f, 0.0f};
  // Starts at 1 because index 0 is 0 in both bases, which would put the first sample on the
  // pixel's corner. Widening before the add keeps the largest j from wrapping.
  const std::uint64_t index = std::uint64_t{j} + 1;
  return {static_cast<float>(radical_inverse(index, 2) - 0.5), static_cast<float>(radical_inverse(index, 3) - 0.5)};
}

std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return {0, 0};
  const std::uint32_t w = std::min(width, kPreviewMaxWidth);
  // 1920 × 1080 gives 480 × 270; a narrower frame keeps its own size. A very flat frame can round
  // to 0 rows, hence the minimum of 1 below.
  const double h = std::round(static_cast<double>(w) * height / width);
  return {w, std::max<std::uint32_t>(saturate_u32(h), 1)};
}

bool preview_due(std::uint32_t frame, std::uint32_t frames) { return frame % 4 == 0 || frames == 1; }

bool progress_log_due(std::uint32_t done, std::uint32_t total) {
  // 95 frames log every 9th and then the last; the minimum of 1 keeps short runs from a modulo by
  // zero.
  const std::uint32_t every = std::max<std::uint32_t>(total / 10, 1);
  return done % every == 0 || done == total;
}

float progress_fraction(std::uint64_t done, std::uint64_t total) {
  // An empty run counts as finished, which also avoids 0 / 0.
  if (total == 0) return 1.0f;
  return std::min(static_cast<float>(static_cast<double>(done) / static_cast<double>(total)), 1.0f);
}

double remaining_seconds(double elapsed, std::uint64_t done, std::uint64_t total) {
  // Besides the division by zero, this keeps the unsigned total - done from wrapping. With 100 of
  // 400 samples done in 30 s, 90 s remain.
  if (done == 0 || done >= total || !(elapsed > 0.0)) return 0.0;
  return elapsed / static_cast<double>(done) * static_cast<double>(total - done);
}

}  // namespace tarnis::export_
