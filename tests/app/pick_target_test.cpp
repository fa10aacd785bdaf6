// The pure steps of a select-object pick: labels, screen ids, the world
// point under a pixel, the chain of placements and the fixture found for it.
#include "app/pick_target.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <glm/vec4.hpp>

#include "lights/fixture_types.hpp"

namespace tarnis::app {
namespace {

TEST(PickLabels, NameThenDefinitionInParentheses) {
  struct Case {
    const char* name;
    const char* definition;
    const char* label;
  };
  for (const Case c : {Case{"Left", "Moving Head", "Left (Moving Head)"}, Case{"", "Moving Head", "Moving Head"},
                       Case{"  Left ", " Moving Head\t", "Left (Moving Head)"},
                       Case{"   ", "Moving Head", "Moving Head"}, Case{"Left", "", "Left"}, Case{"", "", ""}}) {
    EXPECT_EQ(level_label(c.name, c.definition), c.label) << '"' << c.name << "\" of \"" << c.definition << '"';
  }
}

TEST(PickScreens, OnlyAScreenIdInsideTheListSelects) {
  struct Case {
    std::uint32_t id;
    std::size_t screens;
    std::optional<std::size_t> index;
  };
  for (const Case c : {Case{0x80000001u, 1, 0}, Case{0x80000003u, 3, 2}, Case{0x80000003u, 2, std::nullopt},
                       Case{0x80000000u, 4, std::nullopt}, Case{0xFFFFFFFFu, 4, std::nullopt},
                       Case{0x00000001u, 4, std::nullopt}, Case{0u, 4, std::nullopt}}) {
    EXPECT_EQ(screen_of_id(c.id, c.screens), c.index) << std::hex << c.id << " of " << std::dec << c.screens;
  }
}

TEST(PickHitPoint, DepthTakenBackThroughTheView) {
  // The centre pixel of an odd-sized view looks along the camera's axis at a
  // wall 29.6 m away.
  const project::Camera camera = project::Camera::look_at({0.0f, -20.0f, 5.2f}, {0.0f, 9.6f, 5.2f}, 50.0f);
  constexpr std::uint32_t kW = 161, kH = 91;
  const glm::vec4 clip = camera.view_proj(float(kW) / float(kH)) * glm::vec4(0.0f, 9.6f, 5.2f, 1.0f);
  const float depth = clip.z / clip.w;
  const auto hit = hit_point(camera, kW, kH, kW / 2, kH / 2, 7, depth);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->x, 0.0, 1e-3);
  EXPECT_NEAR(hit->y, 9.6, 1e-3);
  EXPECT_NEAR(hit->z, 5.2, 1e-3);

  // A pixel to the right of the centre lands right of the axis.
  const auto right = hit_point(camera, kW, kH, kW - 1, kH / 2, 7, depth);
  ASSERT_TRUE(right);
  EXPECT_GT(right->x, 1.0);

  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  for (const float bad : {0.0f, -0.5f, kNaN, kInf, -kInf}) {
    EXPECT_FALSE(hit_point(camera, kW, kH, 80, 45, 7, bad)) << bad;
  }
  EXPECT_FALSE(hit_point(camera, kW, kH, 80, 45, 0, depth)) << "the background has no point";
  EXPECT_FALSE(hit_point(camera, 0, kH, 0, 45, 7, depth));
  EXPECT_FALSE(hit_point(camera, kW, 0, 80, 0, 7, depth));
}

TEST(PickChain, SceneInstanceToItsPathWithEveryIndexChecked) {
  scene::Scene scene;
  scene.paths = {{4}, {4, 9}};
  scene.instances.resize(3);
  scene.instances[0].path = 1;
  scene.instances[1].path = 0;
  scene.instances[2].path = 2;  // a path the scene does not have
  const auto found = instance_path(scene, 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::vector<std::uint64_t>(found->begin(), found->end()), (std::vector<std::uint64_t>{4, 9}));
  EXPECT_FALSE(instance_path(scene, 2));
  EXPECT_FALSE(instance_path(scene, 3));
  EXPECT_FALSE(instance_path(scene, std::nullopt));
}

// Root → "Left" (Moving Head, tag " Lights ") → unnamed Lamp; the root also
// holds an instance whose definition is missing from the model.
skp::SkpModel moving_head_model() {
  skp::SkpModel m;
  m.tags = {skp::SkpTag{.name = "Truss"}, skp::SkpTag{.name = " Lights "}};
  skp::SkpDefinition lamp{.name = "Lamp"};
  skp::SkpDefinition head{.name = "Moving Head"};
  head.instances = {skp::SkpInstance{.id = 8, .definition = 0}, skp::SkpInstance{.id = 9, .definition = 0}};
  head.instances[1].name = "Lens";
  skp::SkpDefinition root{.name = "Model"};
  root.instances = {skp::SkpInstance{.name = "Left", .tag = 1, .id = 5, .definition = 1},
                    skp::SkpInstance{.name = "Ghost", .id = 6, .definition = 40},
                    skp::SkpInstance{.name = "Right", .id = 5, .definition = 0}};
  m.definitions = {std::make_shared<const skp::SkpDefinition>(lamp), std::make_shared<const skp::SkpDefinition>(head),
                   std::make_shared<const skp::SkpDefinition>(root)};
  m.root = 2;
  return m;
}

TEST(PickChain, WalkFromTheRootKeepsTheLevelsFoundBeforeAMismatch) {
  skp::SkpModel m = moving_head_model();
  using Path = std::vector<std::uint64_t>;
  const std::vector<PathLevel> left{{"Left (Moving Head)", 5, "Lights"}};
  // Scanned, and indexed from the first placement on: the same answers.
  for (const std::size_t min_placements : {std::size_t{1024}, std::size_t{0}}) {
    SCOPED_TRACE(min_placements);
    PlacementIndex index(min_placements);
    // The first placement with an id wins, as the model stores them.
    EXPECT_EQ(path_levels(m, Path{5, 8}, index),
              (std::vector<PathLevel>{left[0], {"Lamp", 8, ""}}));
    EXPECT_EQ(path_levels(m, Path{5, 9}, index),
              (std::vector<PathLevel>{left[0], {"Lens (Lamp)", 9, ""}}));
    EXPECT_EQ(path_levels(m, Path{5, 77, 8}, index), left);
    EXPECT_EQ(path_levels(m, Path{6, 8}, index), (std::vector<PathLevel>{{"Ghost", 6, ""}}));
    EXPECT_TRUE(path_levels(m, Path{77}, index).empty());
    EXPECT_TRUE(path_levels(m, Path{}, index).empty());
  }

  // An edited model replaces the root: an index of the old root must not
  // answer for the new one.
  PlacementIndex index(0);
  ASSERT_EQ(path_levels(m, Path{5}, index), left);
  skp::SkpDefinition root = *m.definitions[m.root];
  std::swap(root.instances[0], root.instances[2]);
  m.definitions[m.root] = std::make_shared<const skp::SkpDefinition>(std::move(root));
  EXPECT_EQ(path_levels(m, Path{5}, index), (std::vector<PathLevel>{{"Right (Lamp)", 5, ""}}));
}

std::vector<PathLevel> levels_of(std::vector<std::uint64_t> ids) {
  std::vector<PathLevel> levels;
  for (const std::uint64_t id : ids) levels.push_back({"x", id, ""});
  return levels;
}

TEST(PickFixture, FirstFixtureWhosePathPrefixesThePick) {
  using lights::detect::DetectedFixture;
  const std::vector<lights::detect::FixtureGroup> groups = {
      {.key = "Moving Head", .name = "Moving Head", .count = 3},
      {.key = "Par#4", .name = "Par", .count = 2},
  };
  const std::vector<DetectedFixture> fixtures = {
      {.path = {5}, .group = 0},    {.path = {7}, .group = 0},     {.path = {}, .group = 0},
      {.path = {8}, .group = 1},    {.path = {9, 3}, .group = 1},  {.path = {10}, .group = 2},
  };
  project::TypeConfig moving_head{.key = "Moving Head", .channels = "Dimmer,Pan,Tilt,Color"};
  moving_head.universe = 2;
  moving_head.address = 10;
  project::TypeConfig other = moving_head;
  other.key = "Moving Head ";  // keys compare byte for byte
  other.universe = 9;
  const std::vector<project::TypeConfig> types = {other, moving_head};
  const auto pairs = lights::fixture_addresses(moving_head, 3);
  ASSERT_NE(pairs[0], pairs[1]);

  struct Case {
    std::vector<std::uint64_t> picked;
    std::optional<FixtureHit> fixture;
  };
  const Case cases[] = {
      // A lamp inside the fixture's placement.
      {{5, 99, 3}, FixtureHit{"Moving Head", "Moving Head", 1, pairs[0].first, pairs[0].second}},
      {{7}, FixtureHit{"Moving Head", "Moving Head", 2, pairs[1].first, pairs[1].second}},
      // No type for the group.
      {{8, 1}, FixtureHit{"Par#4", "Par", 1, 0, 0}},
      // The fixture's path is longer than the pick.
      {{9}, std::nullopt},
      // An empty path, the fixture's or the pick's, never matches.
      {{}, std::nullopt},
      {{4}, std::nullopt},
      // A group the engine does not have.
      {{10}, std::nullopt},
  };
  for (const Case& c : cases) {
    testing::Message picked;
    for (const std::uint64_t id : c.picked) picked << id << ' ';
    SCOPED_TRACE(picked);
    EXPECT_EQ(fixture_at_path(levels_of(c.picked), types, groups, fixtures), c.fixture);
  }

  // A group that counts fewer fixtures than the number: no patch entry.
  std::vector<lights::detect::FixtureGroup> short_groups = groups;
  short_groups[0].count = 1;
  const auto second = fixture_at_path(levels_of({7}), types, short_groups, fixtures);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->number, 2u);
  EXPECT_EQ(second->universe, 0u);
  EXPECT_EQ(second->address, 0u);
}

}  // namespace
}  // namespace tarnis::app
