/*
 * Turns pointer, wheel, key and touch input over the 3D view into camera moves and picks.
 * route_view_input only decides: it fills a ViewActions from one frame's input and leaves the
 * camera alone, and apply_navigation then carries out the orbit, pan, zoom, roll and walk parts.
 * Flights run apart from this, one step_flight call at a time, and stop_flight in the actions asks
 * for them to end. track_touches keeps its state between calls and reports pinch, pointer and long
 * touch. Results with non-finite camera fields are dropped rather than stored.
 */
#include "app/navigation.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <glm/ext/matrix_double4x4.hpp>
#include <glm/ext/vector_double4.hpp>
#include <glm/matrix.hpp>

namespace tarnis::app {

namespace {

constexpr double kPi = std::numbers::pi;
// A flight lasts this many step_flight calls, however much time passes between them.
constexpr int kFlightCalls = 30;
// Radians per point dragged: 100 points turn the camera 0.6 rad, about 34°.
constexpr float kOrbitPerPoint = 0.006f;
constexpr float kWheelRate = 0.0015f;   // e^(−rate·s) per wheel point
constexpr float kZoomKeyPoints = 200.0f;  // Ctrl+wheel: z = e^(s/200)
constexpr float kMaxStep = 0.1f;          // a stalled frame moves no further than this
constexpr float kRollRate = std::numbers::pi_v<float> / 6.0f;
constexpr float kFastRollRate = std::numbers::pi_v<float> / 2.0f;
constexpr float kWalkSpeed = 7.0f;
constexpr float kFastWalkSpeed = 25.0f;
// Eye and target closer than this give no usable direction, so step_flight blends the yaw instead.
constexpr float kMinFlightDistance = 0.01f;
constexpr float kMinOrbitDistance = 0.5f;
constexpr float kLongTouchPoints = 6.0f;
constexpr std::chrono::milliseconds kLongTouchTime{500};
constexpr std::uint32_t kMinSide = 2;
constexpr std::uint32_t kMaxSide = 16384;

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float smoothstep(float s) { return s * s * (3.0f - 2.0f * s); }

// Applies `step` to a copy and keeps it only when every field stays finite.
template <typename Step>
void guarded(project::Camera& camera, Step step) {
  project::Camera next = camera;
  step(next);
  if (camera_finite(next)) camera = next;
}

// The direction of the ray through the centre of `pixel`, built from the same
// basis and lens view_proj draws with, so a point on the ray projects back
// into that pixel. Worked in doubles: far from the origin, unprojecting two
// points a few centimetres apart through the float matrix loses the direction.
glm::dvec3 pixel_ray(const project::Camera& camera, std::uint32_t width, std::uint32_t height, ViewPixel pixel) {
  const double w = std::max<std::uint32_t>(width, 1);
  const double h = std::max<std::uint32_t>(height, 1);
  // The half pixel aims at the pixel's centre: with a width of 100, pixel 0 gives -0.99 and pixel
  // 99 gives 0.99. Rows count downward while NDC y points up, hence the flipped sign on the next
  // line.
  const double ndc_x = (pixel.x + 0.5) / w * 2.0 - 1.0;
  const double ndc_y = 1.0 - (pixel.y + 0.5) / h * 2.0;
  // Degrees times π/360 is half the vertical field of view in radians; its tangent is the half
  // height of the view at distance 1.
  const double half = std::tan(double(camera.fov_y_deg) * kPi / 360.0);
  const double aspect = std::max(w / h, 0.01);
  const double cp = std::cos(double(camera.pitch));
  const glm::dvec3 forward{std::sin(double(camera.yaw)) * cp, std::cos(double(camera.yaw)) * cp,
                           std::sin(double(camera.pitch))};
  const project::Camera::Basis b = camera.basis();
  // The result is not of unit length; a caller that needs distances along it must normalize it, as
  // place_performer does.
  return forward + glm::dvec3(b.right) * (ndc_x * half * aspect) + glm::dvec3(b.up) * (ndc_y * half);
}

}  // namespace

// ---- small camera helpers

bool camera_finite(const project::Camera& camera) {
  return finite(camera.target) && std::isfinite(camera.yaw) && std::isfinite(camera.pitch) &&
         std::isfinite(camera.distance) && std::isfinite(camera.fov_y_deg) && std::isfinite(camera.roll);
}

// Subtracts the nearest whole number of turns, which leaves the shortest signed turn: 3.5 becomes
// about -2.78.
float wrap_pi(float angle) { return static_cast<float>(std::remainder(double(angle), 2.0 * kPi)); }

// Doubles inside, so a roll folded past ±180° differs from the unfolded one
// by 2π to within the float's last bit and roll_changed can tell them apart.
float fold_degrees(float degrees) {
  // fmod keeps the sign and leaves less than a full turn, so one correction either way is enough:
  // 270 becomes -90. Both 180 and -180 stay as they are.
  double d = std::fmod(double(degrees), 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return static_cast<float>(d);
}

float fold_roll(float roll) {
  double d = std::fmod(double(roll) * 180.0 / kPi, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return static_cast<float>(d * kPi / 180.0);
}

// Compares rolls modulo a full turn: 3.1 and -3.1 differ by about 0.08, not 6.2. When the
// difference is not finite, equal infinities count as unchanged and a NaN counts as changed.
bool roll_changed(float before, float after, float epsilon) {
  const double diff = double(after) - double(before);
  if (!std::isfinite(diff)) return !(before == after);
  return std::fabs(std::remainder(diff, 2.0 * kPi)) > double(epsilon);
}

// ---- the flight

FlightStep step_flight(CameraFlight& flight) {
  // Count whole calls instead of summing 1/30 thirty times: the float sum
  // misses 1 by an ulp and the flight would take a 31st call.
  const float t = std::isfinite(flight.t) ? std::clamp(flight.t, 0.0f, 1.0f) : 0.0f;
  // After k calls t is k/30, so rounding t × 30 recovers k exactly: 0.5 gives 15, and this is call
  // 16. A non-finite t starts the flight over.
  const long calls = std::lround(t * kFlightCalls) + 1;
  flight.t = static_cast<float>(calls) / kFlightCalls;
  if (calls >= kFlightCalls) {
    // The last call hands out the destination itself, not a blend, so the camera lands exactly on
    // it. With a non-finite destination the flight still ends, but without a camera.
    FlightStep last{.camera = std::nullopt, .done = true};
    if (camera_finite(flight.to)) last.camera = flight.to;
    return last;
  }

  const project::Camera& from = flight.from;
  const project::Camera& to = flight.to;
  const float e = smoothstep(flight.t);
  // Target and eye are blended separately, and distance, yaw and pitch are then derived from the
  // two points. Easing makes the start and end slow: at t = 0.25, e is about 0.156.
  const glm::vec3 target = (1.0f - e) * from.target + e * to.target;
  const glm::vec3 eye = (1.0f - e) * from.eye() + e * to.eye();
  const glm::vec3 v = target - eye;
  const float length = glm::length(v);
  const float l = std::max(length, kMinFlightDistance);

  project::Camera cam;
  cam.target = target;
  cam.distance = l;
  if (length < kMinFlightDistance) {
    // Turns the short way round: from 3.0 to -3.0 the yaw moves by about +0.28, not -6.
    cam.yaw = from.yaw + e * wrap_pi(to.yaw - from.yaw);
  } else {
    // Yaw is measured from the +y axis toward +x, so x is the first argument of atan2. pixel_ray
    // and the walk use the same convention.
    cam.yaw = std::atan2(v.x / l, v.y / l);
  }
  cam.pitch = std::asin(std::clamp(v.z / l, -1.0f, 1.0f));
  cam.fov_y_deg = from.fov_y_deg + e * (to.fov_y_deg - from.fov_y_deg);
  cam.roll = from.roll + e * wrap_pi(to.roll - from.roll);

  FlightStep step;
  if (camera_finite(cam)) step.camera = cam;
  return step;
}

// ---- render size

RenderSize view_render_size(float width, float height, float render_scale, float adaptive, float pixels_per_point) {
  float s = render_scale * adaptive;
  if (!std::isfinite(s)) s = 1.0f;
  // The clamp covers the quality factors only; the display's pixel density is multiplied in
  // afterwards. 800 points at scale 0.5 and 2 pixels per point give 800 pixels.
  s = std::clamp(s, 0.25f, 2.0f);
  if (std::isfinite(pixels_per_point) && pixels_per_point > 0.0f) s *= pixels_per_point;
  const auto side = [s](float points) {
    const float px = std::round(points * s);
    // NaN compares false and lands on the smallest side.
    if (!(px >= float(kMinSide))) return kMinSide;
    // Compared as floats before the cast, because converting a float too large for the integer is
    // undefined. Infinity ends up here too.
    if (px >= float(kMaxSide)) return kMaxSide;
    return static_cast<std::uint32_t>(px);
  };
  return {side(width), side(height)};
}

// ---- one frame's input

ViewPixel view_pixel(const ViewRect& rect, glm::vec2 pointer, std::uint32_t width, std::uint32_t height) {
  const auto axis = [](float p, float min, float size, std::uint32_t n) -> std::uint32_t {
    if (n == 0 || !(size > 0.0f)) return 0;
    // With 800 pixels over 400 points starting at 100, a pointer at 300 falls on pixel 400. One at
    // the far edge, 500, would give 800 and is held to 799 below.
    const double f = double(n) * (double(p) - double(min)) / double(size);
    if (!(f > 0.0)) return 0;  // also NaN
    return static_cast<std::uint32_t>(std::min(f, double(n - 1)));
  };
  return {axis(pointer.x, rect.min.x, rect.size.x, width), axis(pointer.y, rect.min.y, rect.size.y, height)};
}

// The objects branch is tested before measuring, so it wins when both are on. Either branch may
// use up the input and return early; whatever it leaves falls through to navigation and then to
// the common clicks. That is why dragging still orbits while measuring.
ViewActions route_view_input(const ViewInput& input, const ViewContext& context, std::uint32_t width,
                             std::uint32_t height) {
  ViewActions a;
  const auto pixel = [&]() -> std::optional<ViewPixel> {
    if (!input.pointer) return std::nullopt;
    return view_pixel(input.rect, *input.pointer, width, height);
  };
  const bool escape = std::any_of(input.pressed.begin(), input.pressed.end(),
                                  [](const KeyDown& k) { return k.key == Key::Escape; });

  if (context.objects_branch) {
    a.branch = ViewBranch::Objects;
    if (input.hovered && !context.gizmo_took_pointer && !input.text_focus) {
      for (const KeyDown& k : input.pressed) {
        switch (k.key) {
          case Key::G:
            if (!k.ctrl) a.gizmo_mode = GizmoMode::Move;
            break;
          case Key::R:
            if (!k.ctrl) a.gizmo_mode = GizmoMode::Turn;
            break;
          case Key::T:
            if (!k.ctrl) a.gizmo_mode = GizmoMode::Scale;
            break;
          case Key::H:
            if (!k.ctrl) a.toggle_hide = true;
            break;
          case Key::Delete:
            a.delete_selected = true;
            break;
          // Backspace deletes only with Ctrl, while Delete needs no modifier.
          case Key::Backspace:
            if (k.ctrl) a.delete_selected = true;
            break;
          case Key::D:
            if (k.ctrl) a.duplicate_selected = true;
            break;
          case Key::Escape:
            if (!context.fullscreen) a.escape_selection = true;
            break;
          default:
            break;
        }
      }
    }
    // Returning before navigation keeps a drag on the gizmo from orbiting the camera as well.
    if (context.gizmo_took_pointer) return a;
    // A click with Shift is left for the common clicks at the end, where it opens the popup pick.
    if ((input.clicked || input.double_clicked) && !input.shift) {
      if (const auto p = pixel()) a.pick_object = ViewActions::ObjectPick{*p, input.ctrl, input.double_clicked};
      return a;
    }
  } else if (context.measure_on) {
    a.branch = ViewBranch::Measure;
    if (escape) {
      a.measure_off = true;
      return a;
    }
    if (input.clicked) {
      a.measure_point = pixel();
      return a;
    }
  }

  // Navigation.
  if (input.primary_drag && !input.shift && input.drag_delta != glm::vec2(0.0f)) {
    a.orbit = kOrbitPerPoint * input.drag_delta;
    a.stop_flight = true;
  }
  if (input.secondary_drag && input.drag_delta != glm::vec2(0.0f)) {
    // Dragging across the full height of the view gives a pan of 2, whatever its size in points.
    // The floor of 1 avoids dividing by zero.
    const float k = 2.0f / std::max(input.rect.size.y, 1.0f);
    a.pan = k * input.drag_delta;
    a.stop_flight = true;
  }
  if (input.hovered) {
    // The zoom factor z gathers a pinch and Ctrl+wheel, the zoom keys'
    // stand-in; like a pinch it leaves a flight running.
    float z = std::isfinite(input.pinch) && input.pinch > 0.0f ? input.pinch : 1.0f;
    if (input.wheel != 0.0f && std::isfinite(input.wheel)) {
      if (input.ctrl) {
        // 200 points of Ctrl+wheel make z equal e, and a.zoom is divided by z below. The plain
        // wheel multiplies a.zoom directly, and 100 points give about 0.86, so scrolling either
        // way has the same sense.
        z *= std::exp(input.wheel / kZoomKeyPoints);
      } else {
        a.zoom *= std::exp(-kWheelRate * input.wheel);
        a.stop_flight = true;
      }
    }
    // Factors within 0.0001 of 1 are ignored, so fingers resting on the view do not zoom.
    if (std::isfinite(z) && z > 0.0f && std::fabs(z - 1.0f) > 1e-4f) a.zoom /= z;
  }
  if ((input.primary_drag || input.secondary_drag || input.hovered) && !input.text_focus) {
    // After a stall of 0.5 s a walk at speed 7 advances 0.7 units, not 3.5.
    const float dt = std::isfinite(input.dt) ? std::clamp(input.dt, 0.0f, kMaxStep) : 0.0f;
    const HeldKeys& h = input.held;
    if ((h.z || h.c) && !input.ctrl) {
      const float rate = input.shift ? kFastRollRate : kRollRate;
      // Z wins when both keys are held.
      a.roll = (h.z ? rate : -rate) * dt;
      a.stop_flight = a.stop_flight || a.roll != 0.0f;
      a.repaint = true;  // a held key keeps turning without other input
    }
    const float speed = (input.shift ? kFastWalkSpeed : kWalkSpeed) * dt;
    // Opposite keys cancel out. The walk is then zero and leaves a flight running, though a
    // repaint is still requested.
    const auto amount = [speed](bool plus, bool minus) { return (plus ? speed : 0.0f) - (minus ? speed : 0.0f); };
    // The components are forward, right and up, in the order apply_navigation reads them.
    const glm::vec3 walk{amount(h.w || h.up, h.s || h.down), amount(h.d || h.right, h.a || h.left),
                         amount(h.e, h.q)};
    if (h.w || h.up || h.s || h.down || h.d || h.right || h.a || h.left || h.e || h.q) {
      a.walk = walk;
      a.stop_flight = a.stop_flight || walk != glm::vec3(0.0f);
      a.repaint = true;
    }
  }

  // Common clicks.
  bool placing = context.placing_performer;
  if (placing && escape) {
    a.stop_placing = true;
    // Clearing the local flag as well keeps a click in the same frame from placing the performer.
    placing = false;
  }
  const auto p = pixel();
  if (!p) return a;
  // Placing comes before the double click, so while placing, a click that also reports a double
  // click does not start a flight.
  if (input.clicked && placing && !input.shift) {
    a.place_performer = p;
  } else if (input.double_clicked) {
    a.fly_pick = p;
  } else if ((input.clicked && input.shift) || input.secondary_clicked || input.long_touch) {
    a.pick_at_pixel = ViewActions::PopupPick{*input.pointer, *p};
  }
  return a;
}

// The pan in `actions` is already in Camera::pan's units, scaled by the view
// height when it was routed.
bool apply_navigation(project::Camera& camera, const ViewActions& actions, float /*view_height*/) {
  // The copy lets the result tell whether the camera really changed. Each move below is guarded on
  // its own, so a pan that gives non-finite values is dropped without losing the orbit before it.
  const project::Camera before = camera;
  if (actions.orbit != glm::vec2(0.0f)) {
    guarded(camera, [&](project::Camera& c) { c.orbit(actions.orbit.x, actions.orbit.y); });
  }
  if (actions.pan != glm::vec2(0.0f)) guarded(camera, [&](project::Camera& c) { c.pan(actions.pan.x, actions.pan.y); });
  if (actions.zoom != 1.0f) guarded(camera, [&](project::Camera& c) { c.zoom(actions.zoom); });
  if (actions.roll != 0.0f) guarded(camera, [&](project::Camera& c) { c.roll = fold_roll(c.roll + actions.roll); });
  if (actions.walk != glm::vec3(0.0f)) {
    guarded(camera, [&](project::Camera& c) {
      // Pitch is left out, so walking forward while looking down stays level. At yaw 0 forward is
      // +y and right is +x.
      const glm::vec3 forward = project::unit_or_zero({std::sin(c.yaw), std::cos(c.yaw), 0.0f});
      const glm::vec3 right{forward.y, -forward.x, 0.0f};
      c.target += forward * actions.walk.x + right * actions.walk.y + glm::vec3(0.0f, 0.0f, actions.walk.z);
    });
  }
  return !(camera == before);
}

// ---- picks

std::optional<glm::vec3> unproject_pixel(const project::Camera& camera, std::uint32_t width, std::uint32_t height,
                                         ViewPixel pixel, float depth) {
  if (width == 0 || height == 0 || !camera_finite(camera)) return std::nullopt;
  const double w = width, h = height;
  // The matrix is widened before it is inverted, so the inversion itself adds little rounding
  // error.
  const glm::dmat4 inv = glm::inverse(glm::dmat4(camera.view_proj(float(w / h))));
  const glm::dvec4 ndc{(pixel.x + 0.5) / w * 2.0 - 1.0, 1.0 - (pixel.y + 0.5) / h * 2.0, double(depth), 1.0};
  const glm::dvec4 world = inv * ndc;
  // The perspective divide can yield infinity or NaN when w is zero; the finite check below
  // catches that.
  const glm::vec3 point = glm::dvec3(world) / world.w;
  if (!finite(point)) return std::nullopt;
  return point;
}

std::optional<project::Camera> orbit_about(const project::Camera& camera, glm::vec3 hit) {
  const glm::vec3 v = hit - camera.eye();
  const float length = glm::length(v);
  project::Camera next = camera;
  next.target = hit;
  next.distance = std::max(length, kMinOrbitDistance);
  // A hit at the eye itself gives no direction: keep the one looked along.
  if (length > 0.0f) {
    next.yaw = std::atan2(v.x / length, v.y / length);
    next.pitch = std::asin(std::clamp(v.z / length, -1.0f, 1.0f));
  }
  if (!camera_finite(next)) return std::nullopt;
  return next;
}

bool place_performer(const project::Camera& camera, std::uint32_t width, std::uint32_t height, ViewPixel pixel,
                     const std::optional<project::StageFrame>& frame, project::PerformerSettings& performers,
                     std::size_t index) {
  // The performer is written only after every check has passed, so a false result leaves its old
  // position intact.
  if (!frame || index >= performers.custom.size() || !camera_finite(camera)) return false;
  const glm::dvec3 dir = glm::normalize(pixel_ray(camera, width, height, pixel));
  if (!(std::fabs(dir.z) > 1e-4)) return false;  // parallel to the floor, or NaN
  const glm::dvec3 eye = camera.eye();
  // Solves for where the ray reaches the height of the stage origin: from an eye at 5 above it,
  // with dir.z = -0.5, that is 10 units along.
  const double along = (double(frame->origin.z) - eye.z) / dir.z;
  if (!(along > 0.0)) return false;  // the floor lies behind the camera
  const glm::dvec3 hit = eye + along * dir;
  const glm::dvec3 delta{hit.x - frame->origin.x, hit.y - frame->origin.y, 0.0};
  // The offset from the stage origin is split along the stage's own axes, x to the side and d
  // along its facing, so the stored position is relative to the stage.
  const float x = static_cast<float>(glm::dot(delta, glm::dvec3(frame->side)));
  const float d = static_cast<float>(glm::dot(delta, glm::dvec3(frame->facing)));
  if (!std::isfinite(x) || !std::isfinite(d)) return false;
  performers.custom[index].x = x;
  performers.custom[index].d = d;
  return true;
}

// ---- touch

TouchStep track_touches(TouchTracker& tracker, std::span<const Touch> fingers,
                        std::chrono::steady_clock::time_point now) {
  TouchStep step;

  if (fingers.size() == 2) {
    const float distance = glm::length(glm::vec2(fingers[0].x - fingers[1].x, fingers[0].y - fingers[1].y));
    // The first call with two fingers only records their distance. If they go from 100 to 120
    // points apart by the next call, the pinch is 1.2.
    if (tracker.last_distance && *tracker.last_distance > 0.0f) {
      const float z = distance / *tracker.last_distance;
      if (std::isfinite(z) && z > 0.0f) step.pinch = z;
    }
    tracker.last_distance = distance;
  } else {
    // Forgetting the distance keeps a later pair of fingers from being compared with this one,
    // which would make the zoom jump.
    tracker.last_distance.reset();
  }

  // A second finger or a lifted one ends the hold, so a finger left over from a pinch has to wait
  // the full time again.
  if (fingers.size() != 1) {
    tracker.hold.reset();
    return step;
  }
  const Touch& finger = fingers[0];
  const glm::vec2 at{finger.x, finger.y};
  step.pointer = at;
  // A different finger id starts a new hold even if the count stayed at one.
  if (!tracker.hold || tracker.hold->id != finger.id) {
    tracker.hold = TouchTracker::Hold{.id = finger.id, .start = at, .since = now};
    return step;
  }
  TouchTracker::Hold& hold = *tracker.hold;
  // NaN positions count as moved.
  if (!(glm::length(at - hold.start) <= kLongTouchPoints)) hold.moved = true;
  // Fires once per hold, and `moved` stays set even if the finger comes back. Time is checked only
  // here, so the function must be called while the finger rests, without waiting for new touch
  // input.
  if (!hold.moved && !hold.fired && now - hold.since >= kLongTouchTime) {
    hold.fired = true;
    step.long_touch = true;
  }
  return step;
}

}  // namespace tarnis::app
