// The interface thread's cost of the comp source picker and the Multiple
// comps window:
//   build/bench/comp_panels [frames]   (default 600)
// Run it once on all cores and once pinned (taskset -c 0,1). It needs the
// stand-in NDI runtime of the tests, built beside it in the same build
// folder (ninja ndi_standin_full comp_panels), which announces 1,000
// sources; the App runs on the test harness (EGL without a display, ImGui
// without a platform back end) with the sample stage.
// Each figure is a median over `frames` ImGui frames (NewFrame to Render),
// taken alternately with an empty frame, the floor of the same run:
//   1. the main comp's picker open with 1,000 sources (taking the finder's
//      list included): floor + 0.2 ms;
//   2. the Multiple comps window with 64 extra comps and 2,000 screens:
//      floor + 0.5 ms;
//   3. the same window with 100,000 extra comps: floor + 2 ms;
//   4. taking the finder's list of 1,000 names alone, as the picker and the
//      windows do each frame (under the finder's lock; the names are read
//      after it): under 50 µs.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/comp_sources.hpp"
#include "app/multi_comp_window.hpp"
#include "app/ui.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "bench_util.hpp"
#include "ndi_standin/controls.hpp"
#include "platform/dynamic_library.hpp"
#include "platform/process.hpp"
#include "render/headless_gl.hpp"
#include "video/ndi_finder.hpp"

namespace {

using namespace tarnis;

constexpr std::size_t kSources = 1000;
constexpr double kPickerOverFloorMs = 0.2;
constexpr double kWindowOverFloorMs = 0.5;
constexpr double kHugeOverFloorMs = 2.0;
constexpr double kCopyUs = 50.0;

struct Medians {
  double floor = 0.0;
  double body = 0.0;
};

// `frames` frames of `body` and as many empty frames, alternately.
Medians compare(int frames, const std::function<void()>& body) {
  std::vector<double> empty;
  std::vector<double> ours;
  for (int f = 0; f < 2 * frames; ++f) {
    const auto t0 = std::chrono::steady_clock::now();
    ImGui::NewFrame();
    if (f % 2 == 1) body();
    ImGui::Render();
    (f % 2 == 1 ? ours : empty).push_back(bench::ms_since(t0));
  }
  return {bench::median(empty), bench::median(ours)};
}

// The widgets `body` draws in one frame: what the figures cover.
std::size_t widgets_drawn(const std::function<void()>& body) {
  app::ui::Recorder recorder;
  app::ui::set_recorder(&recorder);
  ImGui::NewFrame();
  body();
  ImGui::Render();
  app::ui::set_recorder(nullptr);
  return recorder.items.size();
}

void report(const char* name, const Medians& m, double limit_ms) {
  const double over = m.body - m.floor;
  std::printf("target %s: %.4f ms over the floor (%.2f ms) %s; frame %.4f ms, empty frame %.4f ms\n", name, over,
              limit_ms, bench::verdict(over <= limit_ms), m.body, m.floor);
}

// The main comp's combo box with its picker open, as the top bar draws it.
void open_picker(app::App& app) {
  ImGui::SetNextWindowPos(ImVec2(20.0f, 20.0f));
  ImGui::SetNextWindowSize(ImVec2(400.0f, 80.0f));
  ImGui::Begin("bench_picker", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  const ImGuiID popup = ImHashStr("##ComboPopup", 0, ImGui::GetID("##bench_source"));
  if (!ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None)) ImGui::OpenPopupEx(popup);
  const project::CompSource& current = app.session().project.source;
  if (app::ui::begin_combo("Test pattern", "bench_source", 260.0f)) {
    if (auto picked = app::comp_source_menu(app.session(), app.documents(), current, 0)) std::printf("unexpected pick\n");
    app::ui::end_combo();
  }
  ImGui::End();
}

// The stand-in runtime's folder beside this program's build folder, and
// the controls the benchmark uses.
struct StandIn {
  std::filesystem::path dir;
  TnResetFn reset = nullptr;
  TnSetFn set = nullptr;
  TnCountFn count = nullptr;
  TnAddSourceFn add_source = nullptr;
};

std::optional<StandIn> stand_in(const platform::DynamicLibrary& lib, std::filesystem::path dir) {
  auto reset = lib.symbol("tn_standin_reset");
  auto set = lib.symbol("tn_standin_set");
  auto count = lib.symbol("tn_standin_count");
  auto add_source = lib.symbol("tn_standin_add_source");
  if (!reset || !set || !count || !add_source) return std::nullopt;
  return StandIn{std::move(dir), reinterpret_cast<TnResetFn>(*reset), reinterpret_cast<TnSetFn>(*set),
                 reinterpret_cast<TnCountFn>(*count), reinterpret_cast<TnAddSourceFn>(*add_source)};
}

int run(int frames, const StandIn& standin) {
  render::HeadlessGl::Error error{};
  const std::unique_ptr<render::HeadlessGl> gl = render::HeadlessGl::create(&error);
  if (!gl) {
    std::printf("no GL context: %s\n", error.text.c_str());
    return 1;
  }
  standin.reset();
  for (std::size_t i = 0; i < kSources; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "MEDIA-SERVER-%04zu (Arena Comp %zu)", i, i % 7);
    standin.add_source(name, "127.0.0.1:5961");
  }
  ::setenv("NDI_LIB_DIR", standin.dir.c_str(), 1);

  test::AppHarness h({.view_scale = std::nullopt});
  if (!h.ok()) {
    std::printf("App::new_ failed: %s\n", h.error().c_str());
    return 1;
  }
  if (!h.run_until_loaded()) {
    std::printf("the sample stage did not load\n");
    return 1;
  }
  app::App& app = h.app();
  test::use_quick_render(app);
  session::Session& s = app.session();
  s.ensure_ndi();
  if (!s.ndi || !s.ndi_finder) {
    std::printf("the stand-in did not load: %s\n", s.ndi_error.value_or("").c_str());
    return 1;
  }
  if (!h.run_until([&] { return s.ndi_source_list()->size() == kSources; }, 100000, std::chrono::seconds(20))) {
    std::printf("the finder did not list the %zu sources\n", kSources);
    return 1;
  }
  app::ui::set_recorder(nullptr);  // the harness records for its tests; the program does not
  ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  std::printf("%d frames each; %zu NDI sources listed\n", frames, kSources);

  // 4. Taking the list alone.
  std::vector<double> copies;
  std::size_t copied = 0;
  for (int i = 0; i < frames; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    copied += s.ndi_source_list()->size();
    copies.push_back(bench::ms_since(t0) * 1000.0);
  }
  const double copy_us = bench::median(copies);

  // 1. The picker.
  const auto picker = [&] { open_picker(app); };
  widgets_drawn(picker);  // the list opens in this frame and is laid out in the next
  std::printf("picker: %zu widgets drawn\n", widgets_drawn(picker));
  report("picker_1000_sources", compare(frames, picker), kPickerOverFloorMs);

  // 2. The window: 64 running comps (their records without receivers, so
  // nothing else takes the cores), 2,000 screens spread over them.
  app.panels().window<app::MultiCompWindow>().open = true;
  s.project.extra_sources.clear();
  for (std::size_t i = 0; i < 64; ++i)
    s.project.extra_sources.push_back(project::NdiStream{"MEDIA-SERVER-" + std::to_string(i) + " (Arena Comp)"});
  s.comp_inputs.clear();
  s.comp_inputs.resize(64);
  for (session::CompInput& record : s.comp_inputs) {
    record.size = std::pair<std::uint32_t, std::uint32_t>{1920, 1080};
    record.rate = 60.0f;
  }
  const project::ScreenConfig model = s.project.screens.empty() ? project::ScreenConfig{} : s.project.screens[0];
  s.project.screens.assign(2000, model);
  for (std::size_t i = 0; i < s.project.screens.size(); ++i)
    s.project.screens[i].input = static_cast<std::uint32_t>(i % 65);
  const auto window = [&] { app.multi_comp_window().draw(); };
  report("multi_comps_64_comps_2000_screens", compare(frames, window), kWindowOverFloorMs);
  std::printf("window with 64 comps: %zu widgets drawn\n", widgets_drawn(window));

  // 3. 100,000 comps; the session starts only the first 64.
  s.project.extra_sources.resize(100000, project::TestPattern{});
  report("multi_comps_100000_comps", compare(frames, window), kHugeOverFloorMs);
  std::printf("window with 100,000 comps: %zu widgets drawn\n", widgets_drawn(window));

  std::printf("target locked_copy_1000_names: %.2f us (%.0f us) %s; a list of %zu names taken\n", copy_us, kCopyUs,
              bench::verdict(copy_us < kCopyUs), copied / static_cast<std::size_t>(std::max(frames, 1)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 100) : 600;
  const std::optional<std::filesystem::path> exe = platform::self_exe();
  const std::filesystem::path dir =
      exe ? exe->parent_path().parent_path() / "tests" / "ndi_standin" / "full" : std::filesystem::path();
  // Opened for the whole run: the finder's thread runs in it.
  auto lib = platform::DynamicLibrary::open(dir / "libndi.so.6");
  if (!lib) {
    std::printf("no stand-in NDI runtime in %s (ninja ndi_standin_full): %s\n", dir.string().c_str(),
                lib.error().text().c_str());
    return 1;
  }
  const std::optional<StandIn> standin = stand_in(*lib, dir);
  if (!standin) {
    std::printf("the stand-in lacks its controls\n");
    return 1;
  }
  const int code = run(frames, *standin);
  // The finder's thread runs on in the stand-in for up to a second after
  // its session went: it ends before the process does.
  standin->set("wake", 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (standin->count("finders") > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return code;
}
