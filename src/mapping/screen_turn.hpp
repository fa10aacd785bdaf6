#pragma once
// The free turn of screen pictures about three axes, as the turn panel
// applies it to a group of screens, and where the camera stands to look at
// a screen. No ImGui here.

#include <array>
#include <optional>

#include <glm/vec3.hpp>

namespace tarnis::mapping {

using TurnAngles = std::array<float, 3>;  // degrees about x, y, z

// What the user did in one frame of the turn panel.
struct TurnEdit {
  TurnAngles shown{};     // the values as the drags left them (the primary's, maybe edited)
  TurnAngles original{};  // the primary's values before the drags
  TurnAngles delta{};     // what the buttons asked to add
  bool reset = false;     // back to no turn
};

// An angle brought into [−180, 180]: the remainder of the division by 360
// (sign of the dividend), less 360 above 180, plus 360 below −180. A value
// that is not finite becomes 0.
float wrap_turn(float degrees);

// Applies `edit` to one screen's `turn`: an axis whose shown value differs
// from the original (a NaN counts as different) takes the shown value,
// then every axis gets its delta and is wrapped; a reset gives (0, 0, 0).
// True when any angle changed. A stored angle that is not finite becomes 0
// and counts as a change once; after that it is stable.
bool apply_turn(TurnAngles& turn, const TurnEdit& edit);

// The eye that looks at a screen: d = max(1.4 × its larger side, 3) metres
// in front of its centre along the unit `front`, and 0.5 m higher (z up).
// None when a value is not finite.
std::optional<glm::vec3> look_at_eye(glm::vec3 centre, glm::vec3 front, float width, float height);

}  // namespace tarnis::mapping
