/*
 * Checks the free functions and the label placer behind the drawing tools: projection, fixture
 * labels, the measuring overlay, number parsing and the lux legend. Painting tests draw into a
 * RecordingPainter and read back its list of primitives, so positions, colours and texts are
 * compared without a window. Label tests follow the order the tool needs: fixtures become
 * candidates sorted by distance, groups become patches, and both go to the painter, which places
 * boxes in that order. Most expectations rest on one fixed camera and one 800 by 600 view, so
 * changing either shifts the expected screen points.
 */
#include "app/tools_ui.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/fonts.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app::tools_ui {
namespace {

using Kind = RecordingPainter::Kind;
using Primitive = RecordingPainter::Primitive;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Its centre is (400, 300), which is where the origin lands under facing_origin. The literals 400
// and 300 further down depend on this size, as does the 800/600 aspect handed to view_proj.
constexpr ViewRect kView{{0.0f, 0.0f}, {800.0f, 600.0f}};

// Keeps paint order, so index 0 is the first matching shape drawn. The results point into
// p.primitives: use them while the painter lives, and fetch them again after more painting, since
// a growing vector moves its elements.
std::vector<const Primitive*> of_kind(const RecordingPainter& p, Kind kind, bool filled) {
  std::vector<const Primitive*> out;
  for (const Primitive& q : p.primitives)
    if (q.kind == kind && q.filled == filled) out.push_back(&q);
  return out;
}

std::vector<std::string> texts(const RecordingPainter& p) {
  std::vector<std::string> out;
  for (const Primitive& q : p.primitives)
    if (q.kind == Kind::Text) out.push_back(q.text);
  return out;
}

// The camera 10 m in front of the origin along -y, looking at it.
project::Camera facing_origin() { return project::Camera::look_at({0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 50.0f); }

// The group is an index into the group list, not a key, so fixtures sharing it are numbered
// together.
lights::detect::DetectedFixture fixture_at(glm::vec3 centre, std::uint64_t group) {
  lights::detect::DetectedFixture f;
  f.centre = centre;
  f.group = group;
  return f;
}

lights::detect::FixtureGroup group_named(std::string key, std::string name, std::uint64_t count) {
  lights::detect::FixtureGroup g;
  g.key = std::move(key);
  g.name = std::move(name);
  g.count = count;
  return g;
}

// The result stays parallel to the input, with an empty entry for a point that cannot be shown.
// The rect's offset is added to the view's middle: 100 + 800 / 2 = 500 and 50 + 600 / 2 = 350.
TEST(ToolsUiTest, ProjectionPutsTheTargetMidViewAndDropsPointsBehindTheEye) {
  const std::vector<glm::vec3> points{{0.0f, 0.0f, 0.0f}, {0.0f, -20.0f, 0.0f}, {0.0f, -10.0f, 0.0f}};
  const ViewRect rect{{100.0f, 50.0f}, {800.0f, 600.0f}};
  const auto screen = project_points(facing_origin(), rect, points);
  ASSERT_EQ(screen.size(), 3u);
  ASSERT_TRUE(screen[0]);
  EXPECT_NEAR(screen[0]->x, 500.0f, 1e-3f);
  EXPECT_NEAR(screen[0]->y, 350.0f, 1e-3f);
  EXPECT_FALSE(screen[1]);  // behind the eye
  EXPECT_FALSE(screen[2]);  // at the eye: w = 0
}

TEST(ToolsUiTest, CandidatesAreNearestFirstAndNumberedAmongAllFixturesOfTheirGroup) {
  const std::vector<lights::detect::DetectedFixture> fixtures{
      fixture_at({0.0f, -20.0f, 0.0f}, 0),  // behind the camera: #1 of group 0, not a candidate
      fixture_at({0.0f, 5.0f, 0.0f}, 0),    // 15 m
      fixture_at({0.0f, 100.0f, 0.0f}, 1),  // 110 m: past the reach
      fixture_at({1.0f, 0.0f, 0.0f}, 1),    // 10.05 m
      fixture_at({0.0f, 0.0f, 0.0f}, 0),    // 10 m
      fixture_at({0.0f, 0.0f, 0.0f}, 0),    // 10 m, after the one above
      fixture_at({0.0f, 0.0f, 9.0f}, 0),    // above the picture
  };
  const project::Camera cam = facing_origin();
  const auto c = label_candidates(fixtures, cam.view_proj(800.0f / 600.0f), cam.eye(), kView);
  ASSERT_EQ(c.size(), 4u);
  // Pairs of fixture index and zero-based number within the group. Fixture 4 gets number 2 because
  // fixtures 0 and 1 of group 0 come before it, even though fixture 0 is no candidate itself.
  // Numbers must not depend on the camera, or labels would change as it moves. Fixtures 4 and 5
  // tie at 10 m and keep their input order.
  const std::vector<std::pair<std::size_t, std::uint64_t>> want{{4, 2}, {5, 3}, {3, 1}, {1, 1}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(c[i].fixture, want[i].first) << i;
    EXPECT_EQ(c[i].number, want[i].second) << i;
  }
  EXPECT_NEAR(c[0].screen.x, 400.0f, 1e-3f);
  EXPECT_NEAR(c[0].distance, 10.0f, 1e-4f);
}

TEST(ToolsUiTest, LabelTextsAndPatches) {
  project::LightsConfig config;
  project::TypeConfig spot;
  spot.key = "Spot";
  spot.channels = "dim,pan,tilt";
  spot.universe = 1;
  spot.address = 45;
  config.types.push_back(spot);
  // push_back copied the first entry, so this changes the second one alone. Were the later type
  // picked, the first row below would read 9.045.
  spot.universe = 9;  // a second type of the same key is not the one used
  config.types.push_back(spot);
  const std::vector<lights::detect::FixtureGroup> groups{group_named("Spot", "Spot (7R) 230W", 3),
                                                         group_named("Wash", "Wash", 2)};
  // One patch per group, in group order, so a group index serves both vectors.
  const std::vector<LabelPatch> patches = fixture_label_patches(groups, config);
  ASSERT_EQ(patches.size(), 2u);

  struct Row {
    std::size_t group;
    std::uint64_t number;
    const char* text;
  };
  // Numbers are zero-based here and shown plus one. The address is the base plus number times
  // channel count: number 2 gives 45 + 2 * 3 = 51. A fixture without an address shows 0.000.
  const Row rows[] = {
      {0, 0, "Spot #1\n1.045"},
      {0, 2, "Spot #3\n1.051"},  // stepped by the three channels
      {0, 3, "Spot #4\n0.000"},  // past the group's fixtures: no entry
      {1, 0, "Wash #1\n0.000"},  // no type for the group
  };
  // One string serves all rows, so label_text has to replace the earlier contents rather than
  // append to them.
  std::string text;
  for (const Row& r : rows) {
    label_text(text, label_name(groups[r.group].name), r.number, patches[r.group].address(r.number));
    EXPECT_EQ(text, r.text);
  }
  // An empty name still leaves the space before the number, and a large universe is written in
  // full; just the address is padded to three digits.
  label_text(text, "", 1233, {63999, 512});
  EXPECT_EQ(text, " #1234\n63999.512");
  // The name is cut at the first space followed by a bracket; a bracket with no space before it
  // belongs to the name.
  EXPECT_EQ(label_name("A (b) (c)"), "A");
  EXPECT_EQ(label_name("A(b)"), "A(b)");
}

TEST(ToolsUiTest, FiveLabelsAtOnePlaceTakeTheFourPlacesInOrderAndTheFifthIsSkipped) {
  const std::vector<lights::detect::FixtureGroup> groups{group_named("Spot", "Spot", 5)};
  const std::vector<lights::detect::DetectedFixture> fixtures(5, fixture_at({0.0f, 0.0f, 0.0f}, 0));
  const project::Camera cam = facing_origin();
  const auto candidates = label_candidates(fixtures, cam.view_proj(800.0f / 600.0f), cam.eye(), kView);
  ASSERT_EQ(candidates.size(), 5u);
  RecordingPainter paint;
  const std::vector<LabelPatch> patches(1);
  // The return value counts labels drawn, not candidates offered.
  EXPECT_EQ(paint_fixture_labels(paint, kView, candidates, groups, patches), 4u);

  const auto boxes = of_kind(paint, Kind::Rect, true);
  ASSERT_EQ(boxes.size(), 4u);
  // "Spot #n\n0.000": 13 code points of 4.75 points, 9.5 high, + (4, 2).
  const float bw = 13 * 4.75f + 4.0f, bh = 11.5f;
  const glm::vec2 p(400.0f, 300.0f);
  // Right above, right below, left above, left below. With bw = 65.75 the corners are (404,
  // 286.5), (404, 304), (330.25, 286.5) and (330.25, 304).
  const glm::vec2 want[] = {{p.x + 4.0f, p.y - 2.0f - bh}, {p.x + 4.0f, p.y + 4.0f},
                            {p.x - 4.0f - bw, p.y - 2.0f - bh}, {p.x - 4.0f - bw, p.y + 4.0f}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(boxes[i]->points[0].x, want[i].x, 1e-3f) << i;
    EXPECT_NEAR(boxes[i]->points[0].y, want[i].y, 1e-3f) << i;
  }
  EXPECT_EQ(texts(paint), (std::vector<std::string>{"Spot #1\n0.000", "Spot #2\n0.000", "Spot #3\n0.000",
                                                    "Spot #4\n0.000"}));
}

TEST(ToolsUiTest, AtMostThreeHundredLabelsAndThoseThatFindNoPlaceDoNotCount) {
  // Five nearest at one place (the fifth finds none), then 297 apart: 301
  // would fit, the farthest is left out.
  const std::vector<lights::detect::FixtureGroup> groups{group_named("S", "S", 302)};
  const ViewRect view{{0.0f, 0.0f}, {2000.0f, 1200.0f}};
  std::vector<FixtureLabel> candidates;
  for (std::size_t i = 0; i < 302; ++i) {
    // The first five share cell 0; index 5 takes cell 1 and index 301 takes cell 297. Cells lie
    // 100 by 40 points apart, so labels of different cells do not compete.
    const std::size_t cell = i < 5 ? 0 : i - 4;
    const glm::vec2 at(120.0f + 100.0f * float(cell % 19), 20.0f + 40.0f * float(cell / 19));
    candidates.push_back({at, i, float(i), i});
  }
  RecordingPainter paint;
  const std::vector<LabelPatch> patches(1);
  EXPECT_EQ(paint_fixture_labels(paint, view, candidates, groups, patches), kMaxLabels);
  const std::vector<std::string> drawn = texts(paint);
  ASSERT_EQ(drawn.size(), kMaxLabels);
  // Index 4 is the one refused. Four labels at cell 0 plus indices 5 to 300 make 300, so the last
  // drawn is index 300, shown as #301. Had the refusal used up a slot, the last would be #300.
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "S #5\n0.000"), 0);
  EXPECT_EQ(drawn.back(), "S #301\n0.000");
}

// A gap of one point on either axis is enough; a box is refused when both gaps are smaller. Each
// row is tested against the single box added here.
TEST(ToolsUiTest, BoxesMustStayInsideTheViewAndOnePointApart) {
  LabelBoxes boxes(kView);
  boxes.add({100.0f, 100.0f}, {150.0f, 120.0f});
  struct Row {
    glm::vec2 min, max;
    bool fits;
  };
  const Row rows[] = {
      {{151.0f, 100.0f}, {200.0f, 120.0f}, true},   // exactly 1 point to the right
      {{150.5f, 100.0f}, {200.0f, 120.0f}, false},  // half a point
      {{151.0f, 121.0f}, {200.0f, 140.0f}, true},   // diagonal, apart on both axes
      {{100.0f, 120.5f}, {150.0f, 140.0f}, false},
      {{0.0f, 0.0f}, {800.0f, 50.0f}, true},        // edges included
      {{-0.5f, 0.0f}, {50.0f, 50.0f}, false},
      {{700.0f, 590.0f}, {800.5f, 600.0f}, false},
      {{300.0f, 100.0f}, {700.0f, 120.0f}, true},   // far across grid cells
      {{20.0f, 90.0f}, {700.0f, 95.0f}, true},
      {{20.0f, 90.0f}, {700.0f, 99.5f}, false},     // spans the placed box from far left
  };
  for (const Row& r : rows) EXPECT_EQ(boxes.fits(r.min, r.max), r.fits) << r.min.x << "," << r.min.y;
}

// The grid and the look-ups that settle crowded points must place exactly
// as testing every earlier box does.
TEST(ToolsUiTest, BoxesPlaceAsTestingEveryEarlierBoxDoes) {
  struct Placed {
    glm::vec2 min, max;
  };
  const ViewRect view{{10.5f, 20.25f}, {640.0f, 360.0f}};
  // Boxes below are this size plus zero or more, so it is a true lower bound for what LabelBoxes
  // is asked to place.
  const glm::vec2 least(22.0f, 11.5f);
  const auto reference = [&](const std::vector<Placed>& placed, glm::vec2 p,
                             glm::vec2 box) -> std::optional<glm::vec2> {
    const glm::vec2 places[] = {{p.x + 4.0f, p.y - 2.0f - box.y}, {p.x + 4.0f, p.y + 4.0f},
                                {p.x - 4.0f - box.x, p.y - 2.0f - box.y}, {p.x - 4.0f - box.x, p.y + 4.0f}};
    const glm::vec2 rmax = view.min + view.size;
    for (const glm::vec2 min : places) {
      const glm::vec2 max = min + box;
      if (min.x < view.min.x || min.y < view.min.y || max.x > rmax.x || max.y > rmax.y) continue;
      const bool free = std::none_of(placed.begin(), placed.end(), [&](const Placed& b) {
        // The larger of the two directed distances, negative when the boxes overlap on that axis.
        // For a placed box over x 100 to 150 and a new one over 151 to 200 it is max(-100, 1) = 1,
        // which counts as free.
        const float gap_x = std::max(b.min.x - max.x, min.x - b.max.x);
        const float gap_y = std::max(b.min.y - max.y, min.y - b.max.y);
        return gap_x < 1.0f && gap_y < 1.0f;
      });
      if (free) return min;
    }
    return std::nullopt;
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int round = 0; round < 20; ++round) {
    LabelBoxes boxes(view, least);
    std::vector<Placed> placed;
    std::size_t refused = 0;
    for (int i = 0; i < 1500; ++i) {
      // Clustered points, some on or past the edges, boxes of a few sizes.
      const glm::vec2 r(unit(random), unit(random));
      // A third of the points spread over the view and up to 64 points past its right edge; the
      // rest fall within 100 points of the centre on each axis, which causes the crowding.
      const glm::vec2 p = i % 3 == 0 ? view.min + glm::vec2(1.1f, 1.0f) * view.size * r
                                     : view.min + 0.5f * view.size + (r - 0.5f) * 200.0f;
      // Widths are 22, 31.5, 41 or 50.5 and heights 11.5 or 21.
      const glm::vec2 box =
          least + glm::vec2(std::floor(unit(random) * 4.0f) * 9.5f, unit(random) < 0.5f ? 0.0f : 9.5f);
      const std::optional<glm::vec2> want = reference(placed, p, box);
      // place must also remember the box it returns, as nothing here calls add.
      const std::optional<glm::vec2> got = boxes.place(p, box);
      ASSERT_EQ(got.has_value(), want.has_value()) << "round " << round << " point " << i;
      if (want) {
        // Compared exactly, so place has to compute its corners with the same float arithmetic as
        // the reference. A mismatch ends the test, because the two sets of boxes would differ from
        // then on.
        ASSERT_EQ(*got, *want) << "round " << round << " point " << i;
        placed.push_back({*want, *want + box});
      } else {
        ++refused;
      }
    }
    EXPECT_GT(refused, 500u);  // crowded enough that the refusals were exercised
  }
}

TEST(ToolsUiTest, LengthsKeepTwoDecimalsBelowTenMetresOnTheUnroundedValue) {
  struct Row {
    float metres;
    const char* text;
  };
  // 9.999 is below ten and so gets two decimals, although it then prints as 10.00.
  const Row rows[] = {
      {9.999f, "10.00 m"}, {10.0f, "10.0 m"}, {0.0f, "0.00 m"}, {3.14159f, "3.14 m"}, {25.26f, "25.3 m"},
  };
  for (const Row& r : rows) EXPECT_EQ(length_text(r.metres), r.text) << r.metres;
  // The difference is (3, 4, 12): 5 across the ground, 12 in height and 13 in all.
  EXPECT_EQ(measure_caption({1.0f, 1.0f, 0.0f}, {4.0f, 5.0f, 12.0f}), "13.0 m  (ngang 5.00 m · cao 12.0 m)");
  EXPECT_EQ(point_text({1.0f, -2.345f, 0.0f}), "(1.00, -2.35, 0.00)");
}

TEST(ToolsUiTest, ParseFloatsKeepsOnlyWholeFiniteNumbers) {
  EXPECT_EQ(parse_floats("0.3 x 0.5 nan 0.7 inf 0.5"), (std::vector<float>{0.3f, 0.5f, 0.7f, 0.5f}));
  // A token counts whole or not at all: 0.5x does not yield 0.5, 1e99 is too large for a float,
  // and a leading plus is refused.
  EXPECT_EQ(parse_floats("  -1\t2e1 0.5x 1e99 -inf NaN +3 "), (std::vector<float>{-1.0f, 20.0f}));
  EXPECT_TRUE(parse_floats("").empty());
}

TEST(ToolsUiTest, FractionsBecomePixelsInsideTheSide) {
  struct Row {
    float f;
    std::uint32_t side;
    std::optional<std::uint32_t> pixel;
  };
  // The product is truncated and held to 0 through side - 1: 0.999 * 3 = 2.997 gives 2, and 1.0 *
  // 100 gives 99. A side of zero has no pixel to name, and NaN has no position.
  const Row rows[] = {
      {0.5f, 100, 50}, {1.0f, 100, 99}, {7.0f, 100, 99}, {-0.2f, 100, 0},
      {0.999f, 3, 2},  {0.5f, 1, 0},    {0.5f, 0, std::nullopt}, {kNaN, 100, std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(fraction_pixel(r.f, r.side), r.pixel) << r.f << " of " << r.side;
}

TEST(ToolsUiTest, MeasureOverlayDrawsDotsLineCaptionAndHint) {
  const project::Camera cam = facing_origin();
  {
    RecordingPainter paint;
    const std::vector<glm::vec3> two{{-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    paint_measure(paint, kView, cam, two, false);
    EXPECT_EQ(of_kind(paint, Kind::Circle, true).size(), 2u);
    ASSERT_EQ(of_kind(paint, Kind::Line, false).size(), 1u);
    const auto box = of_kind(paint, Kind::Rect, true);
    ASSERT_EQ(box.size(), 1u);
    const std::string caption = "2.00 m  (ngang 2.00 m · cao 0.00 m)";
    EXPECT_EQ(texts(paint), std::vector<std::string>{caption});
    // Centred on the midpoint, 16 points up.
    const glm::vec2 centre = 0.5f * (box[0]->points[0] + box[0]->points[1]);
    EXPECT_NEAR(centre.x, 400.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 284.0f, 1e-3f);
  }
  {
    // One point behind the eye: its dot and the line are left out; the
    // hint shows while the tool is on.
    RecordingPainter paint;
    const std::vector<glm::vec3> two{{0.0f, 0.0f, 0.0f}, {0.0f, -30.0f, 0.0f}};
    paint_measure(paint, kView, cam, two, true);
    EXPECT_EQ(of_kind(paint, Kind::Circle, true).size(), 1u);
    EXPECT_TRUE(of_kind(paint, Kind::Line, false).empty());
    // Built through the same translation and drawable steps as the painted text, so the check does
    // not depend on the current language. It being the sole text also shows that the caption is
    // left out with the line.
    const std::string hint = drawable(i18n::tr("📏 Bấm điểm thứ nhất rồi điểm thứ hai"));
    EXPECT_EQ(texts(paint), std::vector<std::string>{hint});
  }
}

TEST(ToolsUiTest, RampColoursAndLegend) {
  struct Row {
    float t;
    Rgba colour;
  };
  // Values past the top take the last colour, and NaN takes the lowest one instead of reaching the
  // interpolation.
  const Row rows[] = {{0.0f, {5, 5, 20, 255}},
                      {0.3f, {12, 38, 229, 255}},
                      {0.4f, {6, 121, 229, 255}},
                      {1.0f, {255, 255, 255, 255}},
                      {2.0f, {255, 255, 255, 255}},
                      {kNaN, {5, 5, 20, 255}}};
  for (const Row& r : rows) EXPECT_EQ(ramp_colour(r.t), r.colour) << r.t;
  EXPECT_EQ(lerp_axes({0.0f, 1.0f, 0.5f}, {1.0f, 0.0f, 0.5f}, 0.25f), glm::vec3(0.25f, 0.75f, 0.5f));

  RecordingPainter paint;
  paint_lux_legend(paint, kView);
  // The bar's origin, (484, 554), is measured from the view's bottom right corner. The background
  // reaches to (792, 590), leaving margins of 8 and 10 points.
  const glm::vec2 o(800.0f - 316.0f, 600.0f - 46.0f);
  const auto filled = of_kind(paint, Kind::Rect, true);
  ASSERT_EQ(filled.size(), 61u);  // the background and the bar's steps
  EXPECT_EQ(filled[0]->points[0], o - glm::vec2(8.0f, 20.0f));
  EXPECT_EQ(filled[0]->points[1], o + glm::vec2(308.0f, 36.0f));
  // Index 0 is the background, so step k sits at index k + 1, and 18 / 60 = 0.3.
  EXPECT_EQ(filled[19]->colour, (Rgba{12, 38, 229, 255}));  // step 18, t = 0.3
  // The last step starts at 295 and is 5.5 wide against a spacing of 5, so it runs half a point
  // past the bar's 300.
  EXPECT_NEAR(filled[60]->points[1].x, o.x + 300.0f * 59.0f / 60.0f + 5.5f, 1e-3f);

  const auto ticks = of_kind(paint, Kind::Line, false);
  ASSERT_EQ(ticks.size(), kLuxTicks.size());
  EXPECT_NEAR(ticks[1]->points[0].x - ticks[0]->points[0].x, 89.85f, 0.01f);  // "0" to "10"
  EXPECT_FLOAT_EQ(ticks.back()->points[0].x, o.x + 300.0f);                   // "3k+" at the bar's end
  const std::vector<std::string> labels = texts(paint);
  ASSERT_EQ(labels.size(), 9u);
  // The title is painted first and the last tick's label last, which is why the final primitive
  // can be checked as that label.
  EXPECT_EQ(labels[0], i18n::tr("Độ rọi (lux)"));
  EXPECT_EQ(labels.back(), "3k+");
  // Centred under its tick: 3 code points of 4.75 points.
  EXPECT_FLOAT_EQ(paint.primitives.back().points[0].x, o.x + 300.0f - 1.5f * 4.75f);
}

}  // namespace
}  // namespace tarnis::app::tools_ui
