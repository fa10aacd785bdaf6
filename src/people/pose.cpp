/*
 * Turns one person's record and the frame's music into three matrix rows per joint. The pose is
 * built as local rotations: the legs come first, then the spine, hips and head, and then the arms,
 * whose aims cancel the spine rotations already set. aim_bone writes a rotation and reads those of
 * the joint's ancestors, so an ancestor must be set first if the aim is to allow for it. Matrices
 * are made from the rotations, parents before children, and are finally placed in the world by
 * position, yaw and scale.
 */
#include "people/pose.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace tarnis::people {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTau = 2.0f * kPi;

// v minus v truncated towards zero.
float fract0(float v) { return v - std::trunc(v); }

// Gives either a unit vector or exactly zero, so callers test dot(v, v) > 0.5 to ask whether there
// is a direction. The negated comparison also catches a NaN length.
glm::vec3 unit_or_zero(glm::vec3 v) {
  const float len = glm::length(v);
  if (!(len > 0.0f) || !std::isfinite(len)) return glm::vec3(0.0f);
  return v / len;
}

glm::quat about(glm::vec3 axis, float angle) { return glm::angleAxis(angle, axis); }

// An arm's target: upper-arm direction, then a forearm direction or a point
// the hand reaches for (model space).
struct ArmTarget {
  glm::vec3 upper{0.0f};
  glm::vec3 fore{0.0f};
  bool to_point = false;
};

}  // namespace

Pose::Pose(const std::array<glm::vec3, kJoints>& rest_joints) : rest(rest_joints) {
  // glm's constructor takes w first, so this is the identity. Joints that no step turns (neck,
  // shoulders, hands, feet) keep it and follow their parents rigidly.
  rotation.fill(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  matrix.fill(glm::mat4(1.0f));
}

namespace {

// Joint j's model-space matrix from its rotation and its parent's matrix
// (which must be current).
void joint_matrix(Pose& pose, std::size_t j, glm::vec3 root_offset) {
  // T(r) R T(-r): the rotation about the rest position.
  const glm::mat3 r = glm::mat3_cast(pose.rotation[j]);
  glm::mat4 local(r);
  local[3] = glm::vec4(pose.rest[j] - r * pose.rest[j], 1.0f);
  const int parent = kParent[j];
  if (parent < 0) {
    // The offset enters at the hips alone; the other joints inherit it through their parents'
    // matrices.
    pose.matrix[j] = glm::translate(glm::mat4(1.0f), root_offset) * local;
  } else {
    pose.matrix[j] = pose.matrix[static_cast<std::size_t>(parent)] * local;
  }
}

// The matrices of joint j and its ancestors alone, as bone_matrices makes
// them: what a hand's aim from its elbow needs, a third of the figure.
void chain_matrices(Pose& pose, std::size_t j, glm::vec3 root_offset) {
  std::array<std::size_t, kJoints> chain{};
  std::size_t n = 0;
  // For the right elbow this collects 12, 11, 10, 3, 2, 1, 0: seven joints of the 20. The matrices
  // of joints off the chain stay stale.
  for (int at = static_cast<int>(j); at >= 0 && n < chain.size(); at = kParent[static_cast<std::size_t>(at)]) {
    chain[n++] = static_cast<std::size_t>(at);
  }
  while (n > 0) joint_matrix(pose, chain[--n], root_offset);  // parents first
}

}  // namespace

void bone_matrices(Pose& pose, glm::vec3 root_offset) {
  // Ascending order is enough because kParent puts each parent at a lower index than its children.
  for (std::size_t j = 0; j < kJoints; ++j) joint_matrix(pose, j, root_offset);
}

// Replaces joint j's rotation rather than adding to it. If the bone has no length or the direction
// is zero or not finite, the old rotation stays.
void aim_bone(Pose& pose, int j, int c, glm::vec3 direction) {
  const auto ju = static_cast<std::size_t>(j);
  const glm::vec3 a = unit_or_zero(pose.rest[static_cast<std::size_t>(c)] - pose.rest[ju]);
  if (!(glm::dot(a, a) > 0.5f)) return;
  glm::quat q_parents(1.0f, 0.0f, 0.0f, 0.0f);
  // Builds root * ... * parent by multiplying each higher ancestor on the left.
  for (int p = kParent[ju]; p >= 0; p = kParent[static_cast<std::size_t>(p)]) {
    q_parents = pose.rotation[static_cast<std::size_t>(p)] * q_parents;
  }
  const glm::vec3 d_unit = unit_or_zero(direction);
  if (!(glm::dot(d_unit, d_unit) > 0.5f)) return;
  // Takes the wanted direction into the parent's frame, where the rest direction a also lives, so
  // that q_parents * q * a equals d_unit.
  const glm::vec3 d = glm::inverse(q_parents) * d_unit;
  if (!(glm::dot(d, d) > 0.5f)) return;
  const float k = glm::dot(a, d);
  glm::quat q(1.0f, 0.0f, 0.0f, 0.0f);
  if (k > 0.99999976f) {
    // already along it
  } else if (k < -0.99999976f) {
    // The cross product of opposite vectors vanishes, so the axis comes from a helper that is not
    // near a. A quaternion with w = 0 is a half turn.
    const glm::vec3 other = std::abs(a.x) > 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    const glm::vec3 axis = glm::normalize(glm::cross(a, other));
    q = glm::quat(0.0f, axis.x, axis.y, axis.z);
  } else {
    const glm::vec3 x = glm::cross(a, d);
    // Normalising (1 + k, a x d) gives the shortest turn without trigonometry. At a right angle k
    // = 0 and the cross product has length 1, so w becomes 0.707, the cosine of 45 degrees.
    q = glm::normalize(glm::quat(1.0f + k, x.x, x.y, x.z));
  }
  pose.rotation[ju] = q;
}

void pose_person(const PackPerson& figure, const NearPerson& person, const PeopleAnim& anim, std::span<glm::vec4> bones) {
  Pose pose(figure.joints);
  const std::array<glm::vec3, kJoints>& r = figure.joints;

  // 1. Inputs.
  const float p = person.phase, lv = person.lively, A = person.action, wk = person.walk;
  const bool seated = person.seated;
  const bool phone = (person.flags & kPhone) != 0;
  const float t = anim.time, B = anim.beat, En = anim.energy, Am = anim.amount;
  // Action codes are floats, so each is matched by a band half a unit either side; from 4 upwards
  // they are performers.
  const bool performer = A > 3.5f;
  const bool singer = A > 3.5f && A < 4.5f;
  const bool dancer = A > 4.5f && A < 5.5f;
  const bool wave = A > 5.5f && A < 6.5f;
  const bool clap = A > 6.5f && A < 7.5f;
  const bool arms_up = A > 7.5f && A < 8.5f;
  const bool point = A > 8.5f && A < 9.5f;
  const bool idle = A > 9.5f && A < 10.5f;
  const bool jumper = A > 10.5f;
  const bool one_up = A > 0.5f && A < 1.5f;
  const bool both_up = A > 1.5f && A < 2.5f;
  const bool waving = A > 2.5f && A < 3.5f;
  const float am = performer ? std::max(Am, 1.0f) : Am;
  // Effort: lively 0.5, energy 0.8 and amount 1 give 0.8. The first factor stops at 1 and the
  // amount at 1.5, so audience effort can reach 1.5. The performer lines below must follow in this
  // order, as idle and jumper override the floor.
  float e = std::min(std::max((lv + 0.5f) * En, 0.0f), 1.0f) * std::min(am, 1.5f);
  if (performer) e = std::max(e, singer ? 0.35f : 0.75f);
  if (performer && idle) e = 0.08f;
  if (performer && jumper) e = 1.0f;
  // The phase shifts audience members off the beat by 0.3 of its value; performers stay exactly on
  // it.
  const float b = performer ? B : B + 0.3f * p;
  const float bs = std::sin(kTau * b);
  // Peaks at 1 a quarter of the way into a beat and is 0 throughout its second half.
  const float hop = std::max(bs, 0.0f) * std::max(bs, 0.0f);
  const bool walking = performer && wk > 0.05f;
  const float up = std::clamp(0.35f + 1.2f * e, 0.0f, 1.0f);
  const float thigh = glm::length(r[15] - r[14]);

  glm::vec3 root(0.0f);
  if (!seated) {
    // 2. Bounce and jump.
    const float jump = idle ? 0.0f : jumper ? 0.35f * hop : am * (0.03f * hop + 0.16f * hop * e * e * lv);
    const float bounce = hop * (am * e * 0.05f + 0.02f);
    root = glm::vec3(0.0f, 0.0f, jump - 0.7f * bounce);
    // 3. Legs: v swings the whole leg, the knee bends by 2H.
    const float u = std::min(bounce / std::max(thigh, 0.1f), 0.5f) * 2.0f;
    for (int side : {1, -1}) {
      const float h = static_cast<float>(side);
      const float sgn = 1.57f * h;
      float v = 0.0f, w = 0.0f;
      if (walking) {
        const float wt = kTau * 1.6f * t;
        v = 0.35f * std::sin(wt + sgn);
        w = 0.6f * std::max(-std::sin(wt + sgn), 0.0f);
      } else {
        // In a real jump both knees tuck equally; otherwise the sine spans two beats and the legs
        // are half a cycle apart, so they step alternately.
        w = jump > 0.05f ? 2.0f * jump : am * e * std::max(std::sin(kPi * b + sgn), 0.0f) * 0.12f;
      }
      const float H = (u + w) / 2.0f;
      const int hip = side > 0 ? 17 : 14;
      // The hips still hold the identity here, so the roll given to them in step 5 carries the
      // aimed legs along.
      aim_bone(pose, hip, hip + 1, {0.05f * h, std::sin(v + H), -std::cos(v + H)});
      aim_bone(pose, hip + 1, hip + 2, {0.03f * h, std::sin(v - H), -std::cos(v - H)});
    }
  } else {
    // 4. Seated: thighs forward, shins down, feet tapping on the beat; the
    // hips go back and down onto the seat.
    for (int side : {1, -1}) {
      const float h = static_cast<float>(side);
      const int hip = side > 0 ? 17 : 14;
      aim_bone(pose, hip, hip + 1, {0.12f * h, 1.0f, -0.04f});
      aim_bone(pose, hip + 1, hip + 2, {0.04f * h, 0.12f + 0.05f * e * hop, -1.0f});
    }
    // The thighs now point forward, so moving back by nearly a thigh's length leaves the knees
    // about where the hips stood.
    root = glm::vec3(0.0f, -0.95f * thigh, -0.92f * thigh);
  }

  // 5. Body: sway, twist and bend through the spine, a nod of the head.
  const float pp = performer ? 0.0f : p;
  const float sway = am * (0.05f + 0.08f * e) * std::sin(kTau * (B * 0.5f + pp));
  const float twist = am * 0.12f * std::sin(kTau * (B * 0.25f + 2.0f * pp));
  const float bend = seated ? -0.08f : -0.06f * e * hop;
  const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
  // Three joints share this rotation, so the spine totals the full twist and bend but half the
  // sway. It must be set before the arms are aimed, or it would swing them off target.
  const glm::quat spine = about(Z, twist / 3.0f) * about(Y, sway / 6.0f) * about(X, bend / 3.0f);
  pose.rotation[1] = pose.rotation[2] = pose.rotation[3] = spine;
  pose.rotation[0] = about(Y, 0.3f * sway);
  pose.rotation[5] = about(X, 0.18f * am * e * bs - 0.06f);

  // 6. Arm targets: the first rule that applies to an arm wins.
  const auto dir = [](float h, float F, float L) {
    // F lifts the arm forward and L outward, in radians. Both at 0 hang it straight down; L near
    // pi with F at 0 points it overhead. The result has unit length.
    return glm::vec3(h * std::sin(L) * std::cos(F), std::sin(F), -std::cos(L) * std::cos(F));
  };
  // Rest positions moved by the root alone: hands that reach for these points do not follow the
  // spine's sway.
  const glm::vec3 head = r[5] + root, chest = r[3] + root;
  // The choice hashes the phase alone, so it picks the same people from frame to frame.
  const bool clapper = !performer && !seated && A < 0.5f && !phone && e > 0.25f &&
                       fract0(std::abs(std::sin((p * 7.3f + 1.1f) * 12.9898f) * 43758.547f)) < 0.35f;
  const float half = b / 2.0f;
  // Each dance move lasts two beats. The second modulo keeps negative beats in range: a floor of
  // -1 gives move 3. At b = 5, half is 2.5 and the move is 2.
  const int move = ((static_cast<int>(std::floor(half)) % 4) + 4) % 4;
  const float sw = std::sin(kTau * fract0(half));
  const auto target = [&](float h) {
    const bool right = h > 0.0f;
    ArmTarget a;
    const auto set = [&](glm::vec3 upper, glm::vec3 fore, bool to_point = false) {
      a = {upper, fore, to_point};
      return a;
    };
    const auto clap_arm = [&] {
      // The hands come closest twice a beat, when the sine crosses zero: 0.015 m from the centre
      // line each, against 0.175 m at the widest.
      return set(dir(h, 0.55f, 0.3f), chest + glm::vec3(h * (0.015f + 0.16f * std::abs(std::sin(kTau * b))), 0.32f, 0.05f), true);
    };
    const auto raised = [&](float o) { return set(dir(h, 0.25f, o), dir(h, 0.25f + 0.4f * e * hop, o + 0.15f)); };
    if (seated && !one_up && !both_up && !waving && !phone) return set(dir(h, 0.35f, 0.1f), dir(h, 1.35f, 0.05f));
    if (phone && right) return set(dir(h, 1.0f, 0.25f), head + glm::vec3(0.05f, 0.36f, 0.04f + 0.01f * bs), true);
    if (singer && right) return set(dir(h, 0.55f, 0.35f), head + glm::vec3(0.02f, 0.1f, -0.06f), true);
    if (singer) {
      const float al = 0.45f + 0.5f * e * std::max(std::sin(kTau * b / 4.0f), 0.0f);
      const float c = 0.5f + 0.6f * std::max(std::sin(kTau * b / 4.0f + 0.7f), 0.0f);
      return set(dir(h, c, al), dir(h, c + 0.5f, 0.8f * al));
    }
    if (clapper) return clap_arm();
    if (!performer && both_up) return raised(0.6f + 2.2f * up + 0.15f * std::sin(h + kPi * b) - 0.12f * e * hop);
    if (wave && right) return set(dir(h, 0.35f, 2.3f), dir(h, 0.4f, 2.6f + 0.45f * std::sin(kTau * 1.2f * t)));
    if (clap) return clap_arm();
    // Between hops a jumper fails this test and falls through to the relaxed arms at the end.
    if (arms_up || (jumper && hop > 0.2f)) return raised(2.8f + 0.15f * std::sin(h + kPi * b) - 0.12f * e * hop);
    if (point && right) {
      const glm::vec3 d = dir(h, 1.6f + 0.1f * bs, 0.15f);
      return set(d, d);
    }
    if (dancer) {
      switch (move) {
        case 0: return set(dir(h, 0.3f, 2.6f + 0.2f * sw), dir(h, 0.3f, 2.7f + 0.2f * sw));
        case 1: return set(dir(h, 0.2f, 1.4f + 0.4f * h * sw), dir(h, 0.6f, 1.5f + 0.5f * h * sw));
        case 2: return set(dir(h, 1.6f + 0.4f * sw, 0.3f), dir(h, 1.6f + 0.4f * sw, 0.25f));
        default: return set(dir(h, 0.4f, 0.9f + 0.8f * std::abs(sw)), dir(h, 0.8f, 1.4f + 0.8f * std::abs(sw)));
      }
    }
    if ((one_up || waving) && right) {
      const float g = 0.6f + 2.2f * up - 0.12f * e * hop;
      const float k = waving ? 0.4f * (e + 0.4f) * std::sin(kPi * b) : -0.25f * e * hop;
      return set(dir(h, 0.25f + 0.25f * e * hop, g), dir(h, 0.35f, g + 0.2f + k));
    }
    // Also reached by the free left arm of people who wave, point or raise one hand.
    return set(dir(h, 0.12f + 0.3f * e * hop, 0.12f + 0.2f * e), dir(h, 0.45f + 0.6f * e * hop, 0.06f));
  };

  // 7. Apply the arms; a hand reaching for a point aims from the posed
  // elbow, whose matrix needs only its own chain of joints. The aims read
  // rotations alone, so no other matrix is made before step 8.
  for (int side : {1, -1}) {
    const ArmTarget a = target(static_cast<float>(side));
    const int upper = side > 0 ? 11 : 7;
    aim_bone(pose, upper, upper + 1, a.upper);
    if (a.to_point) {
      const auto elbow_index = static_cast<std::size_t>(upper + 1);
      // Must follow the upper arm's aim, which moves the elbow. The root is included because the
      // target point includes it too. The forearm points at the target; its length decides where
      // the hand ends.
      chain_matrices(pose, elbow_index, root);
      const glm::vec3 elbow = glm::vec3(pose.matrix[elbow_index] * glm::vec4(r[elbow_index], 1.0f));
      aim_bone(pose, upper + 1, upper + 2, a.fore - elbow);
    } else {
      aim_bone(pose, upper + 1, upper + 2, a.fore);
    }
  }
  // 8.
  bone_matrices(pose, root);

  // 9. Placement: the pack faces +y, a yaw of 0 faces -y.
  glm::vec3 at = person.position;
  // Pacing runs along the figure's side axis, wk metres either way; with wk = 2 a full cycle takes
  // 6 seconds.
  if (walking) {
    at += glm::vec3(std::cos(person.yaw), std::sin(person.yaw), 0.0f) * wk *
          std::sin(kTau * t / std::max(3.0f + 1.5f * wk, 1.0f));
  }
  // Scale applies first, then yaw, then position, so the jump and seat offsets are scaled with the
  // figure.
  const glm::mat4 world = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), at), person.yaw + kPi, Z),
                                     glm::vec3(person.scale));
  // 10. The first three rows of each bone's world matrix.
  for (std::size_t j = 0; j < kJoints && 3 * j + 2 < bones.size(); ++j) {
    const glm::mat4 m = world * pose.matrix[j];
    // glm indexes by column first, so this gathers a row across the four columns. The loop bound
    // drops a bone whose three rows would not fit in the span.
    for (int row = 0; row < 3; ++row) bones[3 * j + static_cast<std::size_t>(row)] = glm::vec4(m[0][row], m[1][row], m[2][row], m[3][row]);
  }
}

}  // namespace tarnis::people
