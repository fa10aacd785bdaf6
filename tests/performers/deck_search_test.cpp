#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "performers/stage_area.hpp"
#include "scene/scene.hpp"

namespace tarnis::performers {
namespace {

constexpr float kInch = 0.0254F;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The main screen at (3, 2) looking along +y: lateral runs along -x.
project::ScreenFrame screen_frame() {
  project::ScreenFrame f;
  f.centre = {3.0F, 2.0F, 0.0F};
  f.facing = {0.0F, 1.0F, 0.0F};
  f.side = {-1.0F, 0.0F, 0.0F};
  return f;
}

glm::vec3 at(float lateral, float distance, float z) {
  const project::ScreenFrame f = screen_frame();
  glm::vec3 p = f.centre + f.side * lateral + f.facing * distance;
  p.z = z;
  return p;
}

// Builds scenes the way the scene build leaves them: meshes in inches,
// placed by a matrix that scales to metres.
struct SceneBuilder {
  scene::Scene scene;

  // A level rectangle over lateral [l0, l1] and distance [d0, d1] at height z,
  // as one instance of its own mesh, facing up (or down when `up` is false).
  SceneBuilder& deck(float l0, float l1, float d0, float d1, float z, bool up = true) {
    const std::vector<glm::vec3> corners{at(l0, d0, z), at(l1, d0, z), at(l1, d1, z), at(l0, d1, z)};
    return mesh(corners, {0, 1, 2, 0, 2, 3}, up);
  }

  SceneBuilder& mesh(const std::vector<glm::vec3>& world_points, std::vector<std::uint32_t> indices, bool up = true,
                     glm::mat4 placement = glm::scale(glm::mat4{1.0F}, glm::vec3{kInch})) {
    scene::SceneMesh m;
    m.bounds_min = glm::vec3{INFINITY};
    m.bounds_max = glm::vec3{-INFINITY};
    for (const glm::vec3& p : world_points) {
      scene::SceneVertex v;
      v.position = p / kInch;
      m.vertices.push_back(v);
      m.bounds_min = glm::min(m.bounds_min, v.position);
      m.bounds_max = glm::max(m.bounds_max, v.position);
    }
    // Wind every triangle to face up (or down) whatever the corners' order.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
      if (std::max({indices[t], indices[t + 1], indices[t + 2]}) >= world_points.size()) continue;
      const glm::vec3 a = world_points[indices[t]], b = world_points[indices[t + 1]], c = world_points[indices[t + 2]];
      if ((glm::cross(b - a, c - a).z > 0.0F) != up) std::swap(indices[t + 1], indices[t + 2]);
    }
    m.indices = std::move(indices);
    m.parts.push_back({scene::PartSide::Both, 0, 0, static_cast<std::uint32_t>(m.indices.size()), false});
    scene::MeshInstance inst;
    inst.world = placement;
    inst.mesh = static_cast<std::uint32_t>(scene.meshes.size());
    scene.meshes.push_back(std::move(m));
    scene.instances.push_back(inst);
    return *this;
  }

  // An LED floor (or wall) panel given by its four world corners.
  SceneBuilder& screen(const std::vector<glm::vec3>& corners, glm::vec3 front) {
    scene::ScreenSurface s;
    for (const glm::vec3& p : corners) {
      scene::ScreenVertex v;
      v.position = p;
      v.normal = front;
      s.vertices.push_back(v);
    }
    s.indices = {0, 1, 2, 0, 2, 3};
    if (glm::cross(corners[1] - corners[0], corners[2] - corners[0]).z < 0.0F) s.indices = {0, 2, 1, 0, 3, 2};
    s.front = front;
    scene.screens.push_back(std::move(s));
    return *this;
  }
};

bool any_deck_in(const StageArea& a, std::uint32_t r0, std::uint32_t r1, std::uint32_t c0 = 0,
                 std::uint32_t c1 = 1000) {
  for (std::uint32_t r = r0; r <= r1; ++r) {
    for (std::uint32_t c = c0; c < a.cols && c <= c1; ++c) {
      if (a.deck_cell(c, r)) return true;
    }
  }
  return false;
}

TEST(DeckSearch, DeckWinsOverItsApronAndOnlyTheDeckIsMarked) {
  // A 1.21 m deck 12 m wide reaching 6.05 m out, a 0.4 m apron at 0.81 m in
  // front of it, and the audience floor itself.
  SceneBuilder b;
  b.deck(-6.0F, 6.0F, 0.3F, 6.05F, 1.21F).deck(-6.0F, 6.0F, 6.05F, 6.45F, 0.81F).deck(-20.0F, 20.0F, 0.0F, 30.0F, 0.0F);
  const std::optional<StageArea> a = stage_area(b.scene, screen_frame(), 6.0F, 0.0F);
  ASSERT_TRUE(a.has_value());
  // The centre of the bin the deck lies in, not the bin below it.
  EXPECT_NEAR(a->deck_z, 1.225F, 1e-5);
  EXPECT_EQ(a->cols, 65U);
  EXPECT_EQ(a->rows, 72U);
  EXPECT_FLOAT_EQ(a->lat0, -8.0F);
  EXPECT_FLOAT_EQ(a->dist0, 0.3F);
  EXPECT_FLOAT_EQ(a->cell, 0.25F);
  EXPECT_EQ(a->frame, screen_frame());
  // Deck: rows 0..22 (0.3 to 6.05 m), columns 8..55 (lateral -6 to 6).
  for (std::uint32_t r = 0; r <= 22; ++r) {
    for (std::uint32_t c = 8; c <= 55; ++c) ASSERT_TRUE(a->deck_cell(c, r)) << c << ", " << r;
    for (std::uint32_t c : {0U, 6U, 57U, 64U}) EXPECT_FALSE(a->deck_cell(c, r)) << c << ", " << r;
  }
  // The apron (rows 23 and 24) and beyond hold no deck cells. Cells whose
  // centre lies just past a deck triangle's corner count, by the slack that
  // keeps seams between triangles closed: one overhangs at column 56, row 23.
  EXPECT_FALSE(any_deck_in(*a, 23, 71, 0, 55));
  EXPECT_FALSE(any_deck_in(*a, 24, 71));
  EXPECT_FLOAT_EQ(a->front_edge(0.0F, 3.0F).value(), 6.05F);
}

TEST(DeckSearch, WhatCountsAsDeck) {
  struct Case {
    std::string name;
    SceneBuilder scene;
    std::optional<float> deck_z;  // none: no stage area
  };
  std::vector<Case> cases;
  cases.push_back({"nothing", SceneBuilder{}, std::nullopt});
  cases.push_back({"7 m² of deck", SceneBuilder{}.deck(-1.0F, 1.0F, 1.0F, 4.5F, 1.21F), std::nullopt});
  cases.push_back({"9 m² of deck", SceneBuilder{}.deck(-1.5F, 1.5F, 1.0F, 4.0F, 1.21F), 1.225F});
  cases.push_back({"faces turned down", SceneBuilder{}.deck(-6.0F, 6.0F, 0.3F, 6.0F, 1.21F, false), std::nullopt});
  cases.push_back({"too high", SceneBuilder{}.deck(-6.0F, 6.0F, 0.3F, 6.0F, 4.6F), std::nullopt});
  cases.push_back({"too low", SceneBuilder{}.deck(-6.0F, 6.0F, 0.3F, 6.0F, 0.2F), std::nullopt});
  cases.push_back({"behind the screen", SceneBuilder{}.deck(-6.0F, 6.0F, -8.0F, -0.5F, 1.21F), std::nullopt});
  cases.push_back({"beside the window", SceneBuilder{}.deck(9.0F, 14.0F, 0.3F, 6.0F, 1.21F), std::nullopt});
  // Centroids 18.5 m out: (17.5 + 17.5 + 20.5) / 3 and (17.5 + 20.5 + 17.5) / 3.
  cases.push_back({"centroid 18.5 m out", SceneBuilder{}.deck(-6.0F, 6.0F, 17.5F, 20.5F, 1.21F), std::nullopt});
  cases.push_back({"LED floor facing up",
                   SceneBuilder{}.screen({at(-3, 1, 1.01F), at(3, 1, 1.01F), at(3, 4, 1.01F), at(-3, 4, 1.01F)},
                                         {0.0F, 0.0F, 1.0F}),
                   1.025F});
  cases.push_back({"LED wall",
                   SceneBuilder{}.screen({at(-3, 1, 1.01F), at(3, 1, 1.01F), at(3, 4, 1.01F), at(-3, 4, 1.01F)},
                                         {0.0F, -1.0F, 0.0F}),
                   std::nullopt});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<StageArea> a = stage_area(c.scene.scene, screen_frame(), 6.0F, 0.0F);
    ASSERT_EQ(a.has_value(), c.deck_z.has_value());
    if (a) {
      EXPECT_NEAR(a->deck_z, *c.deck_z, 1e-5);
    }
  }
  // The same deck 3.21 m up is 1.21 m above a floor at 2 m.
  const auto raised = stage_area(SceneBuilder{}.deck(-6.0F, 6.0F, 0.3F, 6.0F, 3.21F).scene, screen_frame(), 6.0F, 2.0F);
  ASSERT_TRUE(raised.has_value());
  EXPECT_NEAR(raised->deck_z, 3.225F, 1e-5);
}

TEST(DeckSearch, DeckReachingPastTheGridStopsAtItsLastRow) {
  SceneBuilder b;
  // Small tiles so each centroid lies near its own place: the deck runs
  // from 0.3 to 20 m, candidates end at 18 m and the grid at 18.3 m.
  for (float d = 0.3F; d < 20.0F; d += 0.5F) b.deck(-3.0F, 3.0F, d, d + 0.5F, 1.21F);
  const std::optional<StageArea> a = stage_area(b.scene, screen_frame(), 6.0F, 0.0F);
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(any_deck_in(*a, 71, 71));
  EXPECT_FLOAT_EQ(a->front_edge(0.0F, 3.0F).value(), 18.3F);
}

TEST(DeckSearch, HostileGeometryIsDroppedNotFollowed) {
  SceneBuilder b;
  b.deck(-6.0F, 6.0F, 0.3F, 6.05F, 1.21F);
  // A level sliver whose corners lie a thousand kilometres out to both
  // sides while its centroid sits on the deck: its cells stay in the grid.
  b.mesh({at(-1e6F, 2.0F, 1.21F), at(1e6F, 2.0F, 1.21F), at(0.0F, 2.5F, 1.21F)}, {0, 1, 2});
  // Not numbers and infinities, in vertices and in placements; indices past
  // the vertices.
  b.mesh({at(kNaN, 2.0F, 1.21F), at(1.0F, 2.0F, 1.21F), at(0.0F, 3.0F, 1.21F)}, {0, 1, 2});
  b.mesh({at(-5.0F, 8.0F, 1.21F), at(5.0F, 8.0F, 1.21F), at(0.0F, 15.0F, 1.21F)}, {0, 1, 2}, true,
         glm::mat4{kNaN});
  glm::mat4 infinite = glm::scale(glm::mat4{1.0F}, glm::vec3{kInch});
  infinite[3][0] = std::numeric_limits<float>::infinity();
  b.mesh({at(-5.0F, 8.0F, 1.21F), at(5.0F, 8.0F, 1.21F), at(0.0F, 15.0F, 1.21F)}, {0, 1, 2}, true, infinite);
  b.mesh({at(-5.0F, 8.0F, 1.21F), at(5.0F, 8.0F, 1.21F), at(0.0F, 15.0F, 1.21F)}, {0, 1, 7, 0, 1});
  b.scene.instances.push_back({glm::mat4{1.0F}, 999, 0, std::nullopt});  // no such mesh
  b.screen({at(kNaN, 1, 1.21F), at(3, 1, 1.21F), at(3, 4, 1.21F), at(-3, 4, 1.21F)}, {0.0F, 0.0F, 1.0F});
  b.scene.screens.back().indices.insert(b.scene.screens.back().indices.end(), {40, 1, 2});

  const std::optional<StageArea> a = stage_area(b.scene, screen_frame(), 6.0F, 0.0F);
  ASSERT_TRUE(a.has_value());
  EXPECT_NEAR(a->deck_z, 1.225F, 1e-5);
  EXPECT_FALSE(any_deck_in(*a, 24, 71));
  EXPECT_TRUE(a->deck_cell(0, 7));  // the sliver, clipped to the grid's edge
  EXPECT_TRUE(a->deck_cell(64, 7));

  // Widths and floors that are not numbers, negative or absurd find nothing.
  for (const auto& [half_width, floor] : std::vector<std::pair<float, float>>{
           {kNaN, 0.0F}, {-1.0F, 0.0F}, {1e30F, 0.0F}, {std::numeric_limits<float>::infinity(), 0.0F}, {6.0F, kNaN}}) {
    EXPECT_FALSE(stage_area(b.scene, screen_frame(), half_width, floor).has_value()) << half_width << " " << floor;
  }
}

TEST(DeckSearch, OneThreadAndEightAgree) {
  SceneBuilder b;
  // A tiled deck with a lower riser and scattered level bits at other heights.
  for (int i = 0; i < 24; ++i) {
    for (int j = 0; j < 12; ++j) {
      const float l = -6.0F + 0.5F * static_cast<float>(i), d = 0.3F + 0.5F * static_cast<float>(j);
      b.deck(l, l + 0.5F, d, d + 0.5F, 1.21F + 0.001F * static_cast<float>((i * 7 + j) % 5));
    }
  }
  for (int k = 0; k < 40; ++k) {
    const float l = -7.0F + 0.35F * static_cast<float>(k);
    b.deck(l, l + 0.3F, 7.0F, 9.0F, 0.6F + 0.07F * static_cast<float>(k % 9));
  }
  std::optional<StageArea> one, eight;
  tbb::task_arena(1).execute([&] { one = stage_area(b.scene, screen_frame(), 6.0F, 0.0F); });
  tbb::task_arena(8).execute([&] { eight = stage_area(b.scene, screen_frame(), 6.0F, 0.0F); });
  ASSERT_TRUE(one.has_value());
  ASSERT_TRUE(eight.has_value());
  EXPECT_EQ(one->deck_z, eight->deck_z);
  EXPECT_EQ(one->cells, eight->cells);
  EXPECT_TRUE(any_deck_in(*one, 0, 22));
}

}  // namespace
}  // namespace tarnis::performers
