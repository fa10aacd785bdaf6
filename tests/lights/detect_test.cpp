#include "lights/detect.hpp"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <string>

#include "skp/reader.hpp"
#include "support/skp_writer.hpp"

namespace tarnis::lights::detect {
namespace {

using test::SkpSpec;

skp::SkpModel read(const SkpSpec& spec) {
  auto model = skp::parse_skp(test::write_skp(spec), false);
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().text());
  return std::move(model).value();
}

glm::dmat4 move(double x, double y, double z) { return glm::translate(glm::dmat4(1.0), glm::dvec3(x, y, z)); }

std::uint32_t index_named(const skp::SkpModel& model, const std::string& name) {
  for (std::uint32_t i = 0; i < model.definitions.size(); ++i) {
    if (model.definition(i).name == name) return i;
  }
  ADD_FAILURE() << "no definition " << name;
  return 0;
}

TEST(DefinitionBounds, CoversNestedPlacementsInTheDefinitionsFrame) {
  SkpSpec spec;
  auto& cell = spec.add_definition("Cell");
  cell.add_box({0, 0, 0}, {2, 2, 2});
  auto& body = spec.add_definition("Body");
  body.add_quad({0, 0, 0}, {10, 0, 0}, {10, 0, 4}, {0, 0, 4});
  body.place(spec.index_of(cell), move(20, -3, 1));
  // A stored weight of 2 halves the placement: the cell lands at (-5, 0, 0)
  // and is 1 inch on a side.
  glm::dmat4 weighted = move(-10, 0, 0);
  weighted[3][3] = 2.0;
  body.place(spec.index_of(cell), weighted);
  // Placed through the third list: contributes nothing.
  auto& far = spec.add_definition("Far");
  far.add_box({0, 0, 0}, {1, 1, 1});
  body.place(spec.index_of(far), move(500, 0, 0)).kind = test::ListKind::Wrapped8000;
  spec.root.place(spec.index_of(body), move(1000, 1000, 1000));

  const skp::SkpModel model = read(spec);
  const DefinitionBounds b = definition_bounds(model, index_named(model, "Body"));
  EXPECT_EQ(b.min, glm::dvec3(-5, -3, 0));
  EXPECT_EQ(b.max, glm::dvec3(22, 1, 4));
  EXPECT_DOUBLE_EQ(b.largest_side(), 27.0);

  const DefinitionBounds excluded = definition_bounds(model, index_named(model, "Far"));
  EXPECT_EQ(excluded.min, glm::dvec3(0.0));
  EXPECT_EQ(excluded.max, glm::dvec3(0.0));
}

TEST(DefinitionBounds, EmptyDefinitionAndBadIndexGiveZeroBox) {
  SkpSpec spec;
  spec.add_definition("Empty");
  const skp::SkpModel model = read(spec);
  for (std::uint32_t index : {index_named(model, "Empty"), 999U}) {
    const DefinitionBounds b = definition_bounds(model, index);
    EXPECT_EQ(b.min, glm::dvec3(0.0));
    EXPECT_EQ(b.max, glm::dvec3(0.0));
    EXPECT_EQ(b.largest_side(), 0.0);
  }
}

TEST(DefinitionBounds, StopsBelowTheDepthLimit) {
  // A chain of 30 levels, each one inch further along x with a unit face at
  // its origin: levels 0 to 25 are walked.
  SkpSpec spec;
  std::vector<test::Index> chain;
  for (int i = 0; i < 30; ++i) {
    auto& d = spec.add_definition("Level " + std::to_string(i));
    d.add_quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    chain.push_back(spec.index_of(d));
  }
  for (int i = 0; i + 1 < 30; ++i) spec.definitions[chain[i]].place(chain[i + 1], move(1, 0, 0));
  const skp::SkpModel model = read(spec);
  const DefinitionBounds b = definition_bounds(model, index_named(model, "Level 0"));
  EXPECT_EQ(b.max.x, 26.0);
}

TEST(DefinitionBounds, SelfPlacingDefinitionEndsAtTheBudget) {
  // Placed twice inside itself, the walk would visit 2^25 placements.
  SkpSpec spec;
  auto& loop = spec.add_definition("Spot loop");
  loop.add_quad({0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0});
  loop.place(spec.index_of(loop), move(1, 0, 0));
  loop.place(spec.index_of(loop), move(0, 1, 0));
  const skp::SkpModel model = read(spec);
  const std::uint32_t index = index_named(model, "Spot loop");

  const DefinitionBounds b = definition_bounds(model, index);
  EXPECT_EQ(b.min, glm::dvec3(0.0));
  EXPECT_GE(b.max.x, 4.0);

  // A small budget keeps only what was reached.
  const DefinitionBounds first = definition_bounds(model, index, 0);
  EXPECT_EQ(first.max, glm::dvec3(4, 4, 0));
  EXPECT_EQ(small_light_definitions(model).at(index), true);
}

TEST(SmallLightDefinitions, NamedSmallFixturesAndEverythingInsideThem) {
  SkpSpec spec;
  auto& lens = spec.add_definition("Lens");  // no light name, inside a spot
  lens.add_box({0, 0, 0}, {4, 4, 1});
  auto& screw = spec.add_definition("Screw");  // two levels down
  screw.add_box({0, 0, 0}, {1, 1, 1});
  lens.place(spec.index_of(screw));
  auto& spot = spec.add_definition("Spot 350W");  // 20 inches: small
  spot.add_box({0, 0, 0}, {20, 10, 10});
  spot.place(spec.index_of(lens));
  auto& big = spec.add_definition("Wash big");  // 120 inches = 3.048 m: too big
  big.add_box({0, 0, 0}, {120, 10, 10});
  auto& panel = spec.add_definition("Panel");  // no light name
  panel.add_box({0, 0, 0}, {10, 10, 10});
  auto& bare = spec.add_definition("Beam");  // no geometry
  auto& wrapped = spec.add_definition("Par 64");  // placed through the third list
  wrapped.add_box({0, 0, 0}, {10, 10, 10});
  for (auto* d : {&spot, &big, &panel, &bare}) spec.root.place(spec.index_of(*d));
  spec.root.place(spec.index_of(wrapped)).kind = test::ListKind::Wrapped8000;
  // The lens is also placed on its own: still part of a fixture.
  spec.root.place(spec.index_of(lens), move(100, 0, 0));

  const skp::SkpModel model = read(spec);
  const std::vector<bool> small = small_light_definitions(model);
  ASSERT_EQ(small.size(), model.definitions.size());
  for (const auto& [name, expected] : std::vector<std::pair<std::string, bool>>{
           {"Lens", true}, {"Screw", true}, {"Spot 350W", true}, {"Wash big", false},
           {"Panel", false}, {"Beam", false}, {"Par 64", false}, {"Model", false}}) {
    EXPECT_EQ(small[index_named(model, name)], expected) << name;
  }
}

TEST(SmallLightDefinitions, RunawayComponentsShareOneBudget) {
  // Twelve fixtures all placing a component that places itself twice, 10 m
  // further each time: measured fully it reaches far beyond 3 m. Once the
  // walks together have used their shared budget, the remaining fixtures are
  // measured by their own faces only.
  SkpSpec spec;
  auto& runaway = spec.add_definition("Runaway");
  runaway.add_quad({0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0});
  runaway.place(spec.index_of(runaway), move(400, 0, 0));
  runaway.place(spec.index_of(runaway), move(0, 400, 0));
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    names.push_back("Spot " + std::to_string(i));
    auto& spot = spec.add_definition(names.back());
    spot.add_quad({0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0});
    spot.place(spec.index_of(runaway));
  }
  const skp::SkpModel model = read(spec);
  const std::vector<bool> small = small_light_definitions(model);
  const std::uint64_t full_walks = kSmallLightsPlacementBudget / kBoundsPlacementBudget;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(small[index_named(model, names[i])], i >= full_walks) << names[i];
  }
  // Inside a small fixture: part of it.
  EXPECT_TRUE(small[index_named(model, "Runaway")]);
}

TEST(SmallLightDefinitions, EmptyModelGivesEmptyList) {
  EXPECT_TRUE(small_light_definitions(skp::SkpModel{}).empty());
}

}  // namespace
}  // namespace tarnis::lights::detect
