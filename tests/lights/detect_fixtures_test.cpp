/*
 * Pins down how lights are found in a model, from matching a single name up to walking a whole
 * stage. Most tests build a small model in a LightModel: parts first, then the containers that
 * place them by index, then the placements in the root, and finish() once nothing more is to be
 * added. The model then goes through detect(), and the outcome is compared as short group strings
 * from groups() or as positions through expect_near(). Expected orders matter as much as expected
 * counts, since fixtures and groups come back in a defined sequence. The last tests feed in
 * endless recursion and numbers too large for a float, and check the logged message along with the
 * result.
 */
#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "lights/detect.hpp"
#include "lights/light_models.hpp"
#include "project/lights_config.hpp"
#include "skp/reader.hpp"

namespace tarnis::lights::detect {
namespace {

using namespace kind_code;
using test::LightModel;
using test::LightsLog;

// Takes the overrides ahead of the tag flags, the reverse of detect_fixtures(), so a test that
// needs just overrides can leave the flags out. An empty flag list hides no tag.
DetectionResult detect(const skp::SkpModel& model, const project::LightsConfig& overrides = {},
                       std::vector<bool> tag_hidden = {}) {
  return detect_fixtures(model, tag_hidden, overrides);
}

// "key: count kind" per group, in order.
std::vector<std::string> groups(const DetectionResult& r) {
  std::vector<std::string> out;
  for (const FixtureGroup& g : r.groups) {
    // The kind is printed as its number, so "Par 64: 2 3" reads as two lights of kind 3.
    out.push_back(g.key + ": " + std::to_string(g.count) + " " + std::to_string(g.kind));
  }
  return out;
}

// Compares component by component, so eps bounds the error along one axis and not the distance. A
// failure is reported at a line in this helper, which is why the caller passes `what` to tell its
// checks apart.
void expect_near(const glm::vec3& got, const glm::vec3& want, const char* what, float eps = 1e-5F) {
  EXPECT_NEAR(got.x, want.x, eps) << what;
  EXPECT_NEAR(got.y, want.y, eps) << what;
  EXPECT_NEAR(got.z, want.z, eps) << what;
}

TEST(KindOverride, NotLightsFirstThenFirstForcedTrimmedAndExact) {
  project::LightsConfig c;
  // Entries are trimmed of spaces and tabs, and so is the name looked up: "  Spot A\t" has to
  // match both "Spot A" and " Spot A ".
  c.not_lights = {"  Spot A\t", "Both"};
  // " Widget " and "Widget" are the same name once trimmed, so the earlier entry decides and the
  // result is Wash, not Par. "beam b" differs from "Beam B" in case and must not turn it into a
  // laser.
  c.forced = {{" Widget ", project::FixtureKind::Wash},
              {"Widget", project::FixtureKind::Par},
              {"Both", project::FixtureKind::Spot},
              {"beam b", project::FixtureKind::Laser}};
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"Spot A", kNotALight}, {" Spot A ", kNotALight}, {"spot a", kNoOverride},  // case matters
      {"Widget", kWash},                                                            // the first forced entry
      {"Both", kNotALight},                                                         // not_lights before forced
      {"Beam B", kNoOverride}, {"", kNoOverride},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(kind_override(c, name), want) << name;
}

TEST(ClassifyDefinitions, ExcludedFlagThenOverrideThenName) {
  LightModel m;
  m.box("Spot A", {0.3, 0.3, 0.3});
  m.box("Widget", {0.3, 0.3, 0.3});
  m.box("Beam B", {0.3, 0.3, 0.3});
  skp::SkpDefinition wrapped = m.start("Par 64");
  // This flag outranks everything else: the name says Par and an override below forces Spot, yet
  // the definition must come out as no light.
  wrapped.placed_wrapped_8000 = true;
  m.add(std::move(wrapped));
  const skp::SkpModel model = m.finish();
  project::LightsConfig c;
  c.not_lights = {" Spot A"};
  c.forced = {{"Widget ", project::FixtureKind::Wash}, {"Par 64", project::FixtureKind::Spot}};

  // The result runs parallel to the definitions. Four are added above; the fifth entry belongs to
  // the model's root, which is no light either.
  EXPECT_EQ(classify_definitions(model.definitions, c),
            (std::vector<std::uint8_t>{kNotALight, kWash, kBeam, kNotALight, kNotALight}));
  // Marks just what the user declared not a light. "Par 64" and the root are no lights as well,
  // but for other reasons, so they stay false here.
  EXPECT_EQ(excluded_definitions(model.definitions, c), (std::vector<bool>{true, false, false, false, false}));
}

TEST(CountLightChildren, CountsUpToTwoAndStopsBelowDepthForty) {
  // A chain of 45 definitions, each placing the next; the light sits at
  // chain index `light`.
  for (const auto& [light, want] : {std::pair{41, 1}, std::pair{42, 0}}) {
    LightModel m;
    std::uint32_t below = m.box("Spot", {0.3, 0.3, 0.3});
    // Built from the bottom up, because place() needs the index of a definition that already
    // exists. The loop ends with `below` at Level 0, where the count starts. With light = 41 it is
    // Level 40 that places the Spot, and that is still counted; with 42 it is Level 41, one level
    // too deep.
    for (int i = light - 1; i >= 0; --i) {
      skp::SkpDefinition d = m.start("Level " + std::to_string(i));
      m.place(d, below);
      below = m.add(std::move(d));
    }
    const skp::SkpModel model = m.finish();
    const std::vector<std::uint8_t> kinds = classify_definitions(model.definitions, {});
    NestedLightMemo memo;
    EXPECT_EQ(count_light_children(model, below, kinds, memo), want) << light;
  }

  // Two lights, three, and a repeated container of one.
  LightModel m;
  const std::uint32_t spot = m.box("Spot", {0.3, 0.3, 0.3});
  const std::uint32_t plain = m.box("Plate", {0.3, 0.3, 0.3});
  skp::SkpDefinition one = m.start("One");
  m.place(one, plain);
  m.place(one, spot);
  const std::uint32_t d_one = m.add(std::move(one));
  skp::SkpDefinition three = m.start("Three");
  for (int i = 0; i < 3; ++i) m.place(three, spot);
  const std::uint32_t d_three = m.add(std::move(three));
  skp::SkpDefinition ones = m.start("Ones");
  m.place(ones, d_one);
  m.place(ones, d_one);
  const std::uint32_t d_ones = m.add(std::move(ones));
  const skp::SkpModel model = m.finish();
  const std::vector<std::uint8_t> kinds = classify_definitions(model.definitions, {});
  // One memo serves all five calls, so d_ones meets d_one after that has already been counted. A
  // remembered count must still be added once per placement: 1 + 1 = 2.
  NestedLightMemo memo;
  EXPECT_EQ(count_light_children(model, d_one, kinds, memo), 1);
  // Three lights give 2, so a result of 2 means "two or more" and must not be used as an exact
  // number.
  EXPECT_EQ(count_light_children(model, d_three, kinds, memo), 2);
  EXPECT_EQ(count_light_children(model, d_ones, kinds, memo), 2);
  // A light does not count itself, just what is placed inside it. An index past the end of the
  // definitions, as in the next check, gives 0.
  EXPECT_EQ(count_light_children(model, spot, kinds, memo), 0);
  EXPECT_EQ(count_light_children(model, 9999, kinds, memo), 0);
}

TEST(DetectFixtures, BarOfUnnamedCellsGivesOneBattenPerCell) {
  LightModel m;
  // The cell has no name, so nothing but its place in the bar can make it a light. Its group key
  // is then empty, which is why the expected string starts with the colon.
  const std::uint32_t cell = m.box("", {0.3, 0.1, 0.1});
  skp::SkpDefinition bar = m.start("LED BAR");
  m.builder.add_box(bar, {-1.5, -0.05, -0.05}, {1.5, 0.05, 0.05});
  // Centres run from -1.2 to 1.25 m in steps of 0.35 m. That is well over the 10 cm step used for
  // sorting, so the fixtures come back in placement order and index i below is cell i.
  for (int i = 0; i < 8; ++i) m.place(bar, cell, glm::dvec3(-1.2 + 0.35 * i, 0, 0.1));
  const std::uint32_t d_bar = m.add(std::move(bar));
  m.place(m.root, d_bar, glm::dvec3(0, 2, 5));
  const skp::SkpModel model = m.finish();

  const DetectionResult r = detect(model);
  EXPECT_EQ(groups(r), (std::vector<std::string>{": 8 4"}));
  ASSERT_EQ(r.fixtures.size(), 8U);
  for (std::size_t i = 0; i < r.fixtures.size(); ++i) {
    const DetectedFixture& f = r.fixtures[i];
    expect_near(f.centre, {static_cast<float>(-1.2 + 0.35 * static_cast<double>(i)), 2, 5.1}, "cell centre");
    // The path holds the bar's placement in the root and then the cell's placement in the bar.
    // Eight cells share one bar, so the id has to come from the last element to tell them apart.
    EXPECT_EQ(f.path.size(), 2U);
    EXPECT_EQ(f.id, f.path.back());
  }
  EXPECT_EQ(r.fixtures[0].path.front(), model.root_definition().instances[0].id);
}

TEST(DetectFixtures, RigRuleNeedsALongBodyOfRepeatedSmallParts) {
  struct Case {
    const char* what;
    double body_length;
    std::vector<int> cells;  // which of two cell definitions, in placement order
    std::vector<std::string> not_lights;
    std::vector<std::string> want;
  };
  // In the tie both cells are placed four times. Cell 1 comes first in the bar though Cell 0 has
  // the lower index, so placement order decides, and the four Cell 0 placements yield no lights.
  // In the last three cases the rule does not apply and the bar itself becomes one light.
  const Case cases[] = {
      {"the part placed first wins a tie", 3.0, {1, 0, 0, 1, 0, 1, 0, 1}, {}, {"Cell 1: 4 4"}},
      {"the most placed part", 3.0, {0, 1, 1, 1, 0}, {}, {"Cell 1: 3 4"}},
      {"a part placed once", 3.0, {0, 1}, {}, {"LED BAR: 1 4"}},
      {"a body of 2.4 m", 2.4, {0, 0, 0, 0}, {}, {"LED BAR: 1 4"}},
      {"a part the user declared not a light", 3.0, {0, 0, 0, 0}, {"Cell 0"}, {"LED BAR: 1 4"}},
  };
  for (const Case& c : cases) {
    LightModel m;
    // Cells whose names say nothing of lights.
    const std::uint32_t cells[] = {m.box("Cell 0", {0.3, 0.1, 0.1}), m.box("Cell 1", {0.3, 0.1, 0.1})};
    skp::SkpDefinition bar = m.start("LED BAR");
    m.builder.add_box(bar, {-c.body_length / 2, -0.05, -0.05}, {c.body_length / 2, 0.05, 0.05});
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
      // Eight cells, 0.3 m wide, span -1.15 to 0.9 m. That lies inside even the 2.4 m body, which
      // ends at ±1.2 m, so the body alone sets the length of the bar.
      m.place(bar, cells[c.cells[i]], glm::dvec3(-1.0 + 0.25 * static_cast<double>(i), 0, 0));
    }
    const std::uint32_t d_bar = m.add(std::move(bar));
    m.place(m.root, d_bar, glm::dvec3(0, 2, 5));
    const skp::SkpModel model = m.finish();
    project::LightsConfig overrides;
    overrides.not_lights = c.not_lights;
    EXPECT_EQ(groups(detect(model, overrides)), c.want) << c.what;
  }
}

TEST(DetectFixtures, ContainerOfSeveralLightsGivesTheLightsInside) {
  LightModel m;
  const std::uint32_t par = m.box("Par 64", {0.3, 0.3, 0.3});
  // The container's own name would pass for a spot. With two lights inside it must give way to
  // them, or the result would be one "Spot pair" in place of two Pars.
  skp::SkpDefinition pair = m.start("Spot pair");
  m.place(pair, par, glm::dvec3(-0.5, 0, 0));
  m.place(pair, par, glm::dvec3(0.5, 0, 0));
  const std::uint32_t d_pair = m.add(std::move(pair));
  m.place(m.root, d_pair, glm::dvec3(0, 0, 3));
  const skp::SkpModel model = m.finish();

  const DetectionResult r = detect(model);
  EXPECT_EQ(groups(r), (std::vector<std::string>{"Par 64: 2 3"}));
}

TEST(DetectFixtures, TagNamesALightOfFixtureSizeOnly) {
  // The sides are in metres. At 0.4 the tag's name is enough to make the part a light; at 2.0 it
  // is not.
  for (const auto& [side, found] : {std::pair{0.4, true}, std::pair{2.0, false}}) {
    LightModel m;
    const std::uint32_t tag = m.builder.add_tag("Beam moving heads");
    // The component's name says nothing of lights, so kind 1 can come just from the tag it is
    // placed on. The group is still keyed by the component and not by the tag.
    const std::uint32_t thing = m.box("Component#7", {side, 0.2, 0.2});
    m.place(m.root, thing, glm::dvec3(0, 0, 3), tag);
    const skp::SkpModel model = m.finish();
    const DetectionResult r = detect(model);
    EXPECT_EQ(groups(r), found ? std::vector<std::string>{"Component#7: 1 1"} : std::vector<std::string>{})
        << side;
  }
}

TEST(DetectFixtures, GroupsInTheOrderTheWalkFindsThem) {
  // The walk finishes a definition's placements before it enters the last
  // component it put aside, then the one before: Par, then Wash, then Spot.
  LightModel m;
  const std::uint32_t spot = m.box("Spot", {0.3, 0.3, 0.3});
  const std::uint32_t wash = m.box("Wash", {0.3, 0.3, 0.3});
  const std::uint32_t par = m.box("Par", {0.3, 0.3, 0.3});
  skp::SkpDefinition a = m.start("Frame A");
  m.place(a, spot);
  const std::uint32_t d_a = m.add(std::move(a));
  skp::SkpDefinition b = m.start("Frame B");
  m.place(b, wash);
  const std::uint32_t d_b = m.add(std::move(b));
  m.place(m.root, d_a);
  m.place(m.root, d_b);
  // Placed last but expected first: it is a light directly in the root, while the two frames wait
  // until the root's placements are done.
  m.place(m.root, par);
  const skp::SkpModel model = m.finish();

  EXPECT_EQ(groups(detect(model)), (std::vector<std::string>{"Par: 1 3", "Wash: 1 2", "Spot: 1 0"}));
}

TEST(DetectFixtures, GroupKeysAndDisplayNames) {
  LightModel m;
  // Found in this order: a definition literally named like the key the
  // second "Spot" would get, then the two "Spot"s.
  const std::uint32_t spot_a = m.box(" Spot ", {0.3, 0.3, 0.3});
  const std::uint32_t spot_b = m.box("Spot", {0.3, 0.3, 0.3});
  // Needs the index of spot_b, so it has to be created after it. With spot_b at index 1 this one
  // is named "Spot#1". The walk gives " Spot " the key "Spot" and this one "Spot#1"; the second
  // "Spot" then finds both taken and appends its index again, giving "Spot#1#1".
  const std::uint32_t literal = m.box("Spot#" + std::to_string(spot_b), {0.3, 0.3, 0.3});
  const std::uint32_t prefixed = m.box("3D_3D_Spot", {0.3, 0.3, 0.3});
  // The search for "3D_" finds none at the front, then "3D " is removed. The first search is not
  // repeated, so the name shown stays "3D_Wash". The key keeps both prefixes and loses just the
  // outer spaces.
  const std::uint32_t mixed = m.box("  3D 3D_Wash ", {0.3, 0.3, 0.3});
  const std::uint32_t bare = m.box("3D_", {0.3, 0.3, 0.3});
  for (const std::uint32_t d : {spot_a, literal, spot_b, prefixed, mixed, bare}) m.place(m.root, d);
  const skp::SkpModel model = m.finish();
  project::LightsConfig c;
  // The bare prefix names no kind of light, so without this override the definition would be
  // missing from the result.
  c.forced = {{"3D_", project::FixtureKind::Par}};

  const DetectionResult r = detect(model, c);
  const std::string b = std::to_string(spot_b);
  const std::vector<std::pair<std::string, std::string>> want{
      {"Spot", "Spot"},
      {"Spot#" + b, "Spot#" + b},
      {"Spot#" + b + "#" + b, "Spot"},
      {"3D_3D_Spot", "Spot"},
      {"3D 3D_Wash", "3D_Wash"},  // "3D_" prefixes go before "3D " ones
      {"3D_", "3D_"},             // nothing left: the trimmed name
  };
  ASSERT_EQ(r.groups.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(r.groups[i].key, want[i].first) << i;
    EXPECT_EQ(r.groups[i].name, want[i].second) << i;
  }
}

// The placements differ in x, so the list of x values at the end tells which of them survived.
TEST(DetectFixtures, HiddenPlacementsAndTagsLeaveTheirLightsOut) {
  LightModel m;
  const std::uint32_t shown_tag = m.builder.add_tag("Shown");
  const std::uint32_t hidden_tag = m.builder.add_tag("Hidden");
  const std::uint32_t late_tag = m.builder.add_tag("Past the flags");
  const std::uint32_t spot = m.box("Spot", {0.3, 0.3, 0.3});
  skp::SkpDefinition frame = m.start("Frame");
  m.place(frame, spot, glm::dvec3(0, 0, 0));
  const std::uint32_t d_frame = m.add(std::move(frame));

  m.place(m.root, spot, glm::dvec3(1, 0, 0), shown_tag);
  m.place(m.root, spot, glm::dvec3(2, 0, 0), hidden_tag);
  // place() returns the stored placement, so a change made through it ends up in the finished
  // model.
  m.place(m.root, spot, glm::dvec3(3, 0, 0)).hidden = true;
  m.place(m.root, d_frame, glm::dvec3(4, 0, 0)).hidden = true;  // hides the spot inside
  // The spot inside the frame is on no hidden tag itself; it goes because the placement above it
  // does.
  m.place(m.root, d_frame, glm::dvec3(5, 0, 0), hidden_tag);
  m.place(m.root, spot, glm::dvec3(6, 0, 0), late_tag);  // no flag for it: shown
  m.place(m.root, spot, glm::dvec3(7, 0, 0)).tag = 99;  // no such tag: shown
  const skp::SkpModel model = m.finish();

  // Flags are looked up by tag index: "Shown" is false and "Hidden" is true. The third tag lies
  // past the end of the list and must be read as shown, not out of bounds.
  const DetectionResult r = detect(model, {}, {false, true});
  std::vector<float> xs;
  for (const DetectedFixture& f : r.fixtures) xs.push_back(f.centre.x);
  EXPECT_EQ(xs, (std::vector<float>{1, 6, 7}));
}

TEST(DetectFixtures, DefinitionWithoutGeometrySitsAtItsPlacement) {
  LightModel m;
  // Just the name makes this a light. With no geometry there is no box to take a centre or size
  // from, so the placement's origin serves as the centre and the extents are exactly 0.
  const std::uint32_t empty = m.add(m.start("Beam"));
  m.place(m.root, empty, glm::dvec3(1, 2, 3));
  const skp::SkpModel model = m.finish();

  const DetectionResult r = detect(model);
  ASSERT_EQ(r.fixtures.size(), 1U);
  const DetectedFixture& f = r.fixtures[0];
  expect_near(f.centre, {1, 2, 3}, "centre");
  EXPECT_EQ(f.half, glm::vec3(0.0F));
  EXPECT_FALSE(f.has_lens);
  EXPECT_EQ(r.groups[0].size, 0.0F);
}

TEST(DetectFixtures, UserOverridesDecideBeforeNames) {
  LightModel m;
  const std::uint32_t spot = m.box("Spot A", {0.3, 0.3, 0.3});
  const std::uint32_t widget = m.box("Widget", {0.3, 0.3, 0.3});
  const std::uint32_t beam = m.box("Beam B", {0.3, 0.3, 0.3});
  for (const std::uint32_t d : {spot, widget, beam}) m.place(m.root, d);
  const skp::SkpModel model = m.finish();
  project::LightsConfig c;
  // The second entry differs from "Beam B" in case, so that beam stays in the result, found by its
  // name.
  c.not_lights = {"  Spot A\t", "beam b"};
  c.forced = {{" Widget ", project::FixtureKind::Wash}};

  EXPECT_EQ(groups(detect(model, c)), (std::vector<std::string>{"Widget: 1 2", "Beam B: 1 1"}));
}

// Within a group the order is x in rounded 10 cm steps, then higher z, then smaller y, then
// placement. For example, 1.0 and 1.04 both round to step 10, so the one at z = 6 precedes those
// at z = 5. -0.04 and 0.04 both round to zero, and if -0 were sorted before 0 the lower light
// would wrongly come first.
TEST(DetectFixtures, FixturesByGroupThenLeftToRightThenHighToLow) {
  LightModel m;
  const std::uint32_t wash = m.box("Wash", {0.2, 0.2, 0.2});
  const std::uint32_t spot = m.box("Spot", {0.2, 0.2, 0.2});
  // Placement order; the expected order is by the last number.
  const std::vector<std::pair<glm::dvec3, int>> washes{
      {{1.0, 0, 5}, 4},   {{1.04, 0, 6}, 3},  // same 10 cm step: the higher first
      {{0.5, 0, 0}, 2},   {{1.0, 2, 5}, 7},   {{1.0, 1, 5}, 5},  // then front to back
      {{1.0, 1, 5}, 6},                                         // equal: placement order
      {{-0.04, 0, 1}, 1}, {{0.04, 0, 2}, 0},                    // -0 and 0 are one step
      {{-0.05, 0, 0}, -1},                                      // half a step rounds away from 0
  };
  m.place(m.root, spot, glm::dvec3(-5, 0, 0));  // the first group, whatever its place
  for (const auto& [at, rank] : washes) m.place(m.root, wash, at);
  const skp::SkpModel model = m.finish();

  const DetectionResult r = detect(model);
  ASSERT_EQ(r.fixtures.size(), washes.size() + 1);
  EXPECT_EQ(groups(r), (std::vector<std::string>{"Spot: 1 0", "Wash: 9 2"}));
  EXPECT_EQ(r.fixtures[0].group, 0U);
  for (const auto& [at, rank] : washes) {
    // Fixture 0 is the spot and ranks start at -1, hence the + 2: the wash at x = -0.05 is fixture
    // 1 and the one at (1, 2, 5) is fixture 9.
    const DetectedFixture& f = r.fixtures[static_cast<std::size_t>(rank + 2)];
    expect_near(f.centre, glm::vec3(at), "sorted place");
  }
  // The two at (1, 1, 5) keep their placement order.
  EXPECT_LT(r.fixtures[7].id, r.fixtures[8].id);
}

TEST(DetectFixtures, WorldPlacementOfAFixture) {
  // A 0.4 × 0.2 × 0.6 m body with its lens at the bottom, under a parent
  // turned a quarter about z and scaled twice, at (10, 0, 4).
  LightModel m;
  skp::SkpDefinition head = m.start("Beam");
  m.builder.add_box(head, {-0.2, -0.1, -0.6}, {0.2, 0.1, 0.0});
  // Reversed winding makes the disc face down, out of the body. Its radius of 0.08 m is about 0.13
  // of the body's 0.6 m side, within the range accepted for a lens.
  m.builder.add_face(head, scene::StageModelBuilder::cap_points_rev({0, 0}, 0.08, -0.6, 24));
  const std::uint32_t d_head = m.add(std::move(head));
  skp::SkpDefinition rig = m.start("Hanger");
  m.place(rig, d_head, glm::dvec3(1, 0, 0));
  const std::uint32_t d_rig = m.add(std::move(rig));
  glm::dmat4 turn = glm::rotate(glm::dmat4(1.0), glm::radians(90.0), glm::dvec3(0, 0, 1));
  turn = glm::scale(turn, glm::dvec3(2.0));
  // Set after the scaling so that the offset itself is not doubled. In glm, index 3 is the
  // translation column.
  turn[3] = glm::dvec4(10, 0, 4, 1);
  m.place(m.root, d_rig, turn);
  const skp::SkpModel model = m.finish();

  const DetectionResult r = detect(model);
  ASSERT_EQ(r.fixtures.size(), 1U);
  const DetectedFixture& f = r.fixtures[0];
  EXPECT_EQ(f.path.size(), 2U);
  // The body's centre (0, 0, -0.3) moves to (1, 0, -0.3) in the hanger, doubles to (2, 0, -0.6),
  // turns to (0, 2, -0.6) and ends at (10, 2, 3.4).
  expect_near(f.centre, {10, 2, 3.4}, "centre");
  // Half extents are along the world's axes. Doubled, the body's own are 0.4, 0.2 and 0.6; the
  // quarter turn swaps the first two. The axes checked next keep the turn but have unit length.
  expect_near(f.half, {0.2, 0.4, 0.6}, "half");
  expect_near(f.x_axis, {0, 1, 0}, "x axis");
  expect_near(f.y_axis, {-1, 0, 0}, "y axis");
  expect_near(f.z_axis, {0, 0, 1}, "z axis");
  ASSERT_TRUE(f.has_lens);
  expect_near(f.lens_pos, {10, 2, 2.8}, "lens");
  expect_near(f.lens_dir, {0, 0, -1}, "lens direction");
  EXPECT_NEAR(r.groups[0].size, 1.2F, 1e-5F);  // 0.6 m side, world x axis twice as long
}

TEST(DetectFixtures, SampleStage) {
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  const DetectionResult r = detect(model, {}, std::vector<bool>(model.tags.size(), false));
  EXPECT_EQ(groups(r), (std::vector<std::string>{"Beam 230W 7R: 10 1", "Wash LED 19x15 K15: 8 2",
                                                 "Strobe Atomic 3000 LED: 4 5", "Blinder 4-lite: 4 6",
                                                 "Spot 350W: 8 0", "LED Par 54x3W: 8 3", "Laser 10W RGB: 2 9"}));
  ASSERT_EQ(r.fixtures.size(), 44U);
  float last_x = -1e9F;
  // Fixtures are sorted by group, so the ten beams of the first group fill indices 0 to 9, and
  // within them x must rise from one to the next.
  for (std::size_t i = 0; i < 10; ++i) {
    const DetectedFixture& beam = r.fixtures[i];
    EXPECT_GT(beam.centre.x, last_x);
    last_x = beam.centre.x;
    ASSERT_TRUE(beam.has_lens);
    // The head hangs from its origin at (x, 0.8, 11.2).
    expect_near(beam.lens_pos, {beam.centre.x, 0.8F, 11.2F - 0.56F}, "beam lens");
    expect_near(beam.lens_dir, {0, 0, -1}, "beam lens direction");
  }
  // The groups before the spots hold 10 + 8 + 4 + 4 = 26 lights, so the eight spots are fixtures
  // 26 to 33. A change in those counts shifts this range.
  for (std::size_t i = 26; i < 34; ++i) {
    ASSERT_EQ(r.fixtures[i].group, 4U);
    ASSERT_TRUE(r.fixtures[i].has_lens);
    expect_near(r.fixtures[i].lens_dir, {0, 0, 1}, "spot lens direction");
  }
}

// A real SketchUp model whose only component of note is the scale figure
// "Laura": no light in it.
TEST(DetectFixtures, ScaleFigureOfARealModelIsNoLight) {
  const std::filesystem::path path = std::filesystem::path(TARNIS_FIXTURES_DIR) / "skp" / "2021_lc.skp";
  if (!std::filesystem::exists(path)) {
    GTEST_SKIP() << "the real SketchUp files are not here (" << path.string() << " missing)";
  }
  const auto model = skp::load_skp_file(path, false);
  ASSERT_TRUE(model.ok()) << model.error().text();
  bool has_laura = false;
  for (const auto& def : model->definitions) has_laura = has_laura || def->name == "Laura";
  // Without this check the test would also pass on a model read without its components, where
  // finding no light proves nothing.
  ASSERT_TRUE(has_laura);
  const DetectionResult r = detect(*model, {}, std::vector<bool>(model->tags.size(), false));
  // The message is evaluated just when the check fails, so front() is not called on the empty list
  // of a passing run.
  EXPECT_TRUE(r.fixtures.empty()) << groups(r).front();
}

TEST(DetectFixtures, SelfPlacingDefinitionEndsAtTheBudget) {
  // "Frame" places itself three times: 3^48 placements unbounded. The lights
  // found before the budget ends are kept.
  LightModel m;
  const std::uint32_t par = m.box("Par", {0.3, 0.3, 0.3});
  skp::SkpDefinition frame = m.start("Frame");
  m.builder.add_box(frame, {0, 0, 0}, {0.5, 0.5, 0.5});
  // The frame has to place itself before add() hands out its index, so the index is predicted as
  // the next one after par. The ASSERT on add() catches a wrong guess, which would make the frame
  // place something else.
  const std::uint32_t self = par + 1;
  for (int i = 0; i < 3; ++i) m.place(frame, self, glm::dvec3(0.1 * i, 0, 0));
  ASSERT_EQ(m.add(std::move(frame)), self);
  m.place(m.root, par, glm::dvec3(1, 0, 0));
  m.place(m.root, self);
  // Comes after the runaway frame in the root and must still be found: the root's placements are
  // finished before the walk enters the frame.
  m.place(m.root, par, glm::dvec3(2, 0, 0));
  const skp::SkpModel model = m.finish();

  LightsLog log;
  // A budget a tenth of a real call's keeps the test quick.
  const DetectionResult r = detect_fixtures(model, {}, {}, scene::kPlacementBudget / 10);
  EXPECT_EQ(groups(r), (std::vector<std::string>{"Par: 2 3"}));
  // The number in the message is a tenth of scene::kPlacementBudget, so changing that constant
  // changes the expected text.
  EXPECT_TRUE(log.has("fixture detection stopped after 400000 placements")) << testing::PrintToString(log.lines());
}

TEST(DetectFixtures, LightsCopiedWithoutEndStopAtTheFixtureLimit) {
  // Every visit of "Frame" finds one light; its copies of itself multiply.
  LightModel m;
  const std::uint32_t par = m.box("Par", {0.3, 0.3, 0.3});
  skp::SkpDefinition frame = m.start("Frame");
  m.place(frame, par);
  const std::uint32_t self = par + 1;
  for (int i = 0; i < 3; ++i) m.place(frame, self, glm::dvec3(0.5 * i, 0, 0));
  ASSERT_EQ(m.add(std::move(frame)), self);
  m.place(m.root, self);
  const skp::SkpModel model = m.finish();

  LightsLog log;
  // Runs with the full budget. One visit of "Frame" costs four placements and yields one light, so
  // 100000 lights take about 400000 placements and the light limit is reached first.
  const DetectionResult r = detect(model);
  EXPECT_EQ(r.fixtures.size(), kMaxFixtures);
  EXPECT_TRUE(log.has("fixture detection stopped at 100000 lights")) << testing::PrintToString(log.lines());
}

TEST(DetectFixtures, LightsOutsideFloatRangeAreLeftOut) {
  LightModel m;
  const std::uint32_t spot = m.box("Spot", {0.3, 0.3, 0.3});
  const std::uint32_t wash = m.box("Wash", {0.3, 0.3, 0.3});
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // The bad values are written straight into the stored transform, past the metre offsets that
  // place() takes. A light that is dropped must not open a group, so "Spot" starts with the next
  // placement.
  m.place(m.root, spot).transform[3][0] = kNaN;  // the first spot: the group comes from a later one
  m.place(m.root, spot, glm::dvec3(1, 0, 0));
  m.place(m.root, spot).transform[3][1] = 1e300;
  m.place(m.root, spot).transform[0][0] = 1e300;  // a huge x axis: neither size nor extent fits
  m.place(m.root, spot).transform[2][2] = kNaN;
  // The stored transform is in inches: times 0.0254 this is -1e39 m, while a float ends near
  // 3.4e38. As a double it is still finite, so the test has to be made against the float range.
  m.place(m.root, wash).transform[3][2] = -1e39 / 0.0254;  // just past the 32-bit range
  m.place(m.root, wash, glm::dvec3(2, 0, 0));
  const skp::SkpModel model = m.finish();

  LightsLog log;
  const DetectionResult r = detect(model);
  EXPECT_EQ(groups(r), (std::vector<std::string>{"Spot: 1 0", "Wash: 1 2"}));
  // Four spots and one wash are dropped, and one message gives their total.
  EXPECT_TRUE(log.has("5 lights left out")) << testing::PrintToString(log.lines());
  for (const DetectedFixture& f : r.fixtures) {
    // Comparisons with NaN are false, so a single such centre would also upset the left-to-right
    // sorting.
    EXPECT_TRUE(std::isfinite(f.centre.x) && std::isfinite(f.centre.y) && std::isfinite(f.centre.z));
  }
}

}  // namespace
}  // namespace tarnis::lights::detect
