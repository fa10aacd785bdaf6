/*
 * Checks the move, turn and scale handles without a window or drawing: which handle a pointer
 * picks, and which matrix a drag yields. Picking goes from gizmo_layout through gizmo_candidates
 * to hovered_handle. Dragging goes from start_drag, which records the press, to drag_delta, which
 * gives the whole change since that press, so one drag can be asked repeatedly in any order.
 * Several drag tests project known world points with the view under test, so the expected metres
 * or degrees are known beforehand.
 */
#include "app/objects/gizmo_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>
#include <numbers>
#include <optional>

#include "app/objects/edit_ops.hpp"

namespace tarnis::app::objects {
namespace {

// The position in this array is the handle's axis number: 0 is X, 1 is Y, 2 is Z.
constexpr std::array<glm::vec3, 3> kWorld{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};
constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

// An 800 × 600 view of the origin from `distance` metres, heading `yaw`
// (0 looks along +y, so world X runs to the right and Z up on screen).
GizmoView view_of(float distance, float yaw = 0.0f, float pitch = 0.0f) {
  // With yaw and pitch left at 0 the eye sits at (0, -distance, 0), so world Y runs straight into
  // the screen.
  project::Camera camera;
  camera.target = glm::vec3(0.0f);
  camera.distance = distance;
  camera.yaw = yaw;
  camera.pitch = pitch;
  return gizmo_view(camera, ViewRect{0.0f, 0.0f, 800.0f, 600.0f}, 800, 600);
}

glm::vec2 screen(const GizmoView& v, const glm::vec3& p) {
  const std::optional<glm::vec2> s = to_screen(v, p);
  // A fatal ASSERT cannot be used in a function that returns a value; the fallback point lets the
  // test run on after the failure is recorded.
  EXPECT_TRUE(s);
  return s.value_or(glm::vec2(0.0f));
}

void expect_near(const glm::mat4& got, const glm::mat4& want, float tolerance = 1e-3f) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], tolerance) << "element " << c << "," << r;
}

glm::mat4 turn_about_origin(int axis, float degrees) {
  return rotate_about_centre(glm::vec3(0.0f),
                             rotation_about_axis(kWorld[static_cast<std::size_t>(axis)], degrees * kDeg));
}

TEST(GizmoHover, NearestHandleUnderEightPointsWinsEarlierOnTies) {
  // X shaft to the right, Y shaft up, from (100, 100).
  GizmoLayout layout;
  layout.centre = {100.0f, 100.0f};
  layout.handles = {{GizmoKind::AxisMove, 0, {{100.0f, 100.0f}, {185.0f, 100.0f}}},
                    {GizmoKind::AxisMove, 1, {{100.0f, 100.0f}, {100.0f, 15.0f}}}};
  struct Case {
    glm::vec2 pointer;
    std::optional<int> axis;
  };
  // The limit is exclusive: exactly 8 points away picks nothing. In the last case both shafts are
  // 7 away, so the order in layout.handles decides.
  for (const Case c : {Case{{109.0f, 93.0f}, 0},              // 7 from X, 9 from Y
                       Case{{91.0f, 50.0f}, std::nullopt},    // 9 from Y only
                       Case{{150.0f, 108.0f}, std::nullopt},  // 8 from X
                       Case{{107.0f, 93.0f}, 0}}) {           // 7 from both: the earlier
    const std::optional<GizmoHit> hit = hovered_handle(gizmo_candidates(layout, c.pointer));
    // Once this holds, a hit implies that the case names an axis, so *c.axis below is not read
    // from an empty optional.
    ASSERT_EQ(hit.has_value(), c.axis.has_value()) << c.pointer.x << "," << c.pointer.y;
    if (hit) {
      EXPECT_EQ(hit->axis, *c.axis);
    }
  }
}

TEST(GizmoHover, MovePressOnTheCentreTakesThePlaneAndOnTheShaftTheArrow) {
  const GizmoView v = view_of(10.0f);
  const std::optional<GizmoLayout> layout = gizmo_layout(GizmoMode::Move, v, glm::vec3(0.0f), kWorld);
  ASSERT_TRUE(layout);
  struct Case {
    float along_x;  // points right of the centre, on the X shaft
    GizmoKind kind;
  };
  // All four points lie on the X shaft, at distance 0 from it. At 3 points the plane must still
  // win, so its candidate cannot simply compete with its distance from the centre; by 5 points the
  // arrow has taken over.
  for (const Case c : {Case{0.0f, GizmoKind::PlaneMove}, Case{3.0f, GizmoKind::PlaneMove},
                       Case{5.0f, GizmoKind::AxisMove}, Case{40.0f, GizmoKind::AxisMove}}) {
    const std::optional<GizmoHit> hit =
        hovered_handle(gizmo_candidates(*layout, layout->centre + glm::vec2(c.along_x, 0.0f)));
    ASSERT_TRUE(hit) << c.along_x;
    EXPECT_EQ(hit->kind, c.kind) << c.along_x;
    if (c.kind == GizmoKind::AxisMove) {
      EXPECT_EQ(hit->axis, 0);
    }
  }
}

TEST(GizmoLayoutTest, HandlesShowAbout85PointsWhateverTheDistance) {
  for (const float distance : {2.0f, 200.0f}) {
    const GizmoView v = view_of(distance);
    const std::optional<GizmoLayout> layout = gizmo_layout(GizmoMode::Move, v, glm::vec3(0.0f), kWorld);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->handles.front().axis, 0);
    // The X arrow lies across the view at yaw 0, so its length on screen is not foreshortened.
    const auto& shaft = layout->handles.front().points;
    EXPECT_NEAR(glm::length(shaft[1] - shaft[0]), 85.0f, 0.5f) << distance << " m";
  }
}

TEST(GizmoLayoutTest, CentreBehindTheCameraGivesNoGizmo) {
  const GizmoView v = view_of(10.0f);
  // The eye is at y = -10, so y = -20 is 10 m behind it, while y = 5 below is 15 m ahead.
  EXPECT_FALSE(gizmo_layout(GizmoMode::Turn, v, glm::vec3(0.0f, -20.0f, 0.0f), kWorld));
  EXPECT_TRUE(gizmo_layout(GizmoMode::Turn, v, glm::vec3(0.0f, 5.0f, 0.0f), kWorld));
}

TEST(GizmoSnap, NearestMultipleHalvesAwayFromZero) {
  struct Case {
    float value, step, want;
  };
  // 0.137 / 0.05 is 2.74, which rounds to 3 steps; ±2.5 steps go out to ±3; 37 / 15 is 2.47, so 2
  // steps or 30 degrees.
  for (const Case c : {Case{0.137f, 0.05f, 0.15f}, Case{-0.125f, 0.05f, -0.15f}, Case{0.125f, 0.05f, 0.15f},
                       Case{0.024f, 0.05f, 0.0f}, Case{37.0f * kDeg, 15.0f * kDeg, 30.0f * kDeg}})
    EXPECT_NEAR(snap(c.value, c.step), c.want, 1e-5f) << c.value;
}

// Press on the X axis 0.3 m out, drag along it.
TEST(GizmoDragDelta, AxisMoveFollowsTheAxisAndSnapsWithShift) {
  const GizmoView v = view_of(10.0f);
  const GizmoHit hit{GizmoKind::AxisMove, 0, 0.0f};
  const GizmoDrag drag = start_drag(hit, v, screen(v, {0.3f, 0.0f, 0.0f}), glm::vec3(0.0f), kWorld);
  EXPECT_NEAR(drag.start_parameter, 0.3f, 1e-3f);
  const glm::vec2 to = screen(v, {0.3f + 0.137f, 0.0f, 0.0f});
  EXPECT_NEAR(drag_delta(drag, v, to, false)[3].x, 0.137f, 1e-3f);
  // The tolerance is tighter than for the free drag because snapping absorbs the small error of
  // the trip through the screen: moves near 0.137 all land on 0.15.
  expect_near(drag_delta(drag, v, to, true), glm::translate(glm::mat4(1.0f), glm::vec3(0.15f, 0.0f, 0.0f)), 1e-5f);
}

// Seen from above, the Z ring's plane faces the viewer: the angle is the
// one between the press and the pointer in that plane.
TEST(GizmoDragDelta, TurnFromAboveUsesTheRingPlaneAndShiftGivesFifteenDegrees) {
  const GizmoView v = view_of(10.0f, 0.0f, -1.55f);
  const GizmoHit hit{GizmoKind::Turn, 2, 0.0f};
  const GizmoDrag drag = start_drag(hit, v, screen(v, {1.0f, 0.0f, 0.0f}), glm::vec3(0.0f), kWorld);
  ASSERT_TRUE(drag.start_point);
  const glm::vec2 to = screen(v, {std::cos(37.0f * kDeg), std::sin(37.0f * kDeg), 0.0f});
  expect_near(drag_delta(drag, v, to, false), turn_about_origin(2, 37.0f));
  expect_near(drag_delta(drag, v, to, true), turn_about_origin(2, 30.0f));
}

// The X ring seen edge-on: the angle is the pointer's around the centre on
// screen, its sign set by which side of the ring the camera is on.
TEST(GizmoDragDelta, TurnEdgeOnFollowsTheScreenAngle) {
  struct Case {
    float yaw;
    glm::vec2 pointer_offset;
    float degrees;
  };
  // Screen y grows downwards, so the press is 30 points above the centre. The pointer then swings
  // 45 degrees to the left in the first case and to the right in the second; both are -45 degrees
  // about X because the camera has changed sides.
  for (const Case c : {Case{0.05f, {-30.0f, -30.0f}, -45.0f}, Case{-0.05f, {30.0f, -30.0f}, -45.0f}}) {
    const GizmoView v = view_of(10.0f, c.yaw);
    const glm::vec2 centre = screen(v, glm::vec3(0.0f));
    const GizmoDrag drag =
        start_drag({GizmoKind::Turn, 0, 0.0f}, v, centre + glm::vec2(0.0f, -30.0f), glm::vec3(0.0f), kWorld);
    expect_near(drag_delta(drag, v, centre + c.pointer_offset, false), turn_about_origin(0, c.degrees));
  }
}

TEST(GizmoDragDelta, AxisScaleMirrorsThroughTheCentreAndStopsAtOneHundredth) {
  const GizmoView v = view_of(10.0f);
  const GizmoDrag drag =
      start_drag({GizmoKind::AxisScale, 0, 0.0f}, v, screen(v, {0.5f, 0.0f, 0.0f}), glm::vec3(0.0f), kWorld);
  struct Case {
    float to_x, factor;
  };
  // The factor is the pointer's position along the axis over the press's 0.5: -0.5 gives -1 and
  // 1.0 gives 2. 0.002 would give 0.004 and is held at 0.01, since a factor near zero would
  // flatten the object.
  for (const Case c : {Case{-0.5f, -1.0f}, Case{0.002f, 0.01f}, Case{1.0f, 2.0f}}) {
    const glm::mat4 d = drag_delta(drag, v, screen(v, {c.to_x, 0.0f, 0.0f}), false);
    EXPECT_NEAR(d[0][0], c.factor, 1e-3f) << c.to_x;
    EXPECT_NEAR(d[1][1], 1.0f, 1e-5f);
    EXPECT_NEAR(d[2][2], 1.0f, 1e-5f);
  }
}

TEST(GizmoDragDelta, UniformScaleReferenceIsAtLeastFourPoints) {
  const GizmoView v = view_of(10.0f);
  const glm::vec2 c = screen(v, glm::vec3(0.0f));
  const GizmoDrag drag =
      start_drag({GizmoKind::UniformScale, 0, 0.0f}, v, c + glm::vec2(2.0f, 0.0f), glm::vec3(0.0f), kWorld);
  // The press is 2 points out but counts as 4, so 8 points give 2 rather than 4.
  EXPECT_NEAR(drag_delta(drag, v, c + glm::vec2(8.0f, 0.0f), false)[0][0], 2.0f, 1e-4f);
  EXPECT_NEAR(drag_delta(drag, v, c + glm::vec2(0.04f, 0.0f), true)[0][0], 0.05f, 1e-5f) << "Shift keeps 5 %";
}

TEST(GizmoDragDelta, DegenerateViewKeepsTheDragAsItWas) {
  GizmoView v = view_of(10.0f);
  const GizmoDrag drag =
      start_drag({GizmoKind::PlaneMove, 0, 0.0f}, v, screen(v, glm::vec3(0.0f)), glm::vec3(0.0f), kWorld);
  // The view breaks after start_drag, so the drag itself holds a valid start and the NaN can come
  // from the view alone.
  v.inverse = glm::mat4(std::numeric_limits<float>::quiet_NaN());
  v.view_proj = v.inverse;
  for (const GizmoKind kind :
       {GizmoKind::AxisMove, GizmoKind::PlaneMove, GizmoKind::Turn, GizmoKind::AxisScale, GizmoKind::UniformScale}) {
    // Each kind reuses the start recorded for the plane move; what matters is that the result is
    // close to identity, as a NaN in it would spread to whatever it multiplies.
    GizmoDrag d = drag;
    d.kind = kind;
    EXPECT_TRUE(near_identity(drag_delta(d, v, {400.0f, 250.0f}, false))) << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace tarnis::app::objects
