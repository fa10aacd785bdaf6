#pragma once
// The scene build: a stage model flattened into shared meshes, placements in
// world metres and one LED surface per project screen.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scene/scene.hpp"
#include "scene/screen_surface.hpp"
#include "skp/model.hpp"

namespace tarnis::scene {

// The walk processes at most this many placements. A component that places
// itself more than once would otherwise multiply its placements at every
// level down to the depth limit; past the budget the build keeps what it has
// and logs a warning.
inline constexpr std::uint64_t kPlacementBudget = 4'000'000;

// Flattens `model` into a Scene:
// - `viewer`: world metres, decides which way double-sided screens face;
// - `tag_hidden`: one flag per model tag (a tag past the list is shown);
// - `screens`: the project's screens in order; the result has one surface per
//   entry, disabled ones included (empty);
// - `hide_screen_faces`: faces that became part of a screen are left out of
//   the model meshes of the placements that own them.
// Meshes and screen surfaces are built on the oneTBB pool; the result does not
// depend on the number of threads. Never fails. With TARNIS_DEBUG set, writes
// debug lines to standard error.
Scene build_scene(const skp::SkpModel& model, const std::optional<glm::dvec3>& viewer,
                  const std::vector<bool>& tag_hidden, std::span<const ScreenInput> screens, bool hide_screen_faces,
                  std::uint64_t placement_budget = kPlacementBudget);

// An instance's stored transform as a child-to-parent matrix: divided by its
// homogeneous weight (1 when that is nearly 0), with a plain last row.
glm::dmat4 instance_child_transform(const glm::dmat4& stored);

}  // namespace tarnis::scene
