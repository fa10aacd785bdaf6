// Screen mapping on the App: the crop editor and the LED map on the pixel map
//   build/bench/screen_mapping [frames]   (default 400)
// The App runs on the test harness (EGL without a display, ImGui without a
// platform back end) with the sample stage. Run it once on all cores and
// once pinned (taskset -c 0,1).
// 1. A frame of the screen editor with its crop section open, on a screen
//    with eight 512-point masks (target: median under 0.5 ms).
// 2. A frame of the pixel map panel in assign mode over 2,000 LED map
//    regions, the pointer over one of them (target: median under 0.5 ms).
// 3. Installing an 8000 × 2000 map's picture (the 4096 × 1024 "ledmap"
//    texture) by App::poll_jobs, beside a bare gpu::Texture::write of the
//    same bytes into a texture of that size, both waited for with glFinish
//    (target: within 1.5x, medians).
// 4. Frames of the pixel map panel while that picture decodes on its worker
//    (target: none over 16 ms); the frame that installs it is printed apart.

#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/led_screens_tab.hpp"
#include "app/pixel_map_panel.hpp"
#include "app/work/map_picture.hpp"
#include "app/screen_tab.hpp"
#include "app/ui.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "bench_util.hpp"
#include "ledmap/map_drawing.hpp"
#include "render/gpu.hpp"
#include "render/headless_gl.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tarnis;

constexpr double kEditorTargetMs = 0.5;
constexpr double kAssignTargetMs = 0.5;
constexpr double kInstallRatio = 1.5;
constexpr double kDecodeFrameLimitMs = 16.0;
constexpr std::size_t kMasks = 8;
constexpr std::size_t kMaskPoints = 512;
constexpr std::size_t kRegions = 2000;

project::Mask ring(std::size_t index) {
  project::Mask m;
  m.keep_inside = index % 2 == 0;
  std::vector<project::RectPoint> contour;
  const float cx = 0.15f + 0.1f * static_cast<float>(index);
  for (std::size_t k = 0; k < kMaskPoints; ++k) {
    const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(kMaskPoints);
    contour.push_back({cx + 0.05f * std::cos(a), 0.5f + 0.3f * std::sin(a)});
  }
  m.contours.push_back(std::move(contour));
  return m;
}

int g_editor_vertices = 0;  // the editor window's vertices in the last frame

// The screen editor of screen 0 in a window of its own.
double editor_frame(app::App& app) {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(420.0f, 2400.0f));
  ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoSavedSettings);
  const auto t0 = std::chrono::steady_clock::now();
  app::ScreenTabFrame frame;
  app.led_screens_tab().screen_editor(frame, 0);
  const double ms = bench::ms_since(t0);
  g_editor_vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size;
  ImGui::End();
  ImGui::Render();
  return ms;
}

// The bottom panel with the pixel map.
double panel_frame(app::App& app, const app::Frame& input, const app::AreaRect& region) {
  ImGui::NewFrame();
  const auto t0 = std::chrono::steady_clock::now();
  app.pixel_map_panel().draw(input, region);
  const double ms = bench::ms_since(t0);
  ImGui::Render();
  return ms;
}

int run(int frames) {
  render::HeadlessGl::Error error{};
  const std::unique_ptr<render::HeadlessGl> gl = render::HeadlessGl::create(&error);
  if (!gl) {
    std::printf("no GL context: %s\n", error.text.c_str());
    return 1;
  }
  test::AppHarness h({.width = 1600.0f, .height = 1000.0f, .view_scale = std::nullopt});
  if (!h.ok()) {
    std::printf("App::new_ failed: %s\n", h.error().c_str());
    return 1;
  }
  if (!h.run_until_loaded() || !h.app().session().scene || h.app().session().project.screens.empty()) {
    std::printf("the sample stage did not load\n");
    return 1;
  }
  app::App& app = h.app();
  test::use_quick_render(app);
  session::Session& s = app.session();
  project::Project& p = s.project;
  test::TempDir dir;

  // 1. The editor with the crop section open.
  project::ScreenConfig& screen = p.screens[0];
  screen.masks.clear();
  for (std::size_t i = 0; i < kMasks; ++i) screen.masks.push_back(ring(i));
  screen.rotation = project::PictureTurn::R90;
  app.screen_map().selected_screen = 0;
  s.rebind_screen_textures();
  for (int i = 0; i < 5; ++i) h.frame();
  app::ui::set_recorder(nullptr);
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60.0f;
  io.MousePos = ImVec2(-1.0f, -1.0f);
  for (int i = 0; i < 5; ++i) editor_frame(app);
  std::vector<double> editor_ms;
  for (int f = 0; f < frames; ++f) editor_ms.push_back(editor_frame(app));

  // 2. The pixel map in assign mode over 2,000 regions of a 3840 × 2160 map.
  project::LedMap map;
  map.source = dir.path() / "map.png";
  map.image = dir.path() / "map.png";
  map.size = {3840, 2160};
  for (std::size_t i = 0; i < kRegions; ++i) {
    const float x = static_cast<float>(i % 50) * 76.0f;
    const float y = static_cast<float>(i / 50) * 54.0f;
    map.regions.push_back(project::MapRegion{{x, y, 70.0f, 48.0f}, {200, 40, 40}, 70.0f * 48.0f});
  }
  p.led_map = map;
  app.screen_map().map_assign_mode = true;
  app.screen_map().pixel_map_comp = 0;
  app.panels().window<app::PixelMapPanel>().open = true;
  app.panels().sizes.compmap = 420.0f;
  // The picture's file does not exist yet: its load fails once, quietly.
  for (int i = 0; i < 5; ++i) h.frame();
  const app::AreaRect region = app.driver().layout.compmap;
  io.MousePos = ImVec2(region.x + region.w * 0.5f, region.y + region.h * 0.6f);
  for (int i = 0; i < 5; ++i) panel_frame(app, h.fake(), region);
  std::vector<double> assign_ms;
  for (int f = 0; f < frames; ++f) assign_ms.push_back(panel_frame(app, h.fake(), region));

  // 3. Installing the picture of an 8000 × 2000 map, beside a bare write.
  const auto wide = dir.path() / "wide.png";
  if (!test::MapDrawing(8000, 2000).fill(100, 100, 3000, 1500, {220, 40, 40}).write_png(wide)) {
    std::printf("could not write the map picture\n");
    return 1;
  }
  const std::optional<app::RgbaPicture> picture = app::read_map_picture(wide);
  if (!picture) {
    std::printf("the map picture did not decode\n");
    return 1;
  }
  constexpr int kInstalls = 21;
  std::vector<double> install_ms, write_ms;
  gpu::TextureDesc desc;
  desc.width = picture->width;
  desc.height = picture->height;
  const auto bare = gpu::Texture::create("bare", desc);
  const auto bytes = std::as_bytes(std::span(picture->pixels));
  // The first upload of this size and format in the process, bare, for the
  // first install's figure below.
  glFinish();
  auto first_t0 = std::chrono::steady_clock::now();
  {
    const auto fresh = gpu::Texture::create("first", desc);
    fresh->write(0, 0, 0, 0, desc.width, desc.height, 1, bytes);
    glFinish();
  }
  const double first_bare_ms = bench::ms_since(first_t0);
  // The first install makes the texture; later ones of the same size write
  // over it.
  app.screen_map().map_picture_texture.reset();
  double first_install_ms = 0.0;
  for (int r = 0; r < kInstalls; ++r) {
    app::RgbaPicture copy = *picture;
    test::staged_work(app).pending_map_picture = wide;
    test::post_answer(app.documents(), app::MapPicture{wide, std::move(copy)});
    glFinish();
    auto t0 = std::chrono::steady_clock::now();
    app.documents().poll_jobs();
    glFinish();
    if (r == 0) {
      first_install_ms = bench::ms_since(t0);
    } else {
      install_ms.push_back(bench::ms_since(t0));
    }

    t0 = std::chrono::steady_clock::now();
    bare->write(0, 0, 0, 0, desc.width, desc.height, 1, bytes);
    glFinish();
    write_ms.push_back(bench::ms_since(t0));
  }
  const bool installed = app.screen_map().map_picture_texture && app.screen_map().map_picture_texture->desc().width == 4096;

  // 4. Panel frames while the picture decodes on its worker.
  p.led_map->image = wide;
  app.screen_map().map_picture_texture.reset();
  app.screen_map().map_picture_path.reset();
  test::staged_work(app).pending_map_picture.reset();
  std::vector<double> decode_ms;
  double install_frame_ms = 0.0;
  const auto started = std::chrono::steady_clock::now();
  while (bench::ms_since(started) < 60'000.0) {
    const double ms = panel_frame(app, h.fake(), region);
    if (app.screen_map().map_picture_path == wide) break;
    decode_ms.push_back(ms);
    const auto t0 = std::chrono::steady_clock::now();
    app.documents().poll_jobs();
    const double poll = bench::ms_since(t0);
    if (app.screen_map().map_picture_path == wide) install_frame_ms = poll;
  }
  const bool decoded = app.screen_map().map_picture_path == wide;
  // The floor: as many panel frames with nothing decoding (the picture is
  // held now), so that the machine's own stalls show beside the figure.
  std::vector<double> idle_ms;
  for (std::size_t f = 0; f < decode_ms.size(); ++f) {
    idle_ms.push_back(panel_frame(app, h.fake(), region));
    app.documents().poll_jobs();
  }
  const double idle_worst = idle_ms.empty() ? 0.0 : *std::max_element(idle_ms.begin(), idle_ms.end());
  const auto idle_over = std::count_if(idle_ms.begin(), idle_ms.end(), [](double ms) { return ms > kDecodeFrameLimitMs; });

  const double editor = bench::median(editor_ms);
  const double assign = bench::median(assign_ms);
  const double install = bench::median(install_ms);
  const double write = bench::median(write_ms);
  const double ratio = write > 0.0 ? install / write : 0.0;
  const auto worst_at = std::max_element(decode_ms.begin(), decode_ms.end());
  const double worst = decode_ms.empty() ? 0.0 : *worst_at;
  const auto over = std::count_if(decode_ms.begin(), decode_ms.end(), [](double ms) { return ms > kDecodeFrameLimitMs; });
  std::printf("%d frames each; the sample stage, quick render\n", frames);
  std::printf("target screen_editor_crop_frame: %.3f ms (%.1f ms) %s; screen 0 with %zu masks of %zu points, R90, %d vertices a frame\n",
              editor, kEditorTargetMs, bench::verdict(editor < kEditorTargetMs), kMasks, kMaskPoints,
              g_editor_vertices);
  std::printf("target pixel_map_assign_frame: %.3f ms (%.1f ms) %s; %zu regions, panel %.0f x %.0f points\n", assign,
              kAssignTargetMs, bench::verdict(assign < kAssignTargetMs), kRegions, region.w, region.h);
  std::printf("target map_picture_install_vs_write: %.2fx (%.1fx) %s; install %.3f ms, bare write %.3f ms of "
              "%u x %u%s; the first install (a new texture) %.3f ms, the process's first bare create + write of that "
              "size %.3f ms\n",
              ratio, kInstallRatio, bench::verdict(installed && ratio <= kInstallRatio), install, write, desc.width,
              desc.height, installed ? "" : " (not installed)", first_install_ms, first_bare_ms);
  std::printf("target pixel_map_frame_while_decoding: %.3f ms worst of %zu frames (%.0f ms) %s; frame %td was the "
              "worst, %td over the limit, median %.3f ms; the install after them %.3f ms%s\n",
              worst, decode_ms.size(), kDecodeFrameLimitMs,
              bench::verdict(decoded && worst <= kDecodeFrameLimitMs), worst_at - decode_ms.begin(), over,
              bench::median(decode_ms), install_frame_ms, decoded ? "" : " (never decoded)");
  std::printf("floor: as many frames with nothing decoding: worst %.3f ms, %td over the limit\n", idle_worst,
              idle_over);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 50) : 400;
  return run(frames);
}
