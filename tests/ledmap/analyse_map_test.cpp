#include "ledmap/analyse_map.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ledmap/map_drawing.hpp"
#include "ledmap/map_generator.hpp"
#include "util/draw_text.hpp"

namespace tarnis::ledmap {
namespace {

using test::kBlack;
using test::kWhite;
using test::MapDrawing;
using Rect = std::array<float, 4>;

constexpr test::Rgb kRed{220, 30, 30};
constexpr test::Rgb kGreen{30, 200, 60};
constexpr test::Rgb kYellow{240, 220, 20};
constexpr test::Rgb kBlue{30, 40, 220};
constexpr test::Rgb kDarkGrey{64, 64, 64};
constexpr test::Rgb kStrokeGrey{90, 90, 90};

std::vector<Rect> rects_of(const std::vector<project::MapRegion>& regions) {
  std::vector<Rect> out;
  for (const auto& r : regions) out.push_back(r.rect);
  return out;
}

struct Case {
  const char* name;
  std::function<MapDrawing()> draw;
  std::vector<Rect> expected;
};

TEST(AnalyseMap, EdgeCases) {
  const std::vector<Case> cases{
      {"too narrow", [] { return MapDrawing(7, 500, kWhite).fill(0, 0, 7, 500, kRed); }, {}},
      {"all black", [] { return MapDrawing(200, 100, kBlack); }, {}},
      {"all white", [] { return MapDrawing(200, 100, kWhite); }, {}},
      {"flat rectangle on white is exact",
       [] { return MapDrawing(400, 300, kWhite).fill(37, 41, 150, 90, kRed); },
       {{37, 41, 150, 90}}},
      {"flat rectangle on black is exact",
       [] { return MapDrawing(400, 300, kBlack).fill(37, 41, 150, 90, kRed); },
       {{37, 41, 150, 90}}},
      {"grid lines do not split a screen",
       [] { return MapDrawing(400, 300, kWhite).fill(20, 20, 240, 120, kRed).grid(20, 20, 240, 120, 20); },
       {{20, 20, 240, 120}}},
      {"far apart rectangles stay two",
       [] { return MapDrawing(400, 300, kWhite).fill(10, 10, 100, 80, kRed).fill(127, 10, 100, 80, kRed); },
       {{10, 10, 100, 80}, {127, 10, 100, 80}}},
      {"a gap of a few pixels is joined",
       [] { return MapDrawing(400, 300, kBlack).fill(10, 10, 100, 80, kRed).fill(118, 10, 100, 80, kRed); },
       {{10, 10, 208, 80}}},
      {"white label is background",
       [] { return MapDrawing(400, 300, kWhite).fill(20, 20, 300, 150, kRed).label(60, 80, "LED 12", 4, kWhite); },
       {{20, 20, 300, 150}}},
      {"coloured label is dropped",
       [] { return MapDrawing(400, 300, kWhite).fill(20, 20, 300, 150, kRed).label(60, 80, "LED 12", 4, kYellow); },
       {{20, 20, 300, 150}}},
      {"a coloured block inside is nested",
       [] { return MapDrawing(400, 300, kWhite).fill(20, 20, 300, 150, kRed).fill(100, 60, 60, 40, kGreen); },
       {{20, 20, 300, 150}}},
      {"hollow outline is not solid",
       [] { return MapDrawing(400, 300, kBlack).outline(20, 20, 300, 150, 2, kRed); },
       {}},
      {"dark outline around the fill belongs to it",
       [] { return MapDrawing(400, 300, kWhite).outline(48, 48, 104, 64, 2, kBlack).fill(50, 50, 100, 60, kRed); },
       {{48, 48, 104, 64}}},
      // Ink that no colour fills (a fine grid blended into a texture) is
      // a screen, but a white patch on a dark ground is a label's.
      {"a white box on black is no screen",
       [] { return MapDrawing(400, 300, kBlack).fill(40, 40, 200, 100, kWhite); },
       {}},
      {"tiny shapes are dropped",
       [] { return MapDrawing(400, 300, kWhite).fill(20, 20, 10, 10, kRed); },
       {}},
      {"reading order: bands from the top, left to right within a band",
       [] {
         return MapDrawing(1200, 1200, kWhite)
             .fill(700, 10, 200, 60, kRed)     // band 0, right
             .fill(100, 30, 200, 60, kGreen)   // band 0, left, a little lower
             .fill(100, 700, 200, 60, kRed);   // band 7
       },
       {{100, 30, 200, 60}, {700, 10, 200, 60}, {100, 700, 200, 60}}},
  };
  for (const Case& c : cases) {
    const MapDrawing drawing = c.draw();
    EXPECT_EQ(rects_of(analyse_map(drawing.picture())), c.expected) << c.name;
  }
}

bool overlap(const Rect& a, const Rect& b) {
  return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

// A designer maps pixels: a box's edges are where its colour ends, on any
// ground and against a touching box, and an outline stroke around the fill
// counts only where it is a line of its own with the ground beyond it.
// Regions never overlap.
TEST(AnalyseMap, EdgesAreWhereTheColourEnds) {
  const std::vector<Case> cases{
      {"400 x 300 box on black",
       [] { return MapDrawing(1000, 800, kBlack).fill(300, 250, 400, 300, kRed); },
       {{300, 250, 400, 300}}},
      {"400 x 300 box on white",
       [] { return MapDrawing(1000, 800, kWhite).fill(300, 250, 400, 300, kRed); },
       {{300, 250, 400, 300}}},
      {"dark-grey box on white",
       [] { return MapDrawing(400, 300, kWhite).fill(37, 41, 150, 90, kDarkGrey); },
       {{37, 41, 150, 90}}},
      {"three touching 1920 x 1080 walls",
       [] {
         return MapDrawing(5760, 1080, kBlack)
             .screen(0, 0, 1920, 1080, kRed, "LEFT", 120)
             .screen(1920, 0, 1920, 1080, kGreen, "CENTRE", 120)
             .screen(3840, 0, 1920, 1080, kBlue, "RIGHT", 120);
       },
       {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, {3840, 0, 1920, 1080}}},
      {"touching boxes on black, the dark one on the right",
       [] { return MapDrawing(600, 300, kBlack).fill(50, 50, 200, 120, kRed).fill(250, 50, 200, 120, kBlue); },
       {{50, 50, 200, 120}, {250, 50, 200, 120}}},
      {"touching boxes on white, one black",
       [] { return MapDrawing(600, 300, kWhite).fill(50, 50, 200, 120, kRed).fill(250, 50, 200, 120, kBlack); },
       {{50, 50, 200, 120}, {250, 50, 200, 120}}},
      {"2 px black outline on white",
       [] { return MapDrawing(400, 300, kWhite).outline(48, 48, 104, 64, 2, kBlack).fill(50, 50, 100, 60, kRed); },
       {{48, 48, 104, 64}}},
      {"2 px grey outline on black",
       [] {
         return MapDrawing(400, 300, kBlack).outline(48, 48, 104, 64, 2, kStrokeGrey).fill(50, 50, 100, 60, kRed);
       },
       {{48, 48, 104, 64}}},
      // The commonest drawing: a light outline on black. White is
      // background there, yet as a stroke around a fill it is the screen's.
      {"2 px white outline on black",
       [] { return MapDrawing(800, 500, kBlack).fill(100, 80, 640, 360, kWhite).fill(102, 82, 636, 356, kRed); },
       {{100, 80, 640, 360}}},
      {"2 px yellow outline on black",
       [] { return MapDrawing(800, 500, kBlack).fill(100, 80, 640, 360, kYellow).fill(102, 82, 636, 356, kBlue); },
       {{100, 80, 640, 360}}},
      {"2 px grey outline on a grey ground",
       [] {
         return MapDrawing(800, 500, {150, 150, 150}).fill(100, 80, 640, 360, kStrokeGrey).fill(102, 82, 636, 356, kRed);
       },
       {{100, 80, 640, 360}}},
      // The shrink to the working copy blends a small light box's edge
      // with the ground: that rim is no screen of its own.
      {"small light boxes on a wide map",
       [] {
         return MapDrawing(2000, 200, kBlack)
             .fill(29, 13, 67, 16, {250, 250, 120})
             .fill(400, 100, 90, 30, {200, 200, 200})
             .fill(1500, 50, 70, 20, {250, 200, 200});
       },
       {{29, 13, 67, 16}, {1500, 50, 70, 20}, {400, 100, 90, 30}}},
      {"a box 2 px from the edge of a large white map",
       [] { return MapDrawing(2834, 1331, kWhite).fill(2, 1, 775, 553, kRed).fill(2609, 985, 224, 346, kGreen); },
       {{2, 1, 775, 553}, {2609, 985, 224, 346}}},
      {"2 px black outline on black is no line of its own",
       [] { return MapDrawing(400, 300, kBlack).outline(48, 48, 104, 64, 2, kBlack).fill(50, 50, 100, 60, kRed); },
       {{50, 50, 100, 60}}},
      {"2 px outline in a large picture",
       [] {
         return MapDrawing(3000, 2000, kWhite).outline(1000, 500, 604, 404, 2, kBlack).fill(1002, 502, 600, 400, kRed);
       },
       {{1000, 500, 604, 404}}},
      // Between the two fills lie both outlines and no ground: each box
      // takes its own outline, the band split where the two were drawn.
      {"outlined boxes side by side",
       [] {
         return MapDrawing(400, 300, kWhite)
             .outline(48, 48, 104, 64, 2, kBlack)
             .fill(50, 50, 100, 60, kRed)
             .outline(152, 48, 104, 64, 2, kBlack)
             .fill(154, 50, 100, 60, kGreen);
       },
       {{48, 48, 104, 64}, {152, 48, 104, 64}}},
      // Two outlines of their own colours between the fills: split where
      // the colour changes, and so when the walls reach the picture's edge.
      {"walls with outlines of their own colours, edge to edge from the corner",
       [] {
         return MapDrawing(400, 300, kBlack)
             .fill(0, 0, 200, 120, kRed)
             .outline(0, 0, 200, 120, 2, kWhite)
             .fill(200, 0, 200, 120, kBlue)
             .outline(200, 0, 200, 120, 3, kYellow);
       },
       {{0, 0, 200, 120}, {200, 0, 200, 120}}},
      // The right wall's outline is of about the floor's colour: past the
      // floor's own outline it is no part of the floor.
      {"a neighbour's outline in the fill's colour, past the fill's own",
       [] {
         return MapDrawing(400, 300, kBlack)
             .fill(0, 0, 200, 120, {150, 80, 30})
             .outline(0, 0, 200, 120, 2, {250, 120, 160})
             .fill(200, 0, 200, 120, {40, 200, 210})
             .outline(200, 0, 200, 120, 2, {250, 230, 0})
             .fill(0, 120, 400, 60, kYellow)
             .outline(0, 120, 400, 60, 1, kRed);
       },
       {{0, 0, 200, 120}, {200, 0, 200, 120}, {0, 120, 400, 60}}},
      // Boxes below a floor, outlined in its colour: the sides of their
      // outlines run on from the floor's edge, and are no part of it.
      {"outlines in the fill's colour running on from its edge",
       [] {
         return MapDrawing(400, 300, kBlack)
             .fill(0, 40, 400, 60, kYellow)
             .outline(0, 40, 400, 60, 1, kWhite)
             .fill(20, 100, 90, 200, kBlue)
             .outline(20, 100, 90, 200, 2, {250, 230, 0})
             .fill(160, 100, 90, 200, kGreen)
             .outline(160, 100, 90, 200, 2, {250, 230, 0});
       },
       {{0, 40, 400, 60}, {20, 100, 90, 200}, {160, 100, 90, 200}}},
      // A soft drop shadow below and beside a box on paper belongs to no
      // screen: the outline is grown over on the shadowed sides too.
      {"an outlined box with a drop shadow on paper",
       [] {
         return MapDrawing(400, 300, kWhite)
             .shadow(50, 50, 100, 60, 4, 4, 4, 80)
             .fill(50, 50, 100, 60, kRed)
             .outline(50, 50, 100, 60, 2, kBlack);
       },
       {{50, 50, 100, 60}}},
      {"a stroke wider than an outline is not grown over",
       [] { return MapDrawing(400, 300, kWhite).outline(45, 45, 110, 70, 5, kStrokeGrey).fill(50, 50, 100, 60, kRed); },
       {{50, 50, 100, 60}}},
  };
  for (const Case& c : cases) {
    const MapDrawing drawing = c.draw();
    const std::vector<Rect> found = rects_of(analyse_map(drawing.picture()));
    EXPECT_EQ(found, c.expected) << c.name;
    for (std::size_t i = 0; i < found.size(); ++i) {
      for (std::size_t j = i + 1; j < found.size(); ++j) EXPECT_FALSE(overlap(found[i], found[j])) << c.name;
    }
  }
}

// Through a JPEG (colour kept at half resolution, brightness sharp), at the
// qualities maps are saved with: every screen within 2 pixels, nothing else.
TEST(AnalyseMap, ThroughJpeg) {
  const std::vector<Case> cases{
      // The side two frames share is twice their stroke: the blur fades
      // the thin sides to other shades and leaves it a solid band.
      {"two yellow frames drawn edge to edge on white",
       [] { return MapDrawing(540, 240, kWhite).outline(307, 138, 97, 91, 2, kYellow).outline(404, 138, 97, 91, 2, kYellow); },
       {}},
      {"two yellow frames with a 3 px stroke edge to edge on white",
       [] {
         return MapDrawing(1137, 511, kWhite).outline(700, 15, 127, 474, 3, kYellow).outline(827, 15, 127, 474, 3, kYellow);
       },
       {}},
      // A dark-grey outline about as bright as a brown fill: its colour
      // smears into the fill's last line, whose brightness stays the fill's.
      {"a 3 px grey outline of the fill's brightness on grey paper",
       [] {
         return MapDrawing(600, 400, {215, 215, 215})
             .fill(108, 95, 278, 119, {82, 82, 82})
             .fill(111, 98, 272, 113, {150, 80, 30});
       },
       {{108, 95, 278, 119}}},
      // A shadow under a small screen on paper is a shade of the paper,
      // no screen, though the fill takes it for a group of its own.
      {"a small outlined screen with a drop shadow on paper",
       [] {
         return MapDrawing(312, 215, kWhite)
             .shadow(27, 173, 27, 18, 6, 6, 3, 48)
             .fill(27, 173, 27, 18, {75, 75, 75})
             .fill(29, 175, 23, 14, kBlue);
       },
       {{27, 173, 27, 18}}},
      // A white name as tall as half the screen: the blur round its
      // letters parts the fill into fragments, none a screen alone.
      {"a small screen with a large white name on white",
       [] {
         const int tw = static_cast<int>(util::text_width("FLOOR", 2));
         return MapDrawing(269, 169, kWhite)
             .fill(19, 13, 16, 56, {150, 80, 30})
             .fill(149, 26, 101, 36, {250, 140, 20})
             .label(149 + (101 - tw) / 2, 36, "FLOOR", 2, kWhite)
             .fill(17, 123, 86, 21, {40, 200, 210})
             .fill(148, 108, 87, 27, {250, 120, 160});
       },
       {{19, 13, 16, 56}, {149, 26, 101, 36}, {148, 108, 87, 27}, {17, 123, 86, 21}}},
  };
  for (const Case& c : cases) {
    for (const int quality : {75, 76, 85, 88, 95}) {
      const MapDrawing drawing = test::MapGenerator::through_jpeg(c.draw(), quality);
      const std::vector<Rect> found = rects_of(analyse_map(drawing.picture()));
      if (found.size() != c.expected.size()) {
        ADD_FAILURE() << c.name << " q" << quality << ": " << found.size() << " regions";
        continue;
      }
      for (std::size_t i = 0; i < found.size(); ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
          const float edge = k < 2 ? found[i][k] : found[i][k] + found[i][k - 2];
          const float drawn = k < 2 ? c.expected[i][k] : c.expected[i][k] + c.expected[i][k - 2];
          EXPECT_NEAR(edge, drawn, 2.0F) << c.name << " q" << quality << " side " << k;
        }
      }
    }
  }
}

TEST(AnalyseMap, RegionColourAndAreaAreOfTheFill) {
  const MapDrawing drawing = MapDrawing(400, 300, kWhite).fill(20, 20, 240, 120, kRed).grid(20, 20, 240, 120, 20);
  const auto regions = analyse_map(drawing.picture());
  ASSERT_EQ(regions.size(), 1U);
  EXPECT_EQ(regions[0].color, (std::array<std::uint8_t, 3>{220, 30, 30}));
  // 240 × 120 less 11 vertical and 5 horizontal grid lines.
  EXPECT_FLOAT_EQ(regions[0].area, static_cast<float>((240 - 11) * (120 - 5)));
}

TEST(AnalyseMap, LargePictureIsAnalysedAtWorkingSizeAndReportedAtFullSize) {
  EXPECT_EQ(working_size(3000, 2000), (std::pair<std::uint32_t, std::uint32_t>{1600, 1066}));
  EXPECT_EQ(working_size(2000, 3000), (std::pair<std::uint32_t, std::uint32_t>{1066, 1600}));
  EXPECT_EQ(working_size(1600, 900), (std::pair<std::uint32_t, std::uint32_t>{1600, 900}));
  EXPECT_EQ(working_size(100000, 9), (std::pair<std::uint32_t, std::uint32_t>{1600, 8}));

  MapDrawing drawing(3000, 2000, kWhite);
  drawing.fill(101, 203, 1201, 603, kRed).screen(1700, 1300, 912, 480, kGreen, "SIDE R", 48);
  const auto regions = analyse_map(drawing.picture());
  // Edge refinement finds the drawn edges on the full-size picture.
  EXPECT_EQ(rects_of(regions), (std::vector<Rect>{{101, 203, 1201, 603}, {1700, 1300, 912, 480}}));
  ASSERT_EQ(regions.size(), 2U);
  // Area: the working copy's pixel count scaled to full-size pixels (the
  // blended edge pixels still count as the fill's colour).
  EXPECT_NEAR(regions[0].area, 1201.0 * 603.0, 1201.0 * 603.0 * 0.01);
}

TEST(AnalyseMap, ManyScreensOnBlackWithGridAndLabels) {
  const MapDrawing drawing = test::screens_map(3000, 2000, 40);
  const auto drawn = test::screens_map_rects(3000, 2000, 40);
  const auto regions = analyse_map(drawing.picture());
  ASSERT_EQ(regions.size(), drawn.size());
  // Every screen found once, in reading order (rows of eight), exactly
  // where it is drawn: the black background is no outline.
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const auto& d = drawn[i];
    EXPECT_EQ(regions[i].rect, (Rect{static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]),
                                     static_cast<float>(d[3])}))
        << "screen " << i + 1;
  }
}

TEST(RegionAt, FirstRegionHoldingThePoint) {
  const std::vector<project::MapRegion> regions{{.rect = {0, 0, 10, 10}}, {.rect = {5, 5, 10, 10}},
                                                {.rect = {20, 0, 1, 1}}};
  const struct {
    float x, y;
    std::optional<std::size_t> expected;
  } cases[] = {
      {0, 0, 0},  {9.99F, 9.99F, 0}, {10, 5, 1}, {7, 7, 0},       {14.9F, 14.9F, 1},
      {15, 15, {}}, {20, 0, 2},      {21, 0, {}}, {-0.1F, 0, {}}, {20.5F, 0.5F, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(region_at(regions, c.x, c.y), c.expected) << c.x << "," << c.y;
  EXPECT_EQ(region_at({}, 0, 0), std::nullopt);
}

}  // namespace
}  // namespace tarnis::ledmap
