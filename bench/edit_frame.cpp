// The whole interface frame while a big edited show is edited:
//   build/bench/edit_frame [steps] [selected] [render_scale]
//   (defaults 8 steps, 843 selected, a 10 % view)
// The App runs on the test harness (EGL without a display, ImGui without a
// platform back end, the software rasteriser) with the sample stage, 2,000
// program-made copies of its top-level objects (its lights left out) and
// 2,000 object edits, one moving each copy; no lights and no audience. The Objects tab is open with
// `selected` copies selected, as when a user nudges them. Every frame is
// App::logic and App::ui with the stage view rendered, then glFinish, so
// the GPU's share of the frame is inside it.
//
// Per step, alternating so that every kind sees the same machine:
// - idle frames of the same view (the view rendered, nothing edited);
// - the nudge: the frame whose release of the "X+" button moves the
//   selection (target: median within 1.5x the idle frames' median);
// - the frames while the rebuilt show is made on its worker and goes up
//   (the frames a user's further nudges fall in; target: median within
//   1.5x the idle median), and the frame where it lands (the new scene
//   installed; target: median within 1.5x the idle median).
// Run it on as quiet a machine as there is; under load the figures swing.

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.hpp"
#include "app/left_panel.hpp"
#include "app/work/documents.hpp"
#include "app/work/object_editing.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "bench_util.hpp"
#include "edits/edits.hpp"
#include "render/headless_gl.hpp"
#include "render/renderer.hpp"
#include "session/session.hpp"
#include "skp/model.hpp"

namespace {

using namespace tarnis;

constexpr std::size_t kCopies = 2000;
constexpr std::size_t kObjectEdits = 2000;
constexpr double kRatioTarget = 1.5;
constexpr double kFrameStep = 1.0 / 30.0;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// One frame of the window, its GPU work finished: milliseconds.
double timed_frame(test::AppHarness& h) {
  h.advance(kFrameStep);
  const auto t0 = std::chrono::steady_clock::now();
  h.frame();
  glFinish();
  return bench::ms_since(t0);
}

// The copies and the edits: copy k of the top-level object k mod n (the
// lights left out: a copied light is a fixture of the rig), placed on a
// grid beside the stage; each copy then moved 10 cm, as a user places
// copies, which gives it an object edit of its own.
project::Edits big_edits(const skp::SkpModel& model, const std::set<std::uint64_t>& lights,
                         std::vector<project::ObjectPath>& copies) {
  project::Edits edits;
  const std::vector<skp::SkpInstance>& top = model.definition(model.root).instances;
  std::vector<const skp::SkpInstance*> sources;
  for (const skp::SkpInstance& instance : top)
    if (!lights.contains(instance.id)) sources.push_back(&instance);
  if (sources.empty()) return edits;
  for (std::size_t k = 0; k < kCopies; ++k) {
    const skp::SkpInstance& source = *sources[k % sources.size()];
    const glm::dvec3 offset(static_cast<double>(k % 50) * 120.0, 2000.0 + static_cast<double>(k / 50) * 120.0, 0.0);
    project::Duplicate copy;
    copy.source = {source.id};
    copy.id = project::kFirstDuplicateId + k;
    copy.xf = edits::to_edit_transform(glm::translate(glm::dmat4(1.0), offset) * source.transform);
    edits.duplicates.push_back(copy);
    copies.push_back({copy.id});
    if (edits.objects.size() < kObjectEdits) {
      project::ObjectEdit moved;
      moved.path = {copy.id};
      moved.xf = edits::to_edit_transform(glm::translate(glm::dmat4(1.0), offset + glm::dvec3(4.0, 0.0, 0.0)) *
                                          source.transform);
      edits.objects.push_back(std::move(moved));
    }
  }
  return edits;
}

struct Figures {
  std::vector<double> idle;
  std::vector<double> nudge;
  std::vector<double> landing;
  std::vector<double> between;  // frames while the rebuild is made and goes up
};

int run(int steps, std::size_t selected, float render_scale) {
  render::HeadlessGl::Error error{};
  const std::unique_ptr<render::HeadlessGl> gl = render::HeadlessGl::create(&error);
  if (!gl) {
    std::printf("no GL context: %s\n", error.text.c_str());
    return 1;
  }
  test::AppHarness h({.width = 1600.0f, .height = 1000.0f, .view_scale = std::nullopt});
  if (!h.ok() || !h.run_until_loaded()) {
    std::printf("the sample stage did not load: %s\n", h.error().c_str());
    return 1;
  }
  app::App& app = h.app();
  session::Session& s = app.session();
  test::use_quick_render(app);
  s.project.render.render_scale = render_scale;
  s.project.render.auto_res = false;
  s.project.lights.enabled = false;
  s.project.crowd.enabled = false;

  std::set<std::uint64_t> lights;
  if (s.engine)
    for (const lights::detect::DetectedFixture& f : s.engine->fixtures)
      if (!f.path.empty()) lights.insert(f.path.front());
  std::vector<project::ObjectPath> copies;
  s.project.edits = big_edits(*s.source_model, lights, copies);
  app.documents().request_rebuild();
  if (!h.run_until_loaded(20000, std::chrono::seconds(600)) ||
      !h.run_until([&] { return !s.show_install_pending(); }, 2000, std::chrono::seconds(120))) {
    std::printf("the edited show was not built\n");
    return 1;
  }
  selected = std::min(selected, copies.size());
  app::ObjectEditor& editor = test::staged_editor(app);
  editor.selection.assign(copies.begin(), copies.begin() + static_cast<std::ptrdiff_t>(selected));
  editor.cache.drop();
  app.show_tab(app::LeftTab::Objects);
  for (int i = 0; i < 10; ++i) timed_frame(h);
  const app::ui::RecordedItem* button = h.item("X+");
  if (button == nullptr) {
    std::printf("no X+ nudge in the Objects tab\n");
    return 1;
  }
  const glm::vec2 at{0.5f * (button->rect.x0 + button->rect.x1), 0.5f * (button->rect.y0 + button->rect.y1)};
  std::printf("%zu copies, %zu object edits, %zu selected, view %ux%u, %zu instances drawn\n",
              s.project.edits.duplicates.size(), s.project.edits.objects.size(), selected, app.driver().view_width,
              app.driver().view_height, s.scene ? s.scene->instances.size() : 0);

  constexpr int kIdlePerStep = 6;
  Figures f;
  for (int step = 0; step < steps; ++step) {
    h.move_to(at);
    for (int i = 0; i < kIdlePerStep; ++i) f.idle.push_back(timed_frame(h));
    h.hold_button(0, true);
    timed_frame(h);
    h.hold_button(0, false);
    const project::Edits before = s.project.edits;
    f.nudge.push_back(timed_frame(h));
    if (s.project.edits == before) {
      std::printf("the nudge of step %d moved nothing\n", step + 1);
      return 1;
    }
    // Frames until the rebuilt scene is live; the one where it lands is
    // the frame whose end finds a new scene installed.
    h.move_to({-1.0f, -1.0f});
    const app::Work& work = app.documents().work();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    bool landed = false;
    const auto pending = [&] { return work.rebuild_running || work.rebuild_requested || s.show_install_pending(); };
    while (!landed && std::chrono::steady_clock::now() < deadline) {
      const bool was_pending = pending();
      const double ms = timed_frame(h);
      if (was_pending && !pending()) {
        f.landing.push_back(ms);
        landed = true;
      } else {
        f.between.push_back(ms);
      }
    }
    if (!landed) {
      std::printf("the rebuild of step %d never landed\n", step + 1);
      return 1;
    }
    for (int i = 0; i < 3; ++i) timed_frame(h);
  }

  const double idle = bench::median(f.idle);
  const double nudge = bench::median(f.nudge);
  const double landing = bench::median(f.landing);
  std::printf("idle frames: median %.1f ms, p90 %.1f ms (%zu)\n", idle, percentile(f.idle, 0.9), f.idle.size());
  const double between = bench::median(f.between);
  std::printf("  target rebuild_frames: %.1f ms, %.2fx idle (%.1fx) %s; max %.1f ms (%zu frames)\n", between,
              between / idle, kRatioTarget, bench::verdict(between <= kRatioTarget * idle), percentile(f.between, 1.0),
              f.between.size());
  std::printf("  target nudge_frame: %.1f ms, %.2fx idle (%.1fx) %s; max %.1f ms\n", nudge, nudge / idle,
              kRatioTarget, bench::verdict(nudge <= kRatioTarget * idle), percentile(f.nudge, 1.0));
  std::printf("  target landing_frame: %.1f ms, %.2fx idle (%.1fx) %s; max %.1f ms\n", landing, landing / idle,
              kRatioTarget, bench::verdict(landing <= kRatioTarget * idle), percentile(f.landing, 1.0));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const tarnis::bench::WorkersReaped reaped;
  const int steps = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 8;
  const std::size_t selected = argc > 2 ? static_cast<std::size_t>(std::max(std::atoi(argv[2]), 1)) : 843;
  const float scale = argc > 3 ? static_cast<float>(std::atof(argv[3])) : 0.1f;
  return run(steps, selected, scale);
}
