#pragma once
// The walk behind `definition_bounds`, shared by the searches that measure
// many definitions in one call and give all their walks one budget.

#include <glm/mat4x4.hpp>

#include <cstdint>

#include "lights/detect.hpp"

namespace tarnis::lights::detect {

struct BoundsWalk {
  DefinitionBounds bounds;
  std::uint64_t placements = 0;  // placements walked
  bool cut_short = false;        // the budget ended the walk
};

// The box of `definition` and, with `find_lens`, its lens; at most
// `placement_budget` placements are walked.
BoundsWalk walk_bounds(const skp::SkpModel& model, std::uint32_t definition, std::uint64_t placement_budget,
                       bool find_lens);

// An instance's stored transform as a child-to-parent matrix: divided by its
// homogeneous weight unless that weight is nearly 0.
glm::dmat4 child_transform(const glm::dmat4& stored);

}  // namespace tarnis::lights::detect
