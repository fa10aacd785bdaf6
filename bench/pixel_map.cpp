// The pixel map canvas, headless (an ImGui context with no renderer back
// end, no GL):
//   build/bench/pixel_map [frames (400)] [hit screens (10000)]
// Set-up: 200 enabled screens on the main comp, each corner-pinned with two
// 64-point masks, on a 1600 × 400 canvas; one of them is dragged with
// snapping against the other 199 and 100 LED map regions.
//   - one frame of the canvas (app::pixel_map_canvas: input, snap, drag,
//     drawing): median under 0.5 ms and within 2x of the floor, the same
//     shapes added straight to an ImDrawList in the same run;
//   - the hit test over 10,000 screens (mapping::pixel_map_hit): within
//     1.5x of a loop that only reads each screen's enabled, input and rect.
// Each runs on all cores and again pinned to cores 0 and 1.

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/painter.hpp"
#include "app/pixel_map_canvas.hpp"
#include "app/pixel_map_rules.hpp"
#include "bench_util.hpp"
#include "i18n/format.hpp"
#include "mapping/pixel_map.hpp"
#include "project/screen.hpp"
#include "project/sources.hpp"

namespace {

using namespace tarnis;

constexpr double kFrameTargetMs = 0.5;
constexpr double kFrameRatio = 2.0;
constexpr double kHitRatio = 1.5;
constexpr glm::vec2 kCanvas{1600.0f, 400.0f};
constexpr mapping::CompSize kComp{1920, 1080};

project::Mask ring(float cx, float cy, float r, bool keep) {
  project::Mask m;
  m.keep_inside = keep;
  std::vector<project::RectPoint> contour;
  for (int k = 0; k < 64; ++k) {
    const float a = 6.2831853f * static_cast<float>(k) / 64.0f;
    contour.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  m.contours.push_back(std::move(contour));
  return m;
}

// 200 screens of 90 × 100 in a 20 × 10 grid over the comp, each pinned and
// masked twice.
std::vector<project::ScreenConfig> stage_screens() {
  std::vector<project::ScreenConfig> screens;
  for (int i = 0; i < 200; ++i) {
    project::ScreenConfig s;
    s.name = i18n::format("Screen {}", i + 1);
    s.rect = {static_cast<float>(i % 20) * 96.0f, static_cast<float>(i / 20) * 108.0f, 90.0f, 100.0f};
    s.quad = std::array<project::RectPoint, 4>{{{0.05f, 0.0f}, {0.95f, 0.05f}, {1.0f, 1.0f}, {0.0f, 0.95f}}};
    s.masks = {ring(0.5f, 0.5f, 0.4f, true), ring(0.3f, 0.3f, 0.1f, false)};
    screens.push_back(std::move(s));
  }
  return screens;
}

std::vector<project::MapRegion> map_regions() {
  std::vector<project::MapRegion> regions;
  for (int i = 0; i < 100; ++i) {
    project::MapRegion r;
    r.rect = {static_cast<float>(i % 10) * 384.0f + 7.0f, static_cast<float>(i / 10) * 216.0f + 5.0f, 300.0f, 150.0f};
    regions.push_back(r);
  }
  return regions;
}

void begin_frame(glm::vec2 pointer, bool down) {
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60.0f;
  io.MousePos = ImVec2(pointer.x, pointer.y);
  io.MouseDown[0] = down;
  ImGui::NewFrame();
}

// A window of the canvas's size at the top-left corner, without padding;
// `passive` windows never take the focus (which would end the canvas's drag).
void begin_window(const char* name, bool passive = false) {
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(kCanvas.x, kCanvas.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings;
  if (passive) flags |= ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing;
  ImGui::Begin(name, nullptr, flags);
  ImGui::PopStyleVar();
}

// The recorded shapes added straight to the window's draw list: no view,
// no hit test, no snap.
void replay(const std::vector<app::RecordingPainter::Primitive>& shapes) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  using Kind = app::RecordingPainter::Kind;
  for (const auto& p : shapes) {
    const ImU32 c = IM_COL32(p.colour.r, p.colour.g, p.colour.b, p.colour.a);
    const ImVec2 a = p.points.empty() ? ImVec2() : ImVec2(p.points[0].x, p.points[0].y);
    switch (p.kind) {
      case Kind::Line: list->AddLine(a, ImVec2(p.points[1].x, p.points[1].y), c, p.size); break;
      case Kind::Polyline:
        list->AddPolyline(reinterpret_cast<const ImVec2*>(p.points.data()), static_cast<int>(p.points.size()), c,
                          p.closed ? ImDrawFlags_Closed : ImDrawFlags_None, p.size);
        break;
      case Kind::Circle:
        if (p.filled)
          list->AddCircleFilled(a, p.size, c);
        else
          list->AddCircle(a, p.size, c);
        break;
      case Kind::Rect:
        if (p.filled)
          list->AddRectFilled(a, ImVec2(p.points[1].x, p.points[1].y), c);
        else
          list->AddRect(a, ImVec2(p.points[1].x, p.points[1].y), c, 0.0f, 0, p.size);
        break;
      case Kind::Text: list->AddText(ImGui::GetFont(), p.size, a, c, p.text.data(), p.text.data() + p.text.size()); break;
      case Kind::PushClip: list->PushClipRect(a, ImVec2(p.points[1].x, p.points[1].y), true); break;
      case Kind::PopClip: list->PopClipRect(); break;
      case Kind::Triangle:
      case Kind::Convex: break;
    }
  }
}

struct FrameFigures {
  double canvas_ms = 0.0;
  double floor_ms = 0.0;
  std::size_t vertices = 0;
};

FrameFigures time_frames(int frames) {
  std::vector<project::ScreenConfig> screens = stage_screens();
  const std::vector<project::MapRegion> regions = map_regions();
  constexpr std::size_t kDragged = 105;

  float zoom = 1.0f;
  std::optional<glm::vec2> center;
  std::optional<app::PixelMapPan> pan;
  std::optional<mapping::PixelMapDrag> drag;
  bool dragging = false;
  mapping::SnapCandidates candidates;
  std::vector<mapping::SnapGuide> guides;
  const app::PixelMapKept kept{zoom, center, pan, drag, dragging, candidates, guides};

  app::PixelMapCanvas in;
  in.screens = screens;
  in.comp_size = kComp;
  in.selected = kDragged;
  in.single = kDragged;
  in.regions = regions;
  in.map_scale = mapping::map_to_comp_scale({3840, 2160}, kComp);

  // The pointer over the dragged screen's middle: press, then move.
  const mapping::PixelMapScales scales = mapping::pixel_map_scales(kCanvas, kComp);
  const mapping::PixelMapView view = mapping::pixel_map_view({}, scales, kComp, 0.5f * kCanvas);
  const mapping::Rect& r = screens[kDragged].rect;
  const glm::vec2 grab = view.to_screen({r[0] + 0.5f * r[2], r[1] + 0.5f * r[3]});
  for (const bool down : {false, true}) {
    begin_frame(grab, down);
    begin_window("compmap");
    app::pixel_map_canvas(in, kept);
    ImGui::End();
    ImGui::Render();
  }

  std::vector<double> canvas_ms, floor_ms;
  FrameFigures out;
  for (int f = 0; f < frames; ++f) {
    // Back and forth over a few screens' widths, so snapping finds edges.
    const float t = static_cast<float>(f % 120) / 120.0f;
    const glm::vec2 pointer = grab + glm::vec2(200.0f * std::sin(6.2831853f * t), 20.0f * std::cos(6.2831853f * t));
    begin_frame(pointer, true);
    begin_window("compmap");
    const auto t0 = std::chrono::steady_clock::now();
    app::pixel_map_canvas(in, kept);
    canvas_ms.push_back(bench::ms_since(t0));
    out.vertices = static_cast<std::size_t>(ImGui::GetWindowDrawList()->VtxBuffer.Size);
    ImGui::End();

    // The floor: this frame's shapes, recorded untimed, added straight to a
    // window of their own in the same frame (the canvas stays alive, so
    // its drag goes on).
    app::PixelMapPaint paint;
    paint.canvas = {{0.0f, 0.0f}, kCanvas};
    paint.view = mapping::pixel_map_view({zoom, center}, scales, kComp, 0.5f * kCanvas);
    paint.comp_size = kComp;
    paint.screens = screens;
    paint.selected = kDragged;
    paint.guides = guides;
    app::RecordingPainter recorded;
    app::paint_pixel_map(recorded, paint);
    begin_window("floor", true);
    const auto t1 = std::chrono::steady_clock::now();
    replay(recorded.primitives);
    floor_ms.push_back(bench::ms_since(t1));
    ImGui::End();
    ImGui::Render();
  }
  if (!drag) std::printf("warning: the drag did not start\n");
  out.canvas_ms = bench::median(canvas_ms);
  out.floor_ms = bench::median(floor_ms);
  return out;
}

struct HitFigures {
  double hit_ms = 0.0;
  double floor_ms = 0.0;
};

HitFigures time_hits(std::size_t count, int runs) {
  std::vector<project::ScreenConfig> screens;
  screens.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    project::ScreenConfig s;
    s.name = i18n::format("S{}", i);
    s.rect = {static_cast<float>(i % 100) * 19.0f, static_cast<float>(i / 100 % 100) * 10.0f, 18.0f, 9.0f};
    s.input = i % 7 == 0 ? 1 : 0;
    s.enabled = i % 11 != 0;
    screens.push_back(std::move(s));
  }
  const mapping::PixelMapScales scales = mapping::pixel_map_scales(kCanvas, kComp);
  const mapping::PixelMapView view = mapping::pixel_map_view({}, scales, kComp, 0.5f * kCanvas);
  volatile std::size_t sink = 0;
  std::vector<double> hit_ms, floor_ms;
  for (int run = 0; run < runs; ++run) {
    const glm::vec2 q{static_cast<float>(run * 37 % 1600), static_cast<float>(run * 13 % 400)};
    auto t0 = std::chrono::steady_clock::now();
    const auto hit = mapping::pixel_map_hit(view, 0, screens, std::nullopt, q);
    hit_ms.push_back(bench::ms_since(t0));
    sink = sink + (hit ? hit->screen : 0);

    t0 = std::chrono::steady_clock::now();
    float acc = 0.0f;
    for (const project::ScreenConfig& s : screens)
      if (s.enabled && s.input == 0) acc += s.rect[0] + s.rect[1] + s.rect[2] + s.rect[3];
    floor_ms.push_back(bench::ms_since(t0));
    sink = sink + static_cast<std::size_t>(acc);
  }
  (void)sink;
  return {bench::median(hit_ms), bench::median(floor_ms)};
}

void run(const char* where, int frames, std::size_t hit_screens) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(kCanvas.x, kCanvas.y + 100.0f);
  // As the program's GL back end: draw lists past 65,536 vertices are split
  // into commands with a vertex offset.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // builds the atlas; nothing draws it

  const FrameFigures frame = time_frames(frames);
  const HitFigures hit = time_hits(hit_screens, 400);
  ImGui::DestroyContext();

  const double frame_ratio = frame.canvas_ms / std::max(frame.floor_ms, 1e-9);
  const double hit_ratio = hit.hit_ms / std::max(hit.floor_ms, 1e-9);
  std::printf("%s: 200 pinned screens with 2 masks of 64 points, %d frames of a snapping drag, %zu vertices a frame\n",
              where, frames, frame.vertices);
  std::printf("target pixel_map_frame_ms (%s): %.3f ms (%.1f ms) %s; floor (the same shapes straight) %.3f ms\n",
              where, frame.canvas_ms, kFrameTargetMs, bench::verdict(frame.canvas_ms < kFrameTargetMs),
              frame.floor_ms);
  std::printf("target pixel_map_frame_vs_floor (%s): %.2fx (%.1fx) %s\n", where, frame_ratio, kFrameRatio,
              bench::verdict(frame_ratio <= kFrameRatio));
  std::printf("target pixel_map_hit_vs_floor (%s): %.2fx (%.1fx) %s; hit test %.4f ms, floor %.4f ms over %zu screens\n",
              where, hit_ratio, kHitRatio, bench::verdict(hit_ratio <= kHitRatio), hit.hit_ms, hit.floor_ms,
              hit_screens);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 10) : 400;
  const std::size_t hit_screens = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10'000;
  run("all cores", frames, hit_screens);
  if (!bench::run_on_two_cores([&] { run("cores 0,1", frames, hit_screens); })) {
    std::printf("cores 0,1: could not run\n");
  }
  return 0;
}
