/*
 * Turns the model faces matched to one screen into a mesh in world space whose uv spans the
 * picture, and measures the screen's size, axes, centre and area. The faces are first gathered
 * into one flat store; from their normals come the facing direction and the choice between a flat
 * and a curved screen, which decide which faces are front and how points map to the picture. The
 * front faces set the extent by which all points are scaled. The flags run parallel to the faces
 * and the uv parallel to the points, so the store must not change once they are made.
 */
#include "scene/screen_surface.hpp"

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>

#include "scene/curved.hpp"
#include "scene/scene.hpp"
#include "scene/triangulate.hpp"
#include "skp/model.hpp"
#include "util/log.hpp"

namespace tarnis::scene {

namespace {

// A seed normal and the area of the faces within about 26 degrees of it. Clusters may overlap: a
// face close to two seeds counts in both.
struct Cluster {
  glm::dvec3 normal{0.0};
  double weight = 0.0;
};

// Maps the face's loops through `world` into `out`; false (and `out`
// unchanged) when the face cannot be read or has no area.
bool add_face(const skp::SkpDefinition& def, const skp::SkpFace& face, const glm::dmat4& world, SurfaceFaces& out) {
  if (face.loops.empty()) return false;
  SurfaceFace f;
  // These two starts also mark where to cut back to when the face is rejected, so that no stray
  // points stay in the store; later steps size their arrays by its points.
  f.first_point = static_cast<std::uint32_t>(out.points.size());
  f.first_loop = static_cast<std::uint32_t>(out.loop_starts.size());
  const auto roll_back = [&] {
    out.points.resize(f.first_point);
    out.loop_starts.resize(f.first_loop);
    return false;
  };
  for (const skp::SkpLoop& loop : face.loops) {
    // Loop starts count from the face's own first point, not from the start of the store, so they
    // fit the span that points_of returns.
    out.loop_starts.push_back(static_cast<std::uint32_t>(out.points.size() - f.first_point));
    for (const skp::SkpLoopUse& use : loop) {
      // One vertex index out of range rejects the whole face.
      if (use.vertex >= def.vertices.size()) return roll_back();
      out.points.emplace_back(world * glm::dvec4(def.vertices[use.vertex], 1.0));
    }
  }
  f.point_count = static_cast<std::uint32_t>(out.points.size() - f.first_point);
  f.loop_count = static_cast<std::uint32_t>(out.loop_starts.size() - f.first_loop);
  // The first loop is the outline and ends where the second starts: an outline and a hole of 4
  // points each give starts 0 and 4, so outer_end is 4 while point_count is 8.
  const std::uint32_t outer_end = f.loop_count > 1 ? out.loop_starts[f.first_loop + 1] : f.point_count;
  if (outer_end == 0) return roll_back();

  glm::dvec3 n(0.0);  // Newell normal of the outer loop
  for (std::uint32_t i = 0; i < outer_end; ++i) {
    const glm::dvec3& a = out.points[f.first_point + i];
    const glm::dvec3& b = out.points[f.first_point + (i + 1 == outer_end ? 0 : i + 1)];
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  // The sum's length is twice the area. Holes are not subtracted, so a face with an opening weighs
  // as much as a full one.
  f.area = glm::length(n) / 2.0;
  if (f.area < 1e-10) return roll_back();  // NaN stays
  f.winding_normal = unit_or_zero(n);
  // A mirrored placement turns the winding round but not the front side.
  const bool mirrored = glm::determinant(glm::dmat3(world)) < 0.0;
  // Both normals are kept: triangulation needs the one that matches the point order, while the
  // facing tests need the side the model calls front.
  f.front_normal = mirrored ? -f.winding_normal : f.winding_normal;
  out.faces.push_back(f);
  return true;
}

// The clusters are taken by value, because sorting the caller's list would change which cluster
// wins a tie when the facing is chosen. Nothing is logged unless TN_SCREEN_DEBUG is set, and at
// most the eight heaviest are listed.
void log_clusters(std::uint32_t screen_index, const ScreenInput& screen, std::size_t face_count,
                  std::vector<Cluster> clusters) {
  if (std::getenv("TN_SCREEN_DEBUG") == nullptr) return;
  auto log = util::logger("tarnis::scene");
  if (!log->should_log(spdlog::level::info)) return;
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const Cluster& a, const Cluster& b) { return a.weight > b.weight; });
  std::string list = "[";
  for (std::size_t i = 0; i < clusters.size() && i < 8; ++i) {
    if (i > 0) list += ", ";
    list += fmt::format("\"({:.2f},{:.2f},{:.2f}) {:.1f}m2\"", clusters[i].normal.x, clusters[i].normal.y,
                        clusters[i].normal.z, clusters[i].weight);
  }
  list += "]";
  log->info("screen {} '{}': {} faces, clusters {}", screen_index, screen.name, face_count, list);
}

std::string debug_vec(const glm::dvec3& v) { return fmt::format("DVec3({}, {}, {})", v.x, v.y, v.z); }

// Faces of a flat screen modelled the wrong way round: back faces that lie
// where no front face covers the screen's plane. Marks them front and adopted.
void adopt_reversed_faces(const SurfaceFaces& faces, const glm::dvec3& facing, const glm::dvec3& side,
                          const glm::dvec3& up, double cos_limit, std::vector<bool>& front,
                          std::vector<bool>& adopted) {
  // Measures the faces roughly parallel to the screen, front and back alike, along the picture
  // axes, so that the grid also has room for back faces outside the front's outline.
  double min_s = std::numeric_limits<double>::infinity();
  double min_u = min_s;
  double max_s = -min_s;
  double max_u = -min_s;
  for (const SurfaceFace& f : faces.faces) {
    if (!(std::abs(glm::dot(f.front_normal, facing)) > cos_limit)) continue;
    for (const glm::dvec3& p : faces.points_of(f)) {
      const double s = glm::dot(p, side);
      const double u = glm::dot(p, up);
      min_s = std::min(min_s, s);
      max_s = std::max(max_s, s);
      min_u = std::min(min_u, u);
      max_u = std::max(max_u, u);
    }
  }
  // Also true when no face qualified, since the limits are then still infinite and the wrong way
  // round.
  if (!(max_s > min_s) || !(max_u > min_u)) return;
  const double ext_s = max_s - min_s;
  const double ext_u = max_u - min_u;
  // The longer side gets 192 cells. A wall of 16 x 6 m has scale 12, so its cells are about 8 cm
  // wide and the grid is 193 x 73; the extra row and column take points exactly on the far edge,
  // which land on 192 or 72.
  const double scale = 192.0 / std::max(ext_s, ext_u);
  if (!std::isfinite(scale)) return;
  const std::int64_t w = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(ext_s * scale)), 1) + 1;
  const std::int64_t h = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(ext_u * scale)), 1) + 1;
  std::vector<std::uint8_t> covered(static_cast<std::size_t>(w * h), 0);
  // The limits are checked before the cast, because converting a double outside the integer's
  // range is undefined.
  const auto clamp_cell = [](double x, std::int64_t count) -> std::int64_t {
    if (!(x > 0.0)) return 0;  // NaN too
    return x >= static_cast<double>(count - 1) ? count - 1 : static_cast<std::int64_t>(x);
  };
  const auto cell_of = [&](const glm::dvec3& p) {
    const std::int64_t col = clamp_cell(std::floor((glm::dot(p, side) - min_s) * scale), w);
    const std::int64_t row = clamp_cell(std::floor((glm::dot(p, up) - min_u) * scale), h);
    return static_cast<std::size_t>(col + row * w);
  };

  // Paints the front faces into the grid, so that a back face can be tested by looking up one
  // cell.
  for (std::size_t i = 0; i < faces.faces.size(); ++i) {
    if (!front[i]) continue;
    const SurfaceFace& f = faces.faces[i];
    // A sliver may cover no cell centre at all; marking its centroid still leaves a trace of it.
    covered[cell_of(faces.centroid(f))] = 1;
    const auto points = faces.points_of(f);
    const std::vector<std::uint32_t> tris = triangulate_polygon(points, faces.loops_of(f), f.winding_normal);
    for (std::size_t t = 0; t + 2 < tris.size(); t += 3) {
      std::array<glm::dvec2, 3> g;
      for (int k = 0; k < 3; ++k) {
        const glm::dvec3& p = points[tris[t + static_cast<std::size_t>(k)]];
        g[static_cast<std::size_t>(k)] = scale * glm::dvec2(glm::dot(p, side) - min_s, glm::dot(p, up) - min_u);
      }
      const double lo_x = std::min({g[0].x, g[1].x, g[2].x});
      const double hi_x = std::max({g[0].x, g[1].x, g[2].x});
      const double lo_y = std::min({g[0].y, g[1].y, g[2].y});
      const double hi_y = std::max({g[0].y, g[1].y, g[2].y});
      // A corner that is not finite drops this triangle and leaves the rest of the face.
      if (!std::isfinite(lo_x) || !std::isfinite(hi_x) || !std::isfinite(lo_y) || !std::isfinite(hi_y)) continue;
      // Clamped while still floating point, so that no conversion overflows.
      const double c0d = std::max(std::floor(lo_x), 0.0);
      const double c1d = std::min(std::ceil(hi_x), static_cast<double>(w - 1));
      const double r0d = std::max(std::floor(lo_y), 0.0);
      const double r1d = std::min(std::ceil(hi_y), static_cast<double>(h - 1));
      if (c0d > c1d || r0d > r1d) continue;
      const auto c0 = static_cast<std::int64_t>(c0d);
      const auto c1 = static_cast<std::int64_t>(c1d);
      const auto r0 = static_cast<std::int64_t>(r0d);
      const auto r1 = static_cast<std::int64_t>(r1d);
      const auto edge = [](const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& p) {
        return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
      };
      for (std::int64_t row = r0; row <= r1; ++row) {
        for (std::int64_t col = c0; col <= c1; ++col) {
          const glm::dvec2 p(static_cast<double>(col) + 0.5, static_cast<double>(row) + 0.5);
          const double e0 = edge(g[0], g[1], p);
          const double e1 = edge(g[1], g[2], p);
          const double e2 = edge(g[2], g[0], p);
          // Projection may turn a triangle either way round, so all signs positive and all
          // negative both mean inside. Zero counts as inside, which leaves no gap along an edge
          // shared by two triangles.
          if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) {
            covered[static_cast<std::size_t>(col + row * w)] = 1;
          }
        }
      }
    }
  }

  double front_area = 0.0;
  double candidate_area = 0.0;
  std::vector<std::size_t> candidates;
  // Candidates point away from the viewer's side within the same angle limit and have their
  // centroid on an uncovered cell. The back of a box-shaped screen lies behind its own front and
  // is therefore left alone. The flags change after the loop, so the areas compare the original
  // state.
  for (std::size_t i = 0; i < faces.faces.size(); ++i) {
    const SurfaceFace& f = faces.faces[i];
    if (front[i]) {
      front_area += f.area;
    } else if (glm::dot(f.front_normal, facing) < -cos_limit && covered[cell_of(faces.centroid(f))] == 0) {
      candidates.push_back(i);
      candidate_area += f.area;
    }
  }
  // Small strays are ignored: beside 96 m2 of front, the candidates must exceed 1.92 m2 together.
  // With practically no front at all, they are adopted whatever their size.
  if (front_area < 1e-6 || candidate_area > 0.02 * std::max(front_area, 1e-6)) {
    for (const std::size_t i : candidates) {
      front[i] = true;
      adopted[i] = true;
    }
  }
}

}  // namespace

// Finds the rectangle of least area around the points by trying the direction of each hull edge,
// since such a rectangle has a side along one of them. Gives nothing when fewer than three
// distinct points remain or when they lie on one line.
std::optional<FittedRect> fit_oriented_rect(std::span<const glm::dvec2> input) {
  std::vector<glm::dvec2> pts;
  pts.reserve(input.size());
  for (const glm::dvec2& p : input) {
    // Besides spoiling the limits, a NaN would break the strict ordering that std::sort relies on.
    if (std::isfinite(p.x) && std::isfinite(p.y)) pts.push_back(p);
  }
  if (pts.size() < 2) return std::nullopt;
  std::sort(pts.begin(), pts.end(),
            [](const glm::dvec2& a, const glm::dvec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  std::vector<glm::dvec2> unique;
  unique.reserve(pts.size());
  for (const glm::dvec2& p : pts) {
    // Sorting puts equal points next to each other, so comparing with the last one kept removes
    // exact repeats, such as corners shared by adjoining faces.
    if (!unique.empty() && std::abs(p.x - unique.back().x) < 1e-9 && std::abs(p.y - unique.back().y) < 1e-9) continue;
    unique.push_back(p);
  }
  if (unique.size() < 3) return std::nullopt;

  // Monotone chain, counter-clockwise, collinear points left out.
  const auto cross = [](const glm::dvec2& o, const glm::dvec2& a, const glm::dvec2& b) {
    // Positive when o, a, b turn left; a right turn or a straight line gives a value of 0 or less,
    // and the chain then drops its middle point.
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<glm::dvec2> hull;
  hull.reserve(unique.size() * 2);
  for (const glm::dvec2& p : unique) {
    while (hull.size() >= 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
    hull.push_back(p);
  }
  // The upper chain may not pop into the finished lower one, so popping needs at least one point
  // beyond the lower chain's end.
  const std::size_t lower = hull.size() + 1;
  for (std::size_t i = unique.size() - 1; i-- > 0;) {
    while (hull.size() >= lower && cross(hull[hull.size() - 2], hull.back(), unique[i]) <= 0) hull.pop_back();
    hull.push_back(unique[i]);
  }
  // The upper chain ends on the point the lower chain began with, so the repeat is removed.
  hull.pop_back();
  if (hull.size() < 3) return std::nullopt;

  bool found = false;
  double best_area = 0.0;
  glm::dvec2 best_dir(1.0, 0.0);
  double best_w = 0.0, best_h = 0.0, best_ma = 0.0, best_mb = 0.0;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const glm::dvec2 d = hull[(i + 1) % hull.size()] - hull[i];
    const double len = glm::length(d);
    if (!(len >= 1e-12)) continue;
    const glm::dvec2 e = d / len;
    double min_a = std::numeric_limits<double>::infinity();
    double min_b = min_a;
    double max_a = -min_a;
    double max_b = -min_a;
    for (const glm::dvec2& p : hull) {
      // Coordinates in a frame turned with the edge: a runs along it, b at right angles to its
      // left.
      const double a = p.x * e.x + p.y * e.y;
      const double b = -p.x * e.y + p.y * e.x;
      min_a = std::min(min_a, a);
      max_a = std::max(max_a, a);
      min_b = std::min(min_b, b);
      max_b = std::max(max_b, b);
    }
    const double width = max_a - min_a;
    const double height = max_b - min_b;
    const double area = width * height;
    // The margin lets the first of several equal results stand. Opposite sides of a rectangle give
    // the same area, and rounding noise must not choose between them.
    if (!found || area < best_area - 1e-12) {
      found = true;
      best_area = area;
      best_dir = e;
      best_w = width;
      best_h = height;
      best_ma = (max_a + min_a) / 2.0;
      best_mb = (max_b + min_b) / 2.0;
    }
  }
  if (!found) return std::nullopt;
  FittedRect r;
  r.angle = std::atan2(best_dir.y, best_dir.x);
  // A rectangle looks the same after half a turn, so the angle is brought into the range above -90
  // and up to 90 degrees.
  if (r.angle > std::numbers::pi / 2) r.angle -= std::numbers::pi;
  if (r.angle <= -std::numbers::pi / 2) r.angle += std::numbers::pi;
  // Turns the midpoint from the edge's frame back to the axes of the input.
  r.centre = {best_dir.x * best_ma - best_dir.y * best_mb, best_dir.y * best_ma + best_dir.x * best_mb};
  r.width = best_w;
  r.height = best_h;
  // Beyond 45 degrees the other side is the more level one, so a quarter turn is taken off and the
  // sides trade places: 2 x 5 at 80 degrees becomes 5 x 2 at -10. The rectangle itself does not
  // change.
  if (std::abs(r.angle) > 0.7853981643974483) {
    r.angle += r.angle > 0 ? -std::numbers::pi / 2 : std::numbers::pi / 2;
    std::swap(r.width, r.height);
  }
  return r;
}

// References that point outside the definitions, or at faces add_face rejects, are skipped; when
// none is left the surface is returned with its defaults. The viewer, if given, is a world
// position in metres and helps to choose which side is the front.
ScreenSurface build_screen_surface(const std::vector<std::shared_ptr<const skp::SkpDefinition>>& definitions,
                                   std::uint32_t screen_index, std::span<const ScreenFaceRef> refs,
                                   const ScreenInput& screen, const std::optional<glm::dvec3>& viewer) {
  ScreenSurface out;
  SurfaceFaces faces;
  for (const ScreenFaceRef& ref : refs) {
    if (ref.definition >= definitions.size() || !definitions[ref.definition]) continue;
    const skp::SkpDefinition& def = *definitions[ref.definition];
    if (ref.face >= def.faces.size()) continue;
    add_face(def, def.faces[ref.face], ref.world, faces);
  }
  const std::size_t n = faces.faces.size();
  if (n == 0) return out;

  // Anchor: the area-weighted first points.
  glm::dvec3 anchor(0.0);
  double total_area = 0.0;
  for (const SurfaceFace& f : faces.faces) {
    anchor += f.area * faces.points[f.first_point];
    total_area += f.area;
  }
  // Many tiny faces could bring the sum close to zero, so the divisor has a floor.
  anchor /= std::max(total_area, 1e-9);

  // Clusters of similar normals, seeded from the first faces.
  std::vector<Cluster> clusters;
  // At most the first 6000 faces may start a cluster, which bounds the search, but the weights
  // below still add up all faces. A normal within about 26 degrees of an existing seed starts
  // none.
  for (std::size_t i = 0; i < n && i < 6000; ++i) {
    const glm::dvec3& seed = faces.faces[i].front_normal;
    bool near = false;
    for (const Cluster& c : clusters) {
      if (glm::dot(seed, c.normal) > 0.9) {
        near = true;
        break;
      }
    }
    if (near) continue;
    Cluster c{seed, 0.0};
    for (const SurfaceFace& f : faces.faces) {
      if (glm::dot(f.front_normal, seed) > 0.9) c.weight += f.area;
    }
    clusters.push_back(c);
  }
  double w_max = 0.0;
  for (const Cluster& c : clusters) w_max = std::max(w_max, c.weight);
  log_clusters(screen_index, screen, n, clusters);

  // Facing direction: the heaviest cluster, or with a viewer the one that
  // looks at the viewer among the heavy ones.
  glm::dvec3 chosen(0.0, -1.0, 0.0);
  {
    bool have = false;
    double best = 0.0;
    const glm::dvec3 to_viewer = viewer ? unit_or_zero(*viewer - anchor) : glm::dvec3(0.0);
    for (const Cluster& c : clusters) {
      // Drops groups below 45 % of the heaviest, so the narrow edge of a screen box cannot win
      // just by facing the viewer: beside a front of 96 m2 a group needs 43.2 m2.
      if (!(c.weight >= 0.45 * w_max)) continue;
      // With a viewer the direction decides and weight adds at most 0.1. For a front and back of
      // equal weight at cosines 0.8 and -0.8, the scores are 0.9 and -0.7.
      const double score = viewer ? glm::dot(to_viewer, c.normal) + 0.1 * c.weight / w_max : c.weight;
      if (!have || score > best) {
        have = true;
        best = score;
        chosen = c.normal;
      }
    }
  }
  glm::dvec3 facing(0.0);
  // Replaces the seed, which is the normal of a single face, by the area-weighted mean of the
  // faces around it.
  for (const SurfaceFace& f : faces.faces) {
    if (glm::dot(f.front_normal, chosen) > 0.9) facing += f.area * f.front_normal;
  }
  facing = unit_or_zero(facing);
  // The vector has length 1 or 0 by now, so this catches the case where no direction came out.
  if (glm::dot(facing, facing) < 0.5) facing = chosen;
  // Flipped before the axes and the front test are worked out, so that both follow the new side.
  if (screen.flip_facing) facing = -facing;

  // Flat or curved.
  std::optional<glm::dvec3> axis;
  // An explicit cylindrical setting makes the screen curved even when no axis can be fitted, with
  // the vertical as fallback. Without a setting the fit decides, and any other explicit setting
  // leaves the axis empty, which means flat.
  if (screen.projection == Projection::Cylindrical) {
    std::vector<NormalSample> samples;
    samples.reserve(n);
    for (const SurfaceFace& f : faces.faces) samples.push_back({f.front_normal, f.area});
    axis = fit_curve_axis(samples, facing, true).value_or(glm::dvec3(0.0, 0.0, 1.0));
  } else if (!screen.projection_set) {
    std::vector<NormalSample> samples;
    samples.reserve(n);
    for (const SurfaceFace& f : faces.faces) samples.push_back({f.front_normal, f.area});
    axis = fit_curve_axis(samples, facing, false);
  }
  const bool curved = axis.has_value();

  glm::dvec3 front_dir(0.0);
  glm::dvec3 side(0.0);
  glm::dvec3 up(0.0);
  CurvedFrame frame;
  if (curved) {
    frame = curved_frame(*axis, facing, anchor, viewer);
    front_dir = frame.front;
    side = frame.side;
    up = frame.axis;
  } else {
    // Up is the vertical made perpendicular to the facing. Within about 18 degrees of lying level,
    // the vertical is almost parallel to the facing and would leave next to nothing, so y takes
    // over: a floor screen facing +z gets up = +y and side = +x.
    const glm::dvec3 hint = std::abs(facing.z) > 0.95 ? glm::dvec3(0.0, 1.0, 0.0) : glm::dvec3(0.0, 0.0, 1.0);
    up = unit_or_zero(hint - glm::dot(hint, facing) * facing);
    side = unit_or_zero(glm::cross(up, facing));
    front_dir = facing;
  }

  // The clamp keeps the cosine between 0 and 1, so a face at right angles to a flat screen does
  // not count as front. fmax returns the other operand for NaN, which makes a NaN angle 1 degree.
  const float angle = std::fmin(std::fmax(screen.front_angle_deg, 1.0F), 89.0F);
  const double cos_limit = std::cos(static_cast<double>(angle) * std::numbers::pi / 180.0);

  // Which faces show the picture.
  std::vector<bool> front(n, false);
  std::vector<bool> adopted(n, false);
  glm::dvec3 circle_centre(0.0);
  if (curved) {
    // The centre comes first, because both the front test and the unrolling are measured from it.
    circle_centre = fit_circle_centre(faces, frame);
    front = curved_front_faces(faces, frame, circle_centre);
  } else {
    for (std::size_t i = 0; i < n; ++i) front[i] = glm::dot(faces.faces[i].front_normal, facing) > cos_limit;
    adopt_reversed_faces(faces, facing, side, up, cos_limit, front, adopted);
  }

  // Picture coordinates before scaling.
  std::vector<glm::dvec2> uv(faces.points.size());
  Unrolling unrolling;
  if (curved) {
    unrolling = curved_unrolling(faces, front, frame, circle_centre);
    for (std::size_t i = 0; i < uv.size(); ++i) uv[i] = unrolling.uv(faces.points[i]);
  } else {
    for (std::size_t i = 0; i < uv.size(); ++i)
      uv[i] = {glm::dot(faces.points[i], side), glm::dot(faces.points[i], up)};
  }
  // The extent comes from front faces alone, so points of other faces may get uv outside 0 to 1.
  // The starting limits are reversed, and that is how an axis without any values is recognised
  // below.
  constexpr double kBig = std::numeric_limits<double>::max();
  double u_min = kBig, v_min = kBig, u_max = -kBig, v_max = -kBig;
  glm::dvec3 weighted(0.0);
  double front_area = 0.0;
  std::size_t front_count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!front[i]) continue;
    const SurfaceFace& f = faces.faces[i];
    ++front_count;
    front_area += f.area;
    for (std::uint32_t k = 0; k < f.point_count; ++k) {
      const glm::dvec2 c = uv[f.first_point + k];
      if (!std::isnan(c.x)) {
        u_min = std::min(u_min, c.x);
        u_max = std::max(u_max, c.x);
      }
      if (!std::isnan(c.y)) {
        v_min = std::min(v_min, c.y);
        v_max = std::max(v_max, c.y);
      }
      // Each face adds the mean of its points times its area, so the division by front_area below
      // gives an area-weighted centre.
      weighted += faces.points[f.first_point + k] * (f.area / static_cast<double>(f.point_count));
    }
  }
  // Without a front face there is no extent: the picture coordinates are 0.
  const bool have_u = u_min <= u_max;
  const bool have_v = v_min <= v_max;
  // The floor of 1e-6 avoids a division by zero when the uv are scaled.
  const glm::dvec2 size(have_u ? std::max(u_max - u_min, 1e-6) : 1e-6, have_v ? std::max(v_max - v_min, 1e-6) : 1e-6);
  const glm::dvec3 centre = front_area > 0.0 ? weighted / front_area : glm::dvec3(0.0);
  const double product = size.x * size.y;
  // Front faces that overlap would be counted twice, so the area is capped at the picture's
  // rectangle: two layers of 16 x 6 m add up to 192 m2 but show 96.
  const double shown_area = std::isnan(product) ? front_area : std::min(front_area, product);

  if (curved && std::getenv("TN_SCREEN_DEBUG") != nullptr) {
    std::fputs(
        fmt::format("  curved: centre {} up {} front {} mid {} side {} u {:.2f}..{:.2f} v {:.2f}..{:.2f} shown "
                    "{}/{} area {:.1f}\n",
                    debug_vec(circle_centre), debug_vec(frame.axis), debug_vec(frame.front), debug_vec(unrolling.mid),
                    debug_vec(unrolling.side), u_min, u_max, v_min, v_max, front_count, n, front_area)
            .c_str(),
        stderr);
  }

  // The mesh, face after face.
  out.vertices.reserve(faces.points.size());
  for (std::size_t i = 0; i < n; ++i) {
    const SurfaceFace& f = faces.faces[i];
    const auto base = static_cast<std::uint32_t>(out.vertices.size());
    // An adopted face was modelled the wrong way round, so its normal is turned to the side that
    // shows the picture.
    const glm::vec3 normal(adopted[i] ? -f.front_normal : f.front_normal);
    for (std::uint32_t k = 0; k < f.point_count; ++k) {
      const glm::dvec2 c = uv[f.first_point + k];
      ScreenVertex v;
      v.position = glm::vec3(faces.points[f.first_point + k]);
      v.normal = normal;
      // u grows along side and v downwards from the top edge. On a wall from -8 to 8 and 2.2 to
      // 8.2 m high, the point at 0 and 5.2 gets (0.5, 0.5), and the top edge has v = 0.
      v.uv = glm::vec2(have_u ? (c.x - u_min) / size.x : 0.0, have_v ? (v_max - c.y) / size.y : 0.0);
      v.screen = screen_index;
      v.flags = front[i] ? 1U : 0U;
      out.vertices.push_back(v);
    }
    // The triangle indices count from the face's first point, so the face's base in the mesh is
    // added. Back faces are meshed too and differ by their flag.
    for (const std::uint32_t index : triangulate_polygon(faces.points_of(f), faces.loops_of(f), f.winding_normal)) {
      out.indices.push_back(base + index);
    }
  }

  out.face_count = n;
  out.area = static_cast<float>(shown_area);
  out.centre = glm::vec3(centre);
  out.front = glm::vec3(front_dir);
  out.side = glm::vec3(side);
  out.up = glm::vec3(up);
  out.size = glm::vec2(size);
  out.curved = curved;
  out.end_rise = curved ? static_cast<float>(curved_end_rise(faces, front, uv, u_min, u_max, size.x)) : 0.0F;

  if (!curved && front_area > 0.0) {
    std::vector<glm::dvec2> picture;
    for (std::size_t i = 0; i < n; ++i) {
      if (!front[i]) continue;
      for (const glm::dvec3& p : faces.points_of(faces.faces[i])) {
        // Metres from the picture's top left corner with y pointing down, so the fitted rectangle
        // uses the same origin and direction as the uv.
        picture.emplace_back(glm::dot(p, side) - u_min, v_max - glm::dot(p, up));
      }
    }
    const std::optional<FittedRect> r = fit_oriented_rect(picture);
    // A tilted rectangle is stored when it is turned by more than half a degree and is at least 3
    // % smaller than the upright extent. A strip of 4 x 1 m at 30 degrees has an upright extent of
    // about 11.4 m2 against its own 4, so it qualifies.
    if (r && std::abs(r->angle) > std::numbers::pi / 360.0 && r->width * r->height < 0.97 * size.x * size.y) {
      out.rect = OrientedRect{glm::vec2(r->centre), static_cast<float>(r->angle), static_cast<float>(r->width),
                              static_cast<float>(r->height)};
    }
  }
  return out;
}

}  // namespace tarnis::scene
