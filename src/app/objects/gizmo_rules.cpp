/*
 * Projects the selection's handles to screen points, measures how far the pointer is from them,
 * and turns a pointer position into a world matrix. The view from gizmo_view feeds gizmo_layout,
 * whose handles go through gizmo_candidates to hovered_handle; the winning hit goes to start_drag,
 * and its record to drag_delta. drag_delta measures from the recorded press instead of adding to
 * the previous result, so rounding does not build up over a drag. It takes the drag as const: the
 * caller has to store the returned matrix in the drag for the fallback to the current delta to
 * mean the latest one.
 */
#include "app/objects/gizmo_rules.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "app/objects/edit_ops.hpp"

namespace tarnis::app::objects {
namespace {

constexpr float kMinClipW = 1e-4F;
constexpr float kHoverRadius = 8.0F;
constexpr int kRingSegments = 64;

// Right-handed cyclic order: for axis a, entries a + 1 and a + 2 modulo 3 span the plane across
// it, which ring_point relies on.
const std::array<glm::vec3, 3> kWorldAxes{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};

bool finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

bool finite(glm::vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

GizmoView gizmo_view(const project::Camera& camera, const ViewRect& rect, std::uint32_t target_width,
                     std::uint32_t target_height) {
  GizmoView v;
  const float aspect = static_cast<float>(target_width) / static_cast<float>(std::max<std::uint32_t>(target_height, 1));
  v.view_proj = camera.view_proj(aspect);
  v.inverse = glm::inverse(v.view_proj);
  v.rect = rect;
  v.eye = camera.eye();
  // Unit vector: yaw 0 and pitch 0 look along +y, yaw turns towards +x, and positive pitch looks
  // up.
  v.view_dir = glm::vec3(std::sin(camera.yaw) * std::cos(camera.pitch), std::cos(camera.yaw) * std::cos(camera.pitch),
                         std::sin(camera.pitch));
  v.fov_y_deg = camera.fov_y_deg;
  return v;
}

std::optional<glm::vec2> to_screen(const GizmoView& view, const glm::vec3& point) {
  const glm::vec4 clip = view.view_proj * glm::vec4(point, 1.0F);
  // Tested before the division by w, and negated so that a NaN w is refused too.
  if (!(clip.w > kMinClipW)) return std::nullopt;
  // Clip y points up and screen y down, hence the minus below: ndc (-1, 1) lands on the
  // rectangle's top left corner and (0, 0) on its middle.
  const glm::vec2 ndc(clip.x / clip.w, clip.y / clip.w);
  const glm::vec2 p(view.rect.left + (ndc.x * 0.5F + 0.5F) * view.rect.width,
                    view.rect.top + (0.5F - ndc.y * 0.5F) * view.rect.height);
  if (!finite(p)) return std::nullopt;
  return p;
}

float handle_size(float fov_y_deg, float distance, float view_height) {
  // Twice tan(fov / 2) times the distance is the world height the view spans there; over the view
  // height it is metres per point. With 50 degrees, 10 m and 850 points: 9.33 / 850 * 85, about
  // 0.93 m. The floors keep the size above zero with the eye on the centre and avoid dividing by
  // zero.
  return std::tan(fov_y_deg * 0.017453292F * 0.5F) * 2.0F * std::max(distance, 0.1F) * 85.0F /
         std::max(view_height, 1.0F);
}

std::optional<glm::vec2> ring_point(const GizmoView& view, const glm::vec3& centre, int axis, float size, int i) {
  const glm::vec3& u = kWorldAxes[static_cast<std::size_t>((axis + 1) % 3)];
  const glm::vec3& v = kWorldAxes[static_cast<std::size_t>((axis + 2) % 3)];
  const float angle = static_cast<float>(i) / static_cast<float>(kRingSegments) * 6.2831853F;
  return to_screen(view, centre + (std::cos(angle) * u + std::sin(angle) * v) * size * 0.95F);
}

float segment_distance(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
  const glm::vec2 ab = b - a;
  // Clamping t keeps the nearest point on the segment instead of its endless line. If a and b
  // coincide, the floor avoids 0 / 0 and the result is the distance to a.
  const float t = std::clamp(glm::dot(p - a, ab) / std::max(glm::dot(ab, ab), 1e-6F), 0.0F, 1.0F);
  return glm::length(p - (a + ab * t));
}

std::optional<GizmoLayout> gizmo_layout(GizmoMode mode, const GizmoView& view, const glm::vec3& centre,
                                        const std::array<glm::vec3, 3>& axes) {
  const std::optional<glm::vec2> c = to_screen(view, centre);
  if (!c) return std::nullopt;
  GizmoLayout layout;
  layout.centre = *c;
  layout.size = handle_size(view.fov_y_deg, glm::length(centre - view.eye), view.rect.height);
  const auto shafts = [&](GizmoKind kind, const std::array<glm::vec3, 3>& along) {
    for (int a = 0; a < 3; ++a) {
      if (const std::optional<glm::vec2> end =
              to_screen(view, centre + along[static_cast<std::size_t>(a)] * layout.size))
        layout.handles.push_back({kind, a, {*c, *end}});
    }
  };
  switch (mode) {
    case GizmoMode::Move:
      shafts(GizmoKind::AxisMove, kWorldAxes);
      layout.handles.push_back({GizmoKind::PlaneMove, 0, {*c}});
      break;
    case GizmoMode::Turn:
      for (int a = 0; a < 3; ++a) {
        GizmoHandle ring{GizmoKind::Turn, a, {}};
        // The inclusive bound repeats the first point as the last, so the segments between
        // neighbours close the ring.
        for (int i = 0; i <= kRingSegments; ++i) {
          const std::optional<glm::vec2> p = ring_point(view, centre, a, layout.size, i);
          if (!p) {
            // One point behind the camera drops the whole ring, since joining the remaining points
            // would draw a chord across the gap.
            ring.points.clear();
            break;
          }
          ring.points.push_back(*p);
        }
        if (!ring.points.empty()) layout.handles.push_back(std::move(ring));
      }
      break;
    case GizmoMode::Scale:
      shafts(GizmoKind::AxisScale, axes);
      layout.handles.push_back({GizmoKind::UniformScale, 0, {*c}});
      break;
  }
  return layout;
}

std::vector<GizmoHit> gizmo_candidates(const GizmoLayout& layout, glm::vec2 pointer) {
  std::vector<GizmoHit> out;
  if (!finite(pointer)) return out;
  for (const GizmoHandle& h : layout.handles) {
    float d = 0.0F;
    switch (h.kind) {
      case GizmoKind::AxisMove:
        d = segment_distance(pointer, h.points[0], h.points[1]);
        break;
      case GizmoKind::AxisScale:
        // The extra point puts these shafts behind the centre box and shortens their reach to 7
        // points.
        d = segment_distance(pointer, h.points[0], h.points[1]) + 1.0F;
        break;
      case GizmoKind::PlaneMove:
        // The bonus lets the box win where the shafts meet: 3 points from the centre it scores -1,
        // while a shaft scores at least 0. It also widens the box's reach to 12 points.
        d = glm::length(pointer - h.points[0]) - 4.0F;
        break;
      case GizmoKind::UniformScale:
        d = glm::length(pointer - h.points[0]) - 5.0F;
        break;
      case GizmoKind::Turn:
        d = INFINITY;
        for (std::size_t i = 0; i + 1 < h.points.size(); ++i)
          d = std::min(d, segment_distance(pointer, h.points[i], h.points[i + 1]));
        break;
    }
    out.push_back({h.kind, h.axis, d});
  }
  return out;
}

std::optional<GizmoHit> hovered_handle(std::span<const GizmoHit> candidates) {
  std::optional<GizmoHit> best;
  for (const GizmoHit& c : candidates) {
    if (!(c.distance < kHoverRadius)) continue;
    // The strict comparison keeps the earlier candidate on a tie, so the layout's order decides.
    if (!best || c.distance < best->distance) best = c;
  }
  return best;
}

GizmoDrag start_drag(const GizmoHit& hit, const GizmoView& view, glm::vec2 press, const glm::vec3& centre,
                     const std::array<glm::vec3, 3>& axes) {
  GizmoDrag drag;
  drag.kind = hit.kind;
  // Clamped before it is used as an index into the three-element axis arrays.
  drag.axis = std::clamp(hit.axis, 0, 2);
  drag.press = press;
  drag.centre = centre;
  const auto axis_index = static_cast<std::size_t>(drag.axis);
  drag.axis_vector = hit.kind == GizmoKind::AxisScale ? axes[axis_index] : kWorldAxes[axis_index];
  const Ray ray = screen_ray(view.inverse, view.rect, press.x, press.y);
  switch (hit.kind) {
    case GizmoKind::AxisMove:
    case GizmoKind::AxisScale:
      // A ray almost parallel to the axis has no closest point; 0 then stands for the centre, and
      // drag_delta reads it for AxisScale as no usable start and keeps the factor at 1.
      drag.start_parameter = closest_on_axis(centre, drag.axis_vector, ray.origin, ray.direction).value_or(0.0F);
      break;
    case GizmoKind::PlaneMove:
      drag.start_point = ray_plane_hit(ray.origin, ray.direction, centre, view.view_dir);
      break;
    case GizmoKind::Turn:
      drag.start_point = ray_plane_hit(ray.origin, ray.direction, centre, drag.axis_vector);
      break;
    case GizmoKind::UniformScale:
      break;
  }
  return drag;
}

glm::mat4 drag_delta(const GizmoDrag& drag, const GizmoView& view, glm::vec2 pointer, bool shift) {
  const Ray ray = screen_ray(view.inverse, view.rect, pointer.x, pointer.y);
  glm::mat4 delta = drag.delta;
  switch (drag.kind) {
    case GizmoKind::AxisMove: {
      const float t =
          closest_on_axis(drag.centre, drag.axis_vector, ray.origin, ray.direction).value_or(drag.start_parameter);
      float d = t - drag.start_parameter;
      // Snaps the distance moved, not the position: an object at 1.23 m steps to 1.28 m.
      if (shift) d = snap(d, 0.05F);
      delta = glm::translate(glm::mat4(1.0F), drag.axis_vector * d);
      break;
    }
    case GizmoKind::PlaneMove: {
      const std::optional<glm::vec3> h = ray_plane_hit(ray.origin, ray.direction, drag.centre, view.view_dir);
      if (h && drag.start_point) {
        glm::vec3 m = *h - *drag.start_point;
        if (shift) m = glm::vec3(snap(m.x, 0.05F), snap(m.y, 0.05F), snap(m.z, 0.05F));
        delta = glm::translate(glm::mat4(1.0F), m);
      }
      break;
    }
    case GizmoKind::Turn: {
      const glm::vec3& axis = drag.axis_vector;
      const std::optional<glm::vec3> h = ray_plane_hit(ray.origin, ray.direction, drag.centre, axis);
      float angle = 0.0F;
      // Below 0.12 the ray lies within about 7 degrees of the ring's plane, where a tiny pointer
      // movement shifts the hit point far; the angle is then taken on screen instead.
      if (drag.start_point && h && std::abs(glm::dot(ray.direction, axis)) > 0.12F) {
        const glm::vec3 a = *drag.start_point - drag.centre;
        const glm::vec3 b = *h - drag.centre;
        // The two arguments are the sine and cosine scaled by the same lengths, so a and b need no
        // normalising. About z, from (1, 0, 0) to (0, 1, 0) gives +90 degrees.
        angle = std::atan2(glm::dot(axis, glm::cross(a, b)), glm::dot(a, b));
      } else {
        const std::optional<glm::vec2> c = to_screen(view, drag.centre);
        if (!c) return delta;
        const float a0 = std::atan2(drag.press.y - c->y, drag.press.x - c->x);
        const float a1 = std::atan2(pointer.y - c->y, pointer.x - c->x);
        // Screen y points down, so a growing atan2 runs clockwise on screen. A positive turn looks
        // clockwise only when the axis points away from the viewer; otherwise the sign flips. A
        // jump of a full turn at the atan2 seam gives the same rotation.
        angle = glm::dot(axis, view.view_dir) > 0.0F ? a1 - a0 : a0 - a1;
      }
      if (shift) angle = snap(angle, 0.2617994F);
      delta = rotate_about_centre(drag.centre, rotation_about_axis(axis, angle));
      break;
    }
    case GizmoKind::AxisScale: {
      const std::optional<float> t = closest_on_axis(drag.centre, drag.axis_vector, ray.origin, ray.direction);
      // The ratio of positions along the axis: pressed at 0.5 and now at 0.75 gives 1.5. Past the
      // centre it turns negative, which mirrors.
      float s = t && std::abs(drag.start_parameter) > 1e-4F ? *t / drag.start_parameter : 1.0F;
      if (shift) s = snap(s, 0.05F);
      // Comes after the snap, which can round a small factor to 0 and flatten the object into a
      // matrix without an inverse.
      if (std::abs(s) < 0.01F) s = 0.01F;
      glm::vec3 factors(1.0F);
      factors[drag.axis] = s;
      std::array<glm::vec3, 3> axes = kWorldAxes;
      // The dragged axis is the selection's own; the other two complete a
      // frame around it only where they are needed, with factor 1.
      axes[static_cast<std::size_t>(drag.axis)] = drag.axis_vector;
      // The helper must not be parallel to the axis, or the cross product vanishes and normalising
      // it gives NaN.
      const glm::vec3 helper = std::abs(drag.axis_vector.z) < 0.9F ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0);
      const glm::vec3 u = glm::normalize(glm::cross(helper, drag.axis_vector));
      const glm::vec3 w = glm::cross(drag.axis_vector, u);
      axes[static_cast<std::size_t>((drag.axis + 1) % 3)] = u;
      axes[static_cast<std::size_t>((drag.axis + 2) % 3)] = w;
      delta = scale_about_centre(drag.centre, axes, factors);
      break;
    }
    case GizmoKind::UniformScale: {
      const std::optional<glm::vec2> c = to_screen(view, drag.centre);
      if (!c || !finite(pointer)) return delta;
      // The floor avoids dividing by a near-zero radius when the press is on the centre: pressed 1
      // point away and dragged to 8, the factor is 2, not 8.
      const float r0 = std::max(glm::length(drag.press - *c), 4.0F);
      float s = std::max(glm::length(pointer - *c) / r0, 0.01F);
      // The second floor is needed because snapping 0.01 gives 0.
      if (shift) s = std::max(snap(s, 0.05F), 0.05F);
      delta = glm::translate(glm::mat4(1.0F), drag.centre) * glm::scale(glm::mat4(1.0F), glm::vec3(s)) *
              glm::translate(glm::mat4(1.0F), -drag.centre);
      break;
    }
  }
  // A degenerate view gives no usable transform: the drag keeps what it had.
  return finite(delta) ? delta : drag.delta;
}

// The step must not be zero. For 0.13 and 0.05 the quotient 2.6 rounds to 3, giving 0.15.
float snap(float value, float step) { return std::round(value / step) * step; }

bool near_identity(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!(std::abs(m[c][r] - (c == r ? 1.0F : 0.0F)) <= 1e-6F)) return false;
  return true;
}

}  // namespace tarnis::app::objects
