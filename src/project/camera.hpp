#pragma once
// The orbit camera of a view: the point looked at, the eye's heading,
// elevation and distance from it, the lens and the turn of the picture.
// World space is metres with z up. Every view uses it: the main view, saved
// views, camera keys, off-screen renders and the phone viewers.
//
// The view direction is F = (sin yaw · cos pitch, cos yaw · cos pitch,
// sin pitch) and the eye stands at target − distance · F. The navigation
// steps (`orbit`, `pan`, `zoom`) take input already scaled by their caller;
// a step that would leave a field NaN or infinite is ignored, since the
// phone viewer's input arrives over the network.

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

  // The picture's right and up directions in the world, turned by the roll;
  // unit vectors.
  struct Basis {
    glm::vec3 right{1.0f, 0.0f, 0.0f};
    glm::vec3 up{0.0f, 0.0f, 1.0f};
  };

  // The camera at `eye` looking at `target`, level (no roll). An eye closer
  // than 1 cm to the target stands 1 cm away. The pitch is not limited:
  // only orbiting keeps it within ±1.55.
  static Camera look_at(glm::vec3 eye, glm::vec3 target, float fov_y_deg);

  // Where the eye stands: target − distance · F.
  glm::vec3 eye() const;

  // Right and up of the picture. Looking straight up or down, where the
  // view runs along z, +y stands in for the up axis.
  Basis basis() const;

  // Clip space of the view (column-major, column vectors): an infinite
  // perspective with reversed depth, 1 at the near plane 0.05 m and
  // approaching 0 far away. `aspect` is width / height, at least 0.01.
  glm::mat4 view_proj(float aspect) const;

  // Slides the target in the picture's plane, dy along its up and dx
  // against its right, in units of half the view height at the target's
  // distance: the same drag moves the scene by the same share of the
  // picture whatever the zoom.
  void pan(float dx, float dy);
  // Multiplies the distance by `factor`, kept within 0.2 … 5000 m.
  void zoom(float factor);
  // Turns the eye about the target by dx (heading) and dy (elevation),
  // radians, as seen in the rolled picture; the pitch stays within ±1.55
  // so the view never flips over the pole. The yaw is not wrapped.
  void orbit(float dx, float dy);

  bool operator==(const Camera&) const = default;
};

// The unit vector along v, or the zero vector when v's length is zero or
// not finite.
glm::vec3 unit_or_zero(glm::vec3 v);

const json::TypeDesc& json_type(json::Tag<Camera>);

}  // namespace tarnis::project
