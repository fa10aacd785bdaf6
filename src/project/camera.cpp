/*
 * Turns the orbit camera's target, angles, distance and lens into an eye position, picture axes
 * and a clip matrix, and applies navigation steps to them. eye() and basis() start from
 * view_direction(), and view_proj() builds on eye(). pan() moves the target along the axes of
 * basis(), zoom() changes the distance and orbit() the angles. The roll is applied in basis() and
 * view_proj() and undone in orbit(), so its sign has to stay the same in all three.
 */
#include "project/camera.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "project/json_desc.hpp"

namespace tarnis::project {

namespace {

constexpr float kNear = 0.05f;
constexpr float kDegToRad = 0.017453292f;
constexpr float kMinDistance = 0.2f;
constexpr float kMaxDistance = 5000.0f;
// Just under a quarter turn (about 1.5708), so the view direction keeps a small horizontal part
// and its cross product with z doesn't vanish.
constexpr float kMaxPitch = 1.55f;

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// F: the direction the camera looks in.
glm::vec3 view_direction(const Camera& c) {
  return {std::sin(c.yaw) * std::cos(c.pitch), std::cos(c.yaw) * std::cos(c.pitch), std::sin(c.pitch)};
}

// s = f × up, falling back to f × (+y) when the view runs parallel to `up`.
glm::vec3 side_of(glm::vec3 f, glm::vec3 up) {
  const glm::vec3 s = unit_or_zero(glm::cross(f, up));
  // The squared length is about 1 or exactly 0, so 0.5 tells them apart. Looking down, f = (0, 0,
  // -1) gives the side (1, 0, 0), and the picture's up becomes +y.
  if (glm::dot(s, s) < 0.5f) return unit_or_zero(glm::cross(f, glm::vec3(0.0f, 1.0f, 0.0f)));
  return s;
}

// Right-handed view matrix looking along -z.
glm::mat4 look_at_matrix(glm::vec3 eye, glm::vec3 target, glm::vec3 up) {
  const glm::vec3 f = unit_or_zero(target - eye);
  const glm::vec3 s = side_of(f, up);
  const glm::vec3 u = glm::cross(s, f);
  glm::mat4 m(1.0f);
  // m[column][row]
  m[0][0] = s.x, m[1][0] = s.y, m[2][0] = s.z, m[3][0] = -glm::dot(s, eye);
  m[0][1] = u.x, m[1][1] = u.y, m[2][1] = u.z, m[3][1] = -glm::dot(u, eye);
  // The third row is negated so that points ahead get a negative z: one metre in front of the eye
  // lands at -1.
  m[0][2] = -f.x, m[1][2] = -f.y, m[2][2] = -f.z, m[3][2] = glm::dot(f, eye);
  return m;
}

}  // namespace

glm::vec3 unit_or_zero(glm::vec3 v) {
  const float inv = 1.0f / std::sqrt(glm::dot(v, v));
  // A zero vector gives an infinite inverse, an infinite one gives 0, and a NaN isn't finite; all
  // end here.
  if (!std::isfinite(inv) || inv <= 0.0f) return glm::vec3(0.0f);
  return v * inv;
}

Camera Camera::look_at(glm::vec3 eye, glm::vec3 target, float fov_y_deg) {
  const glm::vec3 v = target - eye;
  float dist = glm::length(v);
  // Negated so that a NaN length is replaced too; the divisions below never see zero.
  if (!(dist > 0.01f)) dist = 0.01f;
  Camera cam;
  cam.target = target;
  cam.yaw = std::atan2(v.x / dist, v.y / dist);
  // Rounding can push the ratio slightly past 1, where asin would return NaN.
  cam.pitch = std::asin(std::clamp(v.z / dist, -1.0f, 1.0f));
  cam.distance = dist;
  cam.fov_y_deg = fov_y_deg;
  cam.roll = 0.0f;
  return cam;
}

glm::vec3 Camera::eye() const { return target - distance * view_direction(*this); }

Camera::Basis Camera::basis() const {
  const glm::vec3 f = view_direction(*this);
  const glm::vec3 r = side_of(f, glm::vec3(0.0f, 0.0f, 1.0f));
  const glm::vec3 u = glm::cross(r, f);
  const float c = std::cos(roll), s = std::sin(roll);
  return {r * c - u * s, u * c + r * s};
}

glm::mat4 Camera::view_proj(float aspect) const {
  glm::mat4 view = look_at_matrix(eye(), target, glm::vec3(0.0f, 0.0f, 1.0f));
  if (std::fabs(roll) >= 1e-6f) {
    const float c = std::cos(roll), s = std::sin(roll);
    glm::mat4 turn(1.0f);
    turn[0][0] = c, turn[1][0] = -s;
    turn[0][1] = s, turn[1][1] = c;
    // Multiplied from the left, the turn acts on view coordinates, after the world has been
    // brought into them.
    view = turn * view;
  }
  const float g = 1.0f / std::tan(fov_y_deg * kDegToRad * 0.5f);
  // NaN compares false: an unusable aspect behaves as the smallest one.
  const float a = aspect > 0.01f ? aspect : 0.01f;
  glm::mat4 proj(0.0f);
  proj[0][0] = g / a;
  proj[1][1] = g;
  // w becomes the distance ahead and z the constant kNear, so depth is 0.05 / distance: 1 at 0.05
  // m, 0.01 at 5 m.
  proj[2][3] = -1.0f;
  proj[3][2] = kNear;
  return proj * view;
}

void Camera::pan(float dx, float dy) {
  const Basis b = basis();
  // With the default 30 m and 50 degrees, one unit is 30 × tan 25°, about 14 m.
  const glm::vec3 step = distance * std::tan(fov_y_deg * kDegToRad * 0.5f) * (dy * b.up - dx * b.right);
  if (finite(step)) target += step;
}

void Camera::zoom(float factor) {
  const float d = distance * factor;
  // clamp would pass a NaN through (a NaN factor, or 0 × ∞).
  if (!std::isnan(d)) distance = std::clamp(d, kMinDistance, kMaxDistance);
}

void Camera::orbit(float dx, float dy) {
  // The drag is in the rolled picture: turn it back into heading and
  // elevation first.
  const float c = std::cos(roll), s = std::sin(roll);
  // With a roll of a quarter turn c is 0 and s is 1, so a dx of 0.1 leaves the yaw alone and
  // raises the pitch by 0.1.
  const float new_yaw = yaw + (dx * c + dy * s);
  const float new_pitch = std::clamp(pitch - (dy * c - dx * s), -kMaxPitch, kMaxPitch);
  // Both results are checked before either is stored, so a bad step can't change one angle alone.
  if (!std::isfinite(new_yaw) || !std::isfinite(new_pitch)) return;
  yaw = new_yaw;
  pitch = new_pitch;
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
