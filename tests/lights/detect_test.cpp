#include "lights/detect.hpp"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <optional>
#include <string>
#include <vector>

#include "lights/light_models.hpp"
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

  const DefinitionBounds b = definition_bounds(model, index, 10'000);
  EXPECT_EQ(b.min, glm::dvec3(0.0));
  EXPECT_GE(b.max.x, 5.0);

  // A small budget keeps only what was reached.
  const DefinitionBounds first = definition_bounds(model, index, 0);
  EXPECT_EQ(first.max, glm::dvec3(4, 4, 0));
  EXPECT_EQ(small_light_definitions(model, 10'000, 10'000).at(index), true);
}

// A horizontal disc of `corners` corners at height z (metres), facing up or
// down.
struct DiscSpec {
  double radius;
  double z;
  bool up;
  std::uint64_t corners = 24;
};

void add_disc(test::LightModel& m, skp::SkpDefinition& def, const DiscSpec& d) {
  m.builder.add_face(def, d.up ? scene::StageModelBuilder::cap_points({0, 0}, d.radius, d.z, d.corners)
                               : scene::StageModelBuilder::cap_points_rev({0, 0}, d.radius, d.z, d.corners));
}

TEST(DefinitionBounds, LensIsTheLargestOutwardDiscOfLensSize) {
  // Each case: a 1 m cube centred on the origin and its discs; the lens
  // expected, as the height of its centre (none: no lens).
  struct Case {
    const char* what;
    std::vector<DiscSpec> discs;
    std::optional<double> lens_z;
  };
  const Case cases[] = {
      {"24 corners facing out", {{0.2, 0.5, true}}, 0.5},
      {"10 corners", {{0.2, 0.5, true, 10}}, 0.5},
      {"9 corners", {{0.2, 0.5, true, 9}}, std::nullopt},
      {"facing in", {{0.2, 0.5, false}}, std::nullopt},
      {"below 0.06 of the side", {{0.05, 0.5, true}}, std::nullopt},
      {"above 0.45 of the side", {{0.47, 0.5, true}}, std::nullopt},
      {"the larger", {{0.2, 0.5, true}, {0.3, -0.5, false}}, -0.5},
      {"the first of equal radii", {{0.2, -0.5, false}, {0.2, 0.5, true}}, -0.5},
      {"the first of equal radii, other order", {{0.2, 0.5, true}, {0.2, -0.5, false}}, 0.5},
  };
  for (const Case& c : cases) {
    test::LightModel m;
    skp::SkpDefinition def = m.start("Head");
    m.builder.add_box(def, {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5});
    for (const DiscSpec& d : c.discs) add_disc(m, def, d);
    const std::uint32_t index = m.add(std::move(def));
    const skp::SkpModel model = m.finish();
    const DefinitionBounds b = definition_bounds(model, index);
    ASSERT_EQ(b.has_lens, c.lens_z.has_value()) << c.what;
    if (!c.lens_z) continue;
    EXPECT_NEAR(b.lens_centre.z * 0.0254, *c.lens_z, 1e-9) << c.what;
    EXPECT_NEAR(b.lens_normal.z, *c.lens_z > 0 ? 1.0 : -1.0, 1e-9) << c.what;
  }
}

TEST(DefinitionBounds, LensSearchWalksFacesThenChildrenInOrder) {
  // Three discs of one radius: the parent's own faces come first, then each
  // child with everything inside it before the next child.
  const auto disc_part = [](test::LightModel& m, const DiscSpec& d) {
    skp::SkpDefinition part = m.start("Part");
    add_disc(m, part, d);
    return m.add(std::move(part));
  };
  for (const bool own_disc : {false, true}) {
    test::LightModel m;
    const std::uint32_t bottom = disc_part(m, {0.2, -0.5, false});
    skp::SkpDefinition holder = m.start("Holder");
    m.place(holder, bottom);
    const std::uint32_t d_holder = m.add(std::move(holder));
    const std::uint32_t top = disc_part(m, {0.2, 0.5, true});
    skp::SkpDefinition head = m.start("Head");
    m.builder.add_box(head, {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5});
    // A disc facing +x, turned up from a part.
    if (own_disc) {
      skp::SkpFace& face = (add_disc(m, head, {0.2, 0.0, true}), head.faces.back());
      for (skp::SkpLoopUse& use : face.loops[0]) {
        glm::dvec3& v = head.vertices[use.vertex];
        v = glm::dvec3(0.5 / 0.0254, v.y, -v.x);
      }
      face.normal = {1, 0, 0};
    }
    m.place(head, d_holder);
    m.place(head, top);
    const std::uint32_t index = m.add(std::move(head));
    const skp::SkpModel model = m.finish();
    const DefinitionBounds b = definition_bounds(model, index);
    ASSERT_TRUE(b.has_lens);
    const glm::dvec3 want = own_disc ? glm::dvec3(1, 0, 0) : glm::dvec3(0, 0, -1);
    EXPECT_LT(glm::length(b.lens_normal - want), 1e-9) << own_disc;
  }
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
  // Budgets a hundred times smaller than a real call's keep the test quick.
  const std::uint64_t walk_budget = kBoundsPlacementBudget / 100;
  const std::uint64_t call_budget = kSmallLightsPlacementBudget / 100;
  const std::vector<bool> small = small_light_definitions(model, walk_budget, call_budget);
  const std::uint64_t full_walks = call_budget / walk_budget;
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
