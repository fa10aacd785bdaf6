/*
 * Recognises a screen bent around a cylinder and lays its picture out flat. The stages feed one
 * another: fit_curve_axis gets an axis from the face normals, curved_frame settles its sign and
 * adds two directions across it, fit_circle_centre finds where it passes, curved_front_faces needs
 * that centre to pick the picture faces, and curved_unrolling builds from them the basis that
 * Unrolling::uv applies point by point. No state is kept between calls. Several limits are written
 * as !(x > limit), so that NaN fails the test instead of slipping through.
 */
#include "scene/curved.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tarnis::scene {

namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;  // [row][col]

// +1 for a positive value or +0, -1 for a negative value or -0, NaN for NaN.
double sign_of(double x) {
  if (std::isnan(x)) return x;
  return std::signbit(x) ? -1.0 : 1.0;
}

// The unit vector across the axis from `from` towards the axis line through
// `centre`.
glm::dvec3 towards_axis(const glm::dvec3& from, const glm::dvec3& centre, const glm::dvec3& axis) {
  const glm::dvec3 d = centre - from;
  return unit_or_zero(d - glm::dot(d, axis) * axis);
}

// Eigen-decomposition of a symmetric matrix by Jacobi rotations; the
// eigenvalues are left on the diagonal of `c`, the eigenvectors in the
// columns of the result.
Mat3 jacobi(Mat3& c) {
  Mat3 v{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  constexpr std::array<std::array<int, 2>, 3> kPairs{{{0, 1}, {0, 2}, {1, 2}}};
  for (int sweep = 0; sweep < 32; ++sweep) {
    // Clearing one pair disturbs entries cleared before, so whole sweeps repeat until the
    // off-diagonal sum is negligible; the limit of 32 also ends the loop on NaN input.
    if (std::abs(c[0][1]) + std::abs(c[0][2]) + std::abs(c[1][2]) < 1e-12) break;
    for (const auto& [p, q] : kPairs) {
      if (std::abs(c[p][q]) < 1e-15) continue;
      // The rotation that clears c[p][q]: t is the smaller root of t² + 2·theta·t - 1 = 0, so it
      // turns by at most 45 degrees. With c[p][p] = c[q][q] = 2 and c[p][q] = 1, theta is 0, t is
      // 1 and the diagonal becomes 1 and 3.
      const double theta = (c[q][q] - c[p][p]) / (2.0 * c[p][q]);
      const double t =
          theta == 0.0 ? 1.0 : (theta > 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
      const double cr = 1.0 / std::sqrt(t * t + 1.0);
      const double sr = t * cr;
      Mat3 rot{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
      rot[p][p] = cr;
      rot[q][q] = cr;
      rot[p][q] = sr;
      rot[q][p] = -sr;
      Mat3 cp{};  // c * rot
      Mat3 vp{};  // v * rot
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          for (int k = 0; k < 3; ++k) {
            cp[i][j] += c[i][k] * rot[k][j];
            vp[i][j] += v[i][k] * rot[k][j];
          }
        }
      }
      Mat3 next{};  // rot^T * c * rot
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          for (int k = 0; k < 3; ++k) next[i][j] += rot[k][i] * cp[k][j];
        }
      }
      c = next;
      v = vp;
    }
  }
  return v;
}

}  // namespace

glm::dvec3 unit_or_zero(const glm::dvec3& v) {
  const double r = 1.0 / std::sqrt(glm::dot(v, v));
  if (!std::isfinite(r) || !(r > 0.0)) return glm::dvec3(0.0);
  return v * r;
}

glm::dvec3 SurfaceFaces::centroid(const SurfaceFace& f) const {
  glm::dvec3 sum(0.0);
  for (const glm::dvec3& p : points_of(f)) sum += p;
  return f.point_count > 0 ? sum / static_cast<double>(f.point_count) : sum;
}

std::optional<glm::dvec3> fit_curve_axis(std::span<const NormalSample> samples, const glm::dvec3& facing, bool forced) {
  Mat3 c{};
  double total = 0.0;
  for (const NormalSample& s : samples) {
    if (!(glm::dot(s.normal, facing) > 0.1)) continue;
    for (int i = 0; i < 3; ++i) {
      // Area-weighted second moments of the normals, with no mean subtracted: normals around a
      // cylinder have almost no component along its axis, so the axis is the eigenvector with the
      // smallest eigenvalue.
      for (int j = 0; j < 3; ++j) c[i][j] += s.area * s.normal[i] * s.normal[j];
    }
    total += s.area;
  }
  if (total <= 0.0) return std::nullopt;
  for (auto& row : c) {
    for (double& x : row) x /= total;
  }
  const Mat3 v = jacobi(c);
  const std::array<double, 3> lambda{c[0][0], c[1][1], c[2][2]};

  // Ascending order; of two equal values the later index counts as the
  // smaller. Comparisons are written so that NaN keeps the index order safe.
  const auto before = [&](int a, int b) { return lambda[a] < lambda[b] || (lambda[a] == lambda[b] && a > b); };
  std::array<int, 3> order{0, 1, 2};
  for (int i = 1; i < 3; ++i) {
    for (int j = i; j > 0 && before(order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
  }
  const int k_min = order[0];
  const int k_mid = order[1];
  const int k_max = order[2];
  const glm::dvec3 axis = unit_or_zero(glm::dvec3(v[0][k_min], v[1][k_min], v[2][k_min]));
  // A forced fit skips the shape tests below, so even a flat screen gets an axis.
  if (forced) return axis;

  const double l_min = lambda[k_min];
  const double l_mid = lambda[k_mid];
  const double l_max = lambda[k_max];
  // Normals spread evenly over a quarter circle give about 0, 0.18 and 0.82, and 0.18 / 0.82 =
  // 0.22 passes. A flat screen has 0 for both smaller values and fails the first comparison.
  if (!(l_min < 0.35 * l_mid && l_max > 1e-9 && l_mid / l_max > 0.12)) return std::nullopt;

  // The facing directions around the axis, in 20-degree bins weighted by area.
  const glm::dvec3 j_dir = unit_or_zero(facing - glm::dot(facing, axis) * axis);
  const glm::dvec3 k_dir = glm::cross(axis, j_dir);
  std::array<double, 18> bins{};
  for (const NormalSample& s : samples) {
    if (!(glm::dot(s.normal, facing) > 0.1) || !(std::abs(glm::dot(s.normal, axis)) < 0.5)) continue;
    // Angle 0 is the facing direction and falls in bin 9, so the seam at ±180 degrees lies behind
    // it.
    const double angle = std::atan2(glm::dot(s.normal, k_dir), glm::dot(s.normal, j_dir)) * 57.29577951308232;
    const double bin = std::floor((angle + 180.0) / 20.0);
    std::size_t index = 0;
    if (bin >= 0.0) index = bin >= 17.0 ? 17 : static_cast<std::size_t>(bin);
    bins[index] += s.area;
  }
  double sum = 0.0;
  for (const double b : bins) sum += b;
  int first = -1;
  int last = -1;
  int occupied = 0;
  for (int i = 0; i < 18; ++i) {
    if (bins[static_cast<std::size_t>(i)] > 0.02 * sum) {
      if (first < 0) first = i;
      last = i;
      ++occupied;
    }
  }
  if (occupied == 0) return std::nullopt;
  const int span = last - first + 1;
  // At least three bins from first to last, 70 percent of them filled. Bins 7, 8, 10 and 11 pass
  // (40 against 35); bins 7 and 10 alone fail (20 against 28).
  if (span < 3 || 10 * occupied < 7 * span) return std::nullopt;
  return axis;
}

CurvedFrame curved_frame(const glm::dvec3& axis, const glm::dvec3& facing, const glm::dvec3& anchor,
                         const std::optional<glm::dvec3>& viewer) {
  CurvedFrame frame;
  glm::dvec3 a = unit_or_zero(axis);
  // A fitted axis has an arbitrary sign. Within about 45 degrees of vertical it is made to point
  // up; a flatter one keeps its sign when there is no viewer.
  if (std::abs(a.z) > 0.7) {
    a *= a.z > 0 ? 1.0 : -1.0;
  } else if (viewer && glm::dot(a, *viewer - anchor) < 0.0) {
    a = -a;
  }
  frame.axis = a;
  frame.front = unit_or_zero(facing - glm::dot(facing, a) * a);
  // Seen from the front with the axis up, side points right: axis +z and front +y give side -x.
  // Flipping the axis flips side too, which turns the picture by half a turn rather than mirroring
  // it.
  frame.side = unit_or_zero(glm::cross(a, frame.front));
  return frame;
}

glm::dvec3 fit_circle_centre(const SurfaceFaces& faces, const CurvedFrame& frame) {
  // Weighted algebraic fit of x² + y² + D x + E y + G = 0.
  double sxx = 0, sxy = 0, sx = 0, syy = 0, sy = 0, sw = 0;
  double rx = 0, ry = 0, rw = 0;
  std::size_t count = 0;
  for (const SurfaceFace& f : faces.faces) {
    if (!(std::abs(glm::dot(f.front_normal, frame.axis)) < 0.5) || !(glm::dot(f.front_normal, frame.front) > 0.3)) {
      continue;
    }
    const glm::dvec3 c = faces.centroid(f);
    const double x = glm::dot(c, frame.side);
    const double y = glm::dot(c, frame.front);
    const double w = f.area;
    const double r2 = x * x + y * y;
    sxx += w * x * x;
    sxy += w * x * y;
    sx += w * x;
    syy += w * y * y;
    sy += w * y;
    sw += w;
    rx -= w * x * r2;
    ry -= w * y * r2;
    rw -= w * r2;
    ++count;
  }
  if (count <= 2) return glm::dvec3(0.0);
  // Cramer's rule: a singular system gives non-finite values, which the
  // check below turns away.
  const auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  const double det = det3(sxx, sxy, sx, sxy, syy, sy, sx, sy, sw);
  const double d = det3(rx, sxy, sx, ry, syy, sy, rw, sy, sw) / det;
  const double e = det3(sxx, rx, sx, sxy, ry, sy, sx, rw, sw) / det;
  const double g = det3(sxx, sxy, rx, sxy, syy, ry, sx, sy, rw) / det;
  if (!std::isfinite(d) || !std::isfinite(e) || !std::isfinite(g)) return glm::dvec3(0.0);
  // D and E are minus twice the centre's coordinates: D = -4 and E = -6 give 2 along side and 3
  // along front.
  return (-d / 2.0) * frame.side + (-e / 2.0) * frame.front;
}

std::vector<bool> curved_front_faces(const SurfaceFaces& faces, const CurvedFrame& frame, const glm::dvec3& centre) {
  double sigma = 0.0;
  for (const SurfaceFace& f : faces.faces) {
    if (!(std::abs(glm::dot(f.front_normal, frame.axis)) < 0.5) || !(glm::dot(f.front_normal, frame.front) > 0.3)) {
      continue;
    }
    const glm::dvec3 r = towards_axis(faces.centroid(f), centre, frame.axis);
    sigma += f.area * sign_of(glm::dot(f.front_normal, r));
  }
  const bool concave = sigma >= 0.0;  // NaN counts as convex
  std::vector<bool> front(faces.faces.size(), false);
  for (std::size_t i = 0; i < faces.faces.size(); ++i) {
    const SurfaceFace& f = faces.faces[i];
    // Unlike the vote above, this pass does not ask a face to look along the front, so faces all
    // the way round a column can count. This test drops the end caps, the 0.3 limit the rim.
    if (!(std::abs(glm::dot(f.front_normal, frame.axis)) < 0.5)) continue;
    const double d = glm::dot(f.front_normal, towards_axis(faces.centroid(f), centre, frame.axis));
    front[i] = concave ? d > 0.3 : d < -0.3;
  }
  return front;
}

glm::dvec2 Unrolling::uv(const glm::dvec3& p) const {
  const glm::dvec3 d = p - centre;
  const double across = glm::dot(d, side);
  const double along = glm::dot(d, mid);
  // The point's own distance from the axis is the radius: 5 m out at 30 degrees gives u = 5 ×
  // 0.524 = 2.62. Directly opposite `mid`, u jumps from one extreme to the other.
  const double u = std::atan2(across, along) * std::max(std::sqrt(across * across + along * along), 1e-6);
  return {u, glm::dot(p, axis)};
}

Unrolling curved_unrolling(const SurfaceFaces& faces, const std::vector<bool>& front, const CurvedFrame& frame,
                           const glm::dvec3& centre) {
  Unrolling out;
  out.centre = centre;
  out.axis = frame.axis;
  glm::dvec3 m(0.0);
  for (std::size_t i = 0; i < faces.faces.size(); ++i) {
    if (front[i]) m += faces.faces[i].area * (faces.centroid(faces.faces[i]) - centre);
  }
  m -= glm::dot(m, frame.axis) * frame.axis;
  // Front faces that cancel out, as on a column wrapped all the way round, leave no mean
  // direction; the frame's front then takes its place.
  out.mid = glm::length(m) > 1e-9 ? m / glm::length(m) : frame.front;
  // On a concave screen `mid` points away from the front, and axis × mid would give the opposite
  // side. Starting from the frame's side keeps u growing the same way on both shapes.
  glm::dvec3 s = unit_or_zero(frame.side - glm::dot(frame.side, out.mid) * out.mid);
  if (!(glm::length(s) > 0.5)) s = unit_or_zero(glm::cross(frame.axis, out.mid));
  out.side = s;
  return out;
}

double curved_end_rise(const SurfaceFaces& faces, const std::vector<bool>& front, std::span<const glm::dvec2> uv,
                       double u_min, double u_max, double size_u) {
  double left_z = 0.0;
  double right_z = 0.0;
  std::size_t left = 0;
  std::size_t right = 0;
  for (std::size_t i = 0; i < faces.faces.size(); ++i) {
    if (!front[i]) continue;
    const SurfaceFace& f = faces.faces[i];
    for (std::uint32_t k = 0; k < f.point_count; ++k) {
      const std::size_t at = f.first_point + k;
      const double u = uv[at].x;
      // Each end band is a tenth of the width: for u from 0 to 8, below 0.8 and above 7.2.
      if (u < u_min + 0.1 * size_u) {
        left_z += faces.points[at].z;
        ++left;
      }
      if (u > u_max - 0.1 * size_u) {
        right_z += faces.points[at].z;
        ++right;
      }
    }
  }
  if (left == 0 || right == 0) return 0.0;
  const double delta = right_z / static_cast<double>(right) - left_z / static_cast<double>(left);
  // Returned as it is, because the comparisons below would turn NaN into -1.
  if (std::isnan(delta)) return delta;
  if (std::abs(delta) < 0.1) return 0.0;
  return delta > 0 ? 1.0 : -1.0;
}

}  // namespace tarnis::scene
