// The interface thread's cost of the top panel and of the left panel's tab
// row:
//   build/bench/top_panel [frames] [top.png]   (default 600 frames)
// The App runs on the test harness (EGL without a display, ImGui without a
// platform back end) in English with the sample stage, its light engine and
// a song loaded. Run it once pinned (taskset -c 0,1) and once on all cores.
// 1. TopPanel::body (the bar and the quick toolbar) inside a window of
//    the panel's size, timed from the call to its return: median and p99
//    (target: p99 under 0.15 ms), beside as many ImGui widgets with constant
//    ASCII labels drawn in the same window, frame for frame (target: within
//    1.5x of them, medians). The same figures follow for the program's own
//    language, Vietnamese (texts shown untranslated), without a target.
// 2. LeftPanel::tab_bar, the same way against its own count of widgets.
// With a PNG path, the window's rows down to the top panel's bottom edge as
// the App drew them before the timing are written there: two builds' files
// compared byte for byte show whether a change moved a pixel of the bar.

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/left_panel.hpp"
#include "app/top_panel.hpp"
#include "app/ui.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "bench_util.hpp"
#include "i18n/i18n.hpp"
#include "render/headless_gl.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

#include <stb_image_write.h>

namespace {

using namespace tarnis;

constexpr double kP99TargetMs = 0.15;
constexpr double kRatioTarget = 1.5;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(at, v.size() - 1)];
}

// Five seconds of silence as 16-bit mono WAV: a song for the toolbar's label.
void write_silent_wav(const std::filesystem::path& path) {
  constexpr std::uint32_t kRate = 44100;
  constexpr std::uint32_t kSamples = kRate * 5;
  const auto put32 = [](std::ofstream& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto put16 = [](std::ofstream& out, std::uint16_t v) {
    out.put(static_cast<char>(v & 0xFF));
    out.put(static_cast<char>(v >> 8));
  };
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put32(out, 36 + kSamples * 2);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, kRate);
  put32(out, kRate * 2);
  put16(out, 2);
  put16(out, 16);
  out.write("data", 4);
  put32(out, kSamples * 2);
  const std::vector<char> silence(std::size_t{kSamples} * 2, 0);
  out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
}

// ImGui buttons with constant ASCII labels, one per widget the measured
// code drew and as many characters long as its text (a longer text costs
// more to measure and draw whoever draws it), wrapping like the rows.
void straight_widgets(const std::vector<std::string>& labels) {
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const ImGuiStyle& style = ImGui::GetStyle();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::string& label = labels[i];
    const float width = ImGui::CalcTextSize(label.c_str()).x + 2.0f * style.FramePadding.x;
    if (i > 0) {
      ImGui::SameLine();
      if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
    }
    ImGui::PushID(static_cast<int>(i));
    ImGui::Button(label.c_str());
    ImGui::PopID();
  }
}

// The last frame's rows from the top down to `bottom` points, as a PNG.
bool write_top_rows(test::AppHarness& h, float bottom, const std::string& png) {
  const std::optional<app::Screenshot> drawn = h.picture();
  if (!drawn || drawn->width == 0) return false;
  const int width = static_cast<int>(drawn->width);
  const float scale = ImGui::GetIO().DisplayFramebufferScale.y;
  const int rows = std::clamp(static_cast<int>(std::ceil(bottom * std::max(scale, 1.0f))), 1,
                              static_cast<int>(drawn->height));
  return stbi_write_png(png.c_str(), width, rows, 4, drawn->rgba.data(), width * 4) != 0;
}

struct Figures {
  double median = 0.0;
  double p99 = 0.0;
};

// Times `body` and the straight widgets alternately, each inside a window
// of `area`, `frames` times each.
std::array<Figures, 2> compare(int frames, const app::AreaRect& area, const std::function<void()>& body,
                               const std::vector<std::string>& widgets) {
  std::vector<double> ours;
  std::vector<double> straight;
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings;
  for (int f = 0; f < 2 * frames; ++f) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(area.x, area.y));
    ImGui::SetNextWindowSize(ImVec2(area.w, area.h));
    ImGui::Begin(f % 2 == 0 ? "bench_ours" : "bench_straight", nullptr, kFlags);
    const auto t0 = std::chrono::steady_clock::now();
    if (f % 2 == 0)
      body();
    else
      straight_widgets(widgets);
    (f % 2 == 0 ? ours : straight).push_back(bench::ms_since(t0));
    ImGui::End();
    ImGui::Render();
  }
  return {Figures{bench::median(ours), percentile(ours, 0.99)},
          Figures{bench::median(straight), percentile(straight, 0.99)}};
}

// The straight copy's labels for the widgets `body` draws in one frame
// (texts included): "x" repeated for each character of the widget's text.
std::vector<std::string> widgets_of(const app::AreaRect& area, const std::function<void()>& body) {
  app::ui::Recorder recorder;
  app::ui::set_recorder(&recorder);
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(area.x, area.y));
  ImGui::SetNextWindowSize(ImVec2(area.w, area.h));
  ImGui::Begin("bench_count", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  body();
  ImGui::End();
  ImGui::Render();
  app::ui::set_recorder(nullptr);
  std::vector<std::string> labels;
  for (const app::ui::RecordedItem& item : recorder.items) {
    const std::size_t characters = std::max<std::size_t>(util::decode_utf8(item.shown).size(), 1);
    labels.push_back(std::string(characters, 'x') + "##" + std::to_string(labels.size()));
  }
  return labels;
}

void report(const char* name, const std::array<Figures, 2>& f, std::size_t widgets) {
  const double ratio = f[1].median > 0.0 ? f[0].median / f[1].median : 0.0;
  std::printf("target %s_p99: %.4f ms (%.2f ms) %s; median %.4f ms\n", name, f[0].p99, kP99TargetMs,
              bench::verdict(f[0].p99 < kP99TargetMs), f[0].median);
  std::printf("target %s_vs_straight_imgui: %.2fx (%.1fx) %s; %zu straight widgets: median %.4f ms, p99 %.4f ms\n",
              name, ratio, kRatioTarget, bench::verdict(ratio <= kRatioTarget), widgets, f[1].median, f[1].p99);
}

int run(int frames, const char* png) {
  render::HeadlessGl::Error error{};
  const std::unique_ptr<render::HeadlessGl> gl = render::HeadlessGl::create(&error);
  if (!gl) {
    std::printf("no GL context: %s\n", error.text.c_str());
    return 1;
  }
  i18n::set_language("en");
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
  const test::TempDir songs;
  const std::filesystem::path song = songs.path() / "Opening Number.wav";
  write_silent_wav(song);
  app.documents().add_songs({song});
  h.run_until([&] { return s.player.duration() > 0.0; }, 600);
  s.project.render.fps_cap = 30;
  s.project.render.render_scale = 0.5f;
  // The App starts in the language of its preferences (Vietnamese in a new
  // data folder): English is chosen as a user would.
  app.documents().set_language("en");
  for (int i = 0; i < 5; ++i) h.frame();
  // The harness records every item for its tests; the program does not.
  if (png != nullptr) {
    const app::AreaRect& top = app.driver().layout.top;
    if (!write_top_rows(h, top.y + top.h, png)) {
      std::printf("could not write %s\n", png);
      return 1;
    }
    std::printf("top panel written to %s\n", png);
  }
  app::ui::set_recorder(nullptr);
  ImGui::GetIO().DeltaTime = 1.0f / 60.0f;

  std::printf("%d frames each; engine %s, song %s; language %s\n", frames, s.engine ? "yes" : "no",
              s.player.duration() > 0.0 ? "loaded" : "missing", std::string(i18n::current_code()).c_str());

  const app::AreaRect top = app.driver().layout.top;
  const auto top_body = [&] { app.top_panel().body(); };
  const std::vector<std::string> top_widgets = widgets_of(top, top_body);
  report("top_panel_body", compare(frames, top, top_body, top_widgets), top_widgets.size());

  app::AreaRect tabs = app.driver().layout.left;
  tabs.h = std::min(tabs.h, 120.0f);
  const auto tab_bar = [&] { app.left_panel().tab_bar(); };
  const std::vector<std::string> tab_widgets = widgets_of(tabs, tab_bar);
  report("left_tab_bar", compare(frames, tabs, tab_bar, tab_widgets), tab_widgets.size());

  app.documents().set_language("vi");
  for (int i = 0; i < 5; ++i) h.frame();
  app::ui::set_recorder(nullptr);
  const std::vector<std::string> vi_widgets = widgets_of(top, top_body);
  const std::array<Figures, 2> vi = compare(frames, top, top_body, vi_widgets);
  std::printf("in Vietnamese: top panel body median %.4f ms, p99 %.4f ms; %.2fx %zu straight widgets (median %.4f ms)\n",
              vi[0].median, vi[0].p99, vi[1].median > 0.0 ? vi[0].median / vi[1].median : 0.0, vi_widgets.size(),
              vi[1].median);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 600) : 600;
  return run(frames, argc > 2 ? argv[2] : nullptr);
}
