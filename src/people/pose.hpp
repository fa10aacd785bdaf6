#pragma once
// The procedural pose of a real person: from the figure's rest skeleton, the
// person's record and the frame's music, 20 bone matrices that the skinning
// shader applies. The motion follows the same action codes and inputs as the
// crowd shader's low-poly figures, so a person keeps doing the same thing
// when it changes between crowd figure and real figure.
//
// Model space as in pack.hpp (z up, facing +y, +x the figure's right);
// angles in radians; all sines in single precision. "h" is +1 for the right
// arm or leg and -1 for the left.

#include <array>
#include <cstdint>
#include <span>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "people/pack.hpp"

namespace tarnis::people {

// The frame's animation inputs, from the session.
struct PeopleAnim {
  float time = 0.0f;    // seconds
  float beat = 0.0f;    // beats since the start
  float energy = 0.0f;  // 0..1
  float amount = 0.0f;  // the audience's dance amount, 0..2
  bool sticks_on = false;  // the lightstick mode is not off
};

// Accessory flags of a person.
enum PersonFlag : std::uint32_t { kStick = 1, kPhone = 2, kMic = 4, kGown = 8 };

// One crowd member drawn as a real person this frame.
struct NearPerson {
  glm::vec3 position{0.0f};  // feet, world metres
  float yaw = 0.0f;          // radians; 0 faces -y
  float scale = 1.0f;        // crowd scale x 1.72 / figure height
  float phase = 0.0f;
  float lively = 0.0f;
  float action = 0.0f;  // action code without the seated (32) and lightstick (16) parts
  float walk = 0.0f;    // performers: how far they pace to and fro (m); else 0
  std::uint32_t flags = 0;   // PersonFlag bits
  std::uint32_t colour = 0;  // gown colour, sRGB bytes in bits 0-23
  float distance = 0.0f;     // from the eye, metres
  std::uint16_t figure = 0;  // index into the pack's persons
  bool seated = false;
};

// Bone rows per person: 20 bones of three rows (the first three rows of the
// bone's world matrix).
inline constexpr std::size_t kBoneRows = 3 * kJoints;

// Local rotations (one per joint, about the joint's rest position, relative
// to its parent) and the model-space matrices made from them.
struct Pose {
  std::array<glm::vec3, kJoints> rest{};
  std::array<glm::quat, kJoints> rotation{};
  std::array<glm::mat4, kJoints> matrix{};

  explicit Pose(const std::array<glm::vec3, kJoints>& rest_joints);
};

// Recomputes the 20 matrices from the rotations, the whole figure moved by
// the root offset first.
void bone_matrices(Pose& pose, glm::vec3 root_offset);

// Turns joint j so that its bone (toward child c) points along `direction`
// (model space), given its ancestors' current rotations. Opposite directions
// give a half turn about unit(a x X), or unit(a x Y) when a is near X.
void aim_bone(Pose& pose, int j, int c, glm::vec3 direction);

// Poses one person into its 60 bone rows.
void pose_person(const PackPerson& figure, const NearPerson& person, const PeopleAnim& anim, std::span<glm::vec4> bones);

}  // namespace tarnis::people
