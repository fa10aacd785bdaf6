#pragma once
// Finding the lights of a stage model from its component definitions: the
// size of a definition with everything placed inside it, and which
// definitions belong to small light fixtures (so that other searches, the LED
// screen search among them, can leave fixture geometry out).

#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

#include "lights/kind_from_name.hpp"

namespace tarnis::skp {
struct SkpModel;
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

// Placements below this depth are not walked into.
inline constexpr std::uint32_t kBoundsMaxDepth = 24;

// The box of a definition, in its own frame and units (inches).
struct DefinitionBounds {
  glm::dvec3 min{0.0};  // all zero when the definition holds no geometry
  glm::dvec3 max{0.0};

  // The longest side of the box, in inches.
  double largest_side() const;
};

// The box around the outer loops of the definition's faces and of every face
// placed inside it (to kBoundsMaxDepth levels, hidden or not, whatever the
// tag). Definitions placed through the third instance list contribute
// nothing, neither their faces nor their children. An index past the list
// gives the empty box.
DefinitionBounds definition_bounds(const skp::SkpModel& model, std::uint32_t definition,
                                   std::uint64_t placement_budget = kBoundsPlacementBudget);

// One flag per definition, in definition order: the definition belongs to a
// small light fixture. A fixture is a definition whose name names a light,
// that is not placed through the third instance list, and whose box's
// longest side is above 0 and below 3 m; every definition placed inside a
// fixture, at any depth, belongs to it too.
std::vector<bool> small_light_definitions(const skp::SkpModel& model);

}  // namespace tarnis::lights::detect
