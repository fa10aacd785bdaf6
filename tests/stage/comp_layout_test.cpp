#include "stage/comp_layout.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "performers/stage_area.hpp"
#include "project/project.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/scene.hpp"
#include "scene/viewer.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"

namespace tarnis::stage {
namespace {

using namespace project;

using Rect = std::array<float, 4>;

// A flat screen `w` by `h` metres facing `front`, centred at `centre`, with its
// four corners flagged as picture vertices.
scene::ScreenSurface flat_screen(glm::vec3 centre, float w, float h, glm::vec3 front = {0, -1, 0},
                                 glm::vec3 side = {1, 0, 0}) {
  scene::ScreenSurface s;
  s.area = w * h;
  s.centre = centre;
  s.front = front;
  s.side = side;
  s.size = {w, h};
  // Corners in the screen's plane: side for width, z (or the remaining
  // axis for a floor screen) for height.
  const glm::vec3 vertical = std::abs(front.z) > 0.9F ? glm::cross(front, side) : glm::vec3(0, 0, 1);
  for (const glm::vec2 k : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
    scene::ScreenVertex v;
    v.position = centre + side * (k.x * w / 2) + vertical * (k.y * h / 2);
    v.flags = 1;
    s.vertices.push_back(v);
  }
  return s;
}

ScreenConfig screen(std::uint32_t input = 0) {
  ScreenConfig s = ScreenConfig::new_("s", TagRule{"s"}, 1920, 1080);
  s.input = input;
  return s;
}

struct Rig {
  Project project;
  scene::Scene scene;

  void add(const scene::ScreenSurface& surface, std::uint32_t input = 0) {
    project.screens.push_back(screen(input));
    scene.screens.push_back(surface);
  }
};

void expect_rect(const Rect& actual, const Rect& expected) {
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(actual[k], expected[k]) << "component " << k;
}

// ---------------------------------------------------------------- layout

TEST(CompLayout, NoTakingPartScreenChangesNothing) {
  Rig s;
  s.add(flat_screen({0, 10, 5}, 4, 4));
  s.project.screens[0].enabled = false;
  s.add(scene::ScreenSurface{});  // no face matched: area 0
  s.project.screens.push_back(screen());  // no surface at all
  s.project.led_map = LedMap{.regions = {MapRegion{.rect = {0, 0, 100, 100}}}};
  s.project.screens[1].slice = "A / B";
  const Project before = s.project;

  EXPECT_EQ(largest_screen(s.project, s.scene), nullptr);
  EXPECT_EQ(screen_view_extents(s.project, s.scene), (std::vector<std::optional<ExtentRect>>(3)));
  EXPECT_TRUE(main_comp_screen_extents(s.project, s.scene).empty());
  EXPECT_FALSE(main_screen_frame(s.project, s.scene));
  EXPECT_FALSE(stage_frame(s.project, s.scene));
  auto_layout_comp(s.project, s.scene);
  EXPECT_EQ(assign_led_map(s.project, s.scene), 0U);
  EXPECT_EQ(s.project, before);
}

TEST(CompLayout, SingleScreenIsCentredAtItsOwnProportions) {
  Rig s;
  s.add(flat_screen({3, 10, 5}, 4, 4));
  s.project.screens[0].slice = "Screen / Slice";
  s.project.screens[0].quad = std::array<RectPoint, 4>{};
  auto_layout_comp(s.project, s.scene);
  expect_rect(s.project.screens[0].rect, {420, 0, 1080, 1080});
  EXPECT_FALSE(s.project.screens[0].slice);  // mapping cleared
  EXPECT_FALSE(s.project.screens[0].quad);
  const auto extents = screen_view_extents(s.project, s.scene);
  ASSERT_TRUE(extents[0]);
  expect_rect(*extents[0], {0, 0, 1, 1});
}

TEST(CompLayout, UnionOfScreensAsTheAudienceSeesThem) {
  // The main screen faces -y with its side along +x; the union is 10 m by 5 m.
  Rig s;
  s.add(flat_screen({0, 10, 2.5F}, 10, 5));
  s.add(flat_screen({4, 10, 1.5F}, 2, 1));
  s.add(flat_screen({0, 0, 0}, 1, 1));
  s.project.screens[2].enabled = false;
  s.project.screens[2].rect = {1, 2, 3, 4};
  const auto extents = screen_view_extents(s.project, s.scene);
  ASSERT_TRUE(extents[0] && extents[1]);
  EXPECT_FALSE(extents[2]);
  expect_rect(*extents[1], {0.8F, 0.6F, 0.2F, 0.2F});

  auto_layout_comp(s.project, s.scene);
  expect_rect(s.project.screens[0].rect, {0, 60, 1920, 960});
  expect_rect(s.project.screens[1].rect, {1536, 636, 384, 192});
  expect_rect(s.project.screens[2].rect, {1, 2, 3, 4});
}

TEST(CompLayout, ViewAxisFollowsTheMainScreensSide) {
  // A main screen facing -x with its side along +y: the audience's
  // horizontal runs along +y.
  Rig s;
  s.add(flat_screen({10, 0, 2}, 4, 4, {-1, 0, 0}, {0, 1, 0}));
  s.add(flat_screen({10, 4, 2}, 2, 4, {-1, 0, 0}, {0, 1, 0}));
  auto_layout_comp(s.project, s.scene);
  // Union: h from -2 to 5 (7 m), v 4 m: scale min(1920/7, 1080/4) = 270.
  EXPECT_FLOAT_EQ(s.project.screens[0].rect[0], std::round((1920 - 7 * 270.0F) / 2));
  EXPECT_GT(s.project.screens[1].rect[0], s.project.screens[0].rect[0]);
  // A main screen without a horizontal side: the view runs along x.
  Rig up;
  up.add(flat_screen({0, 0, 2}, 4, 2, {0, -1, 0}, {0, 0, 1}));
  up.scene.screens[0].vertices.clear();  // its frame gives its extent
  up.add(flat_screen({-6, 0, 2}, 2, 2));
  up.scene.screens[1].area = 1.0F;
  const auto extents = screen_view_extents(up.project, up.scene);
  ASSERT_TRUE(extents[0] && extents[1]);
  EXPECT_FLOAT_EQ((*extents[1])[0], 0.0F);
  EXPECT_FLOAT_EQ((*extents[0])[0], 5.0F / 9.0F);  // x -2 within -7 .. 2
}

TEST(CompLayout, FloorScreenSeenEdgeOnGetsItsHeight) {
  Rig s;
  s.add(flat_screen({0, 10, 5}, 12, 6));
  // A floor 12 m by 5 m lying flat at z 1.5: its picture vertices have no
  // vertical span.
  s.add(flat_screen({0, 5, 1.5F}, 12, 5, {0, 0, 1}, {1, 0, 0}));
  s.scene.screens[1].area = 1.0F;  // smaller than the wall
  const auto extents = screen_view_extents(s.project, s.scene);
  ASSERT_TRUE(extents[1]);
  // Union vertically: -1 (1.5 - 2.5) to 8 (5 + 3): 9 m.
  EXPECT_FLOAT_EQ((*extents[1])[3], 5.0F / 9.0F);
  EXPECT_FLOAT_EQ((*extents[1])[1], 4.0F / 9.0F);

  // Without flagged vertices the surface frame gives the extent.
  s.scene.screens[1].vertices.clear();
  const auto framed = screen_view_extents(s.project, s.scene);
  EXPECT_FLOAT_EQ((*framed[1])[3], 5.0F / 9.0F);
}

TEST(CompLayout, TinyUnionUsesMinimumSpanAndOnePixelRects) {
  Rig s;
  s.add(flat_screen({0, 0, 0}, 1e-6F, 1e-6F));
  s.add(flat_screen({0.002F, 0, 0}, 1e-6F, 1e-6F));
  s.scene.screens[0].area = s.scene.screens[1].area = 1e-12F;
  auto_layout_comp(s.project, s.scene);
  // Spans of 0.01 m: scale min(192000, 108000) = 108000, margin x 420.
  for (const ScreenConfig& c : s.project.screens) {
    EXPECT_EQ(c.rect[2], 1.0F);
    EXPECT_EQ(c.rect[3], 1.0F);
  }
  EXPECT_FLOAT_EQ(s.project.screens[0].rect[0], 420.0F);
  EXPECT_FLOAT_EQ(s.project.screens[1].rect[0], std::round(420.0F + 0.002F * 108000.0F));
}

TEST(CompLayout, EqualAreasLaterScreenIsMain) {
  Rig s;
  s.add(flat_screen({0, 10, 3}, 4, 2, {0, -1, 0}, {1, 0, 0}));
  s.add(flat_screen({20, 0, 3}, 2, 4, {-1, 0, 0}, {0, -1, 0}));
  EXPECT_EQ(largest_screen(s.project, s.scene), &s.scene.screens[1]);
  const auto frame = main_screen_frame(s.project, s.scene);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->centre, glm::vec3(20, 0, 0));
  EXPECT_EQ(frame->facing, glm::vec3(-1, 0, 0));
  EXPECT_EQ(frame->side, glm::vec3(0, -1, 0));
  // A larger area wins whatever its place.
  s.scene.screens[0].area = 8.5F;
  EXPECT_EQ(largest_screen(s.project, s.scene), &s.scene.screens[0]);
  // A main screen facing straight up gives no frame.
  s.scene.screens[0].front = {0, 0, 1};
  EXPECT_FALSE(main_screen_frame(s.project, s.scene));
  EXPECT_FALSE(stage_frame(s.project, s.scene));
}

// ---------------------------------------------------------------- LED map

TEST(AssignLedMap, MainCompositionScreensTakeTheirRegions) {
  Rig s;
  s.add(flat_screen({-6, 10, 3}, 4, 2));
  s.add(flat_screen({0, 10, 3}, 20, 10), 1);  // largest, but fed by composition 1
  s.add(flat_screen({6, 10, 3}, 4, 2));
  s.project.screens[1].rect = {5, 6, 7, 8};
  s.project.screens[1].slice = "kept";
  s.project.screens[0].slice = "cleared";

  const auto extents = main_comp_screen_extents(s.project, s.scene);
  ASSERT_EQ(extents.size(), 2U);
  EXPECT_EQ(extents[0], (MainCompExtent{0, {-8, 2, 4, 2}}));
  EXPECT_EQ(extents[1], (MainCompExtent{2, {4, 2, 4, 2}}));

  EXPECT_EQ(assign_led_map(s.project, s.scene), 0U);  // no map
  s.project.led_map = LedMap{.size = {1000, 200},
                             .regions = {MapRegion{.rect = {600, 0, 400, 200}}, MapRegion{.rect = {0, 0, 400, 200}}}};
  EXPECT_EQ(assign_led_map(s.project, s.scene), 2U);
  expect_rect(s.project.screens[0].rect, {0, 0, 400, 200});
  expect_rect(s.project.screens[2].rect, {600, 0, 400, 200});
  expect_rect(s.project.screens[1].rect, {5, 6, 7, 8});
  EXPECT_FALSE(s.project.screens[0].slice);
  EXPECT_EQ(s.project.screens[1].slice, "kept");
}

TEST(AssignLedMap, MainCompositionAxisComesFromItsOwnMainScreen) {
  Rig s;
  // The overall largest screen (input 1) faces another way; the main
  // composition's own main screen decides the axis.
  s.add(flat_screen({0, 0, 3}, 30, 10, {-1, 0, 0}, {0, -1, 0}), 1);
  s.add(flat_screen({2, 10, 3}, 4, 2));
  const auto extents = main_comp_screen_extents(s.project, s.scene);
  ASSERT_EQ(extents.size(), 1U);
  EXPECT_EQ(extents[0], (MainCompExtent{1, {0, 2, 4, 2}}));
}

// ---------------------------------------------------------------- stage frame

TEST(StageFrame, WithoutDeckDefaultDepthAndMinimumWidth) {
  Rig s;
  s.add(flat_screen({0, 10, 5}, 3, 2));
  s.add(flat_screen({30, 10, 5}, 8, 12, {-1, 0, 0}, {0, -1, 0}));  // faces 90° away
  s.scene.screens[1].area = 1.0F;
  s.project.crowd.floor_z = 0.5F;
  s.project.crowd.floor_auto = true;  // but nothing was measured
  const auto frame = stage_frame(s.project, s.scene);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->origin, glm::vec3(0, 10, 0.5F));
  EXPECT_EQ(frame->facing, glm::vec3(0, -1, 0));
  EXPECT_EQ(frame->side, glm::vec3(1, 0, 0));
  EXPECT_FLOAT_EQ(frame->width, 4.0F);
  EXPECT_FLOAT_EQ(frame->top, 6.0F);
  EXPECT_FLOAT_EQ(frame->depth, 6.0F);
}

TEST(StageFrame, ScreensBesideWidenAndCentreTheStage) {
  Rig s;
  s.add(flat_screen({0, 10, 5}, 10, 6));
  // A side screen facing the audience at 30° off, 3 m in front, higher.
  s.add(flat_screen({9, 7, 6}, 4, 6, {0.5F, -0.866F, 0}, {0.866F, 0.5F, 0}));
  // Too far behind (20 m): ignored.
  s.add(flat_screen({-30, 30, 20}, 4, 4));
  // Side given mirrored: turned round so that facing × side points up.
  s.scene.screens[0].side = {-1, 0, 0};
  s.scene.screens[1].area = s.scene.screens[2].area = 1.0F;
  s.project.crowd.floor_auto = true;
  s.scene.ground = 0.25F;
  const auto frame = stage_frame(s.project, s.scene);
  ASSERT_TRUE(frame);
  // Side (1, 0): the main spans -5..5, the other 9 ± 2: left -5, right 11.
  EXPECT_EQ(frame->side, glm::vec3(1, 0, 0));
  EXPECT_FLOAT_EQ(frame->width, 16.0F);
  EXPECT_FLOAT_EQ(frame->origin.x, 3.0F);
  EXPECT_FLOAT_EQ(frame->origin.y, 10.0F);
  EXPECT_FLOAT_EQ(frame->origin.z, 0.25F);  // measured ground
  EXPECT_FLOAT_EQ(frame->top, 9.0F);
  s.project.crowd.floor_auto = false;
  s.project.crowd.floor_z = -1.0F;
  EXPECT_FLOAT_EQ(stage_frame(s.project, s.scene)->origin.z, -1.0F);
}

TEST(StageFrame, DepthReachesTheDeckFrontNearTheOrigin) {
  Rig s;
  s.add(flat_screen({0, 10, 5}, 10, 6));
  auto deck = std::make_shared<performers::StageArea>();
  deck->frame = ScreenFrame{{0, 10, 0}, {0, -1, 0}, {1, 0, 0}};
  deck->cols = 57;  // lateral -7 .. 7.25
  deck->lat0 = -7.0F;
  deck->cells.assign(static_cast<std::size_t>(deck->cols) * deck->rows, 0);
  // Deck to row 40 (10.55 m) near the middle; a runway further out at
  // lateral 5, outside the 3 m search.
  for (std::uint32_t r = 0; r <= 40; ++r) {
    for (std::uint32_t c = 10; c < 46; ++c) deck->cells[c + deck->cols * r] = 1;
  }
  for (std::uint32_t r = 0; r < 72; ++r) deck->cells[48 + deck->cols * r] = 1;
  s.scene.stage = deck;
  auto frame = stage_frame(s.project, s.scene);
  ASSERT_TRUE(frame);
  EXPECT_FLOAT_EQ(frame->depth, 10.55F);

  // Grid measured from a frame 2 m further back: the origin is 2 m in front of it.
  deck->frame.centre = {0, 12, 0};
  EXPECT_FLOAT_EQ(stage_frame(s.project, s.scene)->depth, 8.55F);
  // A deck whose cells near the origin are all empty: the default depth.
  std::fill(deck->cells.begin(), deck->cells.end(), 0);
  EXPECT_FLOAT_EQ(stage_frame(s.project, s.scene)->depth, 6.0F);
  // A deck behind the origin gives depth 0, never less.
  deck->cells[20] = 1;
  deck->frame.centre = {0, 30, 0};
  EXPECT_FLOAT_EQ(stage_frame(s.project, s.scene)->depth, 0.0F);
}

// ---------------------------------------------------------------- sample stage

TEST(CompLayout, SampleStageLaidOutAsSeenFromTheAudience) {
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  Project p;
  hide_curtain_tags(p, model);
  ASSERT_EQ(detect_screens(p, model), 7U);
  const std::vector<bool> hidden = tag_hidden_flags(p, model);
  const auto viewer = scene::scene_viewer(std::nullopt, model);
  ASSERT_TRUE(viewer);
  const scene::Scene built = scene::build_scene(model, viewer, hidden, scene_screen_inputs(p), true);
  ASSERT_EQ(built.screens.size(), 7U);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_GT(built.screens[i].area, 0.0F) << p.screens[i].name;
  EXPECT_EQ(largest_screen(p, built), &built.screens[0]);  // the main wall

  auto_layout_comp(p, built);
  // "LED - MAN CHINH", "LED - CONG TRAI", "LED - CONG PHAI", "LED - IMAG 1",
  // "LED - IMAG 2", "LED - SAN", "Gauze - DAU SAN KHAU".
  const auto& r = [&](std::size_t i) -> const Rect& { return p.screens[i].rect; };
  float left = 1e9F, right = -1e9F, top = 1e9F, bottom = -1e9F;
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_GE(r(i)[0], 0.0F);
    EXPECT_GE(r(i)[1], 0.0F);
    EXPECT_LE(r(i)[0] + r(i)[2], 1920.0F);
    EXPECT_LE(r(i)[1] + r(i)[3], 1080.0F);
    EXPECT_GE(r(i)[2], 1.0F);
    EXPECT_GE(r(i)[3], 1.0F);
    left = std::min(left, r(i)[0]);
    right = std::max(right, r(i)[0] + r(i)[2]);
    top = std::min(top, r(i)[1]);
    bottom = std::max(bottom, r(i)[1] + r(i)[3]);
  }
  // The union fills the composition's width (it is far wider than high).
  EXPECT_EQ(left, 0.0F);
  EXPECT_EQ(right, 1920.0F);
  EXPECT_NEAR(top + bottom, 1080.0F, 1.0F);  // centred vertically
  // Left to right as the audience sees it: IMAG 1, left gate, main, right gate, IMAG 2.
  EXPECT_EQ(r(3)[0], 0.0F);
  EXPECT_LT(r(3)[0] + r(3)[2], r(1)[0] + 1.0F);
  EXPECT_LE(r(1)[0] + r(1)[2], r(0)[0] + 1.0F);
  EXPECT_LE(r(0)[0] + r(0)[2], r(2)[0] + 1.0F);
  EXPECT_LE(r(2)[0] + r(2)[2], r(4)[0] + 1.0F);
  EXPECT_EQ(r(4)[0] + r(4)[2], 1920.0F);
  // The gauze hangs above the main wall; the floor, seen edge-on, lies
  // below it at its own height (5 m against the wall's 6 m).
  EXPECT_LT(r(6)[1] + r(6)[3], r(0)[1] + 1.0F);
  EXPECT_GT(r(5)[1] + r(5)[3] / 2, r(0)[1] + r(0)[3]);
  EXPECT_NEAR(r(5)[3] / r(0)[3], 5.0F / 6.0F, 0.01F);
  // The main wall: 16 m by 6 m, centred.
  EXPECT_NEAR(r(0)[0] + r(0)[2] / 2, 960.0F, 2.0F);
  EXPECT_NEAR(r(0)[2] / r(0)[3], 16.0F / 6.0F, 0.05F);

  // Frames from the main wall: it faces the audience (-y) at x 0.
  const auto frame = main_screen_frame(p, built);
  ASSERT_TRUE(frame);
  EXPECT_NEAR(frame->centre.x, 0.0F, 1e-3F);
  EXPECT_NEAR(frame->centre.y, 9.6F, 1e-3F);
  EXPECT_NEAR(frame->facing.y, -1.0F, 1e-4F);
  const auto stage = stage_frame(p, built);
  ASSERT_TRUE(stage);
  EXPECT_NEAR(stage->origin.x, 0.0F, 1e-2F);
  EXPECT_GE(stage->width, 16.0F);
  EXPECT_FLOAT_EQ(stage->depth, 6.0F);
}

}  // namespace
}  // namespace tarnis::stage
