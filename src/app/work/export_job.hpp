#pragma once
// The one running export: what Outputs::start_export planned
// (export/export_plan.hpp) and what the frame step fills, a few samples per
// UI frame and at most one output frame, until Outputs::take_export_result
// closes its file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/work/outputs.hpp"
#include "export/export_plan.hpp"
#include "export/frame_accumulator.hpp"
#include "export/video_exporter.hpp"
#include "project/camera.hpp"
#include "render/view_lease.hpp"

namespace tarnis::app {

// How long an export waits for the screens' first pictures before it starts
// anyway: a source that never delivers (an NDI sender gone) must not hold
// the run forever.
inline constexpr std::chrono::seconds kScreenPictureWait{10};
// How long an export waits for the show's shadow maps, which a show just
// built or just lit is still making (seconds for hundreds of fixtures).
inline constexpr std::chrono::seconds kShadowMapWait{30};
inline constexpr std::chrono::milliseconds kShadowMapFrameWait{50};

struct Outputs::ExportJob {
  explicit ExportJob(const export_::ExportPlan& planned) : plan(planned), accum(planned.width, planned.height) {}

  export_::ExportPlan plan;  // what the run renders, as the planner bounded it
  // Linear sums and maxima of the output frame's samples; cleared per frame.
  export_::FrameAccumulator accum;
  std::filesystem::path path;  // chosen in the dialog; a sequence's name pattern
  // Linear R, G, B sums of an HDR or EXR still's samples, and their count.
  std::optional<std::vector<float>> float_sum;
  std::uint32_t float_count = 0;
  std::optional<export_::VideoExporter> video;  // MP4 only
  std::chrono::steady_clock::time_point started;
  project::Camera camera;  // every sample's view when the keys are not followed
  render::ViewLease view;  // the export view: freed with the job
  std::uint32_t frame = 0;   // the next output frame
  // Samples of `frame` rendered so far (in `accum`, `float_sum` or `batch`).
  std::uint32_t sample = 0;
  // Read back and not yet added to `accum`: a batch is added in one pass.
  std::vector<RgbaPicture> batch;
  // The time of the last sample's render and read-back, and of the last
  // output frame's finish (to_rgba8, preview and write); none before the
  // first finish.
  std::chrono::steady_clock::duration sample_cost{};
  std::optional<std::chrono::steady_clock::duration> finish_cost;
  // Before frame 1: the screens' sources have not all delivered a picture
  // yet, and the run waits for them (at most kScreenPictureWait).
  bool waiting_for_screens = true;
  // Before frame 1: the show's shadow maps were still being made when the
  // show was settled; once they land (at most kShadowMapWait) it is settled
  // again, so the first sample has them as a later export of the same frame
  // would.
  bool waiting_for_shadows = false;
  std::uint8_t format = 0;  // an ExportFormat for video, a StillFormat for a still
  bool follow_keys = false;
  bool follow_song = false;
};

}  // namespace tarnis::app
