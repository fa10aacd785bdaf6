// The orbit camera's navigation and the camera timeline built on it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "project/camera.hpp"
#include "project/timeline.hpp"

namespace tarnis::project {
namespace {

// This float lies slightly above π/2, so its cosine is about -4.4e-8 and not zero; results built
// from it need a tolerance.
constexpr float kHalfPi = 1.5707964f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The tolerance is absolute and applies to each axis by itself. A NaN in either vector fails the
// check, because it is not within any distance of a number.
void expect_near(glm::vec3 a, glm::vec3 b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The target is off the origin on each axis, so a method that forgets to add it gives a visibly
// wrong answer. Tests below read the target back through `camera(0, 0, 0)` and count on the
// default distance of 10.
Camera camera(float yaw, float pitch, float roll, float distance = 10.0f, float fov = 50.0f) {
  Camera c;
  c.target = {1.0f, -2.0f, 3.0f};
  c.yaw = yaw;
  c.pitch = pitch;
  c.roll = roll;
  c.distance = distance;
  c.fov_y_deg = fov;
  return c;
}

// Normalised device coordinates of a world point.
glm::vec3 ndc(const Camera& c, glm::vec3 p) {
  // The picture is square, so x and y share one scale and can be compared directly.
  const glm::vec4 clip = c.view_proj(1.0f) * glm::vec4(p, 1.0f);
  // The perspective divide needs a point in front of the eye; at the eye's own depth `w` is zero.
  return glm::vec3(clip) / clip.w;
}

TEST(CameraOps, LookAtDoesNotClampThePitch) {
  // The rows fix the angle convention: yaw 0 looks along +y, yaw grows towards +x, and a positive
  // pitch looks up. From (3,1,0) to (1,1,0) the view runs along -x, hence -π/2. A vertical view
  // has no heading, and its yaw is 0.
  const struct {
    glm::vec3 eye, target;
    float yaw, pitch, distance;
  } cases[] = {
      {{0, 0, 10}, {0, 0, 0}, 0.0f, -kHalfPi, 10.0f},  // straight down: beyond orbit's 1.55
      {{0, 0, 0}, {0, 0, 5}, 0.0f, kHalfPi, 5.0f},
      {{3, 1, 0}, {1, 1, 0}, -kHalfPi, 0.0f, 2.0f},
      {{0, 0, 0}, {0, -4, 0}, 3.1415927f, 0.0f, 4.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "eye " << c.eye.x << "," << c.eye.y << "," << c.eye.z);
    const Camera cam = Camera::look_at(c.eye, c.target, 40.0f);
    EXPECT_FLOAT_EQ(cam.yaw, c.yaw);
    EXPECT_FLOAT_EQ(cam.pitch, c.pitch);
    EXPECT_FLOAT_EQ(cam.distance, c.distance);
    EXPECT_EQ(cam.roll, 0.0f);
    // The eye is worked out again from target, angles and distance, so this shows that look_at and
    // eye() agree on the convention.
    expect_near(cam.eye(), c.eye);
  }
}

TEST(CameraOps, BasisIsThePictureAxes) {
  const float yaw = 0.7f;
  // A level view at yaw 0.7 looks along (sin, cos, 0), and this is the horizontal axis square to
  // it, about (0.765, -0.644, 0).
  const glm::vec3 level_right(std::cos(yaw), -std::sin(yaw), 0.0f);
  const struct {
    float roll;
    glm::vec3 right, up;
  } exact[] = {
      {0.0f, level_right, {0, 0, 1}},
      {kHalfPi, {0, 0, -1}, level_right},
      {-kHalfPi, {0, 0, 1}, -level_right},
  };
  // With level axes R and U, a roll r gives right = R cos r - U sin r and up = U cos r + R sin r.
  // A quarter turn therefore sends right straight down and up to the level right, and the opposite
  // roll mirrors both.
  for (const auto& c : exact) {
    SCOPED_TRACE(c.roll);
    const Camera::Basis b = camera(yaw, 0.0f, c.roll).basis();
    expect_near(b.right, c.right, 1e-6f);
    expect_near(b.up, c.up, 1e-6f);
  }

  // Whatever the view, right and up are unit, square to each other and to
  // the view, and land on the picture's +x and +y as the renderer draws it.
  const struct {
    float yaw, pitch, roll;
  } views[] = {{0.0f, 0.0f, 0.0f}, {-2.0f, 0.6f, 0.3f}, {2.5f, -1.2f, -2.0f}, {1.0f, 1.55f, 1.0f},
               {0.0f, -kHalfPi, 0.0f}, {4.0f, 0.2f, 3.0f}};
  // The view straight down is the hard case: the world's up axis is parallel to the view there,
  // and a cross product of the two would vanish instead of giving a right axis.
  for (const auto& v : views) {
    SCOPED_TRACE(testing::Message() << v.yaw << " " << v.pitch << " " << v.roll);
    const Camera cam = camera(v.yaw, v.pitch, v.roll);
    const Camera::Basis b = cam.basis();
    const glm::vec3 f = glm::normalize(cam.target - cam.eye());
    EXPECT_NEAR(glm::length(b.right), 1.0f, 1e-5f);
    EXPECT_NEAR(glm::length(b.up), 1.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(b.right, b.up), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(b.right, f), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(b.up, f), 0.0f, 1e-5f);
    // The target sits in the centre of the picture, so one unit along an axis shows where that
    // axis points. At distance 10 with a 50° lens the unit covers 1 / (10 tan 25°), about 0.21,
    // well above the 0.05 asked for.
    const glm::vec3 r = ndc(cam, cam.target + b.right);
    const glm::vec3 u = ndc(cam, cam.target + b.up);
    EXPECT_GT(r.x, 0.05f);
    EXPECT_NEAR(r.y, 0.0f, 1e-4f);
    EXPECT_GT(u.y, 0.05f);
    EXPECT_NEAR(u.x, 0.0f, 1e-4f);
  }
}

TEST(CameraOps, PanMovesByHalfViewHeights) {
  // After pan(dx, dy) the old target sits at (dx, -dy) in the picture
  // (aspect 1), at any distance, lens and roll.
  const struct {
    float yaw, pitch, roll, distance, fov, dx, dy;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, 10.0f, 90.0f, 0.5f, 0.0f},
      {0.0f, 0.0f, 0.0f, 10.0f, 90.0f, 0.0f, -0.25f},
      {1.2f, -0.4f, 0.0f, 250.0f, 30.0f, 0.3f, 0.2f},
      {-0.5f, 0.9f, 0.8f, 3.0f, 60.0f, -0.4f, 0.6f},
      {2.0f, -1.5f, -kHalfPi, 40.0f, 20.0f, 0.1f, -0.7f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " roll " << c.roll);
    Camera cam = camera(c.yaw, c.pitch, c.roll, c.distance, c.fov);
    const glm::vec3 old_target = cam.target;
    // A unit of drag is half the view height at the target, distance times tan(fov / 2). In the
    // first row that is 10, so dx 0.5 moves the target 5 units left and the old one shows at +0.5.
    // In the third row it is about 67, so dx 0.3 moves it about 20 units.
    cam.pan(c.dx, c.dy);
    EXPECT_EQ(cam.distance, c.distance);
    EXPECT_EQ(cam.yaw, c.yaw);
    const glm::vec3 p = ndc(cam, old_target);
    EXPECT_NEAR(p.x, c.dx, 1e-4f);
    EXPECT_NEAR(p.y, -c.dy, 1e-4f);
  }
  // In world terms, level and unrolled at 90°: one unit is the distance.
  Camera level = camera(0.0f, 0.0f, 0.0f, 10.0f, 90.0f);
  // A drag to the right moves the target left, and a drag down moves it up, so the scene follows
  // the pointer.
  level.pan(1.0f, 1.0f);
  expect_near(level.target, glm::vec3(1.0f - 10.0f, -2.0f, 3.0f + 10.0f));

  // Input that is not a number leaves the camera as it was.
  for (const float bad : {kNaN, kInf}) {
    // Each argument is bad in turn with a finite partner. The whole camera is compared, because a
    // single NaN in the target would spoil each later view.
    Camera held = camera(0.3f, 0.1f, 0.0f);
    held.pan(bad, 0.0f);
    held.pan(0.0f, bad);
    EXPECT_EQ(held, camera(0.3f, 0.1f, 0.0f));
  }
}

TEST(CameraOps, OrbitTurnsTheDragByTheRollAndStopsAtThePoles) {
  // The drag is turned by the roll before use: yaw gains dx cos r + dy sin r, and pitch gains dx
  // sin r - dy cos r. Upside down, the drag (0.2, 0.3) takes yaw from 0.5 to 0.3 and pitch from
  // 0.1 to 0.4. Pitch stops at ±1.55, just short of vertical, so 1.5 + 0.2 ends there. If either
  // part is not finite the whole drag is dropped, including the finite part.
  const struct {
    const char* name;
    float yaw, pitch, roll, dx, dy;
    float want_yaw, want_pitch;
  } cases[] = {
      {"level drag right", 0.5f, 0.0f, 0.0f, 0.2f, 0.0f, 0.7f, 0.0f},
      {"level drag down", 0.5f, 0.1f, 0.0f, 0.0f, 0.3f, 0.5f, -0.2f},
      {"rolled: dx tilts", 0.5f, 0.1f, kHalfPi, 0.2f, 0.0f, 0.5f, 0.3f},
      {"rolled: dy turns", 0.5f, 0.1f, kHalfPi, 0.0f, 0.3f, 0.8f, 0.1f},
      {"upside down", 0.5f, 0.1f, 3.1415927f, 0.2f, 0.3f, 0.3f, 0.4f},
      {"top pole", 0.0f, 1.5f, 0.0f, 0.0f, -0.2f, 0.0f, 1.55f},
      {"bottom pole", 0.0f, -1.5f, 0.0f, 0.0f, 0.3f, 0.0f, -1.55f},
      {"yaw not wrapped", 3.1f, 0.0f, 0.0f, 0.2f, 0.0f, 3.3f, 0.0f},
      {"nan drag ignored", 0.5f, 0.1f, 0.0f, kNaN, 0.1f, 0.5f, 0.1f},
      {"infinite drag ignored", 0.5f, 0.1f, 0.0f, 0.0f, kInf, 0.5f, 0.1f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Camera cam = camera(c.yaw, c.pitch, c.roll);
    cam.orbit(c.dx, c.dy);
    EXPECT_NEAR(cam.yaw, c.want_yaw, 1e-6f);
    EXPECT_NEAR(cam.pitch, c.want_pitch, 1e-6f);
    // Orbiting swings the eye round a fixed target, so target, distance and roll must match
    // exactly.
    EXPECT_EQ(cam.target, camera(0, 0, 0).target);
    EXPECT_EQ(cam.distance, 10.0f);
    EXPECT_EQ(cam.roll, c.roll);
  }
}

TEST(CameraOps, ZoomKeepsTheDistanceInRange) {
  // The product of distance and factor is held between 0.2 and 5000: 0.3 x 0.5 = 0.15 becomes 0.2,
  // and a zero or negative factor also ends at 0.2. A NaN has to be caught separately, since it
  // compares false with both limits; the distance then stays at 10.
  const struct {
    float distance, factor, want;
  } cases[] = {
      {0.3f, 0.5f, 0.2f}, {1000.0f, 10.0f, 5000.0f}, {10.0f, 0.5f, 5.0f}, {10.0f, 0.0f, 0.2f},
      {10.0f, -2.0f, 0.2f}, {10.0f, kInf, 5000.0f}, {10.0f, kNaN, 10.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.distance << " x " << c.factor);
    Camera cam = camera(0.4f, 0.2f, 0.0f, c.distance);
    cam.zoom(c.factor);
    EXPECT_EQ(cam.distance, c.want);
    EXPECT_EQ(cam.target, camera(0, 0, 0).target);
  }
}

// --- Camera timeline ---

CamKey key(float t, glm::vec3 eye, glm::vec3 target, float fov = 50.0f, Ease ease = Ease::Linear, float roll = 0.0f) {
  // The struct takes the roll before the ease, the reverse of this helper's parameters.
  return CamKey{t, {eye.x, eye.y, eye.z}, {target.x, target.y, target.z}, fov, roll, ease};
}

glm::vec3 eye_of(const CamKey& k) { return {k.eye[0], k.eye[1], k.eye[2]}; }
glm::vec3 target_of(const CamKey& k) { return {k.target[0], k.target[1], k.target[2]}; }

// A key's own camera, exactly as the ends of the timeline give it.
Camera camera_of(const CamKey& k) {
  Camera c = Camera::look_at(eye_of(k), target_of(k), k.fov);
  // look_at leaves the roll at 0, so it is set afterwards. Pitch and fov are not limited here,
  // which lets tests compare with the end cameras exactly.
  c.roll = k.roll;
  return c;
}

Timeline timeline(std::vector<CamKey> keys) {
  Timeline t;
  // The keys keep the order they are given in; nothing sorts them here, so a test lists them in
  // the order evaluate should meet them.
  t.keys = std::move(keys);
  return t;
}

TEST(CameraTimeline, OutsideTheKeysTheEndCameras) {
  // Without keys there is no camera to give, and the caller gets an empty optional.
  EXPECT_FALSE(Timeline{}.evaluate(0.0f).has_value());

  const CamKey only = key(3.0f, {1, -9, 2}, {0, 0, 1.5f}, 170.0f, Ease::Linear, 0.3f);
  for (const float x : {-1.0f, 0.0f, 3.0f, 3.5f, 1e6f, kNaN}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(timeline({only}).evaluate(x), camera_of(only));  // fov 170 kept: nothing interpolated
  }

  const Timeline two = timeline({key(2.0f, {0, -10, 2}, {0, 0, 2}, 40.0f, Ease::Linear),
                                 key(6.0f, {8, -10, 6}, {4, 0, 2}, 60.0f, Ease::Smooth, 0.4f)});
  // Times before the first key and the key's own time give its camera exactly. A NaN time ends up
  // here too and does not reach the interpolation.
  for (const float x : {-5.0f, 0.0f, 2.0f, kNaN}) EXPECT_EQ(two.evaluate(x), camera_of(two.keys[0])) << x;
  for (const float x : {6.0f, 6.5f, 1e9f}) EXPECT_EQ(two.evaluate(x), camera_of(two.keys[1])) << x;
}

TEST(CameraTimeline, EachEaseBetweenTwoKeys) {
  // Keys 4 s apart; `weight` is how far eye, target, fov and roll have moved.
  const CamKey from = key(2.0f, {0, -10, 2}, {0, 0, 2}, 40.0f, Ease::Linear, 0.0f);
  const CamKey to = key(6.0f, {8, -10, 6}, {4, 0, 2}, 60.0f, Ease::Linear, 0.4f);
  // EaseInOut applies the smoothstep curve twice. At 3 s, u is 0.25, the first pass gives 3/16 -
  // 2/64 = 0.15625, and the second takes that to about 0.0656.
  const struct {
    Ease ease;
    float x, weight;
  } cases[] = {
      {Ease::Linear, 3.0f, 0.25f},           // a second after the first key: a quarter
      {Ease::Linear, 5.0f, 0.75f},
      {Ease::EaseInOut, 4.0f, 0.5f},         // the midpoint at u = 0.5
      {Ease::EaseInOut, 3.0f, 0.06561279f},  // s = 0.15625 at u = 0.25, weight 3s² − 2s³
      {Ease::Smooth, 3.0f, 0.25f},           // two keys: the end tangents make a straight line
      {Ease::Smooth, 5.5f, 0.875f},
      {Ease::Hold, 3.0f, 0.0f},
      {Ease::Hold, 5.999f, 0.0f},            // until the second key's time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ease " << static_cast<int>(c.ease) << " at " << c.x);
    CamKey first = from;
    // The ease of the key that opens a segment governs it, so changing the first key is enough;
    // the second one's ease plays no part.
    first.ease = c.ease;
    const std::optional<Camera> cam = timeline({first, to}).evaluate(c.x);
    ASSERT_TRUE(cam.has_value());
    // A held segment returns the key's own camera without any arithmetic, so it is compared
    // exactly, while the other eases need a tolerance.
    if (c.ease == Ease::Hold) {
      EXPECT_EQ(*cam, camera_of(first));
      continue;
    }
    const float w = c.weight;
    // Eye and target each move along a straight line, and the camera is rebuilt from the two. At
    // weight 0.25 the eye is (2, -10, 3) and the target (1, 0, 2). Blending the angles instead
    // would put the eye on an arc.
    expect_near(cam->eye(), eye_of(from) + (eye_of(to) - eye_of(from)) * w);
    expect_near(cam->target, target_of(from) + (target_of(to) - target_of(from)) * w);
    EXPECT_NEAR(cam->fov_y_deg, 40.0f + 20.0f * w, 1e-4f);
    EXPECT_NEAR(cam->roll, 0.4f * w, 1e-6f);
  }
}

TEST(CameraTimeline, SmoothCurvesThroughUnevenlySpacedKeys) {
  // Only the fov changes, so the curve reads off directly: 10, 20, 60 at
  // 0, 1 and 3 s. Catmull-Rom tangents over uneven times: the first
  // segment's start uses its own slope (10/s), the middle key the slope
  // from its neighbours (50/3 per s), the last key its segment's (20/s).
  const Timeline t = timeline({key(0.0f, {0, -10, 0}, {0, 0, 0}, 10.0f, Ease::Smooth),
                               key(1.0f, {0, -10, 0}, {0, 0, 0}, 20.0f, Ease::Smooth),
                               key(3.0f, {0, -10, 0}, {0, 0, 0}, 60.0f, Ease::Smooth)});
  // Each sum is a cubic Hermite: start value, start slope, end value, end slope, with slopes
  // multiplied by the segment's length. At 0.5 s that is 5 + 1.25 + 10 - 2.083, about 14.17. The
  // second segment is 2 s long, so its slopes count double: 39.17 at 2 s and 49.6875 at 2.5 s.
  const struct {
    float x, fov;
  } cases[] = {
      {0.5f, 5.0f + 1.25f + 10.0f - 0.125f * 50.0f / 3.0f},
      {1.0f, 20.0f},
      {2.0f, 10.0f + 0.25f * 50.0f / 3.0f + 30.0f - 0.25f * 20.0f},
      {2.5f, 0.15625f * 20.0f + 0.046875f * 2.0f * 50.0f / 3.0f + 0.84375f * 60.0f - 0.140625f * 2.0f * 20.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    const Camera cam = t.evaluate(c.x).value();
    EXPECT_NEAR(cam.fov_y_deg, c.fov, 1e-4f);
    // Eye and target are the same in the three keys, so their curves must stay flat while the fov
    // moves.
    EXPECT_EQ(cam.target, glm::vec3(0.0f));
    EXPECT_FLOAT_EQ(cam.distance, 10.0f);
  }
}

TEST(CameraTimeline, AKeysTimeStartsItsOwnSegment) {
  const Timeline t = timeline({key(0.0f, {0, -10, 1}, {0, 0, 1}, 50.0f, Ease::Hold),
                               key(2.0f, {4, -10, 1}, {0, 0, 1}, 40.0f, Ease::Linear),
                               key(4.0f, {8, -10, 1}, {0, 0, 1}, 30.0f, Ease::Hold)});
  EXPECT_EQ(t.evaluate(1.999f), camera_of(t.keys[0]));
  EXPECT_EQ(t.evaluate(2.0f), camera_of(t.keys[1]));  // u = 0 of the Linear segment, not the end of the Hold
  // Halfway between the last two keys the eye's x is (4 + 8) / 2 = 6 and the fov (40 + 30) / 2 =
  // 35. The Hold on the last key has no segment to act on.
  const Camera mid = t.evaluate(3.0f).value();
  expect_near(mid.eye(), {6, -10, 1});
  EXPECT_NEAR(mid.fov_y_deg, 35.0f, 1e-4f);
}

TEST(CameraTimeline, FovStaysInRangeOnlyWhereInterpolated) {
  const glm::vec3 eye(0, -10, 0), target(0, 0, 0);
  // Interpolated values are limited to 5 to 150 degrees. In the undershoot row the slope at the
  // middle key is (5 - 100) / 2 = -47.5, so the curve would reach 5 - 47.5 / 8, about -0.94.
  // Linear between 170 and 190 would be 180, and between 1 and 3 it would be 2. Values taken
  // straight from a key are not limited, which is why 170 and 190 survive.
  const struct {
    const char* name;
    std::vector<CamKey> keys;
    float x, fov;
  } cases[] = {
      {"smooth overshoot",
       {key(0, eye, target, 50, Ease::Smooth), key(1, eye, target, 150, Ease::Smooth),
        key(2, eye, target, 150, Ease::Smooth)},
       1.5f, 150.0f},  // the curve alone peaks at 156.25
      {"smooth undershoot",
       {key(0, eye, target, 100, Ease::Smooth), key(1, eye, target, 5, Ease::Smooth),
        key(2, eye, target, 5, Ease::Smooth)},
       1.5f, 5.0f},
      {"linear between wide keys", {key(0, eye, target, 170), key(2, eye, target, 190)}, 1.0f, 150.0f},
      {"linear between narrow keys", {key(0, eye, target, 1), key(2, eye, target, 3)}, 1.0f, 5.0f},
      {"hold keeps its own", {key(0, eye, target, 170, Ease::Hold), key(2, eye, target, 50)}, 1.0f, 170.0f},
      {"end key keeps its own", {key(0, eye, target, 50), key(2, eye, target, 190)}, 2.0f, 190.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(timeline(c.keys).evaluate(c.x).value().fov_y_deg, c.fov);
  }
}

TEST(CameraTimeline, TargetIsKeptOffTheEyeWhereEyesCross) {
  // The first key looks along +x from 10 m (or 0.1 m) behind the origin;
  // the second looks back at it from `other_eye`, so the interpolated eye
  // runs through the shared target.
  const struct {
    const char* name;
    float first_x;          // the first eye stands at (first_x, 0, 0)
    float other_x;          // the second at (other_x, 0, 0)
    float x;                // time; keys at 0 and 1
    glm::vec3 eye, target;  // expected
  } cases[] = {
      {"far enough: untouched", -10, 10, 0.25f, {-5, 0, 0}, {0, 0, 0}},
      {"inside 3 m: first key's side", -10, 10, 0.4f, {-2, 0, 0}, {8, 0, 0}},
      {"directions cancel: first key's", -10, 10, 0.5f, {0, 0, 0}, {10, 0, 0}},
      {"shorter second key: its side, blended distance", -10, 4, 0.7f, {-0.2f, 0, 0}, {-6, 0, 0}},
      {"short keys: at least 0.5 m", -0.1f, 0.1f, 0.25f, {-0.05f, 0, 0}, {0.45f, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Timeline t = timeline({key(0, {c.first_x, 0, 0}, {0, 0, 0}), key(1, {c.other_x, 0, 0}, {0, 0, 0})});
    const Camera cam = t.evaluate(c.x).value();
    expect_near(cam.target, c.target);
    expect_near(cam.eye(), c.eye);
    // The distance has to follow the moved target; otherwise eye() would no longer land on the
    // blended eye.
    EXPECT_NEAR(cam.distance, glm::length(c.target - c.eye), 1e-4f);
  }
}

TEST(CameraTimeline, SetKeyReplacesANearbyKeyOrAddsOne) {
  Camera view = Camera::look_at({3, -12, 4}, {0, 1, 2}, 35.0f);
  view.roll = 0.2f;
  const Timeline start = timeline({key(1.0f, {0, 0, 0}, {0, 1, 0}, 50, Ease::Linear),
                                   key(5.0f, {0, 0, 0}, {0, 1, 0}, 50, Ease::Hold),
                                   key(5.015f, {0, 0, 0}, {0, 1, 0}, 50, Ease::EaseInOut)});
  // A key less than 0.02 s away is overwritten, time included, and keeps its ease; otherwise a
  // Smooth key is added at its place in time. 5.04 is 0.025 past the last key, so it is new. The
  // returned index is the key's place after the change.
  const struct {
    const char* name;
    float t;
    std::size_t index;
    float stored_t;
    Ease ease;
    std::vector<float> times;  // afterwards
  } cases[] = {
      {"replaces, keeps the ease", 4.99f, 1, 4.99f, Ease::Hold, {1.0f, 4.99f, 5.015f}},
      // Both 5.0 and 5.015 are near: the first in the list wins and the
      // list is not re-sorted.
      {"first nearby key wins", 5.019f, 1, 5.019f, Ease::Hold, {1.0f, 5.019f, 5.015f}},
      {"adds between", 3.0f, 1, 3.0f, Ease::Smooth, {1.0f, 3.0f, 5.0f, 5.015f}},
      {"adds past 0.02 s", 5.04f, 3, 5.04f, Ease::Smooth, {1.0f, 5.0f, 5.015f, 5.04f}},
      {"negative time is 0", -3.0f, 0, 0.0f, Ease::Smooth, {0.0f, 1.0f, 5.0f, 5.015f}},
      {"NaN time is 0", kNaN, 0, 0.0f, Ease::Smooth, {0.0f, 1.0f, 5.0f, 5.015f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on a fresh copy, so the keys of one row do not reach the next.
    Timeline t = start;
    EXPECT_EQ(t.set_key(c.t, view), c.index);
    std::vector<float> times;
    for (const CamKey& k : t.keys) times.push_back(k.t);
    EXPECT_EQ(times, c.times);
    const CamKey& k = t.keys.at(c.index);
    EXPECT_EQ(k.t, c.stored_t);
    EXPECT_EQ(k.ease, c.ease);
    // The view holds angles and a distance, so its eye is computed and may be off by rounding.
    // Target, fov and roll are stored values and must match exactly.
    expect_near(eye_of(k), view.eye());
    EXPECT_EQ(target_of(k), view.target);
    EXPECT_EQ(k.fov, 35.0f);
    EXPECT_EQ(k.roll, 0.2f);
  }
  // Beside a key at 5.0 s, 5.01 s lands on it and keeps its Hold; 5.03 s
  // is a new key.
  const Timeline one = timeline({key(5.0f, {0, 0, 0}, {0, 1, 0}, 50, Ease::Hold)});
  Timeline near = one;
  EXPECT_EQ(near.set_key(5.01f, view), 0u);
  ASSERT_EQ(near.keys.size(), 1u);
  EXPECT_EQ(near.keys[0].t, 5.01f);
  EXPECT_EQ(near.keys[0].ease, Ease::Hold);
  Timeline apart = one;
  EXPECT_EQ(apart.set_key(5.03f, view), 1u);
  EXPECT_EQ(apart.keys.size(), 2u);
}

TEST(CameraTimeline, SortIsStableAtEverySize) {
  for (const std::size_t n : {std::size_t{2}, std::size_t{20}, std::size_t{21}, std::size_t{200}}) {
    SCOPED_TRACE(n);
    Timeline t;
    // Times 0 … 4 repeating downward, the fov numbering the keys; one NaN.
    for (std::size_t i = 0; i < n; ++i) {
      // The remainder is at most 4, so the unsigned subtraction cannot wrap. Five distinct times
      // over up to 200 keys make many ties.
      const float time = i == n / 2 ? kNaN : static_cast<float>(4 - i % 5);
      t.keys.push_back(key(time, {0, 0, 0}, {0, 1, 0}, static_cast<float>(i)));
    }
    t.sort_keys();
    ASSERT_EQ(t.keys.size(), n);
    // NaN compares false with each number, so a plain `<` gives no consistent order; the sort has
    // to place it itself, and puts it last.
    EXPECT_TRUE(std::isnan(t.keys.back().t));
    // The loop stops before the NaN at the end, and for two keys it does not run. Among equal
    // times a rising fov means the keys kept the order they were added in.
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const CamKey& a = t.keys[i - 1];
      const CamKey& b = t.keys[i];
      EXPECT_TRUE(a.t < b.t || (a.t == b.t && a.fov < b.fov)) << i;
    }
  }
}

TEST(CameraTimeline, SpanIsTheShowOrItsLoop) {
  // A positive set length decides alone. Otherwise the show lasts to the last key or the end of
  // the song, whichever is later, and at least 10 s; a song length counts only with `has_audio`.
  // The loop is then cut to the show, so 2 to 99 becomes 2 to 30 and -5 to 4 becomes 0 to 4, and
  // one as short as 0.04 s is ignored in favour of the full show.
  const struct {
    const char* name;
    float length;
    float last_key;  // < 0: no keys
    bool has_audio;
    float audio;
    bool loop_on;
    float loop_in, loop_out;
    PlayRange want;
  } cases[] = {
      {"nothing: 10 s", 0, -1, false, 0, false, 0, 0, {0, 10}},
      {"keys", 0, 12, false, 0, false, 0, 0, {0, 12}},
      {"short keys", 0, 4, false, 0, false, 0, 0, {0, 10}},
      {"song", 0, 12, true, 30, false, 0, 0, {0, 30}},
      {"song length without a song", 0, 12, false, 30, false, 0, 0, {0, 12}},
      {"set length wins", 20, 50, true, 90, false, 0, 0, {0, 20}},
      {"negative length is automatic", -5, 12, false, 0, false, 0, 0, {0, 12}},
      {"loop", 30, -1, false, 0, true, 2, 7, {2, 7}},
      {"loop of 0.04 s ignored", 30, -1, false, 0, true, 2, 2.04f, {0, 30}},
      {"loop clamped to the show", 30, -1, false, 0, true, 2, 99, {2, 30}},
      {"loop before the start", 30, -1, false, 0, true, -5, 4, {0, 4}},
      {"loop off", 30, -1, false, 0, false, 2, 7, {0, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Timeline t;
    t.length = c.length;
    // A negative marker leaves the timeline without keys. Otherwise a second key at 0 is added, so
    // the span has to come from the last key.
    if (c.last_key >= 0) t.keys = {key(0, {0, 0, 0}, {0, 1, 0}), key(c.last_key, {0, 0, 0}, {0, 1, 0})};
    t.loop_on = c.loop_on;
    t.loop_in = c.loop_in;
    t.loop_out = c.loop_out;
    EXPECT_EQ(t.span(c.has_audio, c.audio), c.want);
  }
}

TEST(CameraTimeline, KeyDirection) {
  const float big = std::numeric_limits<float>::max();
  // The first row is the offset (0, 3, 4) divided by its length 5. The others have no usable
  // length: zero, infinite or NaN. Dividing by these would spread NaN into whatever uses the
  // direction, so the answer is the zero vector.
  const struct {
    glm::vec3 eye, target, want;
  } cases[] = {
      {{1, 1, 1}, {1, 4, 5}, {0, 0.6f, 0.8f}},
      {{2, 2, 2}, {2, 2, 2}, {0, 0, 0}},
      {{-big, 0, 0}, {big, 0, 0}, {0, 0, 0}},  // the distance overflows
      {{0, 0, 0}, {kNaN, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.eye.x << " -> " << c.target.x);
    expect_near(key_direction(key(0, c.eye, c.target)), c.want, 1e-6f);
  }
}

}  // namespace
}  // namespace tarnis::project
