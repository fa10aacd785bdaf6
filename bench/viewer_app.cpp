// The phone viewer's frame step in the App:
//   taskset -c 0,1 build/bench/viewer_app [frames]   (default 300 per phase)
// The App runs on the test harness (EGL without a display) with the sample
// stage and a 1280 × 720 main view rendered every frame (untimed, with
// glFinish after it). The viewers are entries put straight into the
// server's client table, not browsers: they never acknowledge, so flow
// control never holds them back, and what they get is what the App and the
// encoder threads deliver. A picture's latency here is its age when the
// bench first sees it stored in an entry (capture to encoded), without the
// network and the browser's decoding.
// 1. 8 mirror viewers: pictures per viewer against the main view's renders
//    (target: at least 95 %), latency p95 (target: at most 100 ms) and the
//    UI-thread time of App::update_remote_streams (target: at most 1 ms,
//    median and p95).
// 2. 8 mirror and 3 own-view viewers: each own view's pictures (target:
//    each within 20 % of the others' mean) and the step's time per frame
//    beside the own-view renders it made.

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/wifi_viewer.hpp"
#include "app/work/outputs.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "bench_util.hpp"
#include "render/headless_gl.hpp"
#include "render/renderer.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

constexpr double kStep = 1.0 / 60.0;
constexpr std::uint32_t kViewW = 1280, kViewH = 720;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

std::uint64_t add_client(remote::RemoteServer& server, remote::RemoteMode mode, const project::Camera& camera) {
  remote::RemoteShared& shared = server.shared();
  const std::uint64_t id = shared.next_id.fetch_add(1);
  remote::RemoteClient client = remote::RemoteClient::registered(id, "127.0.0.1", "bench", Clock::now());
  client.mode = mode;
  client.req_width = 640;
  client.req_height = 360;
  if (mode == remote::RemoteMode::Free) {
    client.has_camera = true;
    client.camera = camera;
  }
  const std::lock_guard lock(shared.clients_mutex);
  shared.clients.emplace(id, std::move(client));
  return id;
}

struct Seen {
  std::uint64_t seq = 0;
  int pictures = 0;
};

struct Phase {
  int main_renders = 0;
  std::vector<double> step_ms;
  std::vector<double> latency_ms;
  std::map<std::uint64_t, Seen> seen;
  std::uint64_t own_renders = 0;
};

// Frames of one phase: the clock, the main view, the timed step, and a look
// at what each entry holds now.
Phase run_phase(test::AppHarness& h, int frames) {
  app::App& app = h.app();
  session::Session& s = app.session();
  Phase phase;
  for (const remote::RemoteClient& c : app.outputs().remote_server()->clients())
    phase.seen[c.id].seq = c.frame ? c.frame->seq : 0;
  const std::uint64_t own_before = app.outputs().wifi().own_renders;
  const auto look = [&] {
    const auto now = Clock::now();
    for (const remote::RemoteClient& c : app.outputs().remote_server()->clients()) {
      Seen& seen = phase.seen[c.id];
      if (!c.frame || c.frame->seq == seen.seq) continue;
      seen.seq = c.frame->seq;
      ++seen.pictures;
      phase.latency_ms.push_back(std::chrono::duration<double, std::milli>(now - c.frame->captured_at).count());
    }
  };
  for (int i = 0; i < frames; ++i) {
    h.advance(kStep);
    const float t = std::chrono::duration<float>(app.now() - app.driver().last_view_update).count();
    if (s.update_and_render_view(app.camera(), kViewW, kViewH, t)) {
      ++phase.main_renders;
      app.driver().new_view_frame = true;
      app.driver().view_width = kViewW;
      app.driver().view_height = kViewH;
    }
    glFinish();
    const auto started = Clock::now();
    app.outputs().update_remote_streams();
    phase.step_ms.push_back(bench::ms_since(started));
    look();
  }
  // The last pictures in flight land.
  const auto until = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < until) {
    app.outputs().update_remote_streams();
    look();
  }
  phase.own_renders = app.outputs().wifi().own_renders - own_before;
  return phase;
}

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
  app.panels().panels_visible = false;
  h.frame();
  // The floor: the mirror's GPU calls alone (the scaled copy's start and
  // the take of a landed one), made directly on the same frames.
  std::vector<double> floor_ms;
  {
    render::Renderer& r = app.session().renderer();
    const remote::StreamSize size = remote::stream_size(kViewW, kViewH, 1280);
    std::vector<render::StreamReadback> pending;
    for (int i = 0; i < frames; ++i) {
      h.advance(kStep);
      const float t = std::chrono::duration<float>(app.now() - app.driver().last_view_update).count();
      app.session().update_and_render_view(app.camera(), kViewW, kViewH, t);
      glFinish();
      const auto started = Clock::now();
      std::erase_if(pending, [&](render::StreamReadback& p) {
        return r.take_stream_frame(p).state != render::StreamFrame::State::NotReady;
      });
      if (pending.empty())
        if (auto read = r.start_stream_readback(std::nullopt, size.width, size.height, 0x466C6F6F72ULL))
          pending.push_back(std::move(*read));
      floor_ms.push_back(bench::ms_since(started));
    }
  }

  app.session().project.remote.max_free_views = 3;
  app.outputs().start_remote_server();
  if (!app.outputs().remote_server()) {
    std::printf("the viewer did not start: %s\n",
                app.outputs().wifi().error ? app.outputs().wifi().error->shown().c_str() : "");
    return 1;
  }
  remote::RemoteServer& server = *test::staged_remote_server(app);
  std::vector<std::uint64_t> mirrors;
  for (int i = 0; i < 8; ++i) mirrors.push_back(add_client(server, remote::RemoteMode::Mirror, app.camera()));
  std::printf("view %u x %u; %d frames per phase; viewers in the client table (no browsers)\n", kViewW, kViewH,
              frames);

  // 1. Mirror viewers only.
  const auto t1 = Clock::now();
  const Phase one = run_phase(h, frames);
  const double seconds1 = bench::ms_since(t1) / 1000.0;
  int fewest = frames;
  for (const std::uint64_t id : mirrors) fewest = std::min(fewest, one.seen.at(id).pictures);
  const double share = one.main_renders > 0 ? 100.0 * fewest / one.main_renders : 0.0;
  std::printf("main view: %d renders in %.2f s (%.1f per second)\n", one.main_renders, seconds1,
              one.main_renders / seconds1);
  std::printf("target mirror_share: %.1f %% (95 %%) %s  [fewest pictures %d of %d renders]\n", share,
              bench::verdict(share >= 95.0), fewest, one.main_renders);
  const double p95 = percentile(one.latency_ms, 0.95);
  std::printf("target latency_ms_p95: %.1f ms (100 ms) %s  [median %.1f ms]\n", p95, bench::verdict(p95 <= 100.0),
              percentile(one.latency_ms, 0.5));
  const double step_median = bench::median(one.step_ms);
  const double step_p95 = percentile(one.step_ms, 0.95);
  std::printf("target update_remote_streams_ms: median %.3f, p95 %.3f ms (1 ms) %s  [floor: the copy's GPU calls "
              "alone, median %.3f, p95 %.3f ms]\n",
              step_median, step_p95, bench::verdict(step_p95 <= 1.0), bench::median(floor_ms),
              percentile(floor_ms, 0.95));

  // 2. Three own views beside them.
  std::vector<std::uint64_t> own;
  for (int i = 0; i < 3; ++i) own.push_back(add_client(server, remote::RemoteMode::Free, app.camera()));
  const auto t2 = Clock::now();
  const Phase two = run_phase(h, frames);
  const double seconds2 = bench::ms_since(t2) / 1000.0;
  double mean = 0.0;
  for (const std::uint64_t id : own) mean += two.seen.at(id).pictures;
  mean /= static_cast<double>(own.size());
  double worst = 0.0;
  std::string counts;
  for (const std::uint64_t id : own) {
    const int n = two.seen.at(id).pictures;
    worst = std::max(worst, mean > 0.0 ? std::abs(n - mean) / mean : 1.0);
    counts += std::to_string(n) + " ";
  }
  std::printf("main view: %d renders in %.2f s (%.1f per second) with %llu own-view renders\n", two.main_renders,
              seconds2, two.main_renders / seconds2, static_cast<unsigned long long>(two.own_renders));
  std::printf("target own_view_fairness: %.1f %% from the mean (20 %%) %s  [pictures %s]\n", 100.0 * worst,
              bench::verdict(mean > 0.0 && worst <= 0.2), counts.c_str());
  std::printf("update_remote_streams with own views: median %.3f ms, p95 %.3f ms (the own-view renders included)\n",
              bench::median(two.step_ms), percentile(two.step_ms, 0.95));
  app.outputs().stop_remote_server();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(30, std::atoi(argv[1])) : 300;
  int code = 1;
  bench::run_on_two_cores([&] { code = run(frames); });
  return code;
}
