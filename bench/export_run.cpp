// An export run's frame step on the real renderer:
//   taskset -c 0,1 build/bench/export_run
// The App runs on the test harness (EGL without a display) with the sample
// stage, cheap render settings and keys at 0 s and 2 s followed.
// 1. A 2 s MP4 at 640 × 360, 30 fps, 4 samples through Outputs::export_frame_step
//    (60 frames, 240 renders), beside the floor measured in the same run:
//    the same 240 off-screen renders and read-backs alone, plus 60
//    push_frame calls on the same pictures (target: within 1.15 × the floor).
// 2. 1920 × 1080 with 8 samples: the step's own CPU — everything but the
//    renders, the read-backs and the encoding — as a share of the frame
//    (target: under 10 %).
// 3. The write time of a 1080p frame as PNG and as JPEG (printed).
// 4. A 1280 × 720 PNG still of 16 samples (the first argument changes the
//    count) through whole interface frames of the harness: the longest
//    frame against one sample's render and read-back alone plus 100 ms
//    (target), beside the same still with every sample in one frame (as
//    the step was before it kept a time budget). The harness draws no
//    pixels for the interface; its frames are the App's own work.
// The steps measure their budget on the real clock throughout.

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/work/export_job.hpp"
#include "app/timeline_ui/export_state.hpp"
#include "app/work/outputs.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "bench_util.hpp"
#include "export/export_pictures.hpp"
#include "export/export_plan.hpp"
#include "export/video_exporter.hpp"
#include "render/headless_gl.hpp"
#include "render/renderer.hpp"
#include "render/view_targets.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

project::Camera view_from(float yaw, float distance) {
  project::Camera c;
  c.target = {0.0f, 0.0f, 2.0f};
  c.yaw = yaw;
  c.pitch = -0.2f;
  c.distance = distance;
  c.fov_y_deg = 50.0f;
  return c;
}

// The export view's picture, as the step reads it.
std::optional<app::RgbaPicture> read_export_view(render::Renderer& renderer) {
  const render::ViewTargets* view = renderer.saved_view(export_::kExportViewId);
  if (view == nullptr || !view->output) return std::nullopt;
  auto picture = renderer.read_texture(*view->output, view->width, view->height, 4);
  if (!picture) return std::nullopt;
  return app::RgbaPicture{picture->width, picture->height, std::move(picture->bytes)};
}

void set_video(app::App& app, std::uint32_t w, std::uint32_t h, std::uint32_t samples, float length) {
  project::Timeline& timeline = app.session().project.timeline;
  timeline.length = length;
  project::ExportSettings& settings = timeline.export_;
  settings.width = w;
  settings.height = h;
  settings.fps = 30;
  settings.samples = samples;
  settings.shutter_deg = 180.0f;
  settings.audio = false;
}

int run(std::uint32_t still_samples) {
  render::HeadlessGl::Error error{};
  const std::unique_ptr<render::HeadlessGl> gl = render::HeadlessGl::create(&error);
  if (!gl) {
    std::printf("no GL context: %s\n", error.text.c_str());
    return 1;
  }
  test::AppHarness h({.width = 1280.0f, .height = 720.0f, .view_scale = std::nullopt});
  if (!h.ok() || !h.run_until_loaded() || !h.app().session().scene) {
    std::printf("the sample stage did not load\n");
    return 1;
  }
  app::App& app = h.app();
  test::use_quick_render(app);
  test::staged_export(app).step_clock = [] { return Clock::now(); };
  project::Timeline& timeline = app.session().project.timeline;
  timeline.keys.clear();
  timeline.set_key(0.0f, view_from(0.0f, 30.0f));
  timeline.set_key(2.0f, view_from(1.2f, 14.0f));
  timeline.follow = true;
  render::Renderer& renderer = app.session().renderer();
  // The screens' first pictures: the steps below are called without the
  // frames that take the inputs in, and a run waits for them before frame 1.
  if (!h.run_until([&] { return app.session().screens_have_pictures(); }, 2000, std::chrono::seconds(60),
                   1.0 / 30.0)) {
    std::printf("the sample stage's screens have no picture\n");
    return 1;
  }
  test::TempDir dir("tarnis-export-bench");
  const auto mp4 = static_cast<std::uint8_t>(project::ExportFormat::Mp4);

  // ---- 1. the step beside its floor, twice each, the better run kept
  set_video(app, 640, 360, 4, 2.0f);
  double step_s = 1e30, floor_s = 1e30;
  for (int round = 0; round < 2; ++round) {
    if (auto e = app.outputs().start_export(false, mp4, dir / "step.mp4")) {
      std::printf("start failed: %s\n", e->c_str());
      return 1;
    }
    const app::Outputs::ExportJob& job = *app.outputs().export_job();
    const export_::ExportPlan plan = job.plan;
    const project::Camera fixed = job.camera;
    glFinish();
    auto t0 = Clock::now();
    while (app.outputs().export_job()) app.outputs().export_frame_step();
    glFinish();
    step_s = std::min(step_s, seconds_since(t0));

    // The floor: the same renders and read-backs, the same pushes, into
    // the export view made afresh as the job made it.
    const render::ViewLease export_view = renderer.lease_view(export_::kExportViewId);
    auto made = export_::VideoExporter::new_(dir / "floor.mp4", plan.width, plan.height, plan.fps, 16.0f, std::nullopt);
    if (!made) {
      std::printf("floor exporter: %s\n", made.error().text().c_str());
      return 1;
    }
    export_::VideoExporter floor = std::move(made).value();
    std::vector<std::uint8_t> last;
    glFinish();
    t0 = Clock::now();
    for (std::uint32_t f = 0; f < plan.frames; ++f) {
      for (std::uint32_t j = 0; j < plan.samples; ++j) {
        const double t = export_::sample_time(plan, f, j);
        const project::Camera cam = timeline.evaluate(static_cast<float>(t)).value_or(fixed);
        app.session().update_and_render_offscreen(export_view, cam, plan.width, plan.height,
                                                  static_cast<float>(t + 1000.0),
                                                  export_::sample_jitter(j, plan.samples));
        auto picture = read_export_view(renderer);
        if (!picture) return 1;
        last = std::move(picture->pixels);
      }
      if (!floor.push_frame(plan.width, last)) return 1;
    }
    glFinish();
    floor_s = std::min(floor_s, seconds_since(t0));
    (void)std::move(floor).finish();
  }
  const double ratio = step_s / floor_s;
  std::printf("target export_step_640x360_4x: %.3f x floor (1.15) %s   [step %.2f s, floor %.2f s]\n", ratio,
              bench::verdict(ratio <= 1.15), step_s, floor_s);

  // ---- 2. 1080p, 8 samples: the step's own share
  set_video(app, 1920, 1080, 8, 4.0f / 30.0f);
  if (auto e = app.outputs().start_export(false, mp4, dir / "big.mp4")) {
    std::printf("start failed: %s\n", e->c_str());
    return 1;
  }
  double gpu_s = 0.0;
  // The job's own lease is out of reach during its step: the bench's
  // renders lease the same view.
  render::ViewLease export_view = renderer.lease_view(export_::kExportViewId);
  test::staged_export(app).sampler.render = [&](const project::Camera& cam, std::uint32_t w, std::uint32_t hh,
                                                    float t, std::array<float, 2> jitter) {
    const auto t0 = Clock::now();
    const bool drawn = app.session().update_and_render_offscreen(export_view, cam, w, hh, t, jitter);
    glFinish();
    gpu_s += seconds_since(t0);
    return drawn;
  };
  test::staged_export(app).sampler.read_back = [&] {
    const auto t0 = Clock::now();
    auto picture = read_export_view(renderer);
    gpu_s += seconds_since(t0);
    return picture;
  };
  const std::uint32_t frames = app.outputs().export_job()->plan.frames;
  const auto t_all = Clock::now();
  std::vector<std::vector<std::uint8_t>> finished;
  while (app.outputs().export_job()) {
    app.outputs().export_frame_step();
    // A step that finished an output frame left it in the buffer.
    const std::uint32_t done = app.outputs().export_job() ? app.outputs().export_job()->frame : frames;
    if (done > finished.size()) finished.push_back(app.outputs().export_state().pixels);
  }
  const double total_s = seconds_since(t_all);
  test::staged_export(app).sampler = {};
  export_view.reset();
  // The encoding of the same frames, timed alone.
  auto enc = export_::VideoExporter::new_(dir / "enc.mp4", 1920, 1080, 30, 16.0f, std::nullopt);
  if (!enc) return 1;
  const auto t_enc = Clock::now();
  for (const auto& frame : finished) (void)enc->push_frame(1920, frame);
  const double enc_s = seconds_since(t_enc);
  (void)std::move(enc).value().finish();
  const double own = std::max(total_s - gpu_s - enc_s, 0.0) / total_s;
  std::printf("target export_step_own_cpu_1080p_8x: %.1f %% of the frame (10) %s   [%u frames: %.2f s, renders "
              "and read-backs %.2f s, encoding %.2f s]\n",
              100.0 * own, bench::verdict(own < 0.10), frames, total_s, gpu_s, enc_s);

  // ---- 3. writing a 1080p frame
  if (!finished.empty()) {
    const auto& frame = finished.back();
    const double png_ms = bench::time_ms(3, [&] { (void)export_::save_png(dir / "f.png", 1920, 1080, frame); });
    const double jpg_ms = bench::time_ms(3, [&] { (void)export_::save_jpeg(dir / "f.jpg", 1920, 1080, frame); });
    std::printf("1080p frame written as PNG: %.1f ms, as JPEG: %.1f ms\n", png_ms, jpg_ms);
  }

  // ---- 4. a still through whole interface frames
  app::Outputs::StillSettings& still = test::staged_export(app).still_settings;
  still = {};
  still.width = 1280;
  still.height = 720;
  still.samples = still_samples;
  still.format = app::Outputs::StillFormat::Png;
  // One sample alone: the median of three after a warm-up render.
  double sample_ms = 0.0;
  {
    const render::ViewLease view = renderer.lease_view(export_::kExportViewId);
    std::vector<double> ms;
    for (std::uint32_t i = 0; i < 4; ++i) {
      glFinish();
      const auto t0 = Clock::now();
      app.session().update_and_render_offscreen(view, app.camera(), still.width, still.height, 1000.0f,
                                                export_::sample_jitter(i, still_samples));
      if (!read_export_view(renderer)) return 1;
      glFinish();
      if (i > 0) ms.push_back(1000.0 * seconds_since(t0));
    }
    sample_ms = bench::median(ms);
  }
  struct StillRun {
    double longest_ms = 0.0;
    int frames = 0;
    double total_s = 0.0;
  };
  const auto still_run = [&](Clock::duration budget) -> std::optional<StillRun> {
    test::staged_export(app).step_budget = budget;
    if (auto e = app.outputs().start_export(true, static_cast<std::uint8_t>(app::Outputs::StillFormat::Png),
                                            dir / "still.png")) {
      std::printf("start failed: %s\n", e->c_str());
      return std::nullopt;
    }
    StillRun r;
    const auto t_still = Clock::now();
    while (app.outputs().export_job() && r.frames < 100000) {
      glFinish();
      const auto t0 = Clock::now();
      h.frame();
      glFinish();
      r.longest_ms = std::max(r.longest_ms, 1000.0 * seconds_since(t0));
      ++r.frames;
    }
    r.total_s = seconds_since(t_still);
    if (app.outputs().export_job() || !std::filesystem::exists(dir / "still.png")) return std::nullopt;
    std::filesystem::remove(dir / "still.png");
    return r;
  };
  const auto at_once = still_run(Clock::duration::max() / 2);
  test::staged_export(app).step_budget = app::kExportStepBudget;
  const auto spread = still_run(app::kExportStepBudget);
  if (!at_once || !spread) {
    std::printf("the still export did not finish\n");
    return 1;
  }
  const double limit = sample_ms + 100.0;
  std::printf("target still_export_longest_frame_1280x720_%ux: %.0f ms (%.0f) %s   [one sample %.0f ms + 100 ms; %d "
              "frames in %.1f s; every sample in one frame: %.0f ms, %.1f s]\n",
              still_samples, spread->longest_ms, limit, bench::verdict(spread->longest_ms <= limit), sample_ms,
              spread->frames, spread->total_s, at_once->longest_ms, at_once->total_s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 16;
  return run(static_cast<std::uint32_t>(std::clamp(samples, 1, 512)));
}
