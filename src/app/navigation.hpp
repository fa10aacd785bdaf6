#pragma once
// The stage view's camera rules, free of ImGui and of the GPU: what one
// frame's input asks of the view (route_view_input), how the camera moves
// under it (apply_navigation), the animated flight between two cameras, the
// render size of the view, the double-click's orbit centre and the placing
// of a performer on the stage floor. The stage view gathers one ViewInput
// per frame from ImGui and the window, and acts on the ViewActions these
// rules return, so tests check every rule with plain values.
//
// Units: drags, positions and rectangles in ImGui points (the view's pixel
// size is its point size times the pixels per point); angles in radians.
// Cameras from a project are finite but may hold values near 3.4e38: every
// step here that would leave a camera field non-finite is dropped instead.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "app/frame.hpp"
#include "project/audience.hpp"
#include "project/camera.hpp"
#include "project/frames.hpp"

namespace tarnis::app {

// ---- small camera helpers

// Every field finite.
bool camera_finite(const project::Camera& camera);
// `angle` wrapped into [−π, π].
float wrap_pi(float angle);
// Degrees folded as the view shows them: the remainder of division by 360,
// then −360 when above 180 or +360 when below −180.
float fold_degrees(float degrees);
// A roll in radians folded through degrees the same way.
float fold_roll(float roll);

// ---- the flight

// The one animated camera move: 30 view calls from `from` to `to`.
struct CameraFlight {
  project::Camera from;
  project::Camera to;
  float t = 0.0f;  // progress, 0 at the start
};

struct FlightStep {
  // The camera of this step; none when the blend left a field non-finite
  // (the view keeps its camera for that step).
  std::optional<project::Camera> camera;
  bool done = false;  // the flight reached `to` (camera is exactly `to`)
};

// Advances `flight` by one view call (t += 1/30) and blends eye and target
// with smoothstep; yaw and pitch follow the blended eye-to-target line, the
// yaw blending the short way round only when eye and target coincide; fov
// blends linearly and roll by its difference wrapped into ±π.
FlightStep step_flight(CameraFlight& flight);

// Whether a change of roll from `before` to `after` is a real turn and not
// only the fold's 2π: their difference wrapped into ±π exceeds `epsilon`.
bool roll_changed(float before, float after, float epsilon = 1e-6f);

// ---- render size

struct RenderSize {
  std::uint32_t width = 2;
  std::uint32_t height = 2;
  bool operator==(const RenderSize&) const = default;
};

// The view's render size for a region of `width` × `height` points:
// s = render_scale × adaptive (pass 1 when auto resolution is off), held to
// 0.25..2 (a non-finite scale counts as 1), times the pixels per point;
// each side round(points × s), at least 2 and at most 16384.
RenderSize view_render_size(float width, float height, float render_scale, float adaptive, float pixels_per_point);

// ---- one frame's input

struct ViewRect {
  glm::vec2 min{0.0f};
  glm::vec2 size{0.0f};
};

// Keys held down this frame (walk and roll).
struct HeldKeys {
  bool w = false, a = false, s = false, d = false, q = false, e = false;
  bool up = false, down = false, left = false, right = false;
  bool z = false, c = false;
};

// Everything the view reads of one frame, gathered by the stage view.
struct ViewInput {
  ViewRect rect;  // the view rectangle R, points
  bool hovered = false;
  // The view is being dragged (pressed on it and held) with these buttons.
  bool primary_drag = false;
  bool secondary_drag = false;  // secondary or middle
  glm::vec2 drag_delta{0.0f};   // points the pointer moved this frame while dragged
  bool clicked = false;         // primary release with no drag past the threshold, or keyboard activation
  bool double_clicked = false;  // such a release after a double-click press
  bool secondary_clicked = false;
  bool long_touch = false;
  std::optional<glm::vec2> pointer;  // the interaction's pointer position, points
  float wheel = 0.0f;                // s: notches × 50
  float pinch = 1.0f;                // z: two fingers' distance over the previous frame's
  bool ctrl = false;                 // Ctrl or Cmd
  bool shift = false;
  bool text_focus = false;  // a widget holds the keyboard
  float dt = 0.0f;          // the frame's time step, seconds
  HeldKeys held;
  std::span<const KeyDown> pressed;  // key-downs of this frame
};

// The state of the program that chooses the branch.
struct ViewContext {
  bool objects_branch = false;      // Objects tab shown, panels and left panel shown, a model loaded
  bool gizmo_took_pointer = false;  // the gizmo's input pass took the pointer
  bool measure_on = false;
  bool placing_performer = false;
  bool fullscreen = false;
};

enum class GizmoMode : std::uint8_t { Move, Turn, Scale };
enum class ViewBranch : std::uint8_t { Objects, Measure, Navigation };

// A pixel of the rendered view.
struct ViewPixel {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  bool operator==(const ViewPixel&) const = default;
};

struct ViewActions {
  ViewBranch branch = ViewBranch::Navigation;

  // Objects branch.
  std::optional<GizmoMode> gizmo_mode;
  bool toggle_hide = false;
  bool delete_selected = false;
  bool duplicate_selected = false;
  bool escape_selection = false;  // clear the selection, else leave the innermost group
  struct ObjectPick {
    ViewPixel pixel;
    bool toggle = false;        // Ctrl/Cmd held
    bool double_click = false;  // go into the group
  };
  std::optional<ObjectPick> pick_object;

  // Measure branch.
  bool measure_off = false;
  std::optional<ViewPixel> measure_point;

  // Navigation.
  glm::vec2 orbit{0.0f};   // radians for Camera::orbit
  glm::vec2 pan{0.0f};     // Camera::pan's units (k·dx, k·dy)
  float zoom = 1.0f;       // factor for Camera::zoom (wheel and pinch together)
  float roll = 0.0f;       // radians to add to the roll
  glm::vec3 walk{0.0f};    // metres: forward, right, up
  bool stop_flight = false;  // a manual orbit, pan, wheel zoom, roll or walk
  bool repaint = false;      // a held key keeps the view moving

  // Common clicks (after navigation).
  bool stop_placing = false;
  std::optional<ViewPixel> place_performer;
  std::optional<ViewPixel> fly_pick;  // double-click: pick and make the hit the orbit centre
  struct PopupPick {
    glm::vec2 pointer{0.0f};
    ViewPixel pixel;
  };
  std::optional<PopupPick> pick_at_pixel;  // Shift+click, secondary click or long touch
};

// The pixel under `pointer` in a `width` × `height` render of `rect`,
// clamped into the picture.
ViewPixel view_pixel(const ViewRect& rect, glm::vec2 pointer, std::uint32_t width, std::uint32_t height);

// The actions of one frame for a `width` × `height` render of the view.
ViewActions route_view_input(const ViewInput& input, const ViewContext& context, std::uint32_t width,
                             std::uint32_t height);

// Moves `camera` by the navigation part of `actions` (orbit, pan, zoom,
// roll, walk) for a view `view_height` points high; a step that would
// leave a field non-finite is dropped. Returns whether the camera changed.
bool apply_navigation(project::Camera& camera, const ViewActions& actions, float view_height);

// ---- picks

// The world point of a pick at `pixel` with depth `depth` (the renderer's
// reversed depth) in a `width` × `height` view; none when it does not
// unproject to a finite point.
std::optional<glm::vec3> unproject_pixel(const project::Camera& camera, std::uint32_t width, std::uint32_t height,
                                         ViewPixel pixel, float depth);

// The double-click's flight target: the hit point becomes the target, the
// eye stays, the distance is at least 0.5 m; fov and roll unchanged. None
// when the result would not be finite.
std::optional<project::Camera> orbit_about(const project::Camera& camera, glm::vec3 hit);

// Places custom performer `index` where the ray through `pixel` meets the
// stage floor (the frame's origin height): x along the frame's side, d
// along its facing. Nothing (false) without a frame, for a ray parallel to
// the floor or pointing away from it, or an index past the list.
bool place_performer(const project::Camera& camera, std::uint32_t width, std::uint32_t height, ViewPixel pixel,
                     const std::optional<project::StageFrame>& frame, project::PerformerSettings& performers,
                     std::size_t index);

// ---- touch

// Pinch and long touch from the fingers on the window, frame by frame.
struct TouchTracker {
  std::optional<float> last_distance;  // two fingers' distance last frame
  struct Hold {
    std::int64_t id = 0;
    glm::vec2 start{0.0f};
    std::chrono::steady_clock::time_point since{};
    bool fired = false;
    bool moved = false;
  };
  std::optional<Hold> hold;  // one finger down
};
struct TouchStep {
  float pinch = 1.0f;
  bool long_touch = false;  // fires once per touch
  std::optional<glm::vec2> pointer;  // the held finger's position
};
// A long touch is one finger held 0.5 s within 6 points of where it landed.
TouchStep track_touches(TouchTracker& tracker, std::span<const Touch> fingers,
                        std::chrono::steady_clock::time_point now);

}  // namespace tarnis::app
