#pragma once
// The export planner: from the saved video settings, the still settings and
// the show's time line, what one export run renders — its size, rate,
// samples, frames and start — and, per sample, when and with what sub-pixel
// jitter it is taken. Pure functions, so the numbers a project file can
// carry (NaN, ±inf, 1e30, sizes of 0 or 2^32 − 1) are bounded here before
// the exporter or any buffer exists.
//
//   const project::PlayRange range = timeline.span(has_song, song_seconds);
//   ExportPlan plan = plan_video(timeline.export_, range);
//   for (frame = 0 .. plan.frames - 1)
//     for (j = 0 .. plan.samples - 1)
//       render at sample_time(plan, frame, j) with sample_jitter(j, plan.samples)
//
// Bounds, each chosen so that a hand-edited file cannot ask for a terabyte
// accumulator or a frame of 10^9 renders that no cancel would stop: video
// sides 16..7680 × 16..4320 made even (H.264 wants even sides), still
// sides 16..8192, 1..240 frames per second, 1..512 samples per output frame
// (long exposures included). The video window's fields start at 320 × 240,
// but a size asked below that (a script, a project file: 320 × 180) is
// rendered as asked: raising one side alone would change the picture's
// aspect without a word.
//
// Times are seconds of the show's time line (the camera keys' and the
// song's clock).

#include <array>
#include <cstdint>
#include <utility>

#include "project/timeline.hpp"

namespace tarnis::export_ {

// The renderer's off-screen view that export samples are drawn into.
inline constexpr std::uint64_t kExportViewId = 0x5EC0DE00;

// The video window's fields.
inline constexpr std::uint32_t kVideoMinWidth = 320;
inline constexpr std::uint32_t kVideoMaxWidth = 7680;
inline constexpr std::uint32_t kVideoMinHeight = 240;
// The smallest side a video is rendered at, whoever asks.
inline constexpr std::uint32_t kVideoMinSide = 16;
inline constexpr std::uint32_t kVideoMaxHeight = 4320;
inline constexpr std::uint32_t kStillMinSide = 16;
inline constexpr std::uint32_t kStillMaxSide = 8192;
inline constexpr std::uint32_t kExportMaxFps = 240;
inline constexpr std::uint32_t kExportMaxSamples = 512;
// The shortest long exposure, seconds, and its samples per second.
inline constexpr float kMinExposure = 0.05f;
inline constexpr float kExposureSamplesPerSecond = 60.0f;
// The widest preview picture of the progress window.
inline constexpr std::uint32_t kPreviewMaxWidth = 480;

// What the still window asks for (the App's still settings, read as is).
struct StillRequest {
  std::uint32_t width = 3840;
  std::uint32_t height = 2160;
  std::uint32_t samples = 16;
  float exposure_time = 2.0f;  // seconds
  float trail = 0.6f;          // 0..1 toward the brightest sample
  bool long_exposure = false;
  float playhead = 0.0f;       // the timeline's time, seconds
};

// One export run's numbers.
struct ExportPlan {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 30;       // still: 30
  std::uint32_t samples = 1;    // renders blended per output frame, 1..512
  std::uint32_t frames = 1;     // output frames, at least 1 (still: 1)
  float shutter = 0.0f;         // video: fraction of a frame the samples span, 0..1; still: 0
  float trail = 0.0f;           // still: toward the brightest sample, 0..1; video: 0
  float start = 0.0f;           // show time of the first frame, seconds
  float exposure_time = 0.0f;   // still: the exposure span (at least 0.05 s); video: 0
  float mbps = 0.0f;            // video: the encoder's rate, Mbit/s (as saved); still: 0
  bool still = false;
  bool long_exposure = false;

  bool operator==(const ExportPlan&) const = default;
};

// Video sides within 16..7680 × 16..4320, then even (lowest bit dropped).
std::pair<std::uint32_t, std::uint32_t> video_size(std::uint32_t width, std::uint32_t height);
// Still sides within 16..8192.
std::pair<std::uint32_t, std::uint32_t> still_size(std::uint32_t width, std::uint32_t height);
std::uint32_t bounded_fps(std::uint32_t fps);
std::uint32_t bounded_samples(std::uint32_t samples);

// Output frames of `start`..`end` at `fps`: ceil((end − start) × fps) in
// doubles with 1e-4 taken off first (float noise in a 0.1..1.1 s range must
// give 30 frames at 30 fps, not 31), saturated to u32; NaN and negative
// spans give 0.
std::uint32_t frame_count(double start, double end, double fps);

// The video run over `range` (what Timeline::span gives).
ExportPlan plan_video(const project::ExportSettings& settings, project::PlayRange range);
// The still at the playhead: with a long exposure at least 60 samples per
// second of exposure, spread over max(exposure, 0.05) s.
ExportPlan plan_still(const StillRequest& request);

// The blend toward the per-channel maximum when a frame is finished: a long
// exposure's trail (0..1), else 0, the plain mean.
float finish_mix(const ExportPlan& plan);

// Show time of sample j of output frame `frame`, g = (j + 0.5) / n:
// video start + (frame + g × shutter) / fps; long exposure start + g × span;
// a plain still at the playhead.
double sample_time(const ExportPlan& plan, std::uint32_t frame, std::uint32_t j);
// Sub-pixel offset of sample j of n: none for n < 2, else the Halton
// points of bases 2 and 3 from the second one, minus 0.5.
std::array<float, 2> sample_jitter(std::uint32_t j, std::uint32_t n);
// The radical inverse of `index` in `base` (index 1 in base 2 is 0.5).
double radical_inverse(std::uint64_t index, std::uint32_t base);

// The preview of a width × height frame: width min(width, 480), height
// max(round(that × height / width), 1); (0, 0) for a side of 0.
std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height);
// Every 4th frame and a single frame's run refresh the preview.
bool preview_due(std::uint32_t frame, std::uint32_t frames);
// After `done` of `total` frames: a progress line every max(total / 10, 1)
// frames and at the last.
bool progress_log_due(std::uint32_t done, std::uint32_t total);

// The progress window's numbers, counted in samples (frames × samples of
// the whole run) so that a still of many samples moves too:
// min(done / total, 1), and the seconds left, elapsed / done × (total −
// done), 0 before the first sample.
float progress_fraction(std::uint64_t done, std::uint64_t total);
double remaining_seconds(double elapsed, std::uint64_t done, std::uint64_t total);

}  // namespace tarnis::export_
