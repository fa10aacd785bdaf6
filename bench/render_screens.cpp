// LED screens, the composition atlas and the mask atlas on the GPU.
//
// Pictures: the sample stage's seven detected screens, laid out in the
// composition from the audience's view, showing generated compositions
// (quadrant colours with bars and a grid on the main composition, colour
// bars on input 1 for the IMAG screens), a mask cut into the floor LED and
// the gauze half dropped: screens_sketchup.png and screens_stage.png in the
// working folder from the audience, and screens_overview.png from above,
// where the floor's mask and the gauze's drop show.
//
// Figures (run it on 8 cores and under `taskset -c 0,1`):
// - the composition atlas's upload_input of 1920 x 1080 against a memcpy of the same bytes;
// - its build_mips at that size (a regression figure on llvmpipe);
// - an unchanged screens update of 128 screens, 32 with a 64-point mask
//   (planning and update_screens);
// - a mask atlas rebuild at the texel budget: planning, mask_grid over all
//   tiles on one core (and on the oneTBB pool, which must give the same
//   bytes), and the renderer's pack, copy and upload against uploading the
//   same bytes alone.
//
//   render_screens [width height]

#include <stb_image_write.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "bench_gl.hpp"
#include "project/project.hpp"
#include "render/mask_plan.hpp"
#include "render/renderer.hpp"
#include "render/screen_plan.hpp"
#include "resolume/mask_grid.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "stage/comp_layout.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"
#include "util/log.hpp"

namespace {

using namespace tarnis;
using Ms = std::chrono::duration<double, std::milli>;
using Clock = std::chrono::steady_clock;
using project::ScreenConfig;

void finish_gpu() { render::gpu::Fence().wait(std::chrono::seconds(60)); }

template <typename F>
double median_ms(int runs, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    ms.push_back(Ms(Clock::now() - start).count());
  }
  return bench::median(ms);
}

void target(const char* name, double figure, const char* unit, double limit, bool met, const std::string& peer) {
  std::printf("target %s: %.3f %s (%.3f %s) %s  [%s]\n", name, figure, unit, limit, unit, met ? "met" : "missed",
              peer.c_str());
}

bool write_png(const char* file, const render::gpu::Texture& t) {
  const std::vector<std::byte> rgba = t.read(0);
  return stbi_write_png(file, static_cast<int>(t.desc().width), static_cast<int>(t.desc().height), 4, rgba.data(),
                        static_cast<int>(t.desc().width * 4)) != 0;
}

// ---- generated compositions ----

struct Rgb {
  std::uint8_t r, g, b;
};

// Seven 75 % colour bars.
constexpr Rgb kBars[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                          {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

void put(std::vector<std::uint8_t>& p, std::size_t i, Rgb c) {
  p[i * 4] = c.r;
  p[i * 4 + 1] = c.g;
  p[i * 4 + 2] = c.b;
  p[i * 4 + 3] = 255;
}

// The main composition: quadrant colours, colour bars across the middle
// third, a white grid every 1/16 of the width and a circle in the middle.
std::vector<std::uint8_t> main_card(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> p(std::size_t{w} * h * 4);
  constexpr Rgb quadrants[4] = {{220, 40, 40}, {40, 200, 60}, {40, 80, 230}, {230, 200, 30}};
  const std::uint32_t cell = std::max(w / 16, 1u);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      Rgb c = quadrants[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
      if (y >= h / 3 && y < 2 * h / 3) c = kBars[std::min<std::uint32_t>(x * 7 / w, 6)];
      const float dx = static_cast<float>(x) - w / 2.0f, dy = static_cast<float>(y) - h / 2.0f;
      const float ring = std::abs(std::sqrt(dx * dx + dy * dy) - h / 3.0f);
      if (x % cell < 3 || y % cell < 3 || ring < 4.0f) c = {255, 255, 255};
      put(p, std::size_t{y} * w + x, c);
    }
  }
  return p;
}

// Input 1: colour bars over a grey ramp, with a grid.
std::vector<std::uint8_t> imag_card(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> p(std::size_t{w} * h * 4);
  const std::uint32_t cell = std::max(w / 12, 1u);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      Rgb c = kBars[std::min<std::uint32_t>(x * 7 / w, 6)];
      if (y > 3 * h / 4) {
        const auto v = static_cast<std::uint8_t>(x * 255 / std::max(w - 1, 1u));
        c = {v, v, v};
      }
      if (x % cell < 2 || y % cell < 2) c = {16, 16, 16};
      put(p, std::size_t{y} * w + x, c);
    }
  }
  return p;
}

// A closed star of `points` points around (0.5, 0.5) in rectangle fractions.
project::Mask star(std::size_t points, float radius, bool keep_inside) {
  project::Mask m;
  m.keep_inside = keep_inside;
  std::vector<project::RectPoint>& c = m.contours.emplace_back();
  for (std::size_t i = 0; i < points; ++i) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(points);
    const float r = radius * (i % 2 == 0 ? 1.0f : 0.7f);
    c.push_back({0.5f + r * std::cos(a), 0.5f + r * std::sin(a)});
  }
  return m;
}

void fill_grids(render::MaskPlan& plan) {
  for (render::MaskTile& t : plan.tiles) t.grid = resolume::mask_grid(t.masks, t.map, t.width, t.height);
}

// ---- the pictures ----

bool stage_pictures(render::Renderer& renderer, std::uint32_t w, std::uint32_t h) {
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  project::Project p;
  stage::hide_curtain_tags(p, model);
  const std::size_t found = stage::detect_screens(p, model);
  const auto viewer = scene::scene_viewer(std::nullopt, model);
  scene::Scene stage =
      scene::build_scene(model, viewer, stage::tag_hidden_flags(p, model), stage::scene_screen_inputs(p), true);
  stage::auto_layout_comp(p, stage);
  std::printf("sample stage: %zu screens detected\n", found);

  const ScreenConfig::Clock::time_point now = ScreenConfig::Clock::now();
  for (ScreenConfig& s : p.screens) {
    std::printf("  %-24s kind %d rect [%.0f, %.0f, %.0f, %.0f]\n", s.name.c_str(), static_cast<int>(s.kind),
                s.rect[0], s.rect[1], s.rect[2], s.rect[3]);
    if (s.name.find("IMAG") != std::string::npos) {
      s.input = 1;
      s.rect = {0, 0, 1280, 720};
    }
    if (s.name == "LED - SAN") s.masks = {star(64, 0.45f, false)};
    if (s.kind == project::ScreenKind::Gauze) {
      // Half dropped: (t / 0.8 s)^2 = 0.5.
      s.dropped = true;
      s.drop_started = now - std::chrono::microseconds(static_cast<std::int64_t>(0.8e6 * std::sqrt(0.5)));
    }
  }

  const std::vector<std::uint8_t> comp = main_card(1920, 1080);
  const std::vector<std::uint8_t> imag = imag_card(1280, 720);
  renderer.composition().upload_input(0, 1920, 1080, 1920 * 4, comp, 1920, 1080);
  renderer.composition().upload_input(1, 1280, 720, 1280 * 4, imag, 1280, 720);
  renderer.materials().upload_materials(model, nullptr);
  renderer.upload_scene(stage);
  renderer.set_ground_plane(0.0f);
  const std::vector<std::array<float, 3>> colours = render::screen_light_colors(1920, 1080, 1920 * 4, comp, p.screens);
  render::MaskPlan plan = render::plan_masks(p.screens);
  fill_grids(plan);
  renderer.update_screens(p.screens, &stage, colours, plan, now);

  const skp::SkpCamera& audience = model.scenes.front();
  const project::Camera camera = project::Camera::look_at(
      glm::vec3(audience.eye * 0.0254), glm::vec3(audience.target * 0.0254), static_cast<float>(audience.fov_deg));
  const skp::SkpCamera& above = model.scenes.back();
  const project::Camera overview = project::Camera::look_at(
      glm::vec3(above.eye * 0.0254), glm::vec3(above.target * 0.0254), static_cast<float>(above.fov_deg));
  struct Picture {
    project::ViewMode view;
    const project::Camera* camera;
    const char* file;
  };
  bool ok = true;
  for (const Picture& pic : {Picture{project::ViewMode::SketchUp, &camera, "screens_sketchup.png"},
                             Picture{project::ViewMode::Stage, &camera, "screens_stage.png"},
                             Picture{project::ViewMode::SketchUp, &overview, "screens_overview.png"}}) {
    renderer.settings() = project::RenderSettings{};
    renderer.settings().view = pic.view;
    renderer.render_frame(*pic.camera, w, h, 0.0f);
    renderer.render_frame(*pic.camera, w, h, 1.0f / 60.0f);  // the exposure meter settles
    finish_gpu();
    const bool written = write_png(pic.file, *renderer.output());
    std::printf("%s %s\n", written ? "wrote" : "could not write", pic.file);
    ok = ok && written;
  }
  return ok;
}

// ---- the figures ----

void composition_figures(render::Renderer& renderer) {
  const std::vector<std::uint8_t> frame = main_card(1920, 1080);
  renderer.composition().truncate_slots(0);
  renderer.composition().upload_input(0, 1920, 1080, 1920 * 4, frame, 1920, 1080);
  finish_gpu();
  const int runs = 30;
  const double upload = median_ms(runs, [&] {
    renderer.composition().upload_input(0, 1920, 1080, 1920 * 4, frame, 1920, 1080);
    finish_gpu();
  });
  std::vector<std::uint8_t> copy(frame.size(), 1);
  const double copy_ms = median_ms(runs, [&] {
    std::memcpy(copy.data(), frame.data(), frame.size());
    volatile std::uint8_t seen = copy[copy.size() / 2];
    (void)seen;
  });
  target("upload_comp_input 1920x1080", upload, "ms", 2.0 * copy_ms, upload <= 2.0 * copy_ms,
         "memcpy of the same bytes " + std::to_string(copy_ms) + " ms");

  // Each mip build follows an upload, as in a frame after new video.
  std::vector<double> mip_ms;
  for (int i = 0; i < runs; ++i) {
    renderer.composition().upload_input(0, 1920, 1080, 1920 * 4, frame, 1920, 1080);
    finish_gpu();
    const auto start = Clock::now();
    renderer.composition().build_mips();
    finish_gpu();
    mip_ms.push_back(Ms(Clock::now() - start).count());
  }
  std::printf("figure build_comp_mips 1920x1080: %.3f ms (a regression figure)\n", bench::median(mip_ms));
}

// 128 flat surfaces, each 4 x 2.25 m with its rectangle.
scene::Scene flat_screens(std::size_t n) {
  scene::Scene s;
  for (std::size_t i = 0; i < n; ++i) {
    scene::ScreenSurface f;
    f.area = 9.0f;
    f.size = {4.0f, 2.25f};
    f.centre = {static_cast<float>(i) * 5.0f, 10.0f, 3.0f};
    f.front = {0, -1, 0};
    f.side = {1, 0, 0};
    f.up = {0, 0, 1};
    f.rect = scene::OrientedRect{{2.0f, 1.125f}, 0.02f, 3.9f, 2.2f};
    s.screens.push_back(f);
  }
  return s;
}

void screens_update_figures(render::Renderer& renderer) {
  std::vector<ScreenConfig> screens(128);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    screens[i].rect = {static_cast<float>(i % 16) * 120.0f, static_cast<float>(i / 16) * 135.0f, 120.0f, 135.0f};
    if (i % 4 == 0) screens[i].masks = {star(64, 0.4f, i % 8 == 0)};
  }
  const scene::Scene surfaces = flat_screens(screens.size());
  const std::vector<std::array<float, 3>> colours(screens.size(), {0.2f, 0.3f, 0.4f});
  const auto now = ScreenConfig::Clock::now();
  render::MaskPlan first = render::plan_masks(screens);
  fill_grids(first);
  renderer.update_screens(screens, &surfaces, colours, first, now);
  finish_gpu();

  const int runs = 200;
  render::MaskPlan plan;
  const double planning = median_ms(runs, [&] { plan = render::plan_masks(screens); });
  const double update = median_ms(runs, [&] { renderer.update_screens(screens, &surfaces, colours, plan, now); });
  const double both = median_ms(runs, [&] {
    const render::MaskPlan p = render::plan_masks(screens);
    renderer.update_screens(screens, &surfaces, colours, p, now);
  });
  target("unchanged screens update, 128 screens, 32 masked", both, "ms", 0.3, both < 0.3,
         "plan_masks " + std::to_string(planning) + " ms + update_screens " + std::to_string(update) + " ms");
}

void mask_rebuild_figures(render::Renderer& renderer) {
  // Sixteen screens of 2048 x 2048 composition pixels, two 64-point masks
  // each: 16 tiles of 1024 x 1024 before the budget scales them.
  std::vector<ScreenConfig> screens(16);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    screens[i].rect = {0, 0, 2048, 2048};
    screens[i].masks = {star(64, 0.45f, false), star(64, 0.3f, true)};
  }
  const int runs = 5;
  render::MaskPlan plan;
  const double planning = median_ms(runs, [&] { plan = render::plan_masks(screens); });
  std::uint64_t texel_masks = 0, texels = 0;
  for (const render::MaskTile& t : plan.tiles) {
    texels += std::uint64_t{t.width} * t.height;
    texel_masks += std::uint64_t{t.width} * t.height * t.masks.size();
  }

  std::vector<std::vector<std::uint8_t>> one_core(plan.tiles.size());
  const double grid_ms = median_ms(runs, [&] {
    for (std::size_t i = 0; i < plan.tiles.size(); ++i) {
      const render::MaskTile& t = plan.tiles[i];
      one_core[i] = resolume::mask_grid(t.masks, t.map, t.width, t.height);
    }
  });
  std::vector<std::vector<std::uint8_t>> pooled(plan.tiles.size());
  const double pooled_ms = median_ms(runs, [&] {
    tbb::parallel_for(std::size_t{0}, plan.tiles.size(), [&](std::size_t i) {
      const render::MaskTile& t = plan.tiles[i];
      pooled[i] = resolume::mask_grid(t.masks, t.map, t.width, t.height);
    });
  });
  const bool identical = pooled == one_core;
  const double ns_per = grid_ms * 1e6 / static_cast<double>(texel_masks);
  std::printf("mask rebuild at the budget: %zu tiles, %llu texels; planning %.3f ms\n", plan.tiles.size(),
              static_cast<unsigned long long>(texels), planning);
  target("mask_grid per texel and mask, one core", ns_per, "ns", 4.0, ns_per <= 4.0,
         std::to_string(grid_ms) + " ms for all tiles; oneTBB over tiles " + std::to_string(pooled_ms) + " ms, " +
             (identical ? "identical bytes" : "DIFFERENT BYTES"));
  if (!identical) std::printf("target oneTBB mask grids identical: no (yes) missed\n");

  // Two plans that differ only in keep_inside: each update rebuilds the
  // atlas in place.
  for (std::size_t i = 0; i < plan.tiles.size(); ++i) plan.tiles[i].grid = one_core[i];
  std::vector<ScreenConfig> flipped = screens;
  flipped[0].masks[0].keep_inside = true;
  render::MaskPlan other = render::plan_masks(flipped);
  fill_grids(other);
  const auto now = ScreenConfig::Clock::now();
  renderer.update_screens(screens, nullptr, {}, plan, now);
  finish_gpu();
  const std::uint32_t w = renderer.composition().masks()->desc().width,
                      h = renderer.composition().masks()->desc().height;
  int flip = 0;
  const double rebuild = median_ms(runs * 2, [&] {
    ++flip;
    if (flip % 2 == 0) {
      renderer.update_screens(screens, nullptr, {}, plan, now);
    } else {
      renderer.update_screens(flipped, nullptr, {}, other, now);
    }
    finish_gpu();
  });
  const std::vector<std::byte> bytes(std::size_t{w} * h, std::byte{200});
  const double upload = median_ms(runs * 2, [&] {
    renderer.composition().masks()->write(0, 0, 0, 0, w, h, 1, bytes);
    finish_gpu();
  });
  target("mask atlas pack, copy and upload", rebuild, "ms", 3.0 * upload, rebuild <= 3.0 * upload,
         "uploading the same " + std::to_string(w) + " x " + std::to_string(h) + " bytes alone " +
             std::to_string(upload) + " ms");
}

}  // namespace

int main(int argc, char** argv) {
  util::init_logging();
  const std::uint32_t w = argc > 2 ? static_cast<std::uint32_t>(std::max(2, std::atoi(argv[1]))) : 1280;
  const std::uint32_t h = argc > 2 ? static_cast<std::uint32_t>(std::max(2, std::atoi(argv[2]))) : 720;
  auto gl = bench::open_gl();
  if (!gl) return 1;
  const auto made = bench::open_renderer(*gl);
  if (!made) return 1;
  render::Renderer& renderer = *made;
  const bool pictures = stage_pictures(renderer, w, h);
  composition_figures(renderer);
  screens_update_figures(renderer);
  mask_rebuild_figures(renderer);
  return pictures ? 0 : 1;
}
