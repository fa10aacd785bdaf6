#pragma once
// The orbit camera of a view: the point looked at, the eye's heading,
// elevation and distance from it, the lens and the turn of the picture.
// World space is metres with z up.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "project/json_fwd.hpp"

namespace tarnis::project {

struct Camera {
  glm::vec3 target{0.0f, 0.0f, 0.0f};
  float yaw = 0.0f;    // radians; 0 looks along +y, growing toward +x
  float pitch = 0.0f;  // radians; positive looks up
  float distance = 30.0f;
  float fov_y_deg = 50.0f;
  float roll = 0.0f;  // radians, about the view direction

  // Clip space of the view (column-major, column vectors): an infinite
  // perspective with reversed depth, 1 at the near plane 0.05 m and
  // approaching 0 far away. `aspect` is width / height, at least 0.01.
  glm::mat4 view_proj(float aspect) const;

  bool operator==(const Camera&) const = default;
};

const json::TypeDesc& json_type(json::Tag<Camera>);

}  // namespace tarnis::project
