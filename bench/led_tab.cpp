// The LED Screens tab with a large show:
//   build/bench/led_tab [frames] [top|end]   (default 600; "top" or "end": only
//   that half of case 1, for an instruction count of the steady frame under
//   valgrind --tool=callgrind --toggle-collect='tarnis::app::LeftPanel::draw*')
// The App runs on the test harness (EGL without a display, ImGui without a
// platform back end) with the sample stage, its project holding 500 screens
// (three rules and two 64-point masks each) and its scene 500 surfaces; the
// editor shows screen 0 and the left panel is 900 points high. Run it once
// pinned (taskset -c 0,1) and once on all cores.
// 1. A frame in which nothing changes: the left panel with the tab, timed
//    from the panel's call to its return, scrolled to its top and to its end
//    (the editor in view) (target: the slower median under 0.3 ms).
// 2. The tab's undo snapshot and commit with nothing changed, alone: heap
//    allocations counted by operator new on this thread (target: none), and
//    the time beside one == of the same list (target: within 2.5x, medians).
// 3. Frames in which the editor's width field is dragged by one point, so
//    one width changes per frame (a drag: the undo pushes merge), beside one
//    copy plus one == of the list (target: within 2x, medians). The commit
//    path alone with one width changed is printed beside it.

#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/led_screens_tab.hpp"
#include "app/left_panel.hpp"
#include "app/screen_tab.hpp"
#include "app/ui.hpp"
#include "app/work/object_editing.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "bench_util.hpp"
#include "render/headless_gl.hpp"
#include "support/alloc_counter.hpp"

// ---- heap allocations made by this thread
namespace {

using namespace tarnis;

constexpr std::size_t kScreens = 500;
constexpr std::size_t kMaskPoints = 64;
constexpr float kPanelHeight = 900.0f;
constexpr double kSteadyTargetMs = 0.3;
constexpr double kCommitRatioTarget = 2.5;
constexpr double kWidthRatioTarget = 2.0;

project::Mask mask(std::size_t seed) {
  project::Mask m;
  std::vector<project::RectPoint> contour;
  for (std::size_t k = 0; k < kMaskPoints; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(kMaskPoints);
    contour.push_back({t, 0.5f + 0.001f * static_cast<float>(seed % 97)});
  }
  m.contours.push_back(std::move(contour));
  return m;
}

std::vector<project::ScreenConfig> big_list() {
  std::vector<project::ScreenConfig> screens;
  for (std::size_t i = 0; i < kScreens; ++i) {
    project::ScreenConfig s;
    s.name = "Màn LED số " + std::to_string(i + 1);
    s.rules = {project::TagRule{"LED " + std::to_string(i)}, project::MaterialRule{"Vật liệu " + std::to_string(i)},
               project::InstanceRule{i + 1}};
    s.rect = {static_cast<float>(i % 20) * 96.0f, static_cast<float>(i / 20) * 40.0f, 96.0f, 40.0f};
    s.masks = {mask(i), mask(i + 1)};
    s.kind = static_cast<project::ScreenKind>(i % 3);
    s.input = static_cast<std::uint32_t>(i % 4);
    screens.push_back(std::move(s));
  }
  return screens;
}

// This thread's processor time: on a busy machine a frame's wall time also
// holds the time it waited for a core.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::vector<double> time_frames(int frames, const std::function<void(int)>& before, app::App& app,
                                const app::AreaRect& region, std::vector<double>* cpu = nullptr) {
  std::vector<double> ms;
  for (int f = 0; f < frames; ++f) {
    before(f);
    ImGui::NewFrame();
    const double c0 = thread_cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    app.left_panel().draw(region);
    ms.push_back(bench::ms_since(t0));
    if (cpu != nullptr) cpu->push_back(thread_cpu_ms() - c0);
    ImGui::Render();
  }
  return ms;
}

int run(int frames, std::string_view only) {
  render::HeadlessGl::Error error{};
  const std::unique_ptr<render::HeadlessGl> gl = render::HeadlessGl::create(&error);
  if (!gl) {
    std::printf("no GL context: %s\n", error.text.c_str());
    return 1;
  }
  test::AppHarness h({.height = 1000.0f, .view_scale = std::nullopt});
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
  app.show_tab(app::LeftTab::LedScreens);
  s.project.screens = big_list();
  s.scene->screens.resize(kScreens);
  for (std::size_t i = 0; i < kScreens; ++i) {
    s.scene->screens[i].area = 2.0f + static_cast<float>(i % 50);
    s.scene->screens[i].size = {4.0f, 2.0f};
    s.scene->screens[i].face_count = 2;
  }
  app.screen_map().selected_screen = 0;
  app.led_screens_tab().state().multi_selection.clear();
  s.project.render.fps_cap = 30;
  for (int i = 0; i < 5; ++i) h.frame();
  app::ui::set_recorder(nullptr);

  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60.0f;
  io.MousePos = ImVec2(-1.0f, -1.0f);
  app::AreaRect region = app.driver().layout.left;
  region.h = kPanelHeight;
  std::vector<project::ScreenConfig>& screens = s.project.screens;

  // The panel scrolled to its top (the toolbar and the first rows) or to its
  // end (the last rows and the editor).
  const auto scroll = [&](float notches) {
    io.MousePos = ImVec2(region.x + region.w * 0.5f, region.y + region.h * 0.5f);
    for (int f = 0; f < 3; ++f) {
      io.MouseWheel = notches;
      time_frames(1, [](int) {}, app, region);
    }
    io.MouseWheel = 0.0f;
    io.MousePos = ImVec2(-1.0f, -1.0f);
    time_frames(3, [](int) {}, app, region);
  };

  // 1. Nothing changes, at the top and at the end.
  if (only == "top" || only == "end") {
    scroll(only == "top" ? 100000.0f : -100000.0f);
    const std::vector<double> ms = time_frames(frames, [](int) {}, app, region);
    std::printf("steady frame at the %s: median %.3f ms over %d frames\n", only == "top" ? "top" : "end",
                bench::median(ms), frames);
    return 0;
  }
  scroll(100000.0f);
  const std::vector<double> top_ms = time_frames(frames, [](int) {}, app, region);
  scroll(-100000.0f);
  const std::vector<double> end_ms = time_frames(frames, [](int) {}, app, region);
  const std::size_t steps_after_steady = app.objects().editor().undo.undo_steps().size();

  // 2. Snapshot and commit alone, nothing changed, beside one ==.
  const std::vector<project::ScreenConfig> same = screens;
  volatile bool sink = false;
  app.led_screens_tab().snapshot();
  std::uint64_t allocations = 0;
  const double commit_ms = bench::time_ms(frames, [&] {
    const std::uint64_t before = tarnis::test::thread_allocation_calls();
    app.led_screens_tab().snapshot();
    app::ScreenTabFrame frame;
    app.led_screens_tab().commit(frame);
    allocations += tarnis::test::thread_allocation_calls() - before;
  });
  const double equal_ms = bench::time_ms(frames, [&] { sink = screens == same; });

  // 3. The editor's width dragged one point each frame.
  app::ui::Recorder recorder;
  app::ui::set_recorder(&recorder);
  ImGui::NewFrame();
  app.left_panel().draw(region);
  ImGui::Render();
  app::ui::set_recorder(nullptr);
  const app::ui::RecordedItem* width_field = recorder.find_id("w");
  std::vector<double> width_ms, width_cpu_ms;
  std::size_t width_changes = 0;
  float width_low = 0.0f, width_high = 0.0f;
  if (width_field != nullptr) {
    const ImVec2 at((width_field->rect.x0 + width_field->rect.x1) * 0.5f,
                    (width_field->rect.y0 + width_field->rect.y1) * 0.5f);
    // Pressed, then past the drag threshold: every later frame moves one point.
    io.MousePos = at;
    time_frames(1, [](int) {}, app, region);
    io.MouseDown[0] = true;
    time_frames(1, [](int) {}, app, region);
    io.MousePos = ImVec2(at.x + 10.0f, at.y);
    time_frames(2, [](int) {}, app, region);
    float last = screens[0].rect[2];
    width_ms = time_frames(
        frames,
        [&](int f) {
          io.MousePos = ImVec2(at.x + (f % 2 == 0 ? 11.0f : 10.0f), at.y);
          if (screens[0].rect[2] != last) ++width_changes;
          last = screens[0].rect[2];
          width_low = f == 0 ? last : std::min(width_low, last);
          width_high = f == 0 ? last : std::max(width_high, last);
        },
        app, region, &width_cpu_ms);
    io.MouseDown[0] = false;
    io.MousePos = ImVec2(-1.0f, -1.0f);
    time_frames(2, [](int) {}, app, region);
  }
  const double copy_equal_ms = bench::time_ms(frames, [&] {
    const std::vector<project::ScreenConfig> copy = screens;
    sink = copy == screens;
  });
  const double width_commit_ms = bench::time_ms(frames, [&] {
    app.led_screens_tab().snapshot();
    screens[0].rect[2] = screens[0].rect[2] == 100.0f ? 101.0f : 100.0f;
    app::ScreenTabFrame frame;
    app.led_screens_tab().commit(frame);
  });
  // Where a width frame's time goes besides the tab: the editor's resend of
  // the screens after a change of place, and the test patterns applied again
  // (handed to the running pattern).
  const double rebind_ms = bench::time_ms(21, [&] {
    screens[0].rect[2] = screens[0].rect[2] == 100.0f ? 101.0f : 100.0f;
    s.rebind_screen_textures();
  });
  const double refresh_ms = bench::time_ms(21, [&] { app.refresh_test_patterns(); });
  (void)sink;

  const double steady = std::max(bench::median(top_ms), bench::median(end_ms));
  const double commit_ratio = equal_ms > 0.0 ? commit_ms / equal_ms : 0.0;
  const double width = bench::median(width_ms);
  const double width_ratio = copy_equal_ms > 0.0 ? width / copy_equal_ms : 0.0;
  const bool dragged = width_field != nullptr && width_changes + 1 >= static_cast<std::size_t>(frames);
  std::printf("%d frames each; %zu screens (3 rules, 2 masks of %zu points), %zu surfaces, editor on screen 0, "
              "panel %.0f x %.0f points\n",
              frames, kScreens, kMaskPoints, s.scene->screens.size(), region.w, region.h);
  std::printf("target led_tab_steady_frame: %.3f ms (%.1f ms) %s; the slower of the panel at its top (median "
              "%.3f ms) and at its end with the editor (median %.3f ms); undo steps made %zu\n",
              steady, kSteadyTargetMs, bench::verdict(steady < kSteadyTargetMs && steps_after_steady == 0),
              bench::median(top_ms), bench::median(end_ms), steps_after_steady);
  std::printf("target led_tab_commit_allocations: %llu over %d snapshot+commit (0) %s\n",
              static_cast<unsigned long long>(allocations), frames, bench::verdict(allocations == 0));
  std::printf("target led_tab_commit_vs_equal: %.2fx (%.1fx) %s; snapshot+commit %.3f ms, one == %.3f ms\n",
              commit_ratio, kCommitRatioTarget, bench::verdict(commit_ratio <= kCommitRatioTarget), commit_ms,
              equal_ms);
  std::printf("target led_tab_width_frame_vs_copy_equal: %.2fx (%.1fx) %s; frame %.3f ms, one copy + one == %.3f ms; "
              "width changed in %zu of %d frames (%.0f to %.0f)%s\n",
              width_ratio, kWidthRatioTarget, bench::verdict(dragged && width_ratio <= kWidthRatioTarget), width,
              copy_equal_ms, width_changes, frames, width_low, width_high, width_field != nullptr ? "" : " (no width field drawn)");
  std::printf("processor time of this thread in a width frame: median %.3f ms\n", bench::median(width_cpu_ms));
  std::printf("the commit path alone with one width changed: %.3f ms (%.2fx of one copy + one ==)\n",
              width_commit_ms, copy_equal_ms > 0.0 ? width_commit_ms / copy_equal_ms : 0.0);
  std::printf("beside the tab in a width frame: Session::rebind_screen_textures after a width change %.3f ms, "
              "App::refresh_test_patterns %.3f ms\n",
              rebind_ms, refresh_ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 100) : 600;
  return run(frames, argc > 2 ? std::string_view(argv[2]) : std::string_view());
}
