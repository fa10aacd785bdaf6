#pragma once
// The move, turn and scale handles over the selection, as values: where the
// handles lie on screen, which one the pointer is over, what a press on it
// records and what transform the pointer's position gives during the drag.
// gizmo (app/gizmo.hpp) gathers the input, calls these and drives the renderer; nothing
// here holds App state or draws.
//
// Units: world positions in metres (z up), screen positions in points of the
// view rectangle; matrices 4 x 4 column-major (glm).

#include <array>
#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <span>
#include <vector>

#include "app/navigation.hpp"
#include "app/objects/selection.hpp"
#include "project/camera.hpp"

namespace tarnis::app::objects {

enum class GizmoKind : std::uint8_t { AxisMove, PlaneMove, Turn, AxisScale, UniformScale };

// The running drag.
struct GizmoDrag {
  GizmoKind kind = GizmoKind::AxisMove;
  int axis = 0;                          // 0 X, 1 Y, 2 Z; unused by plane move and uniform scale
  std::optional<glm::vec3> start_point;  // where the press ray met the drag plane (plane move, turn)
  glm::mat4 delta{1.0F};                 // the world transform of the drag so far
  glm::vec2 press{0.0F};                 // pointer at the press, points
  glm::vec3 centre{0.0F};                // selection centre at the press
  glm::vec3 axis_vector{1.0F, 0.0F, 0.0F};
  float start_parameter = 0.0F;  // axis kinds: where the press ray passed closest to the axis
};

// The camera and view rectangle the gizmo is seen through.
struct GizmoView {
  glm::mat4 view_proj{1.0F};
  glm::mat4 inverse{1.0F};
  ViewRect rect;
  glm::vec3 eye{0.0F};
  glm::vec3 view_dir{0.0F, 1.0F, 0.0F};  // the camera's forward direction
  float fov_y_deg = 50.0F;
};

// The aspect is the render target's (a zero height counts as 1).
GizmoView gizmo_view(const project::Camera& camera, const ViewRect& rect, std::uint32_t target_width,
                     std::uint32_t target_height);

// A world point on screen; none behind the camera (clip w ≤ 1e-4) or when
// not finite.
std::optional<glm::vec2> to_screen(const GizmoView& view, const glm::vec3& point);

// World length of a handle that shows about 85 points long at `distance`.
float handle_size(float fov_y_deg, float distance, float view_height);

// Point i (0..64) of the ring about world axis `axis`, on screen; none
// behind the camera.
std::optional<glm::vec2> ring_point(const GizmoView& view, const glm::vec3& centre, int axis, float size, int i);

// Distance from p to the segment a–b.
float segment_distance(glm::vec2 p, glm::vec2 a, glm::vec2 b);

// One handle on screen: a shaft (centre, end), a ring (its 65 points) or a
// centre box (the centre alone).
struct GizmoHandle {
  GizmoKind kind = GizmoKind::AxisMove;
  int axis = 0;
  std::vector<glm::vec2> points;
};

struct GizmoLayout {
  glm::vec2 centre{0.0F};            // on screen
  float size = 0.0F;                 // handle length, metres
  std::vector<GizmoHandle> handles;  // in hit-priority order
};

// The handles of `mode` about the displayed centre; `axes` are the
// selection's own (scale handles). None when the centre is behind the
// camera. Handles with an end or ring point behind the camera are left out.
std::optional<GizmoLayout> gizmo_layout(GizmoMode mode, const GizmoView& view, const glm::vec3& centre,
                                        const std::array<glm::vec3, 3>& axes);

struct GizmoHit {
  GizmoKind kind = GizmoKind::AxisMove;
  int axis = 0;
  float distance = 0.0F;  // points
};

// Every handle's distance from the pointer, in the layout's order.
std::vector<GizmoHit> gizmo_candidates(const GizmoLayout& layout, glm::vec2 pointer);
// The nearest candidate closer than 8 points; the earlier one on a tie.
std::optional<GizmoHit> hovered_handle(std::span<const GizmoHit> candidates);

// The drag a press at `press` on `hit` starts.
GizmoDrag start_drag(const GizmoHit& hit, const GizmoView& view, glm::vec2 press, const glm::vec3& centre,
                     const std::array<glm::vec3, 3>& axes);

// The drag's transform for the pointer at `pointer`; `shift` snaps to 5 cm,
// 15° or 5 %. Where the pointer gives nothing usable the drag's current
// delta stays.
glm::mat4 drag_delta(const GizmoDrag& drag, const GizmoView& view, glm::vec2 pointer, bool shift);

// The nearest multiple of `step`, halves away from zero.
float snap(float value, float step);

// Every element within 1e-6 of the identity.
bool near_identity(const glm::mat4& m);

}  // namespace tarnis::app::objects
