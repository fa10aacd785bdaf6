#include "app/layout.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace tarnis::app {

void PrintTo(const AreaRect& r, std::ostream* os) {
  *os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Layout, AreasStackAroundTheViewAndSqueezeInSmallWindows) {
  struct Case {
    const char* name;
    float width, height;
    AreaSizes sizes;
    AreaLayout expected;
  };
  const Case cases[] = {
      {"every panel shown",
       1280, 720,
       {.top = 40, .status = 24, .left = 360, .timeline = 150, .compmap = 220},
       {.top = {0, 0, 1280, 40},
        .status = {0, 696, 1280, 24},
        .left = {0, 40, 360, 656},
        .timeline = {360, 546, 920, 150},
        .compmap = {360, 326, 920, 220},
        .view = {360, 40, 920, 286}}},
      {"panels hidden: the view is the window",
       1280, 720,
       {},
       {.top = {0, 0, 1280, 0},
        .status = {0, 720, 1280, 0},
        .left = {0, 0, 0, 720},
        .timeline = {0, 720, 1280, 0},
        .compmap = {0, 720, 1280, 0},
        .view = {0, 0, 1280, 720}}},
      // The bars keep their height first; the band between them is shared
      // from the bottom up and the view gets what is left, never less than 0.
      {"tiny window",
       100, 50,
       {.top = 40, .status = 24, .left = 360, .timeline = 150, .compmap = 220},
       {.top = {0, 0, 100, 40},
        .status = {0, 40, 100, 10},
        .left = {0, 40, 100, 0},
        .timeline = {100, 40, 0, 0},
        .compmap = {100, 40, 0, 0},
        .view = {100, 40, 0, 0}}},
      {"a left panel wider than the window",
       800, 600,
       {.status = 20, .left = 1600},
       {.top = {0, 0, 800, 0},
        .status = {0, 580, 800, 20},
        .left = {0, 0, 800, 580},
        .timeline = {800, 580, 0, 0},
        .compmap = {800, 580, 0, 0},
        .view = {800, 0, 0, 580}}},
      {"bottom panels taller than the band",
       800, 600,
       {.status = 20, .left = 200, .timeline = 500, .compmap = 500},
       {.top = {0, 0, 800, 0},
        .status = {0, 580, 800, 20},
        .left = {0, 0, 200, 580},
        .timeline = {200, 80, 600, 500},
        .compmap = {200, 0, 600, 80},
        .view = {200, 0, 600, 0}}},
      {"NaN and negative sizes count as hidden",
       640, 480,
       {.top = kNaN, .status = -5, .left = kNaN, .timeline = -1, .compmap = kNaN},
       {.top = {0, 0, 640, 0},
        .status = {0, 480, 640, 0},
        .left = {0, 0, 0, 480},
        .timeline = {0, 480, 640, 0},
        .compmap = {0, 480, 640, 0},
        .view = {0, 0, 640, 480}}},
      {"a window of no size",
       kNaN, -10,
       {.top = 40, .status = 24, .left = 360, .timeline = 150, .compmap = 220},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AreaLayout got = layout_areas(c.width, c.height, c.sizes);
    EXPECT_EQ(got.top, c.expected.top);
    EXPECT_EQ(got.status, c.expected.status);
    EXPECT_EQ(got.left, c.expected.left);
    EXPECT_EQ(got.timeline, c.expected.timeline);
    EXPECT_EQ(got.compmap, c.expected.compmap);
    EXPECT_EQ(got.view, c.expected.view);
  }
}

// Sizes whose sums round: the areas still never get a negative side.
TEST(Layout, RoundingNeverLeavesANegativeSide) {
  for (float height : {1.0f, 0.3f, 7.1f, 719.9f}) {
    for (float top : {0.1f, 0.7f, 3.3f}) {
      const AreaSizes sizes{.top = top, .status = height, .left = 0.3f, .timeline = 0.2f, .compmap = 1e9f};
      const AreaLayout l = layout_areas(1.0f, height, sizes);
      for (const AreaRect& r : {l.top, l.status, l.left, l.timeline, l.compmap, l.view}) {
        EXPECT_GE(r.w, 0.0f) << height << " " << top;
        EXPECT_GE(r.h, 0.0f) << height << " " << top;
      }
    }
  }
}

// A floating window is held inside the main window: no larger than it, and
// moved back in from past an edge, the right and bottom edges first.
TEST(Layout, FloatingWindowsFitTheMainWindow) {
  const struct {
    const char* name;
    AreaRect window;
    AreaRect expected;
  } cases[] = {
      {"inside stays", {100, 50, 300, 200}, {100, 50, 300, 200}},
      {"the Resolume window at its own size", {80, 60, 640, 560}, {80, 40, 640, 560}},
      {"taller than the main window", {10, 30, 520, 900}, {10, 0, 520, 600}},
      {"past the right edge", {700, 10, 300, 100}, {500, 10, 300, 100}},
      {"above and left of it", {-50, -20, 300, 100}, {0, 0, 300, 100}},
      {"larger both ways", {-10, -10, 2000, 2000}, {0, 0, 800, 600}},
      {"no numbers", {kNaN, kInf, kNaN, 100}, {0, 0, 0, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_window(c.window, 800, 600), c.expected) << c.name;
  EXPECT_EQ(fit_window({10, 10, 100, 100}, kNaN, -5), (AreaRect{0, 0, 0, 0}));
}

TEST(Layout, DraggedPanelSizeStaysWithinItsBounds) {
  struct Case {
    float size, delta, expected;
  };
  const Case cases[] = {
      {360, 50, 410},
      {360, -500, 200},     // held at the least width
      {1500, 500, 1600},    // held at the largest
      {100, 0, 200},        // a stored size out of bounds comes back in
      {360, kNaN, 360},     // a drag that is no number keeps the size
      {360, kInf, 360},
      {3.0e38f, 3.0e38f, 3.0e38f},  // the sum overflows: kept as it was
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drag_panel_size(c.size, c.delta, kLeftPanelMin, kLeftPanelMax), c.expected) << c.size << " + " << c.delta;
  }
}

}  // namespace
}  // namespace tarnis::app
