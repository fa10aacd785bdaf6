#pragma once
// The one running export of the App: what App::start_export planned
// (export/export_plan.hpp) and what the frame step fills, one output frame
// per UI frame, until App::take_export_result closes its file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "export/export_plan.hpp"
#include "export/frame_accumulator.hpp"
#include "export/video_exporter.hpp"
#include "project/camera.hpp"

namespace tarnis::app {

// How long an export waits for the screens' first pictures before it starts
// anyway: a source that never delivers (an NDI sender gone) must not hold
// the run forever.
inline constexpr std::chrono::seconds kScreenPictureWait{10};

struct App::ExportJob {
  ExportJob(std::uint32_t w, std::uint32_t h) : accum(w, h), width(w), height(h) {}

  // Linear sums and maxima of the output frame's samples; cleared per frame.
  export_::FrameAccumulator accum;
  std::filesystem::path path;  // chosen in the dialog; a sequence's name pattern
  // Linear R, G, B sums of an HDR or EXR still's samples, and their count.
  std::optional<std::vector<float>> float_sum;
  std::uint32_t float_count = 0;
  std::optional<export_::VideoExporter> video;  // MP4 only
  std::chrono::steady_clock::time_point started;
  project::Camera camera;  // every sample's view when the keys are not followed
  bool long_exposure = false;
  float exposure_time = 0.0f;  // still: the exposure span, s; video: Mbit/s
  float trail = 0.0f;          // still: toward the brightest sample; video: shutter angle / 360 (unused)
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 30;
  std::uint32_t samples = 1;
  float shutter = 0.0f;  // fraction of a frame the samples span
  float start = 0.0f;    // show time of the first frame, s
  std::uint32_t frame = 0;   // the next output frame
  // Before frame 1: the screens' sources have not all delivered a picture
  // yet, and the run waits for them (at most kScreenPictureWait).
  bool waiting_for_screens = true;
  std::uint32_t frames = 1;
  bool still = false;
  std::uint8_t format = 0;  // an ExportFormat for video, a StillFormat for a still
  bool follow_keys = false;
  bool follow_song = false;
};

// The job's numbers as the planner's, for its sample times and mix.
inline export_::ExportPlan plan_of(const App::ExportJob& job) {
  export_::ExportPlan plan;
  plan.width = job.width;
  plan.height = job.height;
  plan.fps = job.fps;
  plan.samples = job.samples;
  plan.frames = job.frames;
  plan.shutter = job.shutter;
  plan.trail = job.trail;
  plan.start = job.start;
  plan.exposure_time = job.exposure_time;
  plan.still = job.still;
  plan.long_exposure = job.long_exposure;
  return plan;
}

}  // namespace tarnis::app
