// The audience on whole models: the sample stage, and the chain the show
// build runs (floor, pens, obstacles, venue, layout) on a generated venue.

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "crowd_layout/barriers.hpp"
#include "crowd_layout/ground.hpp"
#include "crowd_layout/layout.hpp"
#include "crowd_layout/pens.hpp"
#include "occlusion/grid.hpp"
#include "project/project.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "stage/comp_layout.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"
#include "support/venue_seating.hpp"
#include "util/log.hpp"
#include "venue/venue.hpp"

namespace tarnis::crowd_layout {
namespace {

// Compares the people bit for bit, which is stricter than comparing floats: 0.0 and -0.0 count as
// different. The order within each list matters too.
bool same_bytes(const CrowdPlacement& a, const CrowdPlacement& b) {
  for (std::size_t l = 0; l < 3; ++l) {
    if (a.lists[l].size() != b.lists[l].size()) return false;
    // An empty vector may return a null data pointer, which memcmp must not be given even for zero
    // bytes, so empty lists are skipped. The sizes are already known to be equal here.
    if (!a.lists[l].empty() &&
        std::memcmp(a.lists[l].data(), b.lists[l].data(), a.lists[l].size() * sizeof(render::CrowdInstance)) != 0) {
      return false;
    }
  }
  return a.frame == b.frame && a.ranges == b.ranges && a.seated == b.seated && a.outside == b.outside;
}

// Runs the steps on the sample stage without an obstacle map or an occlusion grid, then checks the
// rectangle and each person placed in it.
TEST(SampleStageAudience, TheFrontBarrierLineStartsTheRectangle) {
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  project::Project p;
  // These two calls work on the project first, because the hidden flags, the screen inputs and the
  // main screen's frame are all read from it afterwards.
  stage::hide_curtain_tags(p, model);
  stage::detect_screens(p, model);
  const std::vector<bool> hidden = stage::tag_hidden_flags(p, model);
  const scene::Scene s = scene::build_scene(model, scene::scene_viewer(std::nullopt, model), hidden,
                                            stage::scene_screen_inputs(p), p.hide_screen_tag_faces);
  const auto frame = stage::main_screen_frame(p, s);
  ASSERT_TRUE(frame);
  const BarrierSet barriers = find_barriers(model, hidden);
  const std::optional<float> floor = detect_audience_floor(s, *frame);
  // The pens stand at the barriers' bottom height, or at the detected floor when there is none, or
  // at 0 when both are missing.
  const auto pens = barrier_pens(barriers.segments, barriers.bottom.value_or(floor.value_or(0.0F)), frame);
  ASSERT_TRUE(pens);

  auto log = util::logger("tarnis::venue");
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4);
  // Catches what the venue analysis logs. The matching pop_back removes whichever sink is last, so
  // nothing else may add a sink between the two.
  log->sinks().push_back(sink);
  const venue::VenueInfo venue = venue::analyze(model, s, {frame->centre.x, frame->centre.y, 0}, nullptr);
  log->sinks().pop_back();
  // On this stage the analysis must find nothing and also log nothing about it.
  EXPECT_TRUE(sink->last_formatted().empty());
  EXPECT_EQ(venue, venue::VenueInfo{});

  project::CrowdSettings settings = p.crowd;
  settings.floor_z = floor.value_or(settings.floor_z);
  const auto areas = crowd_areas(settings, *frame, &*pens);
  ASSERT_EQ(areas.size(), 1U);
  EXPECT_EQ(areas[0].kind, AreaKind::Rectangle);
  EXPECT_NEAR(areas[0].lateral.first, -15.3F, 0.01F);
  EXPECT_NEAR(areas[0].lateral.second, 15.3F, 0.01F);
  EXPECT_NEAR(areas[0].distance.first, 18.7F, 0.01F);
  EXPECT_EQ(areas[0].distance.second, 45.0F);
  // The rectangle is 30.6 m wide and 45 - 18.7 = 26.3 m deep, which is 804.78 square metres; 965
  // people on it are about 1.2 per square metre.
  EXPECT_EQ(areas[0].target, 965U);

  const CrowdPlacement c = layout_crowd(settings, *frame, &*pens, nullptr, &venue, nullptr);
  // The side of the square that holds one person at this density.
  const float g = std::sqrt(1.0F / settings.density);
  float last_column = 0.0F;
  std::size_t n = 0;
  for (const auto& list : c.lists) {
    for (const auto& person : list) {
      ++n;
      // Distance and lateral are measured from the screen's centre along the frame's facing and
      // side directions, the same axes as the area's ranges, so they can be compared directly.
      const glm::vec2 rel = glm::vec2(person.pos_yaw) - glm::vec2(frame->centre);
      const float distance = glm::dot(rel, glm::vec2(frame->facing));
      const float lateral = glm::dot(rel, glm::vec2(frame->side));
      ASSERT_GE(distance, 18.7F - 0.01F);
      ASSERT_EQ(person.pos_yaw.z, 0.0F);
      // Turns a lateral position back into a column number, taking column i to be centred (i +
      // 0.5) × g from the left edge. Rounding absorbs shifts of less than half a cell. At 1.2 per
      // square metre g is about 0.913, so column 33 is centred about 30.58 m in, just inside the
      // 30.6 m width.
      last_column = std::max(last_column, std::round((lateral - areas[0].lateral.first) / g - 0.5F));
    }
  }
  EXPECT_EQ(n, 965U);
  EXPECT_EQ(last_column, 33.0F);  // 34 columns
  EXPECT_EQ(c.seated, 0U);
}

// Everything the show build measures for the audience, and the audience.
struct Chain {
  // Empty when no floor was detected; the later steps then use height 0.
  std::optional<float> floor;
  std::optional<BarrierPens> pens;
  std::optional<ObstacleMap> obstacles;
  venue::VenueInfo venue;
  CrowdPlacement crowd;
};

// An empty grid over the scene with 0.25 m cells and every scene triangle
// marked, the way a test makes one.
occlusion::OcclusionGrid mark_scene(const scene::Scene& s) {
  // The grid starts 1 m below the scene's lowest corner and is 3 m longer than the scene on each
  // axis, which leaves about 2 m on the far side. The casts below drop a partial cell: a 10.1 m
  // scene gives 13.1 / 0.25 = 52.4, so 52 cells, and still 1.9 m to spare.
  const glm::vec3 lo = s.bounds_min - glm::vec3(1.0F);
  const glm::vec3 size = s.bounds_max - s.bounds_min + glm::vec3(3.0F);
  occlusion::OcclusionGrid grid(lo, 0.25F, static_cast<std::uint32_t>(size.x / 0.25F),
                                static_cast<std::uint32_t>(size.y / 0.25F), static_cast<std::uint32_t>(size.z / 0.25F));
  for (const scene::MeshInstance& inst : s.instances) {
    const scene::SceneMesh& mesh = s.meshes[inst.mesh];
    // Mesh vertices are local to the mesh, so each instance marks them through its own transform.
    auto world = [&](std::uint32_t i) { return glm::vec3(inst.world * glm::vec4(mesh.vertices[i].position, 1.0F)); };
    // Written as k + 2 < size because size() - 2 would wrap round on an empty index list. An
    // incomplete last triangle is left out.
    for (std::size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
      grid.mark_triangle(world(mesh.indices[k]), world(mesh.indices[k + 1]), world(mesh.indices[k + 2]));
    }
  }
  return grid;
}

Chain run_chain(const skp::SkpModel& model, const scene::Scene& s, const occlusion::OcclusionGrid& grid,
                const project::ScreenFrame& frame, int threads) {
  // Caps TBB's parallelism for as long as this object lives, so it has to come before the first
  // step and stay until the return.
  tbb::global_control pool(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  Chain c;
  c.floor = detect_audience_floor(s, frame);
  // One false per tag: no tag counts as hidden.
  const BarrierSet barriers = find_barriers(model, std::vector<bool>(model.tags.size(), false));
  const float ground = c.floor.value_or(0.0F);
  c.pens = barrier_pens(barriers.segments, barriers.bottom.value_or(ground), frame);
  const float pens_floor = c.pens ? c.pens->floor : ground;
  // The height band spans both floors when they differ: with the ground at 0 and the pens at 0.2
  // it runs from 0.15 to 2.1.
  c.obstacles = obstacle_map(s, venue_bounds(frame, c.pens ? &*c.pens : nullptr), std::min(ground, pens_floor) + 0.15F,
                             std::max(ground, pens_floor) + 1.9F);
  c.venue = venue::analyze(model, s, {frame.centre.x, frame.centre.y, 0}, &grid);
  project::CrowdSettings settings;
  settings.floor_z = ground;
  settings.outside = true;
  settings.lateral = {-20, 20};
  settings.distance = {4, 40};
  c.crowd = layout_crowd(settings, frame, c.pens ? &*c.pens : nullptr, c.obstacles ? &*c.obstacles : nullptr,
                         &c.venue, &grid);
  return c;
}

TEST(AudienceChain, TheSameForOneAndEightThreads) {
  const test::Venue v = test::generate_seating_venue({.chairs = 640, .tiers = 6, .stand_width = 20});
  const scene::Scene s = scene::build_scene(v.model, std::nullopt, {}, {}, false);
  // Built once, outside the thread cap, and shared by both runs, so any difference comes from the
  // chain itself.
  const occlusion::OcclusionGrid grid = mark_scene(s);
  const Chain one = run_chain(v.model, s, grid, test::kSeatingFrame, 1);
  const Chain eight = run_chain(v.model, s, grid, test::kSeatingFrame, 8);

  // Two empty results would compare equal and prove nothing, so the run must first have found
  // something. The lower bounds below serve the same end for seats, stands and people.
  ASSERT_TRUE(one.floor && one.pens && one.obstacles);
  EXPECT_EQ(one.pens->pen_count, 1U);
  EXPECT_GT(one.venue.seats.size(), 600U);
  EXPECT_GT(one.venue.stands.size(), 100U);
  EXPECT_GT(one.crowd.seated, 500U);
  EXPECT_GT(one.crowd.outside, 100U);

  // Compared in the order of the chain, so the first failure points to the step where the runs
  // part.
  EXPECT_EQ(one.floor, eight.floor);
  EXPECT_EQ(one.pens, eight.pens);
  EXPECT_EQ(one.obstacles, eight.obstacles);
  EXPECT_EQ(one.venue, eight.venue);
  EXPECT_TRUE(same_bytes(one.crowd, eight.crowd));
}

}  // namespace
}  // namespace tarnis::crowd_layout
