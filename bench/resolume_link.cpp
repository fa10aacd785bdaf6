// The Resolume link's costs on the interface thread, on a generated set-up
// of 4 server screens and 500 slices (masks, Bezier and homography warps)
// and a project of 200 screens linked to them. Run it as
//   taskset -c 0,1 resolume_link [runs]
// Targets:
//  - the follow after a save (ResolumeLinkService::update_from_file with a new time):
//    within 1.2x of its parts timed alone (the parse, 200 find_slice and
//    slice_uv_quad), and under 16.7 ms;
//  - an idle frame's call (no check due) under 1 us, and a due check of an
//    unchanged file (its stat) under 50 us;
//  - the import (ResolumeLinkService::import_xml): within 1.1x of the parse plus
//    auto_assign timed alone;
//  - the window with 200 rows and a slice list open on 500 slices: under
//    1 ms above an empty ImGui frame;
//  - a set-up of 20,000 slices refused, without matching, in under 200 ms.
#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/resolume_ui/link_state.hpp"
#include "app/resolume_ui/resolume_window.hpp"
#include "app/work/resolume_link.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "bench_util.hpp"
#include "project/project.hpp"
#include "render/headless_gl.hpp"
#include "resolume/link.hpp"
#include "resolume/setup_file.hpp"
#include "resolume/slice_map.hpp"
#include "support/resolume_setup_writer.hpp"
#include "support/temp_dir.hpp"

namespace tarnis {
namespace {

namespace fs = std::filesystem;

constexpr int kServerScreens = 4;
constexpr int kSlicesPerScreen = 125;
constexpr std::size_t kLinked = 200;
constexpr double kFollowRatio = 1.2;
constexpr double kFollowMs = 16.7;
constexpr double kIdleUs = 1.0;
constexpr double kStatUs = 50.0;
constexpr double kImportRatio = 1.1;
constexpr double kWindowMs = 1.0;

std::string setup_text(float shift) {
  std::vector<test::XmlScreen> screens;
  for (int s = 0; s < kServerScreens; ++s) {
    test::XmlScreen screen{.name = fmt::format("Screen {}", s + 1), .name_param = fmt::format("Screen {}", s + 1)};
    for (int k = 0; k < kSlicesPerScreen; ++k) {
      const int n = s * kSlicesPerScreen + k;
      const float x = static_cast<float>(n % 25) * 76.0f + shift;
      const float y = static_cast<float>(n / 25) * 54.0f;
      test::XmlSlice slice{.id = static_cast<std::uint64_t>(n + 1), .name = fmt::format("Slice {}", n + 1),
                           .input = test::rect_quad(x, y, 70, 50), .output = test::rect_quad(x, y, 70, 50)};
      slice.bezier_offset = n % 3 == 0 ? 4.0f : 0.0f;
      slice.homography = n % 5 == 0;
      if (n % 2 == 0) slice.masks.push_back({.contour = {{x + 5, y + 5}, {x + 60, y + 8}, {x + 50, y + 45}, {x + 8, y + 40}}});
      screen.slices.push_back(std::move(slice));
    }
    screens.push_back(std::move(screen));
  }
  return test::advanced_output_xml(screens, false, {1920, 1080});
}

void write(const fs::path& path, const std::string& text, int seconds) {
  std::ofstream(path, std::ios::binary) << text;
  fs::last_write_time(path, fs::file_time_type(std::chrono::seconds(1'700'000'000 + seconds)));
}

double us(double ms) { return ms * 1000.0; }

int run(int runs) {
  render::HeadlessGl::Error error{};
  const std::unique_ptr<render::HeadlessGl> gl = render::HeadlessGl::create(&error);
  if (!gl) {
    std::printf("no GL context: %s\n", error.text.c_str());
    return 1;
  }
  const test::TempDir dir("reslink-bench");
  const fs::path a = dir / "a.xml";
  const fs::path b = dir / "b.xml";
  const std::string text_a = setup_text(0.0f);
  const std::string text_b = setup_text(3.0f);
  write(a, text_a, 0);
  write(b, text_b, 0);

  project::Project p;
  p.source = project::NoSignal{};
  for (std::size_t i = 0; i < kLinked; ++i) {
    project::ScreenConfig c = project::ScreenConfig::new_(fmt::format("Slice {}", i * 2 + 1),
                                                          project::TagRule{fmt::format("t{}", i)}, 1920, 1080);
    p.screens.push_back(std::move(c));
  }
  const fs::path show = dir / "show.tarnis.json";
  if (!p.save(show)) return 1;
  test::AppHarness h({.args = {show.string()}, .height = 1000.0f, .view_scale = std::nullopt});
  if (!h.ok()) {
    std::printf("App::new_ failed: %s\n", h.error().c_str());
    return 1;
  }
  h.frame();
  app::App& app = h.app();
  session::Session& s = app.session();
  app::ResolumeLink& link = test::staged_link(app);

  // ---- the import against its parts, timed in turns so that both see the
  // same load of the machine.
  std::vector<std::string> names;
  for (const auto& c : s.project.screens) names.push_back(c.name);
  std::vector<double> import_runs;
  std::vector<double> import_part_runs;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    app.resolume().import_xml(a);
    import_runs.push_back(bench::ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    const auto loaded = resolume::load_setup_file(a);
    const auto links = resolume::auto_assign(names, {}, loaded->setup);
    if (links.size() != names.size()) std::abort();
    import_part_runs.push_back(bench::ms_since(t0));
  }
  const double import_ms = bench::median(import_runs);
  const double import_parts_ms = bench::median(import_part_runs);
  const std::size_t assigned = app::resolume_ui::count_linked(link.links);
  app.resolume().apply_links();

  // ---- the follow after a save: the followed file alternates between two
  // set-ups, each read with a time never applied before.
  int save = 1;
  std::size_t moved = 0;
  std::vector<double> follow_runs;
  std::vector<double> part_runs;
  std::vector<project::ScreenConfig> scratch = s.project.screens;
  for (int r = 0; r < runs; ++r) {
    const float before = s.project.screens[0].rect[0];
    s.project.resolume_xml = save % 2 == 0 ? a : b;
    link.checked_at.reset();
    link.file_times.clear();
    auto t0 = std::chrono::steady_clock::now();
    app.resolume().update_from_file();
    follow_runs.push_back(bench::ms_since(t0));
    if (s.project.screens[0].rect[0] != before) ++moved;
    t0 = std::chrono::steady_clock::now();
    const auto loaded = resolume::load_setup_file(save % 2 == 0 ? b : a);
    for (project::ScreenConfig& c : scratch) {
      if (const auto k = resolume::find_slice(loaded->setup, c.slice_id, c.slice)) {
        resolume::slice_uv_quad(c, loaded->setup.slices[*k], c.slice_out);
      }
    }
    part_runs.push_back(bench::ms_since(t0));
    ++save;
  }
  const double follow_ms = bench::median(follow_runs);
  const double parts_ms = bench::median(part_runs);
  // What the follow adds to its parts: the undo copy and the screens resent.
  const double undo_ms = bench::time_ms(runs, [&] { app.push_undo_with_screens("bench", s.project.screens); });
  // The resend after the areas changed (the masks' coverage is made again).
  const auto set_a = resolume::load_setup_file(a);
  const auto set_b = resolume::load_setup_file(b);
  int turn = 0;
  std::vector<double> rebind_runs;
  for (int r = 0; r < runs; ++r, ++turn) {
    const resolume::ScreenSetup& setup = turn % 2 == 0 ? set_a->setup : set_b->setup;
    for (project::ScreenConfig& c : s.project.screens) {
      if (const auto k = resolume::find_slice(setup, c.slice_id, c.slice)) {
        resolume::slice_uv_quad(c, setup.slices[*k], c.slice_out);
      }
    }
    const auto t0 = std::chrono::steady_clock::now();
    s.rebind_screen_textures();
    rebind_runs.push_back(bench::ms_since(t0));
  }
  const double rebind_ms = bench::median(rebind_runs);

  // ---- idle frames and a due stat
  s.project.resolume_xml = a;
  link.checked_at.reset();
  link.file_times.clear();
  app.resolume().update_from_file();  // read once: the times are current
  constexpr int kIdleCalls = 10000;
  const double idle_ms = bench::time_ms(runs, [&] {
    for (int k = 0; k < kIdleCalls; ++k) app.resolume().update_from_file();
  });
  const double stat_ms = bench::time_ms(runs, [&] {
    link.checked_at.reset();
    app.resolume().update_from_file();
  });

  // ---- the window, a row's slice list open
  app.panels().window<app::ResolumeWindow>().open = true;
  h.frame();
  h.frame();
  if (const app::ui::RecordedItem* combo = h.recorder().find_id("res_link0")) {
    h.click_at({(combo->rect.x0 + combo->rect.x1) / 2, (combo->rect.y0 + combo->rect.y1) / 2});
  }
  h.frame();
  const bool list_open = h.recorder().find(app::resolume_ui::slice_entry(link.setup->slices[0])) != nullptr;
  const auto empty_frame = [] {
    ImGui::NewFrame();
    ImGui::Render();
  };
  const auto window_frame = [&] {
    ImGui::NewFrame();
    app.resolume_window().draw();
    ImGui::Render();
  };
  for (int k = 0; k < 5; ++k) window_frame();
  const double empty_ms = bench::time_ms(runs, empty_frame);
  const double window_ms = bench::time_ms(runs, window_frame);
  const double window_above = window_ms - empty_ms;

  // ---- a set-up past the slice bound: refused without matching
  const fs::path crowd = dir / "many.xml";
  {
    std::ofstream out(crowd);
    out << "<ScreenSetup name=\"s\"><screens><Screen name=\"S\"><layers>\n";
    for (int i = 0; i < 20000; ++i) {
      out << "<Slice uniqueId=\"" << i + 1 << "\"><Params name=\"Common\"><Param name=\"Name\" value=\"x\"/>"
          << "</Params><InputRect><v x=\"0\" y=\"0\"/><v x=\"9\" y=\"0\"/><v x=\"9\" y=\"9\"/>"
          << "<v x=\"0\" y=\"9\"/></InputRect></Slice>\n";
    }
    out << "</layers></Screen></screens></ScreenSetup>\n";
  }
  bool refused = true;
  const double refuse_ms = bench::time_ms(std::min(runs, 9), [&] { refused = !app.resolume().import_xml(crowd) && refused; });

  const double follow_ratio = parts_ms > 0 ? follow_ms / parts_ms : 0;
  const double import_ratio = import_parts_ms > 0 ? import_ms / import_parts_ms : 0;
  const double idle_us = us(idle_ms) / kIdleCalls;
  std::printf("%d runs; %d server screens, %zu slices, %zu linked screens (%zu assigned by name)\n", runs,
              kServerScreens, link.setup->slices.size(), kLinked, assigned);
  std::printf("target resolume_follow_vs_parts: %.2fx (%.1fx) %s; follow %.3f ms, parse + 200 find_slice + "
              "slice_uv_quad %.3f ms; screens moved in %zu of %d saves\n",
              follow_ratio, kFollowRatio, bench::verdict(follow_ratio <= kFollowRatio), follow_ms, parts_ms, moved, runs);
  std::printf("beside the parts in a follow: the undo step's copy %.3f ms, Session::rebind_screen_textures %.3f ms "
              "(the follow less the resend: %.2fx of its parts)\n",
              undo_ms, rebind_ms, parts_ms > 0 ? (follow_ms - rebind_ms) / parts_ms : 0.0);
  std::printf("target resolume_follow: %.3f ms (%.1f ms) %s\n", follow_ms, kFollowMs, bench::verdict(follow_ms < kFollowMs));
  std::printf("target resolume_idle_call: %.4f us (%.0f us) %s\n", idle_us, kIdleUs, bench::verdict(idle_us < kIdleUs));
  std::printf("target resolume_due_stat: %.2f us (%.0f us) %s\n", us(stat_ms), kStatUs,
              bench::verdict(us(stat_ms) < kStatUs));
  std::printf("target resolume_import_vs_parts: %.2fx (%.1fx) %s; import %.3f ms, parse + auto_assign %.3f ms\n",
              import_ratio, kImportRatio, bench::verdict(import_ratio <= kImportRatio), import_ms, import_parts_ms);
  std::printf("target resolume_window_frame: %.3f ms (%.1f ms) %s; window frame %.3f ms, empty frame %.3f ms, "
              "slice list %s\n",
              window_above, kWindowMs, bench::verdict(list_open && window_above < kWindowMs), window_ms, empty_ms,
              list_open ? "open" : "NOT open");
  std::printf("target resolume_refuse_20000_slices: %.1f ms (200 ms) %s; refused %s\n", refuse_ms,
              bench::verdict(refused && refuse_ms < 200.0), refused ? "yes" : "NO");
  return 0;
}

}  // namespace
}  // namespace tarnis

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(std::atoi(argv[1]), 5) : 31;
  return tarnis::run(runs);
}
