#pragma once
// Curved LED screens: whether a screen's faces form part of a cylinder and
// around which axis, which of its faces show the picture, and how the picture
// is unrolled around the axis (u the arc length, v the height along it).
//
// These steps are pieces of the screen-surface build and work on its face
// records; everything is in world metres, f64.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnis::scene {

// A vector divided by its length; the zero vector when the reciprocal of the
// length is not a finite positive number.
glm::dvec3 unit_or_zero(const glm::dvec3& v);

// The kept faces of one screen: every point of every loop in world metres,
// face after face.
struct SurfaceFace {
  std::uint32_t first_point = 0;
  std::uint32_t point_count = 0;
  std::uint32_t first_loop = 0;  // into SurfaceFaces::loop_starts
  std::uint32_t loop_count = 0;
  glm::dvec3 front_normal{0.0};    // unit normal of the face's front side
  glm::dvec3 winding_normal{0.0};  // unit normal of the outer loop's winding
  double area = 0.0;               // of the outer loop, m²
};

struct SurfaceFaces {
  std::vector<glm::dvec3> points;
  std::vector<std::uint32_t> loop_starts;  // relative to the face's first point
  std::vector<SurfaceFace> faces;

  std::span<const glm::dvec3> points_of(const SurfaceFace& f) const {
    return std::span<const glm::dvec3>(points).subspan(f.first_point, f.point_count);
  }
  std::span<const std::uint32_t> loops_of(const SurfaceFace& f) const {
    return std::span<const std::uint32_t>(loop_starts).subspan(f.first_loop, f.loop_count);
  }
  // The plain mean of all the face's points.
  glm::dvec3 centroid(const SurfaceFace& f) const;
};

// One face's front normal and area, as the axis fit reads them.
struct NormalSample {
  glm::dvec3 normal{0.0};
  double area = 0.0;
};

// The axis of the cylinder the normals lie around, judged from the faces
// that look along `facing`. With `forced` the best axis is returned whenever
// there is one; otherwise only when the normals really spread around it over
// at least 60 degrees without large gaps.
std::optional<glm::dvec3> fit_curve_axis(std::span<const NormalSample> samples, const glm::dvec3& facing, bool forced);

// The frame of a curved screen: its axis (pointing up when nearly vertical,
// else towards the viewer's side), its front across the axis and its side.
struct CurvedFrame {
  glm::dvec3 axis{0.0, 0.0, 1.0};
  glm::dvec3 front{0.0};
  glm::dvec3 side{0.0};
};
CurvedFrame curved_frame(const glm::dvec3& axis, const glm::dvec3& facing, const glm::dvec3& anchor,
                         const std::optional<glm::dvec3>& viewer);

// The centre of the circle fitted through the centroids of the faces that
// look along the front, on the plane across the axis through the origin;
// the origin when it cannot be fitted.
glm::dvec3 fit_circle_centre(const SurfaceFaces& faces, const CurvedFrame& frame);

// Which faces show the picture: those looking towards the axis on a concave
// screen, away from it on a convex one (a wrapped column).
std::vector<bool> curved_front_faces(const SurfaceFaces& faces, const CurvedFrame& frame, const glm::dvec3& centre);

// How the picture is unrolled: u is the arc length around the axis from the
// mid direction, growing towards the unrolling side; v the height along the
// axis.
struct Unrolling {
  glm::dvec3 centre{0.0};
  glm::dvec3 axis{0.0, 0.0, 1.0};
  glm::dvec3 mid{0.0};
  glm::dvec3 side{0.0};

  glm::dvec2 uv(const glm::dvec3& p) const;
};
Unrolling curved_unrolling(const SurfaceFaces& faces, const std::vector<bool>& front, const CurvedFrame& frame,
                           const glm::dvec3& centre);

// +1 when the right end of the picture lies at least 0.1 m higher than the
// left end, -1 when that much lower, 0 otherwise. `uv` holds the unrolled
// coordinates of every point.
double curved_end_rise(const SurfaceFaces& faces, const std::vector<bool>& front, std::span<const glm::dvec2> uv,
                       double u_min, double u_max, double size_u);

}  // namespace tarnis::scene
