// The pixel map's maths: the view's scales and zoom, the pixel grid, the hit
// test of screen areas, snapping, the drag and key steps, the cursors, and a
// seeded sweep of hostile rects through all of them.
#include "mapping/pixel_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "project/screen.hpp"
#include "project/sources.hpp"

namespace tarnis::mapping {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

project::ScreenConfig screen(Rect rect, std::uint32_t input = 0, bool enabled = true) {
  project::ScreenConfig s;
  s.rect = rect;
  s.input = input;
  s.enabled = enabled;
  return s;
}

// The identity view: one point per comp pixel, comp (0, 0) at screen (0, 0).
PixelMapView identity() { return PixelMapView{{0.0F, 0.0F}, {0.0F, 0.0F}, 1.0F}; }

bool same_bits(const Rect& a, const Rect& b) {
  return std::bit_cast<std::array<std::uint32_t, 4>>(a) == std::bit_cast<std::array<std::uint32_t, 4>>(b);
}

TEST(PixelMapView, ScalesFitZoomAndOneToOne) {
  struct Case {
    CompSize comp;
    glm::vec2 canvas;
    float fit, max_zoom, one_to_one;
  };
  const Case cases[] = {
      {{1920, 1080}, {960, 540}, 0.5F, 96.0F, 2.0F},
      // 48 / 30 = 1.6 is raised to 2; 1 / 30 is raised to 0.25.
      {{16, 9}, {480, 270}, 30.0F, 2.0F, 0.25F},
      // A 0 × 0 comp counts as 1 × 1.
      {{0, 0}, {24, 48}, 24.0F, 2.0F, 0.25F},
      // The fit never drops below 0.0001.
      {{4'000'000'000U, 10}, {24, 24}, 0.0001F, 480'000.0F, 10'000.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.comp[0] << " x " << c.comp[1]);
    const PixelMapScales s = pixel_map_scales(c.canvas, c.comp);
    EXPECT_FLOAT_EQ(s.fit, c.fit);
    EXPECT_FLOAT_EQ(s.max_zoom, c.max_zoom);
    EXPECT_FLOAT_EQ(one_to_one_zoom(s), c.one_to_one);
  }
}

TEST(PixelMapView, CanvasAndCompSidesHaveFloors) {
  EXPECT_EQ(canvas_size({10.0F, 300.0F}), glm::vec2(24.0F, 300.0F));
  EXPECT_EQ(canvas_size({kNaN, kInf}), glm::vec2(24.0F, 24.0F));
  EXPECT_EQ(comp_extent({0, 0}), glm::vec2(1.0F, 1.0F));

  // The 0 × 0 comp is drawn as the 1 × 1 rect around the canvas centre.
  const PixelMapScales s = pixel_map_scales(canvas_size({10.0F, 10.0F}), {0, 0});
  const PixelMapView view = pixel_map_view({}, s, {0, 0}, {12.0F, 12.0F});
  const ViewBox box = view.view_rect({0.0F, 0.0F, 1.0F, 1.0F});
  EXPECT_EQ(box.min, glm::vec2(0.0F, 0.0F));
  EXPECT_EQ(box.max, glm::vec2(24.0F, 24.0F));
}

TEST(PixelMapView, WheelKeepsThePointUnderThePointer) {
  const CompSize comp{1920, 1080};
  const PixelMapScales s = pixel_map_scales({960, 540}, comp);
  const glm::vec2 canvas_centre{500.0F, 300.0F};
  const glm::vec2 offset{-100.0F, 0.0F};
  struct Case {
    float wheel_dy, gui_zoom;
    int notches;
    float zoom_after;
  };
  const Case cases[] = {
      {50.0F, 1.0F, 3, std::exp(0.0025F * 150.0F)},
      {-500.0F, 1.0F, 3, 0.25F},  // out past the lower bound
      {0.0F, 3.0F, 5, 96.0F},     // a pinch in past max_zoom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wheel_dy << " / " << c.gui_zoom);
    PixelMapZoom state;
    const glm::vec2 under = pixel_map_view(state, s, comp, canvas_centre).to_comp(canvas_centre + offset);
    for (int i = 0; i < c.notches; ++i) wheel_zoom(state, s, comp, c.wheel_dy, c.gui_zoom, offset);
    EXPECT_NEAR(state.zoom, c.zoom_after, 1e-4F);
    const PixelMapView after = pixel_map_view(state, s, comp, canvas_centre);
    const glm::vec2 shown = after.to_screen(under);
    // One float step of a centre near 1000 is 6e-5 comp pixels: at the
    // largest zoom that alone is 3e-3 points.
    const float tolerance = 1e-3F * std::max(after.scale, 1.0F);
    EXPECT_NEAR(shown.x, canvas_centre.x + offset.x, tolerance);
    EXPECT_NEAR(shown.y, canvas_centre.y + offset.y, tolerance);
  }

  // Within the dead band, or with a factor that is not a number, nothing moves.
  for (const float dy : {0.0F, 0.01F, kNaN}) {
    PixelMapZoom state;
    wheel_zoom(state, s, comp, dy, 1.0F, offset);
    EXPECT_EQ(state.zoom, 1.0F);
    EXPECT_FALSE(state.center.has_value());
  }
}

TEST(PixelMapGrid, ShownFromScaleEightBelowFourHundredLines) {
  const CompSize comp{1000, 1000};
  const auto grid_at = [&](float scale, glm::vec2 first, glm::vec2 last) {
    const PixelMapView view{{0.0F, 0.0F}, {500.0F, 500.0F}, scale};
    return pixel_grid(view, {view.to_screen(first), view.to_screen(last)}, comp);
  };
  const std::optional<GridRange> g = grid_at(8.0F, {300.0F, 300.0F}, {699.0F, 650.5F});
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->col0, 300U);
  EXPECT_EQ(g->col1, 699U);
  EXPECT_EQ(g->row0, 300U);
  EXPECT_EQ(g->row1, 651U);
  EXPECT_FALSE(grid_at(7.99F, {300.0F, 300.0F}, {301.0F, 301.0F}));
  EXPECT_FALSE(grid_at(8.0F, {300.0F, 300.0F}, {700.0F, 301.0F})) << "400 columns";
  EXPECT_FALSE(grid_at(8.0F, {300.0F, 300.0F}, {301.0F, 700.0F})) << "400 rows";
  EXPECT_FALSE(grid_at(8.0F, {2000.0F, 300.0F}, {2010.0F, 301.0F})) << "comp beside the canvas";

  // Clamped to the comp: a small comp inside a large canvas.
  const PixelMapView tiny{{0.0F, 0.0F}, {2.0F, 2.0F}, 8.0F};
  const std::optional<GridRange> whole = pixel_grid(tiny, {{-100.0F, -100.0F}, {100.0F, 100.0F}}, {4, 0});
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ((std::array{whole->col0, whole->col1, whole->row0, whole->row1}), (std::array{0U, 4U, 0U, 1U}));

  // The far corner of the largest comp: the canvas reaches comp x 2^32,
  // clamped to the u32 maximum, which as a float would round back to 2^32.
  const float far = 4294967040.0F;  // 2^32 − 256, a float
  const PixelMapView corner{{0.0F, 0.0F}, {far, far}, 8.0F};
  const std::optional<GridRange> edge =
      pixel_grid(corner, {{0.0F, 0.0F}, {2048.0F, 2048.0F}}, {4294967295U, 4294967295U});
  ASSERT_TRUE(edge.has_value());
  EXPECT_EQ(edge->col0, 4294967040U);
  EXPECT_EQ(edge->col1, 4294967295U);
  EXPECT_FALSE(pixel_grid({{0.0F, 0.0F}, {kNaN, 0.0F}, 8.0F}, {{0.0F, 0.0F}, {40.0F, 40.0F}}, comp));
}

TEST(PixelMapHitTest, SingleSelectionHandlesAndBody) {
  struct Case {
    Rect rect;  // identity view: points are comp pixels
    glm::vec2 q;
    std::optional<PixelMapHit> hit;
  };
  const Rect small{100.0F, 100.0F, 10.0F, 10.0F};
  const Rect large{100.0F, 100.0F, 100.0F, 100.0F};
  const Case cases[] = {
      // Smaller than 18 × 18 points: inside always moves, handles lie
      // outside; every point beside a 10-point side is within 6 of a corner.
      {small, {105.0F, 105.0F}, PixelMapHit{0, 0}},
      {small, {101.0F, 101.0F}, PixelMapHit{0, 0}},
      {small, {96.0F, 105.0F}, PixelMapHit{0, kHandleLeft | kHandleTop}},
      {small, {114.0F, 106.5F}, PixelMapHit{0, kHandleRight | kHandleBottom}},
      {{100.0F, 100.0F, 10.0F, 40.0F}, {96.0F, 120.0F}, PixelMapHit{0, kHandleLeft}},
      {small, {96.0F, 94.0F}, PixelMapHit{0, kHandleLeft | kHandleTop}},
      {small, {116.0F, 116.0F}, PixelMapHit{0, kHandleRight | kHandleBottom}},
      {small, {117.0F, 105.0F}, std::nullopt},
      // Large: the 6-point band inside the edges resizes too.
      {large, {103.0F, 150.0F}, PixelMapHit{0, kHandleLeft}},
      {large, {150.0F, 196.0F}, PixelMapHit{0, kHandleBottom}},
      {large, {196.0F, 104.0F}, PixelMapHit{0, kHandleRight | kHandleTop}},
      {large, {150.0F, 150.0F}, PixelMapHit{0, 0}},
      // Narrow but tall enough: its side handles work from inside.
      {{100.0F, 100.0F, 4.0F, 40.0F}, {101.0F, 120.0F}, PixelMapHit{0, kHandleLeft}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.q.x << ", " << c.q.y << " on w " << c.rect[2]);
    const std::vector<project::ScreenConfig> screens{screen(c.rect)};
    EXPECT_EQ(pixel_map_hit(identity(), 0, screens, 0, c.q), c.hit);
  }

  // Scaled: a 10 × 10 pixel rect at scale 4 is 40 points and has inner bands.
  const std::vector<project::ScreenConfig> screens{screen(small)};
  const PixelMapView zoomed{{0.0F, 0.0F}, {0.0F, 0.0F}, 4.0F};
  EXPECT_EQ(pixel_map_hit(zoomed, 0, screens, 0, {403.0F, 420.0F}), (PixelMapHit{0, kHandleLeft}));
}

TEST(PixelMapHitTest, SmallestAreaWinsAmongScreensOfTheComp) {
  const std::vector<project::ScreenConfig> screens{
      screen({0.0F, 0.0F, 100.0F, 100.0F}),
      screen({10.0F, 10.0F, 20.0F, 20.0F}),
      screen({40.0F, 40.0F, 20.0F, 20.0F}),          // same area as 1
      screen({10.0F, 10.0F, 20.0F, 20.0F}),          // ties with 1: the earlier wins
      screen({12.0F, 12.0F, 5.0F, 5.0F}, 1),         // another comp
      screen({12.0F, 12.0F, 5.0F, 5.0F}, 0, false),  // disabled
      screen({12.0F, 12.0F, kNaN, 5.0F}),
      screen({-FLT_MAX, 12.0F, FLT_MAX, 5.0F}),      // huge but finite: hit, area in double
      screen({FLT_MAX, 0.0F, FLT_MAX, 5.0F}),        // x + w overflows: never hit
  };
  struct Case {
    glm::vec2 q;
    std::optional<std::size_t> single;
    std::optional<PixelMapHit> hit;
  };
  const Case cases[] = {
      {{15.0F, 15.0F}, std::nullopt, PixelMapHit{1, 0}},
      {{50.0F, 50.0F}, std::nullopt, PixelMapHit{2, 0}},
      {{30.0F, 30.0F}, std::nullopt, PixelMapHit{1, 0}},  // bounds included
      {{90.0F, 90.0F}, std::nullopt, PixelMapHit{0, 0}},
      {{150.0F, 15.0F}, std::nullopt, std::nullopt},
      // The edge of a screen that is not the single selection only moves it.
      {{10.0F, 20.0F}, 2, PixelMapHit{1, 0}},
      // A single selection on another comp, or past the list, is not special.
      {{16.0F, 14.0F}, 4, PixelMapHit{1, 0}},
      {{-5.0F, 14.0F}, std::nullopt, PixelMapHit{7, 0}},
      {{FLT_MAX, 2.0F}, std::nullopt, std::nullopt},
      {{15.0F, 15.0F}, 99, PixelMapHit{1, 0}},
      {{14.0F, 14.0F}, 6, PixelMapHit{1, 0}},  // a NaN single is skipped
  };
  const PixelMapView view{{0.0F, 0.0F}, {0.0F, 0.0F}, 1.0F};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.q.x << ", " << c.q.y);
    EXPECT_EQ(pixel_map_hit(view, 0, screens, c.single, c.q), c.hit);
  }
}

TEST(PixelMapSnap, NearestWithinThresholdEarlierOnTie) {
  const std::vector<float> list{100.0F, 300.0F, 96.0F, 104.0F};
  struct Case {
    float v, threshold;
    std::optional<float> snapped;
  };
  const Case cases[] = {
      {103.0F, 6.0F, 104.0F}, {101.0F, 6.0F, 100.0F}, {100.0F, 6.0F, 100.0F}, {98.0F, 6.0F, 100.0F},
      {306.0F, 6.0F, 300.0F},  // exactly at the threshold
      {306.5F, 6.0F, std::nullopt}, {kNaN, 6.0F, std::nullopt}, {202.0F, kInf, 300.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(snap_value(c.v, list, c.threshold), c.snapped);
  }
}

TEST(PixelMapSnap, CandidatesInOrderAndReused) {
  std::vector<project::ScreenConfig> screens{
      screen({10.0F, 20.0F, 30.0F, 40.0F}),
      screen({1.0F, 2.0F, 3.0F, 4.0F}),  // the dragged one
      screen({5.0F, 6.0F, 7.0F, 8.0F}, 1),
      screen({5.0F, 6.0F, 7.0F, 8.0F}, 0, false),
      screen({50.0F, 60.0F, 5.0F, 5.0F}),
  };
  project::MapRegion region;
  region.rect = {100.0F, 200.0F, 400.0F, 300.0F};
  const std::vector<project::MapRegion> regions{region};
  // A 3840 × 2160 map on a 1920 × 1080 comp.
  const glm::vec2 scale = map_to_comp_scale({3840, 2160}, {1920, 1080});
  EXPECT_EQ(scale, glm::vec2(0.5F, 0.5F));

  SnapCandidates c;
  snap_candidates(c, {1920, 1080}, screens, 0, 1, true, regions, scale);
  EXPECT_EQ(c.x, (std::vector<float>{0, 1920, 10, 40, 50, 55, 50, 250}));
  EXPECT_EQ(c.y, (std::vector<float>{0, 1080, 20, 60, 60, 65, 100, 250}));

  // The next frame reuses the vectors; without snapping only the border
  // is left, 1 for a side of 0.
  const float* const x_data = c.x.data();
  snap_candidates(c, {1920, 1080}, screens, 0, 1, true, regions, scale);
  EXPECT_EQ(c.x.data(), x_data);
  snap_candidates(c, {0, 1080}, screens, 0, 1, false, regions, scale);
  EXPECT_EQ(c.x, (std::vector<float>{0, 1}));
  EXPECT_EQ(c.y, (std::vector<float>{0, 1080}));
}

struct DragCase {
  const char* what;
  Rect start;
  std::uint8_t handle;
  glm::vec2 pointer;  // the grab is (0, 0)
  bool snapping = false;
  bool shift = false;
  Rect expected{};
  std::vector<SnapGuide> guides{};
};

TEST(PixelMapDragStep, ResizeMoveSnapAndLimits) {
  SnapCandidates candidates;
  candidates.x = {0.0F, 1920.0F, 100.0F, 300.0F};
  candidates.y = {0.0F, 1080.0F, 600.0F};
  const DragCase cases[] = {
      // Left edge 3 from 100, right edge 2 from 300: the 2-pixel snap moves both.
      {"move, nearer snap wins", {110, 500, 195, 50}, 0, {-7, 0}, true, false, {105, 500, 195, 50}, {{true, 300}}},
      {"move, not snapping", {110, 500, 195, 50}, 0, {-7, 0}, false, false, {103, 500, 195, 50}},
      {"move, equal snaps: the left", {110, 500, 196, 50}, 0, {-8, 0}, true, false, {100, 500, 196, 50},
       {{true, 100}}},
      {"move, bottom snaps", {0, 500, 50, 98}, 0, {0, 4}, true, false, {0, 502, 50, 98},
       {{true, 0}, {false, 600}}},
      {"right edge onto the border", {0, 500, 100, 50}, kHandleRight, {1817, 0}, true, false, {0, 500, 1920, 50},
       {{true, 0}, {true, 1920}}},
      {"snap off: not even the border", {0, 500, 100, 50}, kHandleRight, {1817, 0}, false, false,
       {0, 500, 1917, 50}},
      {"Shift keeps the corner's proportions", {0, 0, 1920, 1080}, kHandleRight | kHandleBottom, {-960, -380}, false,
       true, {0, 0, 960, 540}},
      {"Shift beats the vertical snap", {0, 0, 1920, 1080}, kHandleRight | kHandleBottom, {-960, -478}, true, true,
       {0, 0, 960, 540}, {{true, 0}, {false, 0}}},
      {"Shift on a top corner", {0, 0, 1920, 1080}, kHandleLeft | kHandleTop, {960, 0}, false, true,
       {960, 540, 960, 540}},
      {"Shift on an edge does nothing", {0, 0, 1920, 1080}, kHandleRight, {-960, 0}, false, true,
       {0, 0, 960, 1080}},
      {"left edge past the right", {100, 100, 200, 50}, kHandleLeft, {400, 0}, false, false, {299, 100, 1, 50}},
      {"right edge past the left", {100, 100, 200, 50}, kHandleRight, {-400, 0}, false, false, {100, 100, 1, 50}},
      {"top edge past the bottom", {100, 100, 200, 50}, kHandleTop, {0, 70}, false, false, {100, 149, 200, 1}},
      {"halves away from zero", {0, 0, 10, 10}, 0, {-0.5F, 0.5F}, false, false, {-1, 1, 11, 10}},
      {"a start of zero size grows to 1", {5, 5, 0, 0}, 0, {0, 0}, false, false, {5, 5, 1, 1}},
      {"pointer not a number", {1, 2, 3, 4}, 0, {kNaN, 0}, false, false, {1, 2, 3, 4}},
      {"moved past the float range", {FLT_MAX, 0, 1, 1}, 0, {FLT_MAX, 0}, false, false, {FLT_MAX, 0, 1, 1}},
      {"too far out to stay 1 wide", {1e30F, 0, 0, 1}, kHandleRight, {0, 0}, false, false, {1e30F, 0, 0, 1}},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.what);
    const PixelMapDrag drag{0, {0.0F, 0.0F}, c.handle, c.start};
    std::vector<SnapGuide> guides;
    const Rect got = drag_rect(drag, c.pointer, candidates, c.snapping, 1.0F, c.shift, guides);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(guides, c.guides);
  }

  // The threshold is six points: at scale 4, 1.5 comp pixels.
  const PixelMapDrag drag{0, {0.0F, 0.0F}, kHandleRight, {0, 500, 100, 50}};
  std::vector<SnapGuide> guides;
  EXPECT_EQ(drag_rect(drag, {198.0F, 0.0F}, candidates, true, 4.0F, false, guides)[2], 298.0F);
  EXPECT_EQ(drag_rect(drag, {198.5F, 0.0F}, candidates, true, 4.0F, false, guides)[2], 300.0F);
}

TEST(PixelMapKeys, StepsAndResizes) {
  struct Case {
    Rect rect;
    int dx, dy;
    bool shift, alt;
    Rect expected;
  };
  const Case cases[] = {
      {{10, 20, 30, 40}, 1, 0, false, false, {11, 20, 30, 40}},
      {{10, 20, 30, 40}, -1, 1, true, false, {0, 30, 30, 40}},
      {{10.5F, 20, 30, 40}, 1, 0, false, false, {11.5F, 20, 30, 40}},  // no rounding
      {{10, 20, 30, 40}, 1, -1, false, true, {10, 20, 31, 39}},
      {{10, 20, 1, 40}, -1, 0, false, true, {10, 20, 1, 40}},  // Alt + Left stops at 1
      {{10, 20, 5, 40}, -1, 0, true, true, {10, 20, 1, 40}},
      {{10, 20, 30, 40}, 7, -9, false, false, {11, 19, 30, 40}},  // one step at most
      {{FLT_MAX, 0, 1, 1}, 1, 0, true, false, {FLT_MAX, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy << (c.alt ? " alt" : ""));
    EXPECT_EQ(key_step(c.rect, c.dx, c.dy, c.shift, c.alt), c.expected);
  }
  const Rect broken{kNaN, 0, 1, 1};
  EXPECT_TRUE(same_bits(key_step(broken, 0, 1, false, false), broken));
}

TEST(PixelMapCursor, HandleTable) {
  using enum MapCursor;
  const MapCursor expected[16] = {Move,       ResizeEW,   ResizeEW,   ResizeNESW, ResizeNS,   ResizeNWSE,
                                  ResizeNESW, ResizeNESW, ResizeNS,   ResizeNESW, ResizeNWSE, ResizeNESW,
                                  ResizeNESW, ResizeNESW, ResizeNESW, ResizeNESW};
  for (int h = 0; h < 16; ++h) {
    SCOPED_TRACE(h);
    EXPECT_EQ(handle_cursor(static_cast<std::uint8_t>(h)), expected[h]);
  }
  EXPECT_EQ(handle_cursor(255), ResizeNESW);
}

TEST(PixelMapRegions, ScaleAndWhenTheMapApplies) {
  EXPECT_EQ(map_to_comp_scale({0, 1000}, {1920, 0}), glm::vec2(1920.0F, 0.001F));
  EXPECT_TRUE(map_applies(0, true));
  EXPECT_FALSE(map_applies(1, true));
  EXPECT_FALSE(map_applies(0, false));
}

// Hostile rects, points and steps: nothing crashes, every index is in range,
// and every rect that comes back is finite, whole and at least 1 × 1, or
// exactly the one that went in.
TEST(PixelMapHostile, SeededSweepStaysFiniteOrUnchanged) {
  const float specials[] = {0.0F,     -0.0F,   1.0F,     -1.0F,     0.5F,     -0.5F,   6.0F,  1920.0F,
                            -1920.0F, 1e7F,    -1e7F,    1e30F,     FLT_MAX,  -FLT_MAX, FLT_MIN, FLT_TRUE_MIN,
                            kInf,     -kInf,   kNaN,     16777217.0F};
  std::mt19937 rng(46120);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(specials) - 1);
  std::uniform_real_distribution<float> plain(-3000.0F, 3000.0F);
  std::uniform_int_distribution<int> coin(0, 3);
  std::uniform_int_distribution<int> handle(0, 15);
  std::uniform_int_distribution<int> unit(-1, 1);
  std::uniform_real_distribution<float> fraction(-0.1F, 1.1F);
  const auto value = [&] { return coin(rng) == 0 ? plain(rng) : specials[pick(rng)]; };
  const auto rect = [&] { return Rect{value(), value(), value(), value()}; };

  std::vector<project::ScreenConfig> screens(5);
  std::vector<project::MapRegion> regions(2);
  SnapCandidates candidates;
  std::vector<SnapGuide> guides;
  for (int round = 0; round < 100'000; ++round) {
    for (project::ScreenConfig& s : screens) {
      s.rect = rect();
      s.enabled = coin(rng) != 0;
      s.input = static_cast<std::uint32_t>(coin(rng) == 0);
    }
    for (project::MapRegion& r : regions) r.rect = rect();
    const float scale = coin(rng) == 0 ? value() : std::abs(plain(rng)) / 50.0F + 0.0001F;
    const PixelMapView view{{value(), value()}, {value(), value()}, scale};
    const std::optional<std::size_t> single =
        coin(rng) == 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(coin(rng) * 2));
    // Half the points aim inside a screen's rect, so the hit test has work.
    const Rect& aim = screens[static_cast<std::size_t>(coin(rng))].rect;
    const glm::vec2 inside{aim[0] + aim[2] * fraction(rng), aim[1] + aim[3] * fraction(rng)};
    const glm::vec2 q = coin(rng) < 2 ? view.to_screen(inside) : glm::vec2{value(), value()};

    const std::optional<PixelMapHit> hit = pixel_map_hit(view, 0, screens, single, q);
    if (hit) {
      ASSERT_LT(hit->screen, screens.size()) << "round " << round;
      ASSERT_TRUE(view.view_rect(screens[hit->screen].rect).finite()) << "round " << round;
      ASSERT_TRUE(screens[hit->screen].enabled && screens[hit->screen].input == 0) << "round " << round;
      ASSERT_TRUE(hit->handle == 0 || (single && hit->screen == *single)) << "round " << round;
    }

    const CompSize comp{static_cast<std::uint32_t>(coin(rng) * 1000), 1080};
    const bool snapping = coin(rng) != 0;
    snap_candidates(candidates, comp, screens, 0, 1, snapping, regions, {value(), value()});
    ASSERT_GE(candidates.x.size(), 2U);
    ASSERT_EQ(candidates.x.size(), candidates.y.size());

    const PixelMapDrag drag{1, {value(), value()}, static_cast<std::uint8_t>(handle(rng)), screens[1].rect};
    guides.clear();
    const Rect dragged = drag_rect(drag, {value(), value()}, candidates, snapping, scale, coin(rng) == 0, guides);
    if (!same_bits(dragged, drag.start)) {
      for (const float v : dragged) ASSERT_TRUE(std::isfinite(v) && std::round(v) == v) << "round " << round;
      ASSERT_GE(dragged[2], 1.0F) << "round " << round;
      ASSERT_GE(dragged[3], 1.0F) << "round " << round;
    }
    for (const SnapGuide& g : guides) ASSERT_TRUE(std::isfinite(g.position)) << "round " << round;
    ASSERT_TRUE(snapping || guides.empty()) << "round " << round;

    const Rect keyed = key_step(screens[2].rect, unit(rng), unit(rng), coin(rng) == 0, coin(rng) == 0);
    if (!same_bits(keyed, screens[2].rect)) {
      for (const float v : keyed) ASSERT_TRUE(std::isfinite(v)) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace tarnis::mapping
