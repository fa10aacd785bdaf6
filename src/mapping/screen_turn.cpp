#include "mapping/screen_turn.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnis::mapping {

namespace {

// Bit for bit, so that a stored NaN is told from 0 and a NaN that stays a
// NaN would still count as unchanged (it never does: it becomes 0).
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

float wrap_turn(float degrees) {
  if (!std::isfinite(degrees)) return 0.0f;
  float r = std::fmod(degrees, 360.0f);
  if (r > 180.0f) r -= 360.0f;
  if (r < -180.0f) r += 360.0f;
  return r;
}

bool apply_turn(TurnAngles& turn, const TurnEdit& edit) {
  const TurnAngles before = turn;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    float angle = turn[axis];
    if (!(edit.shown[axis] == edit.original[axis])) angle = edit.shown[axis];
    // A non-finite angle is dropped before the delta: NaN + 90 would stay NaN.
    if (!std::isfinite(angle)) angle = 0.0f;
    turn[axis] = wrap_turn(angle + edit.delta[axis]);
  }
  if (edit.reset) turn = {0.0f, 0.0f, 0.0f};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (!same_bits(turn[axis], before[axis])) return true;
  }
  return false;
}

std::optional<glm::vec3> look_at_eye(glm::vec3 centre, glm::vec3 front, float width, float height) {
  const float d = std::max(1.4f * std::max(width, height), 3.0f);
  const glm::vec3 eye = centre + d * front + glm::vec3(0.0f, 0.0f, 0.5f);
  if (!std::isfinite(d) || !std::isfinite(eye.x) || !std::isfinite(eye.y) || !std::isfinite(eye.z)) return std::nullopt;
  return eye;
}

}  // namespace tarnis::mapping
