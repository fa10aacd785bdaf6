/*
 * Tests where posing puts a figure's joints. The posed helper runs pose_person and returns three
 * matrix rows per joint; model_matrix takes the person's placement out again, so directions can be
 * compared with those from dir whatever the position, yaw and scale. The aim_bone test works on a
 * Pose directly, and the walking test stays in world space because movement across the floor is
 * what it measures. PeopleAnim carries the time and the beat, and the cases pick values at which
 * the motion is known.
 */
#include "people/pose.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "people/near.hpp"
#include "people/small_pack.hpp"

namespace tarnis::people {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

const PackPerson& party_figure() {
  const PeoplePack* p = pack();
  EXPECT_NE(p, nullptr);
  return p->persons[p->party];
}

// The figure's posed matrix of joint j in model space, from the bone rows
// and the person's placement.
glm::mat4 model_matrix(const std::vector<glm::vec4>& bones, std::size_t j, const NearPerson& person) {
  // Each joint takes three consecutive rows, joint 11 rows 33 to 35; the fourth row stays 0, 0, 0,
  // 1 from the identity. glm indexes by column first, hence world[col][row].
  glm::mat4 world(1.0f);
  for (int row = 0; row < 3; ++row) {
    const glm::vec4 r = bones[3 * j + static_cast<std::size_t>(row)];
    for (int col = 0; col < 4; ++col) world[col][row] = r[col];
  }
  // This must match the placement pose_person applies: scale, then a turn of yaw plus half a
  // circle about z, then the move. In another order the inverse would not cancel it.
  const glm::mat4 place = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), person.position), person.yaw + kPi,
                                                 glm::vec3(0, 0, 1)),
                                     glm::vec3(person.scale));
  return glm::inverse(place) * world;
}

glm::vec3 at(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

float degrees_between(glm::vec3 a, glm::vec3 b) {
  // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN, so it
  // is clamped. Neither argument may be zero.
  return glm::degrees(std::acos(std::clamp(glm::dot(glm::normalize(a), glm::normalize(b)), -1.0f, 1.0f)));
}

std::vector<glm::vec4> posed(const PackPerson& fig, const NearPerson& person, const PeopleAnim& anim) {
  std::vector<glm::vec4> bones(kBoneRows);
  pose_person(fig, person, anim, bones);
  return bones;
}

// Unit direction of an arm bone, with h = 1 for the right and -1 for the left. F swings it forward
// and L out to the side: 0, 0 gives straight down, F = pi / 2 gives +y, and L = pi / 2 with F = 0
// gives h along x.
glm::vec3 dir(float h, float F, float L) { return {h * std::sin(L) * std::cos(F), std::sin(F), -std::cos(L) * std::cos(F)}; }

// The posed direction of the bone from joint j toward its child c.
glm::vec3 bone_dir(const std::vector<glm::vec4>& bones, const PackPerson& fig, const NearPerson& person, int j, int c) {
  // Both ends go through the matrix of j, so the result shows the rotation of j with its ancestors
  // and not that of c.
  const glm::mat4 m = model_matrix(bones, static_cast<std::size_t>(j), person);
  return at(m, fig.joints[static_cast<std::size_t>(c)]) - at(m, fig.joints[static_cast<std::size_t>(j)]);
}

TEST(AimBone, PointsTheBoneWhateverItsAncestorsDo) {
  const PackPerson& fig = party_figure();
  const glm::vec3 a = glm::normalize(fig.joints[12] - fig.joints[11]);
  // Besides plain directions the list holds the rest direction itself, which needs no turn, and
  // its opposite, where the shortest turn has no single axis.
  const std::vector<glm::vec3> targets = {{0, 1, 0}, {0.3f, -0.2f, 0.9f}, a, -a, {1, 0, 0}, {-1, 0, 0}};
  for (const glm::vec3& target : targets) {
    Pose pose(fig.joints);
    // Joints 3 and 10 are turned beforehand; aim_bone has to allow for them to reach a target
    // given in model space.
    pose.rotation[3] = glm::angleAxis(0.4f, glm::normalize(glm::vec3(1, 2, 3)));
    pose.rotation[10] = glm::angleAxis(-0.3f, glm::vec3(0, 0, 1));
    aim_bone(pose, 11, 12, target);
    bone_matrices(pose, glm::vec3(0.0f, 0.5f, 0.0f));
    const glm::vec3 got = at(pose.matrix[11], fig.joints[12]) - at(pose.matrix[11], fig.joints[11]);
    EXPECT_LT(degrees_between(got, target), 0.05f) << target.x << "," << target.y << "," << target.z;
    EXPECT_NEAR(glm::length(pose.rotation[11]), 1.0f, 1e-5f);
  }
  // A bone along x turned straight back turns about y (a x y), not about a
  // vanishing a x x.
  std::array<glm::vec3, kJoints> rest{};
  rest[1] = {1, 0, 0};
  Pose pose(rest);
  aim_bone(pose, 0, 1, {-1, 0, 0});
  // x cross y is z, so the half turn is a quaternion with z = 1 or -1; both signs are the same
  // rotation, hence the abs.
  EXPECT_NEAR(std::abs(pose.rotation[0].z), 1.0f, 1e-6f);
  // No direction, or no bone, leaves the joint alone.
  Pose still(fig.joints);
  // First a zero target, then a bone from joint 13 to itself, which has no length; neither can be
  // normalised.
  aim_bone(still, 11, 12, glm::vec3(0.0f));
  aim_bone(still, 13, 13, {0, 1, 0});
  EXPECT_EQ(still.rotation[11], glm::quat(1, 0, 0, 0));
  EXPECT_EQ(still.rotation[13], glm::quat(1, 0, 0, 0));
}

TEST(PosePerson, TheSingerHoldsTheMicrophoneAtHerMouth) {
  const PackPerson& fig = party_figure();
  for (float beat : {0.5f, 0.6f, 0.75f, 0.95f, 2.55f, 7.8f}) {  // off-beats: no hop, the root stays put
    NearPerson singer;
    // Position, yaw and scale are all away from their neutral values, so a pose that mixed up
    // world and model space would show.
    singer.position = {3.0f, -2.0f, 1.2f};
    singer.yaw = 0.7f;
    singer.scale = 1.05f;
    singer.action = 4.0f;
    singer.lively = 0.8f;
    singer.flags = kMic | kGown;
    // Time is half the beat, which is 120 beats a minute.
    const PeopleAnim anim{beat * 0.5f, beat, 0.9f, 1.2f, true};
    const auto bones = posed(fig, singer, anim);
    const glm::mat4 fore = model_matrix(bones, 12, singer);
    const glm::vec3 elbow = at(fore, fig.joints[12]), wrist = at(fore, fig.joints[13]);
    const glm::vec3 mouth = fig.joints[5] + glm::vec3(0.02f, 0.1f, -0.06f);
    // The check is on direction: the forearm must lie along the line from elbow to mouth, with the
    // mouth placed from the head joint at rest.
    EXPECT_LT(degrees_between(wrist - elbow, mouth - elbow), 1.0f) << beat;
  }
}

TEST(PosePerson, AQuietMemberKeepsTheDefaultPose) {
  const PackPerson& fig = party_figure();
  NearPerson member;
  member.position = {1, 2, 0};
  member.scale = 1.0f;
  float lowest = 0.0f;
  for (float beat = 0.0f; beat < 2.0f; beat += 0.05f) {
    const PeopleAnim anim{beat, beat, 0.0f, 0.0f, false};
    const auto bones = posed(fig, member, anim);
    for (int side : {1, -1}) {
      const float h = static_cast<float>(side);
      // The right arm is joints 11 to 13 and the left one 7 to 9.
      const int upper = side > 0 ? 11 : 7;
      EXPECT_LT(degrees_between(bone_dir(bones, fig, member, upper, upper + 1), dir(h, 0.12f, 0.12f)), 0.05f);
      EXPECT_LT(degrees_between(bone_dir(bones, fig, member, upper + 1, upper + 2), dir(h, 0.45f, 0.06f)), 0.05f);
    }
    // No sway or twist: the chest stays upright; the head tilts 0.06 forward.
    EXPECT_LT(degrees_between(bone_dir(bones, fig, member, 3, 4), {0, 0, 1}), 0.01f);
    const glm::vec3 neck_up = fig.joints[5] - fig.joints[4];
    const glm::vec3 head_up = at(model_matrix(bones, 5, member), fig.joints[5] + glm::vec3(0, 0, 1)) -
                              at(model_matrix(bones, 5, member), fig.joints[5]);
    // The up vector of the turned head is compared with the rest line from neck to head; 0.06 rad
    // is about 3.4 degrees, and the sign check below makes it a forward tilt.
    EXPECT_NEAR(glm::radians(degrees_between(head_up, neck_up)), 0.06f, 1e-3f);
    EXPECT_GT(head_up.y, 0.0f);
    // The change in height of joint 0 against its rest position. It may not go below -0.014, and
    // the lowest sample must come within 0.001 of that.
    const float dip = at(model_matrix(bones, 0, member), fig.joints[0]).z - fig.joints[0].z;
    EXPECT_GE(dip, -0.014f - 1e-5f);
    lowest = std::min(lowest, dip);
  }
  EXPECT_NEAR(lowest, -0.014f, 1e-3f);  // the dip at the top of the beat
}

TEST(PosePerson, SeatedMembersRestTheirHandsInTheLap) {
  const PackPerson& fig = party_figure();
  NearPerson member;
  member.seated = true;
  member.scale = 1.0f;
  const auto bones = posed(fig, member, {0.3f, 0.3f, 0.5f, 1.0f, false});
  for (int side : {1, -1}) {
    const float h = static_cast<float>(side);
    const int upper = side > 0 ? 11 : 7;
    EXPECT_LT(degrees_between(bone_dir(bones, fig, member, upper, upper + 1), dir(h, 0.35f, 0.1f)), 0.05f);
    EXPECT_LT(degrees_between(bone_dir(bones, fig, member, upper + 1, upper + 2), dir(h, 1.35f, 0.05f)), 0.05f);
  }
  const float thigh = glm::length(fig.joints[15] - fig.joints[14]);
  const glm::vec3 hips = at(model_matrix(bones, 0, member), fig.joints[0]);
  // Sitting moves the hips back and down by parts of the thigh length: a thigh of 0.4 gives 0.38
  // back and 0.368 down.
  EXPECT_NEAR(hips.y, fig.joints[0].y - 0.95f * thigh, 1e-4f);
  EXPECT_NEAR(hips.z, fig.joints[0].z - 0.92f * thigh, 1e-4f);
  // With a phone the right hand films and the left stays at the default.
  member.flags = kPhone;
  const auto filming = posed(fig, member, {0.3f, 0.3f, 0.0f, 1.0f, false});
  EXPECT_LT(degrees_between(bone_dir(filming, fig, member, 11, 12), dir(1, 1.0f, 0.25f)), 0.05f);
  EXPECT_LT(degrees_between(bone_dir(filming, fig, member, 7, 8), dir(-1, 0.12f, 0.12f)), 0.05f);
}

TEST(PosePerson, DancersChangeMoveEveryTwoBeats) {
  const PackPerson& fig = party_figure();
  NearPerson dancer;
  dancer.action = 5.0f;
  dancer.scale = 1.0f;
  struct Case {
    float beat;
    glm::vec3 right_upper;
  };
  // At b = 2.5 the move is 1 with sw = 1; at b = 8 the move is 0 again, sw = 0.
  const std::vector<Case> cases = {{2.5f, dir(1, 0.2f, 1.8f)}, {8.0f, dir(1, 0.3f, 2.6f)}, {4.0f, dir(1, 1.6f, 0.3f)}};
  for (const Case& c : cases) {
    // With two beats to a move, beat 2.5 falls in move 1, beat 4 starts move 2 and beat 8 would
    // start move 4, which wraps to 0.
    const auto bones = posed(fig, dancer, {0.0f, c.beat, 0.5f, 1.0f, false});
    EXPECT_LT(degrees_between(bone_dir(bones, fig, dancer, 11, 12), c.right_upper), 0.05f) << c.beat;
  }
}

TEST(PosePerson, WalkingPerformersPaceAlongTheirSide) {
  const PackPerson& fig = party_figure();
  NearPerson walker;
  walker.action = 6.0f;
  walker.walk = 4.0f;
  walker.yaw = 0.5f;
  walker.position = {2, 3, 0};
  walker.scale = 1.0f;
  // One cycle every 3 + 1.5 x 4 = 9 s.
  const std::vector<std::pair<float, float>> cases = {{0.0f, 0.0f}, {2.25f, 4.0f}, {6.75f, -4.0f}, {9.0f, 0.0f}};
  for (const auto& [time, along] : cases) {
    const auto bones = posed(fig, walker, {time, 0.0f, 0.5f, 1.0f, false});
    glm::vec3 hips(0.0f);
    // The rows are applied as they are, without removing the placement, since the walk is measured
    // in world space.
    for (int row = 0; row < 3; ++row) hips[row] = glm::dot(bones[static_cast<std::size_t>(row)], glm::vec4(fig.joints[0], 1.0f));
    // The path runs along the person's x axis turned by yaw: at 2.25 s, a quarter of the cycle,
    // the hips are 4 out, at about (5.51, 4.92).
    const glm::vec2 expected = glm::vec2(2, 3) + glm::vec2(std::cos(0.5f), std::sin(0.5f)) * along;
    EXPECT_NEAR(hips.x, expected.x, 1e-3f) << time;
    EXPECT_NEAR(hips.y, expected.y, 1e-3f) << time;
  }
}

}  // namespace
}  // namespace tarnis::people
