// The pixel map canvas's drawing, recorded through a Painter, and its small
// rules: the arrow keys of a frame and the two labels.
#include "app/pixel_map_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mapping/screen_color.hpp"
#include "project/screen.hpp"

namespace tarnis::app {
namespace {

using Kind = RecordingPainter::Kind;
using Primitive = RecordingPainter::Primitive;

// The defaults describe an enabled screen on input 0, which is the comp the painter shows in these
// tests; a case that wants a screen left out overrides one of them.
project::ScreenConfig screen(std::string name, mapping::Rect rect, std::uint32_t input = 0, bool enabled = true) {
  project::ScreenConfig s;
  s.name = std::move(name);
  s.rect = rect;
  s.input = input;
  s.enabled = enabled;
  return s;
}

// The painter colours a screen by its position in the list, so tests use this to tell one screen's
// shapes from another's. Reordering a test's screens changes the colours it must look for.
Rgba colour_of(std::size_t index) {
  const auto c = mapping::screen_color(index);
  return {c[0], c[1], c[2], c[3]};
}

// A 1920 × 1080 comp at one point per pixel, its top-left corner at the
// canvas's (10, 10).
PixelMapPaint unit_view(std::span<const project::ScreenConfig> screens, float scale = 1.0f) {
  PixelMapPaint in;
  in.canvas = {{10.0f, 10.0f}, {1610.0f, 410.0f}};
  // The origin is the canvas's middle, (10 + 1610) / 2 = 810 and (10 + 410) / 2 = 210, and the
  // comp point `center` is drawn there. At scale 1 the comp's x = 0 therefore lands at 810 - 800 =
  // 10, and y = 0 at 210 - 200 = 10. Expected positions below are comp coordinates plus 10.
  in.view.origin = {810.0f, 210.0f};
  in.view.scale = scale;
  in.view.center = glm::vec2(800.0f, 200.0f);
  in.comp_size = {1920, 1080};
  in.screens = screens;
  return in;
}

// Keeps the recorded order, which some tests compare. The pointers lead into rec.primitives, so
// they hold only while the recorder lives and records nothing more.
std::vector<const Primitive*> of_kind(const RecordingPainter& rec, Kind kind) {
  std::vector<const Primitive*> out;
  for (const Primitive& p : rec.primitives)
    if (p.kind == kind) out.push_back(&p);
  return out;
}

// Compares whole strings, so a label that differs by one blank counts as not drawn.
bool drew_text(const RecordingPainter& rec, std::string_view text) {
  return std::any_of(rec.primitives.begin(), rec.primitives.end(),
                     [&](const Primitive& p) { return p.kind == Kind::Text && p.text == text; });
}

TEST(PixelMapRules, ArrowKeysCountOncePerFrame) {
  struct Case {
    std::vector<Key> keys;
    int dx, dy;
  };
  // Each direction counts at most once, however often it repeats, and opposite directions then
  // cancel: Left with Right gives -1 + 1 = 0. Up is -1 because y grows downwards.
  const Case cases[] = {
      {{}, 0, 0},
      {{Key::Right, Key::Right, Key::Right}, 1, 0},  // auto-repeats of one frame
      {{Key::Left, Key::Up}, -1, -1},
      {{Key::Down, Key::Other, Key::W}, 0, 1},
      {{Key::Left, Key::Right}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<KeyDown> downs;
    for (const Key k : c.keys) downs.push_back({k});
    const ArrowStep step = arrow_step(downs);
    EXPECT_EQ(step.dx, c.dx);
    EXPECT_EQ(step.dy, c.dy);
  }
}

TEST(PixelMapRules, LabelsUsePlainNumbersAndWholePercent) {
  // Whole floats print without a decimal part. The separators are exact: a blank on each side of
  // the comma and three blanks before the width.
  EXPECT_EQ(rect_label({10.0f, 20.0f, 300.0f, 200.0f}), "10 , 20   300 × 200");
  EXPECT_EQ(rect_label({-3.5f, 0.0f, 1.0f, 65536.0f}), "-3.5 , 0   1 × 65536");
  EXPECT_EQ(zoom_label(0.5f), "50%");
  // 0.1234 is 12.34 percent and shows as 12.
  EXPECT_EQ(zoom_label(0.1234f), "12%");
  EXPECT_EQ(zoom_label(48.0f), "4800%");
}

TEST(PixelMapPaint, SelectedScreenHasEightHandlesAndItsLabel) {
  const std::vector<project::ScreenConfig> screens{screen("A", {500, 100, 50, 50}), screen("B", {10, 20, 300, 200})};
  PixelMapPaint in = unit_view(screens);
  in.selected = 1;
  RecordingPainter rec;
  paint_pixel_map(rec, in);

  // B is at index 1, so its shapes carry colour 1 and A's carry colour 0. The loop takes filled
  // rectangles in exactly B's colour as handles and averages two opposite corners to get each
  // centre.
  const Rgba b = colour_of(1);
  std::vector<glm::vec2> handles;
  for (const Primitive* p : of_kind(rec, Kind::Rect))
    if (p->filled && p->colour == b) handles.push_back(0.5f * (p->points[0] + p->points[1]));
  // The rect's view box runs from (10 + 10, 10 + 20) to (320, 230).
  const std::vector<glm::vec2> expected{{20, 30}, {170, 30}, {320, 30}, {320, 130},
                                        {320, 230}, {170, 230}, {20, 230}, {20, 130}};
  // Vector equality also fixes the count and the order: clockwise from the top-left corner, with
  // each edge's middle between its corners. The middles come from (20 + 320) / 2 = 170 and (30 +
  // 230) / 2 = 130.
  EXPECT_EQ(handles, expected);
  EXPECT_TRUE(drew_text(rec, "10 , 20   300 × 200"));
  EXPECT_TRUE(drew_text(rec, "A"));
  EXPECT_TRUE(drew_text(rec, "B"));
  EXPECT_TRUE(drew_text(rec, "100%"));
  // The selected outline is thicker than the other.
  std::vector<float> outlines;
  // Unfilled rectangles in either screen's colour are the outlines. They are recorded A first, so
  // the unselected 1.2 comes before the selected 2.5.
  for (const Primitive* p : of_kind(rec, Kind::Rect))
    if (!p->filled && (p->colour == b || p->colour == colour_of(0))) outlines.push_back(p->size);
  EXPECT_EQ(outlines, (std::vector<float>{1.2f, 2.5f}));
}

TEST(PixelMapPaint, OnlyEnabledFiniteScreensOfTheShownCompAreDrawn) {
  // The largest float is finite by itself, but as both x and width it makes the right edge x +
  // width overflow to infinity. Checking the four stored numbers alone would not catch that
  // screen.
  constexpr float kMax = std::numeric_limits<float>::max();
  const std::vector<project::ScreenConfig> screens{
      screen("shown", {0, 0, 100, 100}),
      screen("off", {0, 0, 100, 100}, 0, false),
      screen("other comp", {0, 0, 100, 100}, 1),
      screen("overflow", {kMax, 0, kMax, 100}),
      screen("nan", {std::nanf(""), 0, 100, 100}),
  };
  PixelMapPaint in = unit_view(screens);
  in.selected = 1;  // selected but disabled: no handles either
  RecordingPainter rec;
  paint_pixel_map(rec, in);
  EXPECT_TRUE(drew_text(rec, "shown"));
  for (const char* hidden : {"off", "other comp", "overflow", "nan"}) EXPECT_FALSE(drew_text(rec, hidden)) << hidden;
  // This is the text the selected screen's label would have. The visible screen has the same
  // rectangle but is not selected, so no label may appear at all.
  EXPECT_FALSE(drew_text(rec, "0 , 0   100 × 100"));
}

// A name longer or taller than its screen's rectangle is drawn clipped to
// that rectangle, so neighbours' names never run over each other; one that
// fits is drawn as it is.
TEST(PixelMapPaint, ScreenNamesAreClippedToTheirRectangles) {
  const std::vector<project::ScreenConfig> screens{
      screen("Màn LED trái rất dài tên", {10, 20, 60, 40}),
      screen("B", {300, 20, 200, 200}),
      screen("Thấp", {600, 20, 200, 5}),
  };
  const PixelMapPaint in = unit_view(screens);
  RecordingPainter rec;
  paint_pixel_map(rec, in);
  // The clip pushed right before each name's text, if any.
  const auto clip_of = [&](std::string_view name) -> const Primitive* {
    // Looks for the first text equal to the name and inspects its neighbours in the recording: a
    // clipped name is exactly PushClip, Text, PopClip. The i == 0 test comes first because i - 1
    // would wrap round on an unsigned index.
    for (std::size_t i = 0; i < rec.primitives.size(); ++i) {
      const Primitive& p = rec.primitives[i];
      if (p.kind != Kind::Text || p.text != name) continue;
      if (i == 0 || rec.primitives[i - 1].kind != Kind::PushClip) return nullptr;
      EXPECT_TRUE(i + 1 < rec.primitives.size() && rec.primitives[i + 1].kind == Kind::PopClip) << name;
      return &rec.primitives[i - 1];
    }
    // A missing name also returns nullptr, the same as an unclipped one, so the failure is
    // recorded here; otherwise the check on "B" would pass if B were never drawn. ASSERT macros
    // cannot be used in this lambda because they return void.
    ADD_FAILURE() << name << " not drawn";
    return nullptr;
  };
  // The comp's (0, 0) sits at the canvas's (10, 10).
  const Primitive* left = clip_of("Màn LED trái rất dài tên");
  ASSERT_NE(left, nullptr);
  // The clip is the screen's own box moved by 10: (10, 20) becomes (20, 30), and the far corner
  // (70, 60) becomes (80, 70).
  EXPECT_EQ(left->points[0], glm::vec2(20, 30));
  EXPECT_EQ(left->points[1], glm::vec2(80, 70));
  EXPECT_EQ(clip_of("B"), nullptr);
  const Primitive* low = clip_of("Thấp");
  ASSERT_NE(low, nullptr);
  // The far corner is 600 + 200 + 10 = 810 and 20 + 5 + 10 = 35. This name is clipped for height:
  // the box is wide enough but only 5 points tall.
  EXPECT_EQ(low->points[1], glm::vec2(810, 35));
}

TEST(PixelMapPaint, CornerPinFadesTheRectAndDrawsTheQuad) {
  std::vector<project::ScreenConfig> screens{screen("pin", {100, 100, 200, 100})};
  screens[0].quad = std::array<project::RectPoint, 4>{{{0.1f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}};
  RecordingPainter rec;
  paint_pixel_map(rec, unit_view(screens));
  const Rgba c = colour_of(0);
  const auto rects = of_kind(rec, Kind::Rect);
  // With a quad set, the plain rectangle stays as a thin outline in the screen's colour at alpha
  // 102, which is 40% of 255.
  EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const Primitive* p) {
    return !p->filled && p->colour == Rgba{c.r, c.g, c.b, 102} && p->size == 1.0f;
  }));
  const auto polys = of_kind(rec, Kind::Polyline);
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_TRUE(polys[0]->closed);
  // Quad corners are fractions of the screen's rectangle, so the first one, (0.1, 0), lies at 100
  // + 0.1 × 200 = 120 and 100 in the comp. The single dot below marks this same corner.
  EXPECT_EQ(polys[0]->points.front(), glm::vec2(10 + 120, 10 + 100));
  const auto dots = of_kind(rec, Kind::Circle);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0]->points[0], glm::vec2(130, 110));
  EXPECT_EQ(dots[0]->size, 3.0f);
}

TEST(PixelMapPaint, GridFromScaleEightBelowFourHundredLines) {
  const std::vector<project::ScreenConfig> none;
  struct Case {
    float scale;
    mapping::CompSize comp;
    std::size_t lines;  // grid lines expected
  };
  // A 1600 × 400 canvas: at scale 8 it shows 200 × 50 comp pixels; at 3.99
  // 401 columns; a 10 × 10 comp at scale 8 only its own 11 + 11 lines.
  const Case cases[] = {{8.0f, {1920, 1080}, 201 + 51}, {7.99f, {1920, 1080}, 0}, {3.99f, {1920, 1080}, 0},
                        {8.0f, {10, 10}, 22}};
  for (const Case& c : cases) {
    PixelMapPaint in = unit_view(none, c.scale);
    in.comp_size = c.comp;
    // Centring on the comp keeps the visible area inside the large one: at scale 8 the canvas
    // spans x from 860 to 1060 and y from 515 to 565, which is 201 and 51 whole-pixel lines with
    // both ends counted.
    in.view.center = glm::vec2(c.comp[0], c.comp[1]) * 0.5f;
    RecordingPainter rec;
    paint_pixel_map(rec, in);
    std::size_t lines = 0;
    // Grid lines are recognised by their exact faint white, so any other line the painter records
    // does not disturb the count.
    for (const Primitive* p : of_kind(rec, Kind::Line)) lines += p->colour == Rgba{255, 255, 255, 22} ? 1 : 0;
    EXPECT_EQ(lines, c.lines) << c.scale;
  }
}

TEST(PixelMapPaint, MasksAreCutIntoRunsAndBoundedPerFrame) {
  // Twenty masked screens of 5,000 points each: only thirteen fit the
  // frame's 65,536 points, and each is drawn in two runs and a closing line.
  std::vector<project::ScreenConfig> screens;
  for (int i = 0; i < 20; ++i) {
    std::string name = "m";
    name += std::to_string(i);
    project::ScreenConfig s = screen(name, {0, 0, 100, 100});
    project::Mask mask;
    // Alternating the flag covers both kinds of mask, which are drawn in different colours; the
    // closing-line count below accepts the green value of either.
    mask.keep_inside = i % 2 == 0;
    std::vector<project::RectPoint> contour;
    for (int k = 0; k < 5000; ++k) {
      // The angle stops one step short of a full turn, so the last point does not repeat the first
      // and the contour needs its closing line.
      const float a = 6.2831853f * static_cast<float>(k) / 5000.0f;
      contour.push_back({0.5f + 0.4f * std::cos(a), 0.5f + 0.4f * std::sin(a)});
    }
    mask.contours.push_back(std::move(contour));
    s.masks.push_back(std::move(mask));
    screens.push_back(std::move(s));
  }
  RecordingPainter rec;
  paint_pixel_map(rec, unit_view(screens));
  std::size_t points = 0, runs = 0, longest = 0;
  for (const Primitive* p : of_kind(rec, Kind::Polyline)) {
    ++runs;
    points += p->points.size();
    longest = std::max(longest, p->points.size());
    // A run must stay open: closing it would join the run's own two ends with a chord across the
    // mask instead of joining the contour's.
    EXPECT_FALSE(p->closed);
  }
  // Thirteen contours use 13 × 5000 = 65000 points and a fourteenth would need 70000, over the
  // bound. Cutting 5000 points into two runs repeats the point at the cut, hence 5001 recorded for
  // each mask.
  EXPECT_EQ(runs, 13u * 2u);
  EXPECT_EQ(points, 13u * 5001u);  // the runs share one point
  EXPECT_LE(longest, kMaskRunPoints);
  std::size_t closing = 0;
  for (const Primitive* p : of_kind(rec, Kind::Line)) closing += p->colour.g == 210 || p->colour.g == 90 ? 1 : 0;
  EXPECT_EQ(closing, 13u);
  // Every screen's name is still drawn.
  EXPECT_TRUE(drew_text(rec, "m19"));
}

}  // namespace
}  // namespace tarnis::app
