/*
 * Checks how the audience floor is found in a stage scene and how the obstacles standing on it are
 * mapped. The tests draw small scenes with a model builder, turn them into a scene::Scene, and
 * pass that to detect_audience_floor with kFrame, or to obstacle_map with a plan box and a height
 * band. Expected numbers follow from the drawn coordinates, so moving a face usually means working
 * them out again. The last tests build one large random scene and compare two runs on it, by
 * thread count or by mesh sharing, instead of using stored results.
 */
#include "crowd_layout/ground.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "crowd_layout/pens.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"

namespace tarnis::crowd_layout {
namespace {

using scene::StageModelBuilder;

// The main screen at the origin facing −y: lateral = x, distance = −y.
const project::ScreenFrame kFrame{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}};
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A level rectangle at height z.
void level(StageModelBuilder& b, skp::SkpDefinition& d, double x0, double y0, double x1, double y1, double z) {
  // The corners run counter-clockwise seen from above when x0 < x1 and y0 < y1. A caller that
  // passes y1 below y0, as the thirty percent test does for its ground, gets the same rectangle
  // wound the other way.
  b.add_face(d, {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}});
}

// The scene of a model whose root `fill` draws.
scene::Scene scene_of(const std::function<void(StageModelBuilder&, skp::SkpDefinition&)>& fill) {
  StageModelBuilder b;
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  fill(b, root);
  // The root is moved into the model here, so fill must have drawn everything by this point.
  return scene::build_scene(b.finish(std::move(root)), std::nullopt, {}, {}, false);
}

// A wall behind the screen, so that the scene has height.
void back_wall(StageModelBuilder& b, skp::SkpDefinition& d) {
  // All corners share y = 1, so the wall is vertical and adds no level surface. It also lies
  // behind the screen, at distance −1.
  b.add_face(d, {{-10, 1, 0}, {10, 1, 0}, {10, 1, 6}, {-10, 1, 6}});
}

// ---------------------------------------------------------------- floor

TEST(AudienceFloor, FlatGroundIsTheCentreOfTheFirstBin) {
  const scene::Scene s = scene_of([](StageModelBuilder& b, skp::SkpDefinition& d) {
    level(b, d, -10, -30, 10, -10, 0);
    back_wall(b, d);
  });
  const auto floor = detect_audience_floor(s, kFrame);
  ASSERT_TRUE(floor);
  // The lowest z is 0, so a centre at 0.025 means that the first bin spans 0 to 0.05 m.
  EXPECT_NEAR(*floor, 0.025F, 1e-6F);
}

TEST(AudienceFloor, TheGroundWinsWhileItHasThirtyPercentOfTheLargestLevel) {
  // A 100 m² platform at 1.2 m and the ground at 0 beside it.
  for (const auto& [ground_area, expect_ground] : {std::pair{32.0, true}, std::pair{28.0, false}}) {
    // The ground strip is 4 m wide and ground_area / 4 long: 32 gives 8 m and 32 % of the
    // platform, just over the share, while 28 gives 7 m and 28 %, just under it. No back wall is
    // needed, because the platform already gives the scene height.
    const scene::Scene s = scene_of([&](StageModelBuilder& b, skp::SkpDefinition& d) {
      level(b, d, -20, -10, -16, -10 - ground_area / 4, 0);
      level(b, d, -5, -40, 5, -30, 1.2);
    });
    const auto floor = detect_audience_floor(s, kFrame);
    ASSERT_TRUE(floor) << ground_area;
    if (expect_ground) {
      EXPECT_NEAR(*floor, 0.025F, 1e-6F);
    } else {
      EXPECT_NEAR(*floor, 1.2F, 0.03F);  // the centre of the bin holding 1.2
    }
  }
}

// Each case breaks one condition and keeps the others as far as it can: the strip within 4 m has
// 390 m², for instance, and the one behind the screen 1120 m². The surfaces start at −0.5, below
// the foot of the wall, so a floor found by mistake could not come from the wall.
TEST(AudienceFloor, NoneWithoutEnoughLevelSurfaceInTheScanArea) {
  const struct {
    const char* what;
    std::function<void(StageModelBuilder&, skp::SkpDefinition&)> fill;
  } cases[] = {
      {"behind the screen", [](StageModelBuilder& b, skp::SkpDefinition& d) { level(b, d, -20, 2, 20, 30, -0.5); }},
      {"within 4 m", [](StageModelBuilder& b, skp::SkpDefinition& d) { level(b, d, -50, -3.9, 50, 0, -0.5); }},
      {"beside the area", [](StageModelBuilder& b, skp::SkpDefinition& d) { level(b, d, 61, -40, 90, -10, -0.5); }},
      {"under 20 m²", [](StageModelBuilder& b, skp::SkpDefinition& d) { level(b, d, -2, -14, 2, -10, -0.5); }},
      {"steeper than 18°",
       [](StageModelBuilder& b, skp::SkpDefinition& d) {
         // The face rises 7.5 m over 20 m, and atan(0.375) is about 20.6°.
         b.add_face(d, {{-10, -30, -0.5}, {10, -30, -0.5}, {10, -10, 7}, {-10, -10, 7}});  // about 20.6°
       }},
  };
  for (const auto& c : cases) {
    const scene::Scene s = scene_of([&](StageModelBuilder& b, skp::SkpDefinition& d) {
      c.fill(b, d);
      back_wall(b, d);
    });
    EXPECT_FALSE(detect_audience_floor(s, kFrame)) << c.what;
  }
}

// The ground is 5 × 5 m, above the 20 m² minimum but only 2.5 % of the roof, far below the 30 % it
// needs to win. With the roof at 45 m, outside the counted range, the ground is found at 0.025; at
// 35 m the roof is counted and wins.
TEST(AudienceFloor, OnlyTheLowestFortyMetresCount) {
  // 25 m² of ground against 1000 m² of roof: the roof wins only where it is
  // counted.
  for (const auto& [roof, expected] : {std::pair{45.0, 0.025F}, std::pair{35.0, 35.0F}}) {
    const scene::Scene s = scene_of([&](StageModelBuilder& b, skp::SkpDefinition& d) {
      level(b, d, -2.5, -15, 2.5, -10, 0);
      level(b, d, -12.5, -50, 12.5, -10, roof);
    });
    const auto floor = detect_audience_floor(s, kFrame);
    ASSERT_TRUE(floor) << roof;
    EXPECT_NEAR(*floor, expected, 0.03F) << roof;  // within the bin around it
  }
}

TEST(AudienceFloor, NoneForAFlatSceneOrBoundsThatAreNotNumbers) {
  scene::Scene s = scene_of([](StageModelBuilder& b, skp::SkpDefinition& d) { level(b, d, -10, -30, 10, -10, 0); });
  EXPECT_FALSE(detect_audience_floor(s, kFrame));  // lowest and highest z equal
  // An empty scene must give no floor instead of failing.
  EXPECT_FALSE(detect_audience_floor(scene::Scene{}, kFrame));

  s = scene_of([](StageModelBuilder& b, skp::SkpDefinition& d) {
    level(b, d, -10, -30, 10, -10, 0);
    back_wall(b, d);
  });
  // The same scene must give a floor before it is spoiled; otherwise the checks below would pass
  // for the wrong reason.
  ASSERT_TRUE(detect_audience_floor(s, kFrame));
  EXPECT_FALSE(detect_audience_floor(s, project::ScreenFrame{}));  // degenerate frame
  // Each copy spoils a single bound, so a failing check points at that bound.
  scene::Scene bad = s;
  bad.bounds_min.z = kNan;
  EXPECT_FALSE(detect_audience_floor(bad, kFrame));
  bad = s;
  bad.bounds_max.z = kInf;
  EXPECT_FALSE(detect_audience_floor(bad, kFrame));
  // A placement moved to NaN counts for nothing; the rest still does.
  bad = s;
  bad.instances.push_back(bad.instances.front());
  // Column 3 of the matrix is the translation, so this moves the copied placement in x. The bounds
  // stay finite, which leaves the rest of the scene measurable.
  bad.instances.back().world[3][0] = kNan;
  const auto floor = detect_audience_floor(bad, kFrame);
  ASSERT_TRUE(floor);
  EXPECT_NEAR(*floor, 0.025F, 1e-6F);
}

// ---------------------------------------------------------------- obstacles

// Ground from (−20, −30) to (20, 10) with `fill` on it.
scene::Scene on_ground(const std::function<void(StageModelBuilder&, skp::SkpDefinition&)>& fill) {
  // The ground is level and lies below the 0.15 m at which the tests start their band, so a
  // blocked cell must come from what fill draws.
  return scene_of([&](StageModelBuilder& b, skp::SkpDefinition& d) {
    level(b, d, -20, -30, 20, 10, 0);
    fill(b, d);
  });
}

// Reaches past the small scenes on all sides, so the scene's own bounds plus 1 m decide how far a
// map extends.
const PlanBox kWide{{-100, -100}, {100, 100}};

std::size_t blocked_cells(const ObstacleMap& m) { return static_cast<std::size_t>(std::count(m.mask.begin(), m.mask.end(), 1)); }

TEST(ObstacleMap, APostBlocksItsOutlineAndTheCellsAroundIt) {
  const scene::Scene s =
      on_ground([](StageModelBuilder& b, skp::SkpDefinition& d) { b.add_box(d, {2.1, -10.1, 0}, {2.4, -9.8, 3}); });
  const auto map = obstacle_map(s, kWide, 0.15F, 1.9F);
  ASSERT_TRUE(map);
  // Clipped to the ground plus 1 m.
  EXPECT_NEAR(map->origin.x, -21.0F, 1e-4F);
  EXPECT_NEAR(map->origin.y, -31.0F, 1e-4F);
  EXPECT_FLOAT_EQ(map->cell, 0.25F);
  EXPECT_NEAR(static_cast<double>(map->nx), 169.0, 1.0);  // ceil(42 / 0.25) + 1, give or take rounding
  EXPECT_NEAR(static_cast<double>(map->ny), 169.0, 1.0);
  ASSERT_EQ(map->mask.size(), map->nx * map->ny);
  // The post covers columns 92..93 (x 2.1..2.4) and rows 83..84 (y −10.1..−9.8).
  for (std::uint64_t r = 0; r < map->ny; ++r) {
    for (std::uint64_t c = 0; c < map->nx; ++c) {
      // One cell more on each side than the post covers. The covered columns come from (2.1 + 21)
      // / 0.25 = 92.4 and (2.4 + 21) / 0.25 = 93.6, which gives 92 to 93 and, with the margin, 91
      // to 94.
      const bool expected = c >= 91 && c <= 94 && r >= 82 && r <= 85;
      ASSERT_EQ(map->mask[r * map->nx + c] != 0, expected) << "column " << c << ", row " << r;
    }
  }
  EXPECT_TRUE(map->blocked(2.25F, -9.95F));
  // This point is outside the post but in the margin: (1.9 + 21) / 0.25 = 91.6 is column 91 and
  // (−10.3 + 31) / 0.25 = 82.8 is row 82. At x = 1.7 the column is 90, the first free one.
  EXPECT_TRUE(map->blocked(1.9F, -10.3F));
  EXPECT_FALSE(map->blocked(1.7F, -9.95F));
  // Points off the map, and points that are not numbers, count as free.
  EXPECT_FALSE(map->blocked(500.0F, -9.95F));
  EXPECT_FALSE(map->blocked(kNan, -9.95F));
}

// The band is 0.15 to 1.9 m. The step ends below it and the sign starts above it, while the banner
// reaches 0.1 m into it. The two ramps both cross the band and differ only in slope, which puts
// the limit somewhere between 30° and 45°.
TEST(ObstacleMap, OnlySteepFacesInTheBandBlock) {
  const struct {
    const char* what;
    std::function<void(StageModelBuilder&, skp::SkpDefinition&)> fill;
    bool blocks;
  } cases[] = {
      {"a 0.1 m step", [](StageModelBuilder& b, skp::SkpDefinition& d) { b.add_box(d, {0, -10, 0}, {2, -8, 0.1}); },
       false},
      {"a sign above the band",
       [](StageModelBuilder& b, skp::SkpDefinition& d) {
         b.add_face(d, {{0, -10, 2}, {2, -10, 2}, {2, -10, 3}, {0, -10, 3}});
       },
       false},
      {"a 30° ramp",
       [](StageModelBuilder& b, skp::SkpDefinition& d) {
         // A rise of 1 m over √3 m is exactly 30°.
         b.add_face(d, {{0, -10, 0}, {2, -10, 0}, {2, -10 + std::sqrt(3.0), 1}, {0, -10 + std::sqrt(3.0), 1}});
       },
       false},
      {"a 45° ramp",
       [](StageModelBuilder& b, skp::SkpDefinition& d) {
         b.add_face(d, {{0, -10, 0}, {2, -10, 0}, {2, -9, 1}, {0, -9, 1}});
       },
       true},
      {"a hanging banner reaching into the band",
       [](StageModelBuilder& b, skp::SkpDefinition& d) {
         b.add_face(d, {{0, -10, 1.8}, {2, -10, 1.8}, {2, -10, 6}, {0, -10, 6}});
       },
       true},
  };
  for (const auto& c : cases) {
    const auto map = obstacle_map(on_ground(c.fill), kWide, 0.15F, 1.9F);
    ASSERT_TRUE(map) << c.what;
    EXPECT_EQ(blocked_cells(*map) > 0, c.blocks) << c.what;
  }
}

TEST(ObstacleMap, NoneOutsideTheSceneOrForValuesThatAreNotNumbers) {
  const scene::Scene s =
      on_ground([](StageModelBuilder& b, skp::SkpDefinition& d) { b.add_box(d, {2.1, -10.1, 0}, {2.4, -9.8, 3}); });
  EXPECT_FALSE(obstacle_map(s, {{100, 100}, {200, 200}}, 0.15F, 1.9F));
  EXPECT_FALSE(obstacle_map(s, {{21.5F, -50}, {30, 50}}, 0.15F, 1.9F));  // past the bounds plus 1 m
  EXPECT_FALSE(obstacle_map(s, {{0, 0}, {0, 5}}, 0.15F, 1.9F));          // no width
  // An infinite box is refused, not clipped to the scene, although clipping would give finite
  // edges.
  EXPECT_FALSE(obstacle_map(s, {{-kInf, -100}, {100, 100}}, 0.15F, 1.9F));
  EXPECT_FALSE(obstacle_map(s, {{kNan, -100}, {100, 100}}, 0.15F, 1.9F));
  EXPECT_FALSE(obstacle_map(s, kWide, kNan, 1.9F));
  scene::Scene bad = s;
  bad.bounds_max.x = kInf;
  EXPECT_FALSE(obstacle_map(bad, kWide, 0.15F, 1.9F));
  bad = s;
  bad.bounds_min.y = kNan;
  EXPECT_FALSE(obstacle_map(bad, kWide, 0.15F, 1.9F));
  // Placements thrown far away or to NaN mark nothing and break nothing.
  bad = s;
  for (const float v : {kNan, 1e30F, -kInf}) {
    bad.instances.push_back(s.instances.front());
    // Sets the y translation only. The scene's bounds are left as they were, so the map keeps its
    // origin and size and can be compared whole with the one from the unspoiled scene.
    bad.instances.back().world[3][1] = v;
  }
  const auto map = obstacle_map(bad, kWide, 0.15F, 1.9F);
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, *obstacle_map(s, kWide, 0.15F, 1.9F));
}

TEST(ObstacleMap, LargeBoxesGrowTheCell) {
  const scene::Scene s = scene_of([](StageModelBuilder& b, skp::SkpDefinition& d) {
    level(b, d, -600, -600, 600, 600, 0);
    b.add_box(d, {10, 10, 0}, {11, 11, 3});
  });
  const auto map = obstacle_map(s, {{-1000, -1000}, {1000, 1000}}, 0.15F, 1.9F);
  ASSERT_TRUE(map);
  // The ground plus 1 m is 1202 m wide. Cells of 0.25 m would need about 4809² = 23 million of
  // them, 0.35 m about 11.8 million and 0.49 m about 6 million. The third growth, to 0.686 m,
  // brings it to about 3.1 million, under the limit checked below.
  EXPECT_NEAR(map->cell, 0.25F * 1.4F * 1.4F * 1.4F, 1e-5F);
  EXPECT_LE(map->nx * map->ny, 4'010'000U);
  EXPECT_TRUE(map->blocked(10.0F, 10.5F));
  // The box starts at x = 10 and its margin is one cell of about 0.7 m, so 5 m is well clear of
  // it.
  EXPECT_FALSE(map->blocked(5.0F, 10.5F));
}

// ---------------------------------------------------------------- venue box

TEST(VenueBounds, FromBehindTheScreenToFarInFrontAndTheWholePensRaster) {
  const project::ScreenFrame f{{10, 20, 0}, {0, -1, 0}, {1, 0, 0}};
  // Without pens the box runs 100 m to either side of the screen's x = 10, from 5 m behind it (y =
  // 25) to 200 m in front (y = −180).
  EXPECT_EQ(venue_bounds(f, nullptr), (PlanBox{{-90, -180}, {110, 25}}));
  BarrierPens pens;
  pens.origin = {100, -10};
  pens.width = 100;
  pens.height = 200;
  pens.cell = 0.5F;
  // The raster spans 100 × 0.5 = 50 m in x and 200 × 0.5 = 100 m in y from its origin, to (150,
  // 90). No pen cell is set, so the raster's extent alone widens the box.
  EXPECT_EQ(venue_bounds(f, &pens), (PlanBox{{-90, -180}, {150, 90}}));
}

// ---------------------------------------------------------------- threads

// 3000 crates and posts of random size, turn and height on a ground; some
// mirrored, upside down, scaled or tilted.
scene::Scene scattered() {
  // The generator has a fixed seed, so a failing run can be repeated. The tests compare results
  // taken from one scene, so changing the draws needs no new expected numbers, as long as more
  // than 1000 cells stay blocked.
  StageModelBuilder b;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::uint32_t> parts;
  for (int k = 0; k < 6; ++k) {
    skp::SkpDefinition d = b.start_definition("Part " + std::to_string(k));
    // Heights run from 0.1 to 2.6 m, so a box may end below the obstacle band or reach through it.
    b.add_box(d, {-0.2 - u(rng), -0.2 - u(rng), 0}, {0.2 + u(rng), 0.2, 0.1 + 2.5 * u(rng)});
    level(b, d, -1, -1, 1, 1, 0.05 * k);
    // The ramp rises 0.4 × k over 0.5 m: flat for part 0, about 39° for part 1 and about 76° for
    // part 5.
    b.add_face(d, {{-1, 1, 0}, {1, 1, 0}, {1, 1.5, 0.4 * k}, {-1, 1.5, 0.4 * k}});  // a ramp, gentle to steep
    parts.push_back(b.add_definition(std::move(d)));
  }
  skp::SkpDefinition root = b.start_definition(skp::kRootDefinitionName);
  level(b, root, -60, -95, 60, 0, 0);
  for (int i = 0; i < 3000; ++i) {
    const double a = 6.283 * u(rng);
    glm::dmat4 m(1.0);
    m[0] = {std::cos(a), std::sin(a), 0, 0};
    m[1] = {-std::sin(a), std::cos(a), 0, 0};
    // Negating one axis turns left-handed what was right-handed and so reverses the winding of the
    // faces. As 3 divides the six parts, only parts 1 and 4 are ever mirrored.
    if (i % 3 == 1) m[0] = -m[0];  // mirrored
    // Negating two axes is a half turn about the first one, so this step leaves the handedness as
    // it was. The placement is lifted by 2.5 m below, so that its parts hang down towards the
    // ground.
    if (i % 5 == 2) {               // upside down, hanging from 2.5 m
      m[1] = -m[1];
      m[2] = -m[2];
    }
    if (i % 7 == 3) m = glm::scale(m, glm::dvec3(1.3));
    // 0.3 rad is about 17°, applied in the part's own axes. Such a placement no longer turns in
    // plan only, so the scene holds both kinds.
    if (i % 11 == 4) m = glm::rotate(m, 0.3, glm::dvec3(1, 0, 0));  // tilted
    m[3] = {-55 + 110 * u(rng), -90 + 85 * u(rng), (i % 5 == 2 ? 2.5 : 0.0) + 0.3 * u(rng), 1};
    // Each of the six meshes is placed 500 times, which gives the mesh sharing test something to
    // share.
    b.add_instance(root, parts[static_cast<std::size_t>(i) % parts.size()], "", m);
  }
  return scene::build_scene(b.finish(std::move(root)), std::nullopt, {}, {}, false);
}

TEST(GroundThreads, ResultsAreTheSameForAnyNumberOfThreads) {
  const scene::Scene s = scattered();
  std::optional<float> floor[2];
  std::optional<ObstacleMap> map[2];
  const std::size_t threads[2] = {1, 8};
  for (int k = 0; k < 2; ++k) {
    // The limit lasts as long as this object, so it must stay alive until both calls of the round
    // are done.
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads[k]);
    floor[k] = detect_audience_floor(s, kFrame);
    map[k] = obstacle_map(s, kWide, 0.15F, 1.9F);
  }
  // Two empty results would also be equal, so a value must exist before the comparison means
  // anything.
  ASSERT_TRUE(floor[0]);
  // Exact equality is intended: the floor may not depend on how the work was split or in what
  // order partial results were joined.
  EXPECT_EQ(floor[0], floor[1]);
  ASSERT_TRUE(map[0]);
  EXPECT_GT(blocked_cells(*map[0]), 1000U);
  EXPECT_EQ(map[0], map[1]);
}

}  // namespace
}  // namespace tarnis::crowd_layout

namespace tarnis::crowd_layout {
namespace {

// Placements that share a mesh and only turn in plan take a shortcut through
// the mesh's own frame; with one mesh per placement every triangle is moved
// to the world. Both must measure the same ground.
TEST(GroundShortcut, SharedMeshesMeasureWhatEveryTriangleGives) {
  const scene::Scene shared = scattered();
  scene::Scene single = shared;
  single.meshes.clear();
  for (scene::MeshInstance& inst : single.instances) {
    // The mesh is looked up in the untouched shared scene by the old index, which must happen
    // before the next line overwrites that index.
    single.meshes.push_back(shared.meshes[inst.mesh]);
    inst.mesh = static_cast<std::uint32_t>(single.meshes.size() - 1);
  }
  const auto floor_shared = detect_audience_floor(shared, kFrame);
  ASSERT_TRUE(floor_shared);
  // The floor has to match exactly, while the masks below may differ in a few cells.
  EXPECT_EQ(floor_shared, detect_audience_floor(single, kFrame));
  const auto a = obstacle_map(shared, kWide, 0.15F, 1.9F);
  const auto b = obstacle_map(single, kWide, 0.15F, 1.9F);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->mask.size(), b->mask.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < a->mask.size(); ++i) differ += a->mask[i] != b->mask[i] ? 1 : 0;
  // Sample points on a cell's edge may round either way.
  EXPECT_LE(differ, blocked_cells(*a) / 1000) << differ << " of " << blocked_cells(*a);
  // Also keeps the tolerance above meaningful: the integer division by 1000 would allow no
  // difference at all for fewer than 1000 blocked cells.
  EXPECT_GT(blocked_cells(*a), 1000U);
}

}  // namespace
}  // namespace tarnis::crowd_layout
