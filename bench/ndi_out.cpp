// Sending NDI outputs every frame:
//   NDI_LIB_DIR=build/tests/ndi_standin/full taskset -c 0,1 build/bench/ndi_out [frames]   (default 240)
// The App runs on the test harness (EGL without a display) with the sample
// stage, a 1280 × 720 view and the 1920 × 1080 test-pattern comp, and sends
// through the runtime NDI_LIB_DIR names (the tests' stand-in). The injected
// clock moves 1/60 s per frame; the view is drawn (untimed) every frame and
// glFinish runs before every timed call.
// 1. Outputs View 1920 × 1080, Comp(0) at most 4K and Camera(0) 1280 × 720,
//    each at 30 fps: frames sent per output (target: fps × seconds ± 2) and
//    read-back buffers first seen after frame 10 (target: none).
// 2. The camera output off: App::send_ndi_outputs beside the floor, the same
//    start_* and take_stream_frame calls made directly on the same frames
//    (targets: median within 1.1 × the floor's + 50 µs, p99 within the
//    floor's p99 + 0.5 ms).
// 3. "🗑" of the first of three running outputs (target: under 5 ms).

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/ndi_ui/ndi_out_slot.hpp"
#include "app/work/outputs.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "bench_util.hpp"
#include "render/headless_gl.hpp"
#include "render/renderer.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

constexpr double kStep = 1.0 / 60.0;
constexpr std::uint32_t kViewW = 1280, kViewH = 720;

project::NdiOutput output(std::string name, project::NdiOutputSource what, std::uint32_t w, std::uint32_t h) {
  project::NdiOutput o;
  o.name = std::move(name);
  o.what = what;
  o.width = w;
  o.height = h;
  o.fps = 30.0f;
  return o;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// One frame's untimed part: the clock, the comps, the window's view.
void prepare_frame(test::AppHarness& h) {
  app::App& app = h.app();
  session::Session& s = app.session();
  h.advance(kStep);
  s.poll_video_inputs();
  const float t = std::chrono::duration<float>(app.now() - app.driver().last_view_update).count();
  s.update_and_render_view(app.camera(), kViewW, kViewH, t);
  glFinish();
}

// The floor: the View and Comp outputs' read-backs started and taken
// directly, at the same pace (every second frame at 60 Hz).
struct Floor {
  std::deque<render::StreamReadback> view, comp;
  void frame(render::Renderer& r, int index) {
    for (auto* queue : {&view, &comp}) {
      while (!queue->empty()) {
        const render::StreamFrame f = r.take_stream_frame(queue->front());
        if (f.state == render::StreamFrame::State::NotReady) break;
        queue->pop_front();
      }
    }
    if (index % 2 != 0) return;
    if (view.size() < 3)
      if (auto s = r.start_stream_readback(std::nullopt, 1920, 1080, 1 + view.size())) view.push_back(std::move(*s));
    if (comp.size() < 3)
      if (auto s = r.start_comp_crop_readback(0, 8 + comp.size(), 1920, 1080)) comp.push_back(std::move(*s));
    glFlush();
  }
};

int run(int frames) {
  render::HeadlessGl::Error error{};
  const std::unique_ptr<render::HeadlessGl> gl = render::HeadlessGl::create(&error);
  if (!gl) {
    std::printf("no GL context: %s\n", error.text.c_str());
    return 1;
  }
  test::AppHarness h(
      {.width = static_cast<float>(kViewW), .height = static_cast<float>(kViewH), .view_scale = std::nullopt});
  if (!h.ok()) {
    std::printf("App::new_ failed: %s\n", h.error().c_str());
    return 1;
  }
  if (!h.run_until_loaded() || !h.app().session().scene) {
    std::printf("the sample stage did not load\n");
    return 1;
  }
  app::App& app = h.app();
  test::use_quick_render(app);
  session::Session& s = app.session();
  s.ensure_ndi();
  if (!s.ndi) {
    std::printf("no NDI runtime (set NDI_LIB_DIR to the stand-in's folder): %s\n", s.ndi_error.value_or("").c_str());
    return 1;
  }
  s.set_main_source(project::TestPattern{});
  s.project.comp_size = {1920, 1080};
  app.refresh_test_patterns();
  app.panels().panels_visible = false;
  for (int i = 0; i < 30 && !(s.renderer().composition().slot(0) && app.driver().has_view_texture); ++i) {
    h.advance(kStep);
    h.frame();
  }
  const auto comp = s.renderer().composition().slot(0);
  if (!comp || !app.driver().has_view_texture) {
    std::printf("no view or no test-pattern comp\n");
    return 1;
  }
  std::printf("comp 0: %u x %u; view %u x %u; %d frames at 60 Hz\n", comp->w, comp->h, kViewW, kViewH, frames);
  s.project.presets = {{"Cam", project::Camera::look_at({0.0f, 2.0f, 12.0f}, {0.0f, 1.0f, 0.0f}, 50.0f)}};

  // 1. Three outputs: pictures sent and read-back buffers.
  s.project.ndi_out.outputs = {output("View", project::NdiView{}, 1920, 1080),
                               output("Comp", std::uint32_t{0}, 3840, 2160),
                               output("Cam", std::uint64_t{0}, 1280, 720)};
  std::set<std::shared_ptr<gpu::Buffer>> buffers;  // held, so a new buffer never reuses an old address
  int late_buffers = 0;
  for (int i = 0; i < frames; ++i) {
    prepare_frame(h);
    app.outputs().send_ndi_outputs();
    for (const auto& slot : app.outputs().ndi_out().senders) {
      if (!slot) continue;
      for (const render::StreamReadback& r : slot->pending)
        if (r.buffer && buffers.insert(r.buffer).second && i >= 10) ++late_buffers;
    }
  }
  // The last pictures handed over reach the runtime.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double seconds = frames * kStep;
  for (const auto& slot : app.outputs().ndi_out().senders) {
    if (!slot) continue;
    const auto& stats = *slot->sender.stats();
    const double sent = static_cast<double>(stats.sent.load() + stats.dropped.load());
    const double want = 30.0 * seconds;
    const bool met = sent >= want - 2.0 && sent <= want + 2.0;
    std::printf("target frames_sent_%s: %.0f frames (%.0f ± 2) %s\n", slot->sender.name().c_str(), sent, want,
                bench::verdict(met));
  }
  std::printf("target readback_buffers_after_frame_10: %d buffers (0; %zu in all) %s\n", late_buffers,
              buffers.size(), bench::verdict(late_buffers == 0));

  // 3. "🗑" with three senders running.
  const auto t_remove = Clock::now();
  app::remove_ndi_output(app.session(), app.outputs(), 0);
  const double remove_ms = bench::ms_since(t_remove);
  std::printf("target remove_three: %.3f ms (5 ms) %s\n", remove_ms, bench::verdict(remove_ms < 5.0));

  // 2. View and Comp only, beside the floor.
  s.project.ndi_out.outputs = {output("View", project::NdiView{}, 1920, 1080),
                               output("Comp", std::uint32_t{0}, 3840, 2160)};
  Floor floor;
  std::vector<double> app_ms, floor_ms;
  for (int i = 0; i < frames + 10; ++i) {
    prepare_frame(h);
    const auto t0 = Clock::now();
    app.outputs().send_ndi_outputs();
    const double a = bench::ms_since(t0);
    glFinish();
    const auto t1 = Clock::now();
    floor.frame(s.renderer(), i);
    const double f = bench::ms_since(t1);
    if (i >= 10) {  // the senders' starts are not part of a frame's cost
      app_ms.push_back(a);
      floor_ms.push_back(f);
    }
  }
  const double app_med = bench::median(app_ms), floor_med = bench::median(floor_ms);
  const double app_p99 = percentile(app_ms, 0.99), floor_p99 = percentile(floor_ms, 0.99);
  const double med_limit = 1.1 * floor_med + 0.05, p99_limit = floor_p99 + 0.5;
  std::printf("target send_median: %.3f ms (floor %.3f ms; limit %.3f ms) %s\n", app_med, floor_med, med_limit,
              bench::verdict(app_med <= med_limit));
  std::printf("target send_p99: %.3f ms (floor %.3f ms; limit %.3f ms) %s\n", app_p99, floor_p99, p99_limit,
              bench::verdict(app_p99 <= p99_limit));

  s.project.ndi_out.outputs.clear();
  app.outputs().send_ndi_outputs();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 60) : 240;
  return run(frames);
}
