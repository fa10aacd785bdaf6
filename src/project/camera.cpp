#include "project/camera.hpp"

#include <cmath>

#include <glm/geometric.hpp>

#include "project/json_desc.hpp"

namespace tarnis::project {

namespace {

constexpr float kNear = 0.05f;

// The unit vector along v, or zero when v has no finite, non-zero length.
glm::vec3 normalized_or_zero(glm::vec3 v) {
  const float inv = 1.0f / std::sqrt(glm::dot(v, v));
  if (!std::isfinite(inv) || inv <= 0.0f) return glm::vec3(0.0f);
  return v * inv;
}

// Right-handed view matrix looking along -z; +y is the fall-back up axis
// when the view runs parallel to `up`.
glm::mat4 look_at_matrix(glm::vec3 eye, glm::vec3 target, glm::vec3 up) {
  const glm::vec3 f = normalized_or_zero(target - eye);
  glm::vec3 s = normalized_or_zero(glm::cross(f, up));
  if (glm::dot(s, s) < 0.5f) s = normalized_or_zero(glm::cross(f, glm::vec3(0.0f, 1.0f, 0.0f)));
  const glm::vec3 u = glm::cross(s, f);
  glm::mat4 m(1.0f);
  // m[column][row]
  m[0][0] = s.x, m[1][0] = s.y, m[2][0] = s.z, m[3][0] = -glm::dot(s, eye);
  m[0][1] = u.x, m[1][1] = u.y, m[2][1] = u.z, m[3][1] = -glm::dot(u, eye);
  m[0][2] = -f.x, m[1][2] = -f.y, m[2][2] = -f.z, m[3][2] = glm::dot(f, eye);
  return m;
}

}  // namespace

glm::mat4 Camera::view_proj(float aspect) const {
  const glm::vec3 forward(std::sin(yaw) * std::cos(pitch), std::cos(yaw) * std::cos(pitch), std::sin(pitch));
  const glm::vec3 eye = target - distance * forward;
  glm::mat4 view = look_at_matrix(eye, target, glm::vec3(0.0f, 0.0f, 1.0f));
  if (std::fabs(roll) >= 1e-6f) {
    const float c = std::cos(roll), s = std::sin(roll);
    glm::mat4 turn(1.0f);
    turn[0][0] = c, turn[1][0] = -s;
    turn[0][1] = s, turn[1][1] = c;
    view = turn * view;
  }
  const float g = 1.0f / std::tan(fov_y_deg * 0.017453292f * 0.5f);
  // NaN compares false: an unusable aspect behaves as the smallest one.
  const float a = aspect > 0.01f ? aspect : 0.01f;
  glm::mat4 proj(0.0f);
  proj[0][0] = g / a;
  proj[1][1] = g;
  proj[2][3] = -1.0f;
  proj[3][2] = kNear;
  return proj * view;
}

const json::TypeDesc& json_type(json::Tag<Camera>) {
  static const json::TypeDesc desc = json::record<Camera>("Camera", {
                                                                        json::required<&Camera::target>("target"),
                                                                        json::required<&Camera::yaw>("yaw"),
                                                                        json::required<&Camera::pitch>("pitch"),
                                                                        json::required<&Camera::distance>("distance"),
                                                                        json::required<&Camera::fov_y_deg>("fov_y_deg"),
                                                                        json::with_default<&Camera::roll>("roll", 0.0f),
                                                                    });
  return desc;
}

}  // namespace tarnis::project
