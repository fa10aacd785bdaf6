// The LED map's drawing on the pixel map, recorded through a Painter: the
// region outlines with the hovered ones highlighted, the map picture's place
// in the drawing order, and the mask outline pen's budget (shared with the
// crop preview).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "app/pixel_map_rules.hpp"
#include "mapping/led_map_pick.hpp"
#include "project/sources.hpp"

namespace tarnis::app {
namespace {

using Kind = RecordingPainter::Kind;
using Primitive = RecordingPainter::Primitive;

// Expected colours, compared exactly. The first two also serve outlines() as the mark of a
// region's rectangle, so a change of colour in the painting code has to be repeated here.
constexpr Rgba kOutline{255, 255, 255, 140};
constexpr Rgba kHover{80, 220, 255, 255};
constexpr Rgba kGuide{255, 140, 40, 255};

project::MapRegion region(mapping::Rect rect) {
  project::MapRegion r;
  r.rect = rect;
  return r;
}

// A 1920 × 1080 comp at one point per pixel with its top-left corner at the
// canvas's (10, 10); the map is twice the comp's size.
PixelMapPaint unit_view(std::span<const project::MapRegion> regions) {
  // The origin is the canvas's middle, (10 + 1610) / 2 = 810 and (10 + 410) / 2 = 210, and it
  // shows comp point (800, 200). At scale 1 a comp point thus lands 10 further right and down, and
  // a map pixel x at 0.5 x + 10: 100 becomes 60.
  PixelMapPaint in;
  in.canvas = {{10.0f, 10.0f}, {1610.0f, 410.0f}};
  in.view.origin = {810.0f, 210.0f};
  in.view.scale = 1.0f;
  in.view.center = glm::vec2(800.0f, 200.0f);
  in.comp_size = {1920, 1080};
  in.regions = regions;
  in.map_scale = {0.5f, 0.5f};
  return in;
}

// Picks rectangles by colour, in drawing order. The pointers lead into rec.primitives, so they
// hold only while the painter lives and records nothing more.
std::vector<const Primitive*> outlines(const RecordingPainter& rec) {
  std::vector<const Primitive*> out;
  for (const Primitive& p : rec.primitives) {
    if (p.kind == Kind::Rect && (p.colour == kOutline || p.colour == kHover)) out.push_back(&p);
  }
  return out;
}

// Of the five regions three are drawn: the one with a NaN and the one wholly off the canvas are
// dropped, while the one cut by the right edge at 1610 stays. The nested region lies at view (110,
// 160)-(160, 210), so the pointer at (120, 170) is inside two and highlights both.
TEST(PixelMapLedMap, RegionOutlinesAndTheHoveredOnes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<project::MapRegion> regions{
      region({100, 200, 400, 300}),    // comp (50, 100)-(250, 250), view (60, 110)-(260, 260)
      region({200, 300, 100, 100}),    // nested in the first
      region({nan, 0, 10, 10}),        // not finite: skipped
      region({3000, 100, 400, 300}),   // view x 1510..1710: partly on the canvas
      region({3600, 0, 100, 100}),     // comp x 1800: wholly right of the canvas
  };
  struct Case {
    const char* what;
    // In canvas points, like the view rectangles, not in comp or map pixels.
    std::optional<glm::vec2> hover;
    std::vector<Rgba> colours;
  };
  const Case cases[] = {
      {"no pointer", std::nullopt, {kOutline, kOutline, kOutline}},
      {"over both nested ones", glm::vec2(120, 170), {kHover, kHover, kOutline}},
      {"on the first one's far corner, bounds included", glm::vec2(260, 260), {kHover, kOutline, kOutline}},
      {"just past it", glm::vec2(260.5f, 260), {kOutline, kOutline, kOutline}},
  };
  for (const Case& c : cases) {
    PixelMapPaint in = unit_view(regions);
    in.hover = c.hover;
    RecordingPainter rec;
    paint_map_regions(rec, in);
    const auto drawn = outlines(rec);
    ASSERT_EQ(drawn.size(), c.colours.size()) << c.what;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_EQ(drawn[i]->colour, c.colours[i]) << c.what << " #" << i;
      EXPECT_EQ(drawn[i]->size, c.colours[i] == kHover ? 2.5f : 1.0f) << c.what << " #" << i;
    }
  }
  PixelMapPaint in = unit_view(regions);
  RecordingPainter rec;
  paint_map_regions(rec, in);
  // A rectangle is recorded as its top-left and bottom-right corners, here those of the first
  // region.
  EXPECT_EQ(rec.primitives.front().points, (std::vector<glm::vec2>{{60, 110}, {260, 260}}));
}

// A hovered region and a snap guide on one canvas can be told apart.
TEST(PixelMapLedMap, HoveredRegionIsNotInTheGuideColour) {
  const std::vector<project::MapRegion> regions{region({100, 200, 400, 300})};
  // A vertical guide at comp x 150, which the view puts at canvas x 160.
  const std::vector<mapping::SnapGuide> guides{{true, 150.0f}};
  PixelMapPaint in = unit_view(regions);
  in.hover = glm::vec2(120, 170);
  in.guides = guides;
  RecordingPainter rec;
  paint_pixel_map(rec, in);
  std::vector<Rgba> hovered;
  std::vector<Rgba> guide_lines;
  for (const Primitive& p : rec.primitives) {
    // The outline width identifies the hovered region here, so that its colour is what gets
    // tested.
    if (p.kind == Kind::Rect && p.size == 2.5f) hovered.push_back(p.colour);
    if (p.kind == Kind::Line && p.points.size() == 2 && p.points[0].x == p.points[1].x && p.points[0].x == 160.0f)
      guide_lines.push_back(p.colour);
  }
  EXPECT_EQ(hovered, std::vector<Rgba>{kHover});
  EXPECT_EQ(guide_lines, std::vector<Rgba>{kGuide});
  // Compares the two expected colours themselves, so updating both constants to one value can't
  // pass unnoticed.
  EXPECT_NE(kHover, kGuide);
}

TEST(PixelMapLedMap, AtMostTenThousandOutlinesAFrame) {
  // All regions are identical, finite and on the canvas, so nothing but the cap can lower the
  // count.
  std::vector<project::MapRegion> regions(mapping::kRegionOutlinesPerFrame + 500, region({0, 0, 10, 10}));
  RecordingPainter rec;
  paint_map_regions(rec, unit_view(regions));
  EXPECT_EQ(outlines(rec).size(), mapping::kRegionOutlinesPerFrame);
}

TEST(PixelMapLedMap, MapPictureComesAfterTheCompPictureAndRegionsOnlyWhenGiven) {
  const std::vector<project::MapRegion> regions{region({100, 200, 400, 300})};
  std::vector<std::string> order;
  RecordingPainter rec;
  PixelMapPaint in = unit_view(regions);
  paint_pixel_map(
      rec, in, [&](const mapping::ViewBox&) { order.push_back("comp"); },
      [&](const mapping::ViewBox& box) {
        order.push_back("map");
        // The map picture gets the box of the whole comp, 10 + 1920 by 10 + 1080. It is neither
        // cut at the canvas's right edge of 1610 nor enlarged for the map's double size.
        EXPECT_EQ(box.min, glm::vec2(10, 10));
        EXPECT_EQ(box.max, glm::vec2(1930, 1090));
      });
  EXPECT_EQ(order, (std::vector<std::string>{"comp", "map"}));
  EXPECT_EQ(outlines(rec).size(), 1u);

  in.regions = {};
  RecordingPainter none;
  paint_pixel_map(none, in);
  EXPECT_TRUE(outlines(none).empty());
}

// A contour that doesn't fit is refused whole and ends the pen for good. After 4 of 10 points, 7
// more would make 11 and are refused; the next 4 are refused as well, although 8 would have
// fitted.
TEST(PixelMapLedMap, MaskPenDrawsWholeContoursWithinItsBudget) {
  RecordingPainter rec;
  MaskOutlinePen pen(rec, 10);
  const std::vector<glm::vec2> four(4, glm::vec2(1, 1));
  const std::vector<glm::vec2> seven(7, glm::vec2(2, 2));
  const std::vector<glm::vec2> one(1, glm::vec2(3, 3));
  EXPECT_TRUE(pen.contour(four, {255, 0, 0, 255}, 1.0f));
  EXPECT_TRUE(pen.contour(one, {255, 0, 0, 255}, 1.0f)) << "a single point is no contour and costs nothing";
  EXPECT_FALSE(pen.contour(seven, {255, 0, 0, 255}, 1.0f)) << "4 + 7 points pass the budget of 10";
  EXPECT_FALSE(pen.contour(four, {255, 0, 0, 255}, 1.0f)) << "nothing more once spent";
  EXPECT_TRUE(pen.spent());
  // One primitive in all: the single point and both refused contours left nothing behind, not even
  // a part.
  ASSERT_EQ(rec.primitives.size(), 1u);
  EXPECT_EQ(rec.primitives[0].points.size(), 4u);
  EXPECT_TRUE(rec.primitives[0].closed);

  // A long contour goes out in runs sharing their ends, then the closing line.
  RecordingPainter runs;
  MaskOutlinePen long_pen(runs);
  std::vector<glm::vec2> ring;
  // Ten points more than one run holds. The second run starts by repeating the first run's last
  // point, so no gap shows, and carries the remaining ten.
  for (std::size_t k = 0; k < kMaskRunPoints + 10; ++k) ring.emplace_back(static_cast<float>(k), 0.0f);
  EXPECT_TRUE(long_pen.contour(ring, {255, 0, 0, 255}, 1.0f));
  ASSERT_EQ(runs.primitives.size(), 3u);
  EXPECT_EQ(runs.primitives[0].points.size(), kMaskRunPoints);
  EXPECT_EQ(runs.primitives[1].points.front(), runs.primitives[0].points.back());
  // Runs are open pieces, so a separate line has to join the last point to the first.
  EXPECT_EQ(runs.primitives[2].kind, Kind::Line);
}

}  // namespace
}  // namespace tarnis::app
