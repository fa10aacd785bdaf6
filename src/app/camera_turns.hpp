#pragma once
// The Cameras tab's exact turns and position fields, free of ImGui: the tab
// takes a CameraTurn of the view camera each frame, lets its buttons and
// fields change it, and asks turn_result whether the view camera must take
// the turned copy (which also stops a running flight).
//
//   CameraTurn turn(app.camera());
//   if (up_clicked) turn.set_pitch(turn.camera.pitch + step);
//   turn.fold_roll();
//   if (auto turned = turn_result(app.camera(), turn)) { app.camera() = *turned; ... }
//
// Turns about the pitch and yaw keep the eye where it stands: the target
// swings around it at the same distance. Angles in radians unless the name
// says degrees; positions in metres, world space, z up.

#include <optional>

#include <glm/vec3.hpp>

#include "project/camera.hpp"

namespace tarnis::app {

// The pitch limit of the exact turns (about ±89°), a little wider than
// orbiting's ±1.55 so that the 89° field can reach its end.
inline constexpr float kTurnPitchLimit = 1.553f;

// Ranges of the degree fields.
inline constexpr float kPitchFieldLimit = 89.0f;
inline constexpr float kYawFieldLimit = 180.0f;
inline constexpr float kRollFieldLimit = 180.0f;

// Eye and target closer than this make no camera: a position edit is dropped.
inline constexpr float kMinEyeToTarget = 0.01f;

// The working copy of one pass of the turn section.
struct CameraTurn {
  explicit CameraTurn(const project::Camera& live);

  project::Camera camera;  // the copy the rows change
  glm::vec3 eye{0.0f};     // the copy's eye when the pass began; turns keep it
  bool position_edited = false;

  // Pitch and yaw turn about `eye`: the pitch is held within
  // ±kTurnPitchLimit (whichever of the two changed) and the target becomes
  // eye + distance · forward.
  void set_pitch(float pitch);
  void set_yaw(float yaw);
  // Typed or dragged degrees, held to their field's range.
  void set_pitch_degrees(float degrees);
  void set_yaw_degrees(float degrees);
  void set_roll_degrees(float degrees);

  // The fields as the rows show them: pitch in degrees, yaw and roll in
  // degrees folded into −180..180.
  float pitch_degrees() const;
  float yaw_degrees() const;
  float roll_degrees() const;

  // The roll folded into −180..180 degrees, kept in radians.
  void fold_roll();

  // The position grid's result: with eye and target more than
  // kMinEyeToTarget apart the copy looks from `new_eye` at `new_target`
  // (lens and roll kept) and counts as edited; otherwise nothing changes.
  void edit_position(glm::vec3 new_eye, glm::vec3 new_target);
};

// The camera the view must take after a pass: the copy when the position
// was edited, its yaw or pitch moved by more than 1e-6 rad, its roll by
// more than that beyond whole turns, or its target by more than 1e-5 m;
// none when nothing changed or the copy holds a non-finite field.
std::optional<project::Camera> turn_result(const project::Camera& live, const CameraTurn& turn);

// The value of a degree field held to −limit..limit (the field's own range
// does not hold back a typed number).
float held_degrees(float degrees, float limit);

}  // namespace tarnis::app
