#pragma once
// Finding the lights of a stage model from its component definitions.
//
// A stage model carries no lighting data: its lights are ordinary components,
// recognised by the names of their definitions, failing that by the names of
// their tags, and by a rig rule (a long body carrying several copies of one
// small part is a bar of lights, not one light). `detect_fixtures` returns
// one group per light definition and one fixture per placed light, with its
// world position, size, axes and lens. The order of both lists is data: the
// fixture types of a project are matched to groups by key, and the DMX patch
// counts fixtures in list order, so a change of order re-patches a show.
//
// Also here: the size of a definition with everything placed inside it, and
// which definitions belong to small light fixtures (so that other searches,
// the LED screen search among them, can leave fixture geometry out).

#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lights/kind_from_name.hpp"
#include "project/edits.hpp"
#include "scene/build_scene.hpp"

namespace tarnis::skp {
struct SkpModel;
struct SkpDefinition;
}  // namespace tarnis::skp

namespace tarnis::project {
struct LightsConfig;
}

namespace tarnis::lights::detect {

// How many placements one bounds walk may visit. The walk keeps no memo, so
// a definition placed several times inside itself (directly or through
// others) multiplies its placements at every level; past the budget the walk
// keeps the box it has and logs a warning.
inline constexpr std::uint64_t kBoundsPlacementBudget = 1'000'000;

// How many placements the bounds walks of one `small_light_definitions`
// call may visit together.
inline constexpr std::uint64_t kSmallLightsPlacementBudget = 8'000'000;

// How many placements the bounds walks of one `detect_fixtures` call may
// visit together; walks past it see the definition's own faces only.
inline constexpr std::uint64_t kFixtureBoundsPlacementBudget = 8'000'000;

// Placements below this depth are not walked into.
inline constexpr std::uint32_t kBoundsMaxDepth = 24;

// The fixture walk does not look inside placements whose object path is
// longer than this.
inline constexpr std::uint32_t kFixtureMaxPathLength = 48;

// The fixture walk stops at this many lights. Real stages have a few
// thousand; a model that places a light inside a component placed several
// times within itself would otherwise fill the memory with copies.
inline constexpr std::size_t kMaxFixtures = 100'000;

// Nested-light counts look this many levels down; deeper definitions count
// no lights.
inline constexpr std::uint32_t kNestedLightMaxDepth = 40;

// The box of a definition and the lens found in it, in its own frame and
// units (inches).
struct DefinitionBounds {
  glm::dvec3 min{0.0};  // all zero when the definition holds no geometry
  glm::dvec3 max{0.0};
  // A lens is a round face (a disc of more than 9 vertices) facing out of
  // the box, of a radius between 0.06 and 0.45 of the box's longest side.
  bool has_lens = false;
  glm::dvec3 lens_centre{0.0};           // inches
  glm::dvec3 lens_normal{0.0, 0.0, 1.0};  // unit length

  // The longest side of the box, in inches.
  double largest_side() const;
};

// The box around the outer loops of the definition's faces and of every face
// placed inside it (to kBoundsMaxDepth levels, hidden or not, whatever the
// tag), and the largest lens disc among those faces (the first one found, in
// face order and then child order, depth first, among discs of one radius).
// Definitions placed through the third instance list contribute nothing,
// neither their faces nor their children. An index past the list gives the
// empty box.
DefinitionBounds definition_bounds(const skp::SkpModel& model, std::uint32_t definition,
                                   std::uint64_t placement_budget = kBoundsPlacementBudget);

// One flag per definition, in definition order: the definition belongs to a
// small light fixture. A fixture is a definition whose name names a light,
// that is not placed through the third instance list, and whose box's
// longest side is above 0 and below 3 m; every definition placed inside a
// fixture, at any depth, belongs to it too. Each bounds walk visits at most
// `walk_budget` placements, all of them together `call_budget`.
std::vector<bool> small_light_definitions(const skp::SkpModel& model,
                                          std::uint64_t walk_budget = kBoundsPlacementBudget,
                                          std::uint64_t call_budget = kSmallLightsPlacementBudget);

// What the user's overrides say about a component name: kNotALight when the
// trimmed name equals a trimmed `not_lights` entry; else the kind of the
// first `forced` entry whose trimmed name equals it; else kNoOverride.
// Comparisons are exact otherwise (case and accents matter).
std::uint8_t kind_override(const project::LightsConfig& overrides, std::string_view name);

using Definitions = std::span<const std::shared_ptr<const skp::SkpDefinition>>;

// One kind code per definition, in definition order: kNotALight for a
// definition placed through the third instance list; else the override of
// its name; else `kind_from_name` of its name.
std::vector<std::uint8_t> classify_definitions(Definitions definitions, const project::LightsConfig& overrides);

// One flag per definition: the user declared its name not a light.
std::vector<bool> excluded_definitions(Definitions definitions, const project::LightsConfig& overrides);

// Memo of `count_light_children`: one entry per definition, empty until
// counted.
using NestedLightMemo = std::vector<std::optional<std::uint8_t>>;

// How many light definitions are placed inside `definition`, at any depth,
// counted up to 2: each placement counts the lights inside its definition,
// plus one when that definition's code in `kinds` is a light. Counts below
// kNestedLightMaxDepth levels are 0. The memo is grown to the definition
// count when shorter; a definition past the list counts 0.
std::uint8_t count_light_children(const skp::SkpModel& model, std::uint32_t definition,
                                  std::span<const std::uint8_t> kinds, NestedLightMemo& memo);

// One light definition that produced fixtures.
struct FixtureGroup {
  // The definition's name trimmed; when an earlier group has that key, with
  // "#" and the definition index appended (again, until no earlier group has
  // it). Fixture types refer to their group by it.
  std::string key;
  // For display: the trimmed name without its leading "3D_" and then "3D "
  // prefixes, trimmed again; the trimmed name when that leaves nothing.
  std::string name;
  std::uint64_t count = 0;  // fixtures in the group
  // Metres: the longest side of the definition's box times the length of
  // the world x axis of the group's first fixture.
  float size = 0.0F;
  std::uint8_t kind = kind_code::kSpot;  // of the group's first fixture
};

// One placed light. World metres, z up.
struct DetectedFixture {
  project::ObjectPath path;  // instance identifiers from the model's root down to this light
  std::uint64_t group = 0;   // index into DetectionResult::groups
  std::uint64_t id = 0;      // this instance's identifier, the last of `path`
  bool has_lens = false;
  glm::vec3 lens_pos{0.0F};               // centre of the lens disc; only with `has_lens`
  glm::vec3 lens_dir{0.0F, 0.0F, 1.0F};   // the lens disc's normal, unit length
  glm::vec3 centre{0.0F};                 // centre of the definition's box
  glm::vec3 half{0.0F};  // half extents of the world-axis-aligned box around the definition's box
  // The placement's axes, unit length; the world axis where a column of the
  // transform is (nearly) zero.
  glm::vec3 x_axis{1.0F, 0.0F, 0.0F};
  glm::vec3 y_axis{0.0F, 1.0F, 0.0F};
  glm::vec3 z_axis{0.0F, 0.0F, 1.0F};
};

struct DetectionResult {
  // In the order the walk first found a light of each definition: it goes
  // through a definition's placements in order, taking lights at once and
  // setting other components aside, then enters the one set aside last.
  std::vector<FixtureGroup> groups;
  // By group; within a group from left to right (x, in steps of 10 cm), then
  // from high to low (z), then from front to back (y).
  std::vector<DetectedFixture> fixtures;
};

// The lights of `model`: placements hidden themselves or by their tag
// (`tag_hidden`: one flag per model tag; a tag past the list is shown) and
// everything below them are left out, as are lights whose position does not
// fit a 32-bit float. The walk visits at most `placement_budget` placements
// and finds at most kMaxFixtures lights; past either, it logs a warning and
// returns the lights found so far.
DetectionResult detect_fixtures(const skp::SkpModel& model, const std::vector<bool>& tag_hidden,
                                const project::LightsConfig& overrides,
                                std::uint64_t placement_budget = scene::kPlacementBudget);

}  // namespace tarnis::lights::detect
