/*
 * Checks the camera control of the 3D view as plain functions, with no window or renderer. Most
 * tests take a frame of input from hovering(), change a few fields, turn it into actions with
 * route_view_input and apply those to a camera with apply_navigation; the routing table stops at
 * the actions. The others cover the scripted flight, angle folding, render size, picking through
 * the depth value, placing a performer, and touch tracking. Flights and touches carry state from
 * call to call, so the order and number of their calls are part of what is tested. Positions are
 * checked by projecting them back to pixels, so a wrong sign or axis shows up as a wrong place in
 * the picture.
 */
#include "app/navigation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace tarnis::app {
namespace {

using project::Camera;
constexpr float kPi = std::numbers::pi_v<float>;
// Radians per degree: multiply to enter degrees, divide to read an angle back in degrees.
constexpr float kDeg = kPi / 180.0f;

// A view of 800 × 450 points at 2 pixels per point.
constexpr ViewRect kRect{{10.0f, 20.0f}, {800.0f, 450.0f}};
constexpr std::uint32_t kW = 1600, kH = 900;

// A resting frame that the tests then alter. The pointer is at the middle of kRect, 10 + 400 and
// 20 + 225, which is why picks below expect pixel (800, 450).
ViewInput hovering() {
  ViewInput in;
  in.rect = kRect;
  in.hovered = true;
  in.pointer = glm::vec2(410.0f, 245.0f);
  in.dt = 1.0f / 60.0f;
  return in;
}

Camera camera_at(glm::vec3 target, float yaw, float pitch, float distance, float roll = 0.0f) {
  Camera c;
  c.target = target;
  c.yaw = yaw;
  c.pitch = pitch;
  c.distance = distance;
  c.roll = roll;
  return c;
}

// One frame of the view: route the input and move the camera.
void frame(Camera& camera, const ViewInput& in, const ViewContext& context = {}) {
  // Routing works with the picture's pixels, while the step is applied with the height of the view
  // in points, 450 here and not 900.
  apply_navigation(camera, route_view_input(in, context, kW, kH), in.rect.size.y);
}

// Where `p` lands in a `w` × `h` picture of `camera`, pixels from the top left.
glm::vec2 project_px(const Camera& camera, glm::vec3 p, std::uint32_t w, std::uint32_t h) {
  // The matrix gives clip coordinates; dividing by w gives −1 to 1 with y up. Pixels count
  // downwards, so y is flipped: y = 1 lands on row 0 and y = −1 on row h.
  const glm::vec4 clip = camera.view_proj(float(w) / float(h)) * glm::vec4(p, 1.0f);
  const glm::vec2 ndc = glm::vec2(clip) / clip.w;
  return {(ndc.x + 1.0f) * 0.5f * float(w), (1.0f - ndc.y) * 0.5f * float(h)};
}

// ---- the flight

TEST(NavigationFlight, EndsExactlyAtTheTargetOnTheThirtiethCall) {
  // The second distance is a million units, where a blend of from and to could miss the end by a
  // rounding error; the exact comparison below allows none.
  for (const float d : {1.0f, 1e6f}) {
    SCOPED_TRACE(d);
    CameraFlight flight{.from = camera_at({0.0f, 0.0f, 1.0f}, 0.3f, -0.2f, 10.0f),
                        .to = camera_at({d, -d, 2.0f}, -2.9f, 0.4f, d, 0.7f)};
    flight.to.fov_y_deg = 35.0f;
    // Calls 1 to 29 must each give a camera and not be done; the next one ends the flight.
    for (int call = 1; call < 30; ++call) {
      const FlightStep step = step_flight(flight);
      ASSERT_FALSE(step.done) << "call " << call;
      ASSERT_TRUE(step.camera);
    }
    const FlightStep last = step_flight(flight);
    EXPECT_TRUE(last.done);
    ASSERT_TRUE(last.camera);
    EXPECT_EQ(*last.camera, flight.to);
  }
}

TEST(NavigationFlight, DirectionFollowsTheBlendedEyeAndTarget) {
  // Target stays, eye swings from south to east of it: halfway the camera
  // looks from the south-east, whatever the two yaws say on their own.
  CameraFlight flight{.from = Camera::look_at({0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 50.0f),
                      .to = Camera::look_at({10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 50.0f)};
  // The yaws are now 0° and −450°, whose plain average is −225°. Blending the eye and target
  // instead puts the eye to the south-east, which gives the −45° expected below.
  flight.to.yaw -= 2.0f * kPi;  // same direction, another turn
  std::optional<Camera> mid;
  for (int call = 0; call < 15; ++call) mid = step_flight(flight).camera;
  // The fifteenth of thirty calls is the middle of the flight.
  ASSERT_TRUE(mid);
  EXPECT_NEAR(mid->yaw, -45.0f * kDeg, 1e-4f);
  EXPECT_NEAR(mid->target.x, 0.0f, 1e-5f);
}

TEST(NavigationFlight, WithEyeOnTargetYawAndRollTakeTheShortWay) {
  // 350° → 10° must pass 0°, never 180°; roll 170° → −170° passes 180°.
  Camera from = camera_at({1.0f, 2.0f, 3.0f}, 350.0f * kDeg, 0.0f, 0.0f, 170.0f * kDeg);
  // With distance 0 the eye sits on the target, so there is no direction between them to follow
  // and the angles themselves have to be blended.
  Camera to = camera_at({1.0f, 2.0f, 3.0f}, 10.0f * kDeg, 0.0f, 0.0f, -170.0f * kDeg);
  CameraFlight flight{.from = from, .to = to};
  for (int call = 1; call < 30; ++call) {
    const FlightStep step = step_flight(flight);
    ASSERT_TRUE(step.camera);
    // The yaw may only stay within 10° of zero: 350° is −10°, so the way runs from −10° to 10° and
    // is at 0° on call 15. The long way round would pass 180° and break this bound.
    EXPECT_LE(std::fabs(wrap_pi(step.camera->yaw)), 10.0f * kDeg + 1e-5f) << "call " << call;
    EXPECT_GE(std::fabs(wrap_pi(step.camera->roll)), 170.0f * kDeg - 1e-5f) << "call " << call;
    if (call == 15) {
      EXPECT_NEAR(wrap_pi(step.camera->yaw), 0.0f, 1e-5f);
    }
  }
}

TEST(NavigationFlight, StepsThatOverflowLeaveTheCameraAlone) {
  // A project camera may hold 3.4e38: its eye is infinite.
  const Camera huge = camera_at({3.4e38f, 0.0f, 0.0f}, -kPi / 2.0f, 0.0f, 3.4e38f);
  // The camera looks along −x, so its eye is at x = 3.4e38 + 3.4e38, beyond the largest float.
  CameraFlight flight{.from = Camera{}, .to = huge};
  for (int call = 1; call < 30; ++call) {
    const FlightStep step = step_flight(flight);
    // A step may come without a camera; the caller then keeps the one it has. A camera that is
    // given must be finite.
    if (step.camera) {
      EXPECT_TRUE(camera_finite(*step.camera)) << "call " << call;
    }
  }
  // The last call hands over the target camera even so, because it is taken as it stands and not
  // computed.
  EXPECT_EQ(step_flight(flight).camera, huge);
}

TEST(NavigationFlight, RollChangeIgnoresTheFoldsFullTurn) {
  // Folding 3.3 gives about −2.98, a jump of a full turn in the number but the same roll, so it is
  // no change. In the last row 3.1 + 0.1 folds to about −3.08: a full turn apart as well, but with
  // a real step of 0.1 inside.
  const struct {
    float before, after;
    bool changed;
  } cases[] = {
      {3.3f, fold_roll(3.3f), false},   // folded past 180°
      {-3.3f, fold_roll(-3.3f), false},
      {3.1f, 3.1f, false},
      {3.1f, 3.11f, true},
      {3.1f, fold_roll(3.1f + 0.1f), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roll_changed(c.before, c.after), c.changed) << c.before << " → " << c.after;
  }
}

// ---- degrees and turns

TEST(NavigationAngles, FoldDegreesAsTheViewShowsThem) {
  // Both ends are kept: 180° and −180° stay as they are. Values beyond lose whole turns, so 540°
  // becomes 180° and 725° becomes 5°.
  const struct {
    float in, out;
  } cases[] = {{185.0f, -175.0f}, {-185.0f, 175.0f}, {180.0f, 180.0f}, {-180.0f, -180.0f},
               {540.0f, 180.0f},  {725.0f, 5.0f},    {-30.0f, -30.0f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(fold_degrees(c.in), c.out, 1e-4f) << c.in;
  }
  // 340° apart is 20° the other way round.
  EXPECT_NEAR(wrap_pi(350.0f * kDeg - 10.0f * kDeg), -20.0f * kDeg, 1e-6f);
  EXPECT_NEAR(wrap_pi(-3.0f * kPi / 2.0f), kPi / 2.0f, 1e-6f);
}

// ---- render size

TEST(NavigationRenderSize, ScaleHeldToQuarterAndDoubleThenPixelRatio) {
  // A side is its length times the held scale, the adaptive scale and the pixel ratio, rounded,
  // then held between 2 and 16384. So 401 × 0.5 = 200.5 gives 201, and 3 × 0.5 = 1.5 gives 2. A
  // NaN or negative side falls to 2, and a NaN scale counts as 1. The adaptive scale is applied
  // after the hold: 0.5 × 2 pixels per point leaves 400 × 300 as it is.
  const struct {
    float w, h, scale, adaptive, ppp;
    RenderSize size;
  } cases[] = {
      {0.0f, 0.0f, 1.0f, 1.0f, 1.0f, {2, 2}},
      {-5.0f, NAN, 1.0f, 1.0f, 1.0f, {2, 2}},
      {400.0f, 300.0f, 1.0f, 1.0f, 1.0f, {400, 300}},
      {400.0f, 300.0f, 0.1f, 1.0f, 1.0f, {100, 75}},   // 0.25
      {400.0f, 300.0f, 3.0f, 1.0f, 1.0f, {800, 600}},  // 2
      {400.0f, 300.0f, 1.0f, 1.0f, 2.0f, {800, 600}},
      {400.0f, 300.0f, 1.0f, 0.5f, 2.0f, {400, 300}},  // adaptive scale multiplies
      {401.0f, 3.0f, 0.5f, 1.0f, 1.0f, {201, 2}},      // round, at least 2
      {400.0f, 300.0f, NAN, 1.0f, 1.0f, {400, 300}},
      {1e9f, 1e9f, 1.0f, 1.0f, 1.0f, {16384, 16384}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(view_render_size(c.w, c.h, c.scale, c.adaptive, c.ppp), c.size)
        << c.w << "×" << c.h << " scale " << c.scale << " × " << c.adaptive << " ppp " << c.ppp;
  }
}

TEST(NavigationPixel, PointerMapsIntoThePictureClamped) {
  // The offset in the view is doubled and cut: 400.3 × 2 = 800.6 gives 800, and 225.9 × 2 = 451.8
  // gives 451. The far corner maps to (1600, 900), one past the picture, so it is clamped to the
  // last pixel.
  const struct {
    glm::vec2 pointer;
    ViewPixel pixel;
  } cases[] = {
      {{10.0f, 20.0f}, {0, 0}},
      {{410.0f, 245.0f}, {800, 450}},
      {{410.3f, 245.9f}, {800, 451}},  // truncated
      {{810.0f, 470.0f}, {1599, 899}},
      {{-50.0f, 1e9f}, {0, 899}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(view_pixel(kRect, c.pointer, kW, kH), c.pixel) << c.pointer.x << ", " << c.pointer.y;
  }
  // The region's size is the divisor of the mapping, so a size of zero needs its own answer.
  EXPECT_EQ(view_pixel(ViewRect{}, {3.0f, 3.0f}, 2, 2), (ViewPixel{0, 0})) << "a region of no size";
}

// ---- mouse navigation

TEST(NavigationOrbit, DragTurnsInTheRolledPictureAndPitchStaysWithinLimits) {
  // A point of drag turns 0.006 rad, so 100 points give 0.6. With the picture rolled by 90° the
  // same sideways drag becomes pitch. 1000 points would be 6 rad, but pitch stops at 1.55, just
  // short of straight up or down at about 1.571.
  const struct {
    float roll;
    glm::vec2 drag;
    float yaw, pitch;
  } cases[] = {
      {0.0f, {100.0f, 0.0f}, 0.6f, 0.0f},
      {kPi / 2.0f, {100.0f, 0.0f}, 0.0f, 0.6f},  // the picture stands on its side
      {0.0f, {0.0f, -1000.0f}, 0.0f, 1.55f},
      {0.0f, {0.0f, 1000.0f}, 0.0f, -1.55f},
  };
  for (const auto& c : cases) {
    Camera cam = camera_at({0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 10.0f, c.roll);
    ViewInput in = hovering();
    in.primary_drag = true;
    in.drag_delta = c.drag;
    const ViewActions a = route_view_input(in, {}, kW, kH);
    EXPECT_TRUE(a.stop_flight);
    apply_navigation(cam, a, kRect.size.y);
    EXPECT_NEAR(cam.yaw, c.yaw, 1e-5f) << "roll " << c.roll;
    EXPECT_NEAR(cam.pitch, c.pitch, 1e-5f) << "roll " << c.roll;
  }
}

TEST(NavigationPan, SceneUnderThePointerFollowsIt) {
  const Camera cams[] = {
      camera_at({3.0f, -2.0f, 1.5f}, 0.4f, -0.3f, 25.0f),
      camera_at({0.0f, 40.0f, 6.0f}, -2.2f, 0.2f, 4.0f, 0.7f),
  };
  // The second start is rolled, so a pan that ignored the roll would move the scene off the
  // pointer's path.
  for (const Camera& start : cams) {
    const glm::vec2 drag{37.0f, -12.5f};
    Camera cam = start;
    ViewInput in = hovering();
    in.secondary_drag = true;
    in.drag_delta = drag;
    frame(cam, in);
    // The old target is the point to follow: in perspective, points nearer or farther than it
    // shift by other amounts for the same pan.
    const glm::vec2 before = project_px(start, start.target, kW, kH);
    const glm::vec2 after = project_px(cam, start.target, kW, kH);
    // Drags are in points and the picture in pixels, 2 per point, so the target must move by (74,
    // −25) pixels.
    const float ppp = float(kW) / kRect.size.x;
    EXPECT_NEAR(after.x - before.x, drag.x * ppp, 0.01f);
    EXPECT_NEAR(after.y - before.y, drag.y * ppp, 0.01f);
  }
}

TEST(NavigationZoom, WheelStaysWithinLimits) {
  const struct {
    float distance, wheel, expected;
  } cases[] = {
      {0.3f, 500.0f, 0.2f},
      {4000.0f, -500.0f, 5000.0f},
  };
  for (const auto& c : cases) {
    Camera cam = camera_at({}, 0.0f, 0.0f, c.distance);
    ViewInput in = hovering();
    in.wheel = c.wheel;
    // Ten strong notches go far past either limit, and the result must be the limit itself, which
    // is why the comparison is exact.
    for (int notch = 0; notch < 10; ++notch) frame(cam, in);
    EXPECT_EQ(cam.distance, c.expected);
  }
}

// ---- held keys

TEST(NavigationKeys, WalkMovesTargetAndEyeAlongTheHeading) {
  // Takes a pointer to one of the key flags and returns keys with just that one held.
  const auto held = [](auto field) {
    HeldKeys h;
    h.*field = true;
    return h;
  };
  // Walking covers 7 units a second, or 25 with Shift: 60 frames of 1/60 s give 7. A frame of 0.5
  // s is cut to 0.1 s, hence 0.7, so a hitch does not throw the camera forward.
  const struct {
    HeldKeys keys;
    bool shift;
    float dt;
    int frames;
    glm::vec3 moved;
  } cases[] = {
      {held(&HeldKeys::w), false, 1.0f / 60.0f, 60, {7.0f, 0.0f, 0.0f}},
      {held(&HeldKeys::up), true, 1.0f / 60.0f, 60, {25.0f, 0.0f, 0.0f}},
      {held(&HeldKeys::w), false, 0.5f, 1, {0.7f, 0.0f, 0.0f}},  // a stalled frame counts 0.1 s
      {held(&HeldKeys::s), false, 0.1f, 10, {-7.0f, 0.0f, 0.0f}},
      {held(&HeldKeys::d), false, 0.1f, 10, {0.0f, -7.0f, 0.0f}},
      {held(&HeldKeys::left), false, 0.1f, 10, {0.0f, 7.0f, 0.0f}},
      {held(&HeldKeys::e), false, 0.1f, 10, {0.0f, 0.0f, 7.0f}},
      {held(&HeldKeys::q), false, 0.1f, 10, {0.0f, 0.0f, -7.0f}},
  };
  for (const auto& c : cases) {
    // Yaw 90° looks along +x, so forward is +x and right is −y. The pitch of −0.4 must not leak
    // into the walk: W keeps its height and its full speed although the camera looks down.
    const Camera start = camera_at({1.0f, 2.0f, 3.0f}, 90.0f * kDeg, -0.4f, 12.0f);
    Camera cam = start;
    ViewInput in = hovering();
    in.held = c.keys;
    in.shift = c.shift;
    in.dt = c.dt;
    // Routing alone moves nothing; this call only reads the flags, and the frames below do the
    // walking.
    const ViewActions a = route_view_input(in, {}, kW, kH);
    EXPECT_TRUE(a.stop_flight);
    EXPECT_TRUE(a.repaint);
    for (int i = 0; i < c.frames; ++i) frame(cam, in);
    const glm::vec3 moved = cam.target - start.target;
    // Target and eye must move by the same amount, or the walk would also turn the camera or
    // change its distance.
    const glm::vec3 eye_moved = cam.eye() - start.eye();
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(moved[k], c.moved[k], 1e-3f) << "axis " << k << ", dt " << c.dt;
      EXPECT_NEAR(eye_moved[k], c.moved[k], 1e-3f) << "axis " << k << ", dt " << c.dt;
    }
  }
}

TEST(NavigationKeys, RollTurnsAndFoldsThroughDegrees) {
  // Z and C roll 30° a second, or 90° with Shift. A third of a second adds 10° to 175°, and 185°
  // is folded to −175°.
  const struct {
    bool z, c, shift, ctrl;
    float start_deg, seconds, end_deg;
  } cases[] = {
      {true, false, false, false, 0.0f, 1.0f, 30.0f},
      {false, true, false, false, 0.0f, 1.0f, -30.0f},
      {true, false, true, false, 0.0f, 1.0f, 90.0f},
      {true, false, false, false, 175.0f, 1.0f / 3.0f, -175.0f},  // 175° + 10°
      {false, true, false, false, -175.0f, 1.0f / 3.0f, 175.0f},
      {true, false, false, true, 20.0f, 1.0f, 20.0f},  // Ctrl+Z is undo, not a roll
  };
  for (const auto& c : cases) {
    Camera cam = camera_at({}, 0.2f, -0.1f, 10.0f, c.start_deg * kDeg);
    ViewInput in = hovering();
    in.held.z = c.z;
    in.held.c = c.c;
    in.shift = c.shift;
    in.ctrl = c.ctrl;
    // Rounded, because a third times 60 can come out just under 20 and would be cut to 19 frames.
    const int frames = int(std::lround(c.seconds * 60.0f));
    for (int i = 0; i < frames; ++i) frame(cam, in);
    EXPECT_NEAR(cam.roll / kDeg, c.end_deg, 1e-3f) << c.start_deg << (c.z ? " Z" : " C");
  }
}

TEST(NavigationKeys, NonFiniteStepsAreDropped) {
  // Moving right from x = 3.4e38 by a pan the size of the huge view overflows.
  const Camera huge = camera_at({3.4e38f, 0.0f, 0.0f}, 0.0f, 0.0f, 3.4e38f);
  Camera cam = huge;
  ViewActions a;
  a.pan = {-1.0f, 0.0f};
  // False reports that nothing changed. The step has to be dropped whole: a camera with one
  // infinite part would stay broken in every later frame.
  EXPECT_FALSE(apply_navigation(cam, a, kRect.size.y));
  EXPECT_EQ(cam, huge);

  ViewActions finite_steps;
  finite_steps.roll = 0.1f;
  // Zoom is a factor on the distance, so 0.5 brings 3.4e38 down to 1.7e38, still within a float.
  finite_steps.zoom = 0.5f;
  EXPECT_TRUE(apply_navigation(cam, finite_steps, kRect.size.y)) << "finite steps still act";
  EXPECT_TRUE(camera_finite(cam));
}

// ---- routing

TEST(NavigationRouting, BranchesAndClicks) {
  const ViewContext objects{.objects_branch = true};
  const ViewContext measure{.measure_on = true};
  const ViewContext placing{.placing_performer = true};
  const auto keys = [](std::vector<KeyDown> k) { return k; };
  // Each case starts from a fresh hovering() frame, `input` alters it, and `check` looks at the
  // routed actions without applying them to a camera.
  const struct Case {
    const char* name;
    ViewContext context;
    std::function<void(ViewInput&)> input;
    std::vector<KeyDown> pressed;
    std::function<void(const ViewActions&)> check;
  } cases[] = {
      {"objects click picks and does not navigate", objects,
       [](ViewInput& in) {
         in.clicked = true;
         in.ctrl = true;
         in.wheel = 100.0f;
       },
       {},
       [](const ViewActions& a) {
         ASSERT_TRUE(a.pick_object);
         EXPECT_EQ(a.pick_object->pixel, (ViewPixel{800, 450}));
         EXPECT_TRUE(a.pick_object->toggle);
         EXPECT_FALSE(a.pick_object->double_click);
         // A zoom of 1 is no zoom, so the wheel turned in the same frame was ignored on this
         // branch.
         EXPECT_EQ(a.zoom, 1.0f);
       }},
      {"objects double-click goes into the group and does not fly", objects,
       [](ViewInput& in) {
         // A double-click frame has both flags set, so it must give one pick marked as double and
         // not a flight as well.
         in.clicked = true;
         in.double_clicked = true;
       },
       {},
       [](const ViewActions& a) {
         ASSERT_TRUE(a.pick_object);
         EXPECT_TRUE(a.pick_object->double_click);
         EXPECT_FALSE(a.fly_pick);
       }},
      {"objects Shift+click opens the popup", objects,
       [](ViewInput& in) {
         in.clicked = true;
         in.shift = true;
       },
       {},
       [](const ViewActions& a) {
         EXPECT_FALSE(a.pick_object);
         ASSERT_TRUE(a.pick_at_pixel);
         // The popup request carries the pointer in points of the view, not only the pixel under
         // it.
         EXPECT_EQ(a.pick_at_pixel->pointer, glm::vec2(410.0f, 245.0f));
       }},
      {"gizmo holding the pointer ends input", ViewContext{.objects_branch = true, .gizmo_took_pointer = true},
       [](ViewInput& in) {
         in.clicked = true;
         in.wheel = 100.0f;
       },
       keys({{Key::G}}),
       [](const ViewActions& a) {
         // The click, the key and the wheel are all dropped, though each acts on its own when the
         // gizmo does not hold the pointer.
         EXPECT_FALSE(a.pick_object);
         EXPECT_FALSE(a.gizmo_mode);
         EXPECT_EQ(a.zoom, 1.0f);
       }},
      {"object keys, later gizmo key wins", objects, [](ViewInput&) {},
       keys({{Key::G}, {Key::R}, {Key::T, true}, {Key::H}, {Key::Backspace, true}, {Key::D, true}, {Key::Escape}}),
       [](const ViewActions& a) {
         // G comes first and R later, so R decides. T is later still but held with Ctrl, which
         // keeps it from being a gizmo key.
         EXPECT_EQ(a.gizmo_mode, GizmoMode::Turn);
         EXPECT_TRUE(a.toggle_hide);
         EXPECT_TRUE(a.delete_selected);
         EXPECT_TRUE(a.duplicate_selected);
         EXPECT_TRUE(a.escape_selection);
       }},
      {"object keys need Ctrl where they should and not otherwise", objects, [](ViewInput&) {},
       keys({{Key::G, true}, {Key::H, true}, {Key::Backspace}, {Key::D}}),
       [](const ViewActions& a) {
         EXPECT_FALSE(a.gizmo_mode);
         EXPECT_FALSE(a.toggle_hide);
         EXPECT_FALSE(a.delete_selected);
         EXPECT_FALSE(a.duplicate_selected);
       }},
      {"Escape in fullscreen leaves the selection", ViewContext{.objects_branch = true, .fullscreen = true},
       [](ViewInput&) {}, keys({{Key::Escape}}),
       [](const ViewActions& a) { EXPECT_FALSE(a.escape_selection); }},
      {"object keys wait for the view's hover and keyboard", objects, [](ViewInput& in) { in.text_focus = true; },
       keys({{Key::Delete}}), [](const ViewActions& a) { EXPECT_FALSE(a.delete_selected); }},
      {"measure click adds a point only", ViewContext{.measure_on = true, .placing_performer = true},
       [](ViewInput& in) { in.clicked = true; }, {},
       [](const ViewActions& a) {
         // Measuring and placing are both on here, and measuring goes first.
         EXPECT_EQ(a.branch, ViewBranch::Measure);
         EXPECT_EQ(a.measure_point, (ViewPixel{800, 450}));
         EXPECT_FALSE(a.place_performer);
       }},
      {"measure Escape turns it off", measure, [](ViewInput&) {}, keys({{Key::Escape}}),
       [](const ViewActions& a) { EXPECT_TRUE(a.measure_off); }},
      {"measure drag still orbits", measure,
       [](ViewInput& in) {
         // 10 points at 0.006 rad each make the 0.06 expected below.
         in.primary_drag = true;
         in.drag_delta = {10.0f, 0.0f};
       },
       {}, [](const ViewActions& a) { EXPECT_NEAR(a.orbit.x, 0.06f, 1e-7f); }},
      {"text focus silences walk and roll", {},
       [](ViewInput& in) {
         in.text_focus = true;
         in.held.w = true;
         in.held.z = true;
       },
       {},
       [](const ViewActions& a) {
         EXPECT_EQ(a.walk, glm::vec3(0.0f));
         EXPECT_EQ(a.roll, 0.0f);
         EXPECT_FALSE(a.repaint);
       }},
      {"held keys act while dragged off the view", {},
       [](ViewInput& in) {
         // A drag that has left the view stands in for the hover, so walking does not stop when
         // the pointer crosses the edge. The next case has neither, and the same key does nothing.
         in.hovered = false;
         in.primary_drag = true;
         in.held.w = true;
       },
       {}, [](const ViewActions& a) { EXPECT_GT(a.walk.x, 0.0f); }},
      {"keys and wheel need the view", {},
       [](ViewInput& in) {
         in.hovered = false;
         in.held.w = true;
         in.wheel = 100.0f;
         in.pinch = 2.0f;
       },
       {},
       [](const ViewActions& a) {
         EXPECT_EQ(a.walk, glm::vec3(0.0f));
         EXPECT_EQ(a.zoom, 1.0f);
       }},
      {"a pinch zooms and leaves the flight", {}, [](ViewInput& in) { in.pinch = 1.25f; }, {},
       [](const ViewActions& a) {
         // The factor is the inverse of the pinch, 1 / 1.25 = 0.8: fingers spreading bring the
         // camera closer.
         EXPECT_FLOAT_EQ(a.zoom, 0.8f);
         EXPECT_FALSE(a.stop_flight);
       }},
      {"the wheel zooms and stops the flight", {}, [](ViewInput& in) { in.wheel = 100.0f; }, {},
       [](const ViewActions& a) {
         // 100 units of wheel times 0.0015 give exp(−0.15), about 0.86 of the distance.
         EXPECT_FLOAT_EQ(a.zoom, std::exp(-0.15f));
         EXPECT_TRUE(a.stop_flight);
       }},
      {"Ctrl+wheel zooms by the zoom keys' factor only", {},
       [](ViewInput& in) {
         in.wheel = 100.0f;
         in.ctrl = true;
       },
       {},
       [](const ViewActions& a) {
         // About 0.61. If the wheel's own 0.15 were added to the 0.5, it would be exp(−0.65),
         // about 0.52.
         EXPECT_FLOAT_EQ(a.zoom, std::exp(-0.5f));
         EXPECT_FALSE(a.stop_flight);
       }},
      {"double-click flies", {},
       [](ViewInput& in) {
         in.clicked = true;
         in.double_clicked = true;
       },
       {},
       [](const ViewActions& a) {
         EXPECT_EQ(a.fly_pick, (ViewPixel{800, 450}));
         EXPECT_FALSE(a.pick_at_pixel);
       }},
      {"secondary click opens the popup", {}, [](ViewInput& in) { in.secondary_clicked = true; }, {},
       [](const ViewActions& a) { EXPECT_TRUE(a.pick_at_pixel); }},
      {"long touch opens the popup", {}, [](ViewInput& in) { in.long_touch = true; }, {},
       [](const ViewActions& a) { EXPECT_TRUE(a.pick_at_pixel); }},
      {"a plain click does nothing", {}, [](ViewInput& in) { in.clicked = true; }, {},
       [](const ViewActions& a) {
         EXPECT_FALSE(a.fly_pick);
         EXPECT_FALSE(a.pick_at_pixel);
         EXPECT_FALSE(a.stop_flight);
       }},
      {"no pointer, no pick", {},
       [](ViewInput& in) {
         // Clicks can arrive in a frame that has no pointer position; with no pixel to pick at,
         // they must be dropped.
         in.pointer.reset();
         in.double_clicked = true;
         in.secondary_clicked = true;
       },
       {},
       [](const ViewActions& a) {
         EXPECT_FALSE(a.fly_pick);
         EXPECT_FALSE(a.pick_at_pixel);
       }},
      {"placing click places", placing, [](ViewInput& in) { in.clicked = true; }, {},
       [](const ViewActions& a) { EXPECT_EQ(a.place_performer, (ViewPixel{800, 450})); }},
      {"placing Shift+click opens the popup instead", placing,
       [](ViewInput& in) {
         in.clicked = true;
         in.shift = true;
       },
       {},
       [](const ViewActions& a) {
         EXPECT_FALSE(a.place_performer);
         EXPECT_TRUE(a.pick_at_pixel);
       }},
      {"Escape ends placing before the click", placing, [](ViewInput& in) { in.clicked = true; },
       keys({{Key::Escape}}),
       [](const ViewActions& a) {
         // Escape and the click fall in the same frame, and the key is handled first, so no
         // performer is placed on the way out.
         EXPECT_TRUE(a.stop_placing);
         EXPECT_FALSE(a.place_performer);
       }},
  };
  for (const Case& c : cases) {
    // The checks run in lambdas shared by one loop, so a failing line alone would not tell which
    // row it came from.
    SCOPED_TRACE(c.name);
    ViewInput in = hovering();
    c.input(in);
    // Set after `input` has run, so keys belong in the table's own column: any that `input` put
    // there are overwritten.
    in.pressed = c.pressed;
    c.check(route_view_input(in, c.context, kW, kH));
  }
}

// ---- picks

TEST(NavigationPicks, UnprojectUsesTheReversedDepth) {
  // Odd sides put a pixel centre on the view's axis; depth near/distance is
  // the target (the near plane stands 0.05 m in front of the eye).
  const Camera cam = camera_at({2.0f, 5.0f, 1.0f}, 0.7f, -0.4f, 30.0f, 0.3f);
  // Pixel (400, 225) has its centre at (400.5, 225.5), exactly half of 801 × 451. Reversed depth
  // is 1 at the near plane and falls towards 0 far away, so 0.05 / 30 stands for a point 30 m in
  // front of the eye.
  const auto centre = unproject_pixel(cam, 801, 451, {400, 225}, 0.05f / 30.0f);
  ASSERT_TRUE(centre);
  EXPECT_LT(glm::length(*centre - cam.target), 1e-3f);

  // Depth 0.01 is 0.05 / 0.01 = 5 m along the axis. This pixel lies off the axis, so projecting
  // the point back tests the x and y directions too, with the roll in play.
  const auto corner = unproject_pixel(cam, 801, 451, {3, 440}, 0.01f);
  ASSERT_TRUE(corner);
  const glm::vec2 px = project_px(cam, *corner, 801, 451);
  EXPECT_NEAR(px.x, 3.5f, 1e-2f);
  EXPECT_NEAR(px.y, 440.5f, 1e-2f);
}

TEST(NavigationPicks, OrbitAboutKeepsTheEye) {
  const Camera cam = Camera::look_at({0.0f, -20.0f, 5.2f}, {0.0f, 9.6f, 5.2f}, 50.0f);
  const struct {
    glm::vec3 hit;
    float distance;
  } cases[] = {
      {{1.0f, 5.0f, 3.0f}, glm::length(glm::vec3(1.0f, 25.0f, -2.2f))},
      {{0.0f, -19.8f, 5.2f}, 0.5f},  // closer than half a metre
  };
  // The eye stays and the hit point becomes the target, so the distance is the length from eye to
  // hit: from (0, −20, 5.2) to (1, 5, 3) that is the length of (1, 25, −2.2).
  for (const auto& c : cases) {
    const auto next = orbit_about(cam, c.hit);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->target, c.hit);
    EXPECT_NEAR(next->distance, c.distance, 1e-4f);
    EXPECT_EQ(next->fov_y_deg, cam.fov_y_deg);
    // The second hit is 0.2 m from the eye and the distance is held at 0.5 m, so there the eye has
    // to back off and cannot be compared.
    if (c.distance > 0.5f) {
      EXPECT_LT(glm::length(next->eye() - cam.eye()), 1e-4f);
    }
  }
  // This eye overflows to minus infinity, so there is no distance to orbit at and the result is
  // empty.
  EXPECT_FALSE(orbit_about(camera_at({-3.4e38f, 0.0f, 0.0f}, kPi / 2.0f, 0.0f, 3.4e38f), {}));
}

TEST(NavigationPicks, PlacingWritesSideAndFacingOnTheFloor) {
  project::StageFrame frame;
  frame.origin = {2.0f, 3.0f, 0.5f};
  // Facing and side are of length 1 and at right angles but turned away from the world axes, so
  // swapping them or ignoring the frame would miss the pixel.
  frame.facing = {0.6f, 0.8f, 0.0f};
  frame.side = {-0.8f, 0.6f, 0.0f};
  const Camera cam = Camera::look_at({-6.0f, -14.0f, 9.0f}, {2.0f, 3.0f, 0.5f}, 50.0f);
  project::PerformerSettings people;
  people.custom.resize(2);

  for (const ViewPixel pixel : {ViewPixel{800, 450}, ViewPixel{130, 820}, ViewPixel{1500, 600}}) {
    ASSERT_TRUE(place_performer(cam, kW, kH, pixel, frame, people, 1));
    const project::Performer& p = people.custom[1];
    // Rebuilds the world point as the settings mean it: x along the side, d along the facing, both
    // from the origin at floor height 0.5.
    const glm::vec3 world = frame.origin + p.x * frame.side + p.d * frame.facing;
    const glm::vec2 px = project_px(cam, world, kW, kH);
    // The half pixel is there because the ray goes through the centre of the pixel.
    EXPECT_NEAR(px.x, pixel.x + 0.5f, 0.01f) << pixel.x << ", " << pixel.y;
    EXPECT_NEAR(px.y, pixel.y + 0.5f, 0.01f) << pixel.x << ", " << pixel.y;
  }
  // Index 1 was placed three times, and its neighbour must still hold the defaults.
  EXPECT_EQ(people.custom[0], project::Performer{});

  const project::PerformerSettings before = people;
  // Used with a height of 901, where row 450 has its centre on the view's axis. The ray then runs
  // level in the plane of the floor and never crosses it at a single point.
  const Camera level = camera_at({0.0f, 0.0f, 0.5f}, 0.0f, 0.0f, 10.0f);  // eye at floor height
  // The eye is about 1.1 high, above the floor at 0.5, and looks up, so the line meets the floor
  // only behind it.
  const Camera upward = camera_at({0.0f, 0.0f, 5.0f}, 0.0f, 0.4f, 10.0f);
  const struct {
    const char* name;
    Camera cam;
    std::uint32_t h;
    std::optional<project::StageFrame> frame;
    std::size_t index;
  } nothing[] = {
      {"ray along the floor", level, 901, frame, 0},
      {"floor behind the camera", upward, kH, frame, 0},
      {"index past the list", cam, kH, frame, 2},
      {"no stage frame", cam, kH, std::nullopt, 0},
  };
  // A refusal must also leave the list as it was, not half written.
  for (const auto& c : nothing) {
    EXPECT_FALSE(place_performer(c.cam, kW, c.h, {800, 450}, c.frame, people, c.index)) << c.name;
    EXPECT_EQ(people, before) << c.name;
  }
}

// ---- touch

TEST(NavigationTouch, PinchIsTheDistanceOverLastFrames) {
  TouchTracker t;
  const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // a and b are 100 points apart, a and b2 125, so going from one pair to the other is a pinch of
  // 1.25.
  const Touch a{1, 100.0f, 100.0f}, b{2, 200.0f, 100.0f}, b2{2, 225.0f, 100.0f}, c{3, 0.0f, 0.0f};
  const std::vector<Touch> two{a, b}, spread{a, b2}, three{a, b2, c};
  // The first frame with two fingers has no earlier distance to compare with, so it gives the
  // neutral 1.
  EXPECT_EQ(track_touches(t, two, now).pinch, 1.0f);
  EXPECT_FLOAT_EQ(track_touches(t, spread, now).pinch, 1.25f);
  EXPECT_EQ(track_touches(t, three, now).pinch, 1.0f);
  // The frame with three fingers dropped the old distance; without that, the pinch would jump when
  // the third finger lifts.
  EXPECT_EQ(track_touches(t, spread, now).pinch, 1.0f) << "a new pair starts again";
}

TEST(NavigationTouch, LongTouchFiresOnceForAStillFinger) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  // The still finger drifts by (3, 4), which is 5 points and under the limit of 6. It fires at 500
  // ms and not again at 900 ms. A finger that once moved 7 points stays out even after it returns
  // to its start, and a new id restarts the time: at 600 ms finger 8 has been down for only 200
  // ms.
  const struct {
    const char* name;
    std::vector<std::pair<std::chrono::milliseconds, Touch>> frames;  // one finger per frame
    std::vector<bool> fired;
  } cases[] = {
      {"held still", {{0ms, {7, 50, 50}}, {400ms, {7, 53, 54}}, {500ms, {7, 53, 54}}, {900ms, {7, 53, 54}}},
       {false, false, true, false}},
      {"moved past 6 points", {{0ms, {7, 50, 50}}, {200ms, {7, 57, 50}}, {600ms, {7, 50, 50}}}, {false, false, false}},
      {"another finger starts over", {{0ms, {7, 50, 50}}, {400ms, {8, 50, 50}}, {600ms, {8, 50, 50}}},
       {false, false, false}},
  };
  for (const auto& c : cases) {
    // One tracker for the whole case, as the start time, the start place and the fact that it has
    // fired must last from frame to frame.
    TouchTracker t;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const Touch finger = c.frames[i].second;
      // The span points at the local `finger`, which lives only until the end of this turn of the
      // loop.
      const TouchStep step = track_touches(t, std::span(&finger, 1), t0 + c.frames[i].first);
      EXPECT_EQ(step.long_touch, c.fired[i]) << c.name << ", frame " << i;
      EXPECT_EQ(step.pointer, glm::vec2(finger.x, finger.y)) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarnis::app
