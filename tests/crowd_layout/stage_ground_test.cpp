// The whole audience ground on the sample stage, and pictures of it and of a
// generated venue to look at (written to the test's temporary folder).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "crowd_layout/barriers.hpp"
#include "crowd_layout/ground.hpp"
#include "crowd_layout/pens.hpp"
#include "crowd_layout/plan_picture.hpp"
#include "project/project.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "stage/comp_layout.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"
#include "support/venue_generator.hpp"

namespace tarnis::crowd_layout {
namespace {

// Everything the show build measures, in its order.
struct Ground {
  scene::Scene scene;
  // Without a frame, `floor` and `obstacles` stay empty, because `measure` works out both from it.
  std::optional<project::ScreenFrame> frame;
  BarrierSet barriers;
  std::optional<BarrierPens> pens;
  std::optional<float> floor;
  // Heights between which the obstacle map looks for things in the way.
  float low = 0.0F;
  float high = 0.0F;
  std::optional<ObstacleMap> obstacles;
};

// Takes the scene by value and keeps it in the result. The steps build on each other: the floor
// stands in for a missing barrier bottom, and the pens help set both the height band and the
// mapped area.
Ground measure(const skp::SkpModel& model, scene::Scene built, const std::vector<bool>& hidden,
               std::optional<project::ScreenFrame> frame) {
  Ground g;
  g.scene = std::move(built);
  g.frame = frame;
  g.barriers = find_barriers(model, hidden);
  if (g.frame) g.floor = detect_audience_floor(g.scene, *g.frame);
  // With no detected floor, height 0 is used for everything below.
  const float ground = g.floor.value_or(0.0F);
  g.pens = barrier_pens(g.barriers.segments, g.barriers.bottom.value_or(ground), g.frame);
  const float pens_floor = g.pens ? g.pens->floor : ground;
  // The band spans both floors when they differ: it starts 0.15 m above the lower one and ends 1.9
  // m above the higher. With floors at 0 and 0.025 it runs from 0.15 to 1.925.
  g.low = std::min(ground, pens_floor) + 0.15F;
  g.high = std::max(ground, pens_floor) + 1.9F;
  if (g.frame) {
    g.obstacles = obstacle_map(g.scene, venue_bounds(*g.frame, g.pens ? &*g.pens : nullptr), g.low, g.high);
  }
  return g;
}

// Builds and measures the stage on the first call; later calls return the same object, so the
// tests share one result and must only read it.
const Ground& sample_stage() {
  static const Ground ground = [] {
    const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
    project::Project p;
    // The project starts out empty. These two calls must come first, since the hidden flags, the
    // screen inputs and the frame are all read from it.
    stage::hide_curtain_tags(p, model);
    stage::detect_screens(p, model);
    const std::vector<bool> hidden = stage::tag_hidden_flags(p, model);
    scene::Scene built =
        scene::build_scene(model, scene::scene_viewer(std::nullopt, model), hidden, stage::scene_screen_inputs(p),
                           p.hide_screen_tag_faces);
    // Taken before the next line moves `built` away.
    const auto frame = stage::main_screen_frame(p, built);
    return measure(model, std::move(built), hidden, frame);
  }();
  return ground;
}

TEST(SampleStageGround, BarrierRowAndItsFrontLine) {
  const Ground& g = sample_stage();
  // A failed ASSERT leaves the test, which keeps the dereferences below from reading an empty
  // optional.
  ASSERT_TRUE(g.frame);
  EXPECT_NEAR(g.frame->centre.x, 0.0F, 1e-4F);
  EXPECT_NEAR(g.frame->centre.y, 9.6F, 1e-4F);
  EXPECT_NEAR(g.frame->facing.x, 0.0F, 1e-5F);
  EXPECT_NEAR(g.frame->facing.y, -1.0F, 1e-5F);

  // 26 sections × 2 boxes × 16 edges that are not vertical.
  EXPECT_EQ(g.barriers.segments.size(), 832U);
  ASSERT_TRUE(g.barriers.bottom);
  EXPECT_NEAR(*g.barriers.bottom, 0.0F, 1e-6F);

  ASSERT_TRUE(g.pens);
  EXPECT_EQ(g.pens->pen_count, 0U);  // one open row encloses nothing
  EXPECT_EQ(g.pens->area, 0.0F);
  EXPECT_TRUE(g.pens->on_barrier(0, -8));

  const auto line = front_barrier_line(*g.pens, *g.frame, {-14, 14}, 45);
  ASSERT_TRUE(line);
  EXPECT_NEAR(line->start, 18.7F, 0.01F);  // the bases reach 17.45 to 18.1 m out
  EXPECT_NEAR(line->lateral.first, -15.3F, 0.01F);
  EXPECT_NEAR(line->lateral.second, 15.3F, 0.01F);
}

TEST(SampleStageGround, FloorAndObstacles) {
  const Ground& g = sample_stage();
  ASSERT_TRUE(g.floor);
  EXPECT_NEAR(*g.floor, 0.025F, 1e-6F);
  // The barriers' bottom at 0 sets the low end, 0 + 0.15, and the detected floor sets the high
  // end, 0.025 + 1.9.
  EXPECT_NEAR(g.low, 0.15F, 1e-6F);
  EXPECT_NEAR(g.high, 1.925F, 1e-6F);
  ASSERT_TRUE(g.obstacles);
  EXPECT_TRUE(g.obstacles->blocked(0, -8));  // the barrier row
  EXPECT_TRUE(g.obstacles->blocked(5, 0));   // the deck's front
  EXPECT_FALSE(g.obstacles->blocked(5, -4));
  EXPECT_FALSE(g.obstacles->blocked(0, -20));
}

TEST(SampleStageGround, Pictures) {
  const Ground& g = sample_stage();
  // `floor` is only set when there is a frame, so this also covers `*g.frame` below.
  ASSERT_TRUE(g.pens && g.obstacles && g.floor);
  picture::write_pens(*g.pens, "crowd_sample_pens.png");
  picture::write_obstacles(*g.obstacles, &*g.pens, "crowd_sample_obstacles.png");
  picture::write_floor(g.scene, *g.frame, *g.floor, 0.1F, "crowd_sample_floor.png");
}

// ---------------------------------------------------------------- venue

// Sections of "Barrier Mojo" 1.2 m long set along p → q, appended to the
// root of `model`.
void barrier_line(skp::SkpModel& model, std::uint32_t section, glm::dvec2 p, glm::dvec2 q, double gap_from = -1,
                  double gap_to = -1) {
  // The root is copied, extended and put back at the end, rather than changed in place.
  auto root = std::make_shared<skp::SkpDefinition>(model.root_definition());
  scene::StageModelBuilder b;
  const double length = glm::length(q - p);
  // Rounded up so that the sections leave no opening: 28 m gives 24 sections 1.167 m apart, each
  // overlapping the next by about 3 cm.
  const int n = static_cast<int>(std::ceil(length / 1.2));
  const glm::dvec2 dir = (q - p) / length;
  for (int i = 0; i < n; ++i) {
    const double at = (i + 0.5) * length / n;
    // `at` is a section's middle, measured from p. It is above 0, so the default bounds of -1
    // leave nothing out.
    if (at >= gap_from && at <= gap_to) continue;
    glm::dmat4 m(1.0);
    // Columns of the matrix: local x runs along the line and local y points to its left, so the
    // order of p and q decides which side the deeper part of the base faces.
    m[0] = {dir.x, dir.y, 0, 0};
    m[1] = {-dir.y, dir.x, 0, 0};
    m[3] = {p.x + dir.x * at, p.y + dir.y * at, 0, 1};
    b.add_instance(*root, section, "Rao", m);
  }
  model.definitions[model.root] = std::move(root);
}

TEST(VenueGround, Pictures) {
  tarnis::test::Venue venue = tarnis::test::generate_venue({.floor_rows = 0, .tier_rows = 8, .fixtures = 40});
  skp::SkpModel& model = venue.model;
  {
    scene::StageModelBuilder b;
    skp::SkpDefinition section = b.start_definition("Barrier Mojo");
    b.add_box(section, {-0.6, -0.03, 0}, {0.6, 0.03, 1.1});
    // The base plate ends at 0.02 m, below the obstacle band, so only the upright panel can block.
    // It reaches 0.5 m to the right of the line and 0.3 m to the left.
    b.add_box(section, {-0.6, -0.5, 0}, {0.6, 0.3, 0.02});
    model.definitions.push_back(std::make_shared<const skp::SkpDefinition>(std::move(section)));
  }
  // Stays valid while lines are added, as `barrier_line` replaces the root's entry without adding
  // definitions.
  const auto section = static_cast<std::uint32_t>(model.definitions.size() - 1);
  // A closed pen in front of the deck and a larger one behind it whose back
  // has a 1.2 m gap (still closed); a row across the far end of the hall.
  const std::vector<std::pair<glm::dvec2, glm::dvec2>> closed = {
      {{-14, 15}, {14, 15}}, {{14, 15}, {14, 3}}, {{14, 3}, {-14, 3}}, {{-14, 3}, {-14, 15}},
      {{-25, 1}, {25, 1}},   {{25, 1}, {25, -30}}, {{-25, -30}, {-25, 1}}};
  for (const auto& [p, q] : closed) barrier_line(model, section, p, q);
  // 50 m takes 42 sections 1.19 m apart. Only the middle at 25.6 m falls within 25 to 26; its
  // neighbours are at 24.4 and 26.8.
  barrier_line(model, section, {25, -30}, {-25, -30}, 25.0, 26.0);  // one section out: x −1.19 to 0
  barrier_line(model, section, {-30, -44}, {30, -44});

  // Set by hand instead of detected from screens: the centre is at y = 32, facing down the hall
  // towards negative y.
  const project::ScreenFrame frame{{0, 32, 0}, {0, -1, 0}, {1, 0, 0}};
  scene::Scene built = scene::build_scene(model, std::nullopt, {}, {}, false);
  const Ground g = measure(model, std::move(built), {}, frame);
  ASSERT_TRUE(g.pens);
  // The far row at y = -44 is open and adds no pen.
  EXPECT_EQ(g.pens->pen_count, 2U);
  EXPECT_TRUE(g.pens->in_pen(0, 9));
  EXPECT_TRUE(g.pens->in_pen(0, -15));
  EXPECT_FALSE(g.pens->in_pen(0, 2));  // between the two
  EXPECT_FALSE(g.pens->in_pen(0, -40));
  ASSERT_TRUE(g.floor);
  EXPECT_NEAR(*g.floor, 0.025F, 1e-6F);
  ASSERT_TRUE(g.obstacles);
  EXPECT_TRUE(g.obstacles->blocked(0, 18));    // the deck's front
  EXPECT_TRUE(g.obstacles->blocked(37.9F, 0));  // the lowest riser's face
  // Being inside a pen does not make a spot blocked; only the barriers around it do.
  EXPECT_FALSE(g.obstacles->blocked(0, 9));
  EXPECT_TRUE(g.obstacles->blocked(3, -30));   // a barrier panel
  EXPECT_FALSE(g.obstacles->blocked(-0.6F, -30));  // the gap in it
  picture::write_pens(*g.pens, "crowd_venue_pens.png");
  picture::write_obstacles(*g.obstacles, &*g.pens, "crowd_venue_obstacles.png");
  picture::write_floor(g.scene, frame, *g.floor, 0.25F, "crowd_venue_floor.png");
}

}  // namespace
}  // namespace tarnis::crowd_layout
