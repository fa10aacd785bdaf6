/*
 * Tests edits made to a working copy of a camera and the decision whether to write that copy back.
 * A CameraTurn is built from the live camera, setters change the camera it holds, and turn_result
 * compares the two, giving the new camera or nothing. Yaw and pitch setters keep the eye still and
 * swing the target, while a position edit moves the eye and aims at a given target. Each pass must
 * start from the camera last written back, and a directly changed roll is folded before the
 * comparison.
 */
#include "app/camera_turns.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

namespace tarnis::app {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDeg = kPi / 180.0f;

// Takes angles in degrees and stores radians, the unit of the camera's fields.
project::Camera camera_at(glm::vec3 target, float yaw_deg, float pitch_deg, float distance, float roll_deg = 0.0f) {
  project::Camera c;
  c.target = target;
  c.yaw = yaw_deg * kDeg;
  c.pitch = pitch_deg * kDeg;
  c.distance = distance;
  c.roll = roll_deg * kDeg;
  return c;
}

// Asserting "less than" also fails when the distance is NaN, so a broken camera can't pass.
void expect_near(glm::vec3 a, glm::vec3 b, float tolerance) {
  EXPECT_LT(glm::length(a - b), tolerance) << a.x << ", " << a.y << ", " << a.z << " vs " << b.x << ", " << b.y
                                           << ", " << b.z;
}

TEST(CameraTurns, PitchAndYawTurnAboutTheEyeWithinTheLimit) {
  struct Case {
    const char* what;
    float pitch_deg;  // start
    float step_deg;   // added to the pitch
    float want_pitch;
  };
  // The first row asks for 88 + 15 = 103 degrees and is held at 1.553 radians, about 89 degrees.
  const Case cases[] = {
      {"up past the top stops at the limit", 88.0f, 15.0f, 1.553f},
      {"down past the bottom stops at the limit", -88.0f, -15.0f, -1.553f},
      {"a turn within the limit is exact", 10.0f, 5.0f, 15.0f * kDeg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const project::Camera live = camera_at({3.0f, 4.0f, 5.0f}, 30.0f, c.pitch_deg, 12.0f);
    CameraTurn turn(live);
    // The setter takes an absolute angle in radians, so a step has to be added to the current
    // pitch.
    turn.set_pitch(turn.camera.pitch + c.step_deg * kDeg);
    EXPECT_NEAR(turn.camera.pitch, c.want_pitch, 1e-6f);
    EXPECT_FLOAT_EQ(turn.camera.distance, 12.0f);
    expect_near(turn.camera.eye(), live.eye(), 1e-4f);
  }
}

TEST(CameraTurns, AYawTurnAlsoHoldsAPitchBeyondTheLimit) {
  // A project camera may look straight up; any turn of the yaw row brings
  // the pitch back inside the limit.
  CameraTurn turn(camera_at({0.0f, 0.0f, 0.0f}, 0.0f, 90.0f, 5.0f));
  // The pitch starts at 90 degrees, about 1.571 radians, and is pulled back although only the yaw
  // is set.
  turn.set_yaw(turn.camera.yaw + 15.0f * kDeg);
  EXPECT_FLOAT_EQ(turn.camera.pitch, kTurnPitchLimit);
}

TEST(CameraTurns, TwoTurnsAroundGiveTheHeadingBack) {
  const project::Camera live = camera_at({1.0f, 10.0f, 2.0f}, 20.0f, -10.0f, 8.0f);
  project::Camera c = live;
  // One click per frame: each pass starts from the camera written back.
  CameraTurn first(c);
  first.set_yaw(first.camera.yaw + kPi);
  c = *turn_result(c, first);
  // The target swings to the other side of the eye, at the same height.
  const glm::vec3 ahead = live.target - live.eye();
  // Half a turn about the vertical axis negates the x and y of the vector from eye to target and
  // leaves z as it was.
  const glm::vec3 swung = live.eye() + glm::vec3(-ahead.x, -ahead.y, ahead.z);
  expect_near(c.target, swung, 1e-4f);
  expect_near(c.eye(), live.eye(), 1e-4f);

  CameraTurn second(c);
  second.set_yaw(second.camera.yaw + kPi);
  c = *turn_result(c, second);
  expect_near(c.target, live.target, 1e-4f);
  // Two half turns may leave the yaw a full turn away from its start, so the difference is taken
  // modulo 2 pi.
  EXPECT_NEAR(std::remainder(c.yaw - live.yaw, 2.0f * kPi), 0.0f, 1e-5f);
  EXPECT_NEAR(c.pitch, live.pitch, 1e-6f);
}

TEST(CameraTurns, DegreeFieldsHoldTheirRangeAndShowFoldedAngles) {
  // Angles are shown folded into the half turn on either side of zero: 190 - 360 = -170.
  CameraTurn turn(camera_at({0.0f, 0.0f, 0.0f}, 190.0f, 0.0f, 10.0f, 190.0f));
  EXPECT_NEAR(turn.yaw_degrees(), -170.0f, 1e-3f);
  EXPECT_NEAR(turn.roll_degrees(), -170.0f, 1e-3f);

  struct Case {
    const char* what;
    void (CameraTurn::*set)(float);
    float entered;
    float project::Camera::*field;
    float want;
  };
  // Entered degrees are held at the ends of the range and not wrapped: yaw 200 gives 180, not
  // -160. Member pointers let one loop run all the setters and fields.
  const Case cases[] = {
      {"yaw 200", &CameraTurn::set_yaw_degrees, 200.0f, &project::Camera::yaw, kPi},
      {"yaw -500", &CameraTurn::set_yaw_degrees, -500.0f, &project::Camera::yaw, -kPi},
      {"pitch 120", &CameraTurn::set_pitch_degrees, 120.0f, &project::Camera::pitch, kTurnPitchLimit},
      {"pitch -30", &CameraTurn::set_pitch_degrees, -30.0f, &project::Camera::pitch, -30.0f * kDeg},
      {"roll 181", &CameraTurn::set_roll_degrees, 181.0f, &project::Camera::roll, kPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CameraTurn t(camera_at({0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 10.0f));
    (t.*c.set)(c.entered);
    EXPECT_NEAR(t.camera.*c.field, c.want, 1e-6f);
  }
}

TEST(CameraTurns, PositionEditLooksFromTheNewEyeOrIsDropped) {
  // Looking along +X from the origin at a target 10 m away.
  const project::Camera live = camera_at({10.0f, 0.0f, 0.0f}, 90.0f, 0.0f, 10.0f, 30.0f);
  {
    SCOPED_TRACE("a new eye X slides along the view line");
    CameraTurn turn(live);
    // The target stays at x = 10, so an eye at x = 4 leaves a distance of 6 and the same heading.
    turn.edit_position({4.0f, 0.0f, 0.0f}, live.target);
    const auto c = turn_result(live, turn);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->distance, 6.0f, 1e-5f);
    EXPECT_NEAR(c->yaw, live.yaw, 1e-6f);
    EXPECT_NEAR(c->pitch, 0.0f, 1e-6f);
    EXPECT_EQ(c->roll, live.roll);
    EXPECT_EQ(c->fov_y_deg, live.fov_y_deg);
    expect_near(c->eye(), {4.0f, 0.0f, 0.0f}, 1e-5f);
  }
  // With the eye on the target, or only 0.01 away, there is no usable viewing direction, so the
  // edit is dropped and no result comes back.
  for (const glm::vec3 eye : {glm::vec3(10.0f, 0.0f, 0.0f), glm::vec3(10.0f, 0.01f, 0.0f)}) {
    SCOPED_TRACE("an eye on the target changes nothing");
    CameraTurn turn(live);
    turn.edit_position(eye, live.target);
    EXPECT_FALSE(turn_result(live, turn));
  }
}

TEST(CameraTurns, WriteBackOnlyForARealChange) {
  const project::Camera live = camera_at({0.0f, 5.0f, 1.0f}, 45.0f, 10.0f, 20.0f, 175.0f);
  {
    SCOPED_TRACE("untouched");
    CameraTurn turn(live);
    turn.fold_roll();
    EXPECT_FALSE(turn_result(live, turn));
  }
  {
    // A flight from roll 170° to −170° passes 185°, which the fold shows
    // as −175°: the same picture, so the flight goes on.
    SCOPED_TRACE("a flight's roll past 180");
    project::Camera flying = live;
    flying.roll = 185.0f * kDeg;
    CameraTurn turn(flying);
    turn.fold_roll();
    EXPECT_NEAR(turn.camera.roll, -175.0f * kDeg, 1e-5f);
    EXPECT_FALSE(turn_result(flying, turn));
  }
  {
    SCOPED_TRACE("a roll turn");
    CameraTurn turn(live);
    // 175 + 15 = 190 degrees folds to -170, which is a different picture from 175 and is therefore
    // written back.
    turn.camera.roll += 15.0f * kDeg;
    turn.fold_roll();
    const auto c = turn_result(live, turn);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->roll, -170.0f * kDeg, 1e-5f);
  }
  {
    SCOPED_TRACE("a turn leaving a field non-finite");
    // Finite as stored, but its eye lies beyond the float range.
    project::Camera huge = camera_at({3e38f, 0.0f, 0.0f}, -90.0f, 0.0f, 3e38f);
    // A yaw of -90 looks along -X, so the eye sits at 3e38 + 3e38, above the float maximum of
    // about 3.4e38, and becomes infinite. Turning about it can't give a finite target, so the
    // result is refused.
    CameraTurn turn(huge);
    turn.set_yaw(turn.camera.yaw + kPi / 2.0f);
    EXPECT_FALSE(turn_result(huge, turn));
  }
}

}  // namespace
}  // namespace tarnis::app
