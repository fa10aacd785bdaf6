#pragma once
// Where the audience watches from, as the scene build takes it: it decides
// which way a double-sided screen faces.

#include <glm/vec3.hpp>

#include <optional>

#include "skp/model.hpp"

namespace tarnis::scene {

// The project's audience point (world metres) when it has one; else the eye
// of the model's first perspective scene; else the eye of its current view
// when that is a perspective camera; model eyes are converted from inches to
// metres. Nothing when none of these exists.
std::optional<glm::dvec3> scene_viewer(const std::optional<glm::vec3>& audience_point, const skp::SkpModel& model);

}  // namespace tarnis::scene
