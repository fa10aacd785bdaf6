/*
 * Works on a copy of the view camera so that a pass of edits can be judged before the view takes
 * any of it. Pitch and yaw changes end in set_pitch, the one place where a turn rebuilds the
 * target from the fixed eye. Roll touches neither eye nor target. A position edit goes the other
 * way, deriving the angles from two points, and turn_result finally compares the copy with the
 * live camera.
 */
#include "app/camera_turns.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

#include "app/navigation.hpp"

namespace tarnis::app {

namespace {

constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;
constexpr float kRadians = std::numbers::pi_v<float> / 180.0f;
constexpr float kAngleEpsilon = 1e-6f;
constexpr float kTargetEpsilon = 1e-5f;

// Yaw 0 and pitch 0 look along +y, (0, 1, 0); a yaw of 90° looks along +x, and a positive pitch
// raises z.
glm::vec3 forward(float yaw, float pitch) {
  return {std::sin(yaw) * std::cos(pitch), std::cos(yaw) * std::cos(pitch), std::sin(pitch)};
}

}  // namespace

CameraTurn::CameraTurn(const project::Camera& live) : camera(live), eye(live.eye()) {}

void CameraTurn::set_pitch(float pitch) {
  camera.pitch = std::clamp(pitch, -kTurnPitchLimit, kTurnPitchLimit);
  camera.target = eye + camera.distance * forward(camera.yaw, camera.pitch);
}

void CameraTurn::set_yaw(float yaw) {
  camera.yaw = yaw;
  // The unchanged pitch goes through set_pitch again because that is what swings the target to the
  // new yaw.
  set_pitch(camera.pitch);
}

void CameraTurn::set_pitch_degrees(float degrees) { set_pitch(held_degrees(degrees, kPitchFieldLimit) * kRadians); }
void CameraTurn::set_yaw_degrees(float degrees) { set_yaw(held_degrees(degrees, kYawFieldLimit) * kRadians); }
void CameraTurn::set_roll_degrees(float degrees) { camera.roll = held_degrees(degrees, kRollFieldLimit) * kRadians; }

float CameraTurn::pitch_degrees() const { return camera.pitch * kDegrees; }
float CameraTurn::yaw_degrees() const { return fold_degrees(camera.yaw * kDegrees); }
float CameraTurn::roll_degrees() const { return fold_degrees(camera.roll * kDegrees); }

// The `app::` is needed: the member of the same name hides the free function here.
void CameraTurn::fold_roll() { camera.roll = app::fold_roll(camera.roll); }

void CameraTurn::edit_position(glm::vec3 new_eye, glm::vec3 new_target) {
  // `!(a > b)` also refuses a NaN length.
  if (!(glm::length(new_target - new_eye) > kMinEyeToTarget)) return;
  const float roll = camera.roll;
  // look_at is given no roll, so the roll is saved before this line and put back after it.
  camera = project::Camera::look_at(new_eye, new_target, camera.fov_y_deg);
  camera.roll = roll;
  eye = new_eye;
  position_edited = true;
}

std::optional<project::Camera> turn_result(const project::Camera& live, const CameraTurn& turn) {
  const project::Camera& c = turn.camera;
  // This comes first because a position edit counts as a change without any comparison.
  if (!camera_finite(c)) return std::nullopt;
  // The roll is compared beyond whole turns: the fold moves a flight's roll
  // past ±180° by 2π, which is no turn and must not stop the flight.
  const bool changed = turn.position_edited || std::abs(c.yaw - live.yaw) > kAngleEpsilon ||
                       std::abs(c.pitch - live.pitch) > kAngleEpsilon || roll_changed(live.roll, c.roll) ||
                       glm::length(c.target - live.target) > kTargetEpsilon;
  if (!changed) return std::nullopt;
  return c;
}

// A NaN passes through std::clamp; turn_result then drops the whole copy.
float held_degrees(float degrees, float limit) { return std::clamp(degrees, -limit, limit); }

}  // namespace tarnis::app
