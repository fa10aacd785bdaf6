/*
 * Finds a level deck by height and turns it into a grid that placement code can query. The search
 * keeps near-level, upward-facing triangles whose centroid lies in a box before the screen, adds
 * their areas into 5 cm height bins, and takes the strongest level as the deck. A second pass over
 * the same candidates marks the grid cells of those close to that level. Both passes read the
 * candidates in a fixed order, so the float sums repeat from run to run. The query methods then
 * only read the finished grid and its origin.
 */
#include "performers/stage_area.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "scene/scene.hpp"

namespace tarnis::performers {

// The parameters are signed so that a caller may ask for a neighbour at -1 and get false.
bool StageArea::deck_cell(std::int64_t column, std::int64_t row) const {
  if (column < 0 || row < 0 || column >= static_cast<std::int64_t>(cols) || row >= static_cast<std::int64_t>(rows)) {
    return false;
  }
  const std::size_t index = static_cast<std::size_t>(column) + static_cast<std::size_t>(cols) * static_cast<std::size_t>(row);
  // The size check covers an area whose `cells` were never filled although `rows` already defaults
  // to 72.
  return index < cells.size() && cells[index] == 1;
}

// Samples five points, the centre and the four ends of a cross, and not the whole disc. With a
// radius well above one cell, a hole between two samples goes unnoticed.
bool StageArea::on_deck(float lateral, float distance, float radius) const {
  // Guards the divisions below; written negated so that a NaN cell size fails too.
  if (!(cell > 0.0F)) return false;
  const auto deck_at = [&](float lat, float dist) {
    const float c = std::floor((lat - lat0) / cell);
    const float r = std::floor((dist - dist0) / cell);
    // Also rejects NaN and values beyond any grid before converting.
    if (!(c >= 0.0F && c < static_cast<float>(cols) && r >= 0.0F && r < static_cast<float>(rows))) return false;
    return deck_cell(static_cast<std::int64_t>(c), static_cast<std::int64_t>(r));
  };
  return deck_at(lateral, distance) && deck_at(lateral - radius, distance) && deck_at(lateral + radius, distance) &&
         deck_at(lateral, distance - radius) && deck_at(lateral, distance + radius);
}

// Gaps nearer the screen do not matter: the farthest deck cell among the chosen columns decides,
// even if it is cut off from the rest.
std::optional<float> StageArea::front_edge(float lateral, float half_span) const {
  std::optional<float> edge;
  for (std::uint32_t c = 0; c < cols; ++c) {
    const float centre = lat0 + (static_cast<float>(c) + 0.5F) * cell;
    // Columns are chosen by centre, so a narrow span can miss them all: on a column edge the
    // nearest centres are 0.125 m away, and a half_span of 0.1 finds none.
    if (!(std::abs(centre - lateral) <= half_span)) continue;
    for (std::uint32_t r = 0; r < rows; ++r) {
      if (!deck_cell(c, r)) continue;
      // Row r ends where row r + 1 begins: with the default origin and cell, row 3 ends at 4 ×
      // 0.25 + 0.3 = 1.3 m.
      const float far = static_cast<float>(r + 1) * cell + dist0;
      if (!edge || far > *edge) edge = far;
    }
  }
  return edge;
}

namespace {

// `mark` and `stage_area` multiply by a literal 4 for 1 / kCell, so a new cell size must be
// changed there as well.
constexpr float kCell = 0.25F;
// 72 rows of 0.25 m from 0.3 m reach 18.3 m, just past kDistMax.
constexpr std::uint32_t kRows = 72;
constexpr float kDist0 = 0.3F;
constexpr float kDistMax = 18.0F;
constexpr float kLow = 0.25F;   // window bottom above the floor
constexpr float kHigh = 4.5F;   // window top above the floor
constexpr float kBin = 0.05F;
constexpr std::size_t kBins = 87;  // floor((4.5 - 0.25) / 0.05) + 2
constexpr float kMinDeckArea = 8.0F;  // m² over three neighbouring bins
constexpr float kLevel = 0.12F;       // how far from the deck height a face still marks cells
// Wider than any screen a stage holds; keeps the grid's allocation bounded
// when a model gives an absurd width.
constexpr float kMaxColumns = 65536.0F;

// One level, upward-facing triangle in the search window, in stage
// coordinates (x lateral, y distance).
struct Candidate {
  float z = 0.0F;  // of the centroid, world metres
  float area = 0.0F;
  glm::vec2 centroid{0.0F};
  // Only the centroid is held to the window; the corners may lie far outside it and outside the
  // grid.
  std::array<glm::vec2, 3> corners{};
};

// The search box twice over: exact limits in stage coordinates for `test`, and a world-axis plan
// box that encloses them for cheap culling.
struct Window {
  project::ScreenFrame frame;
  float lat_min = 0.0F, lat_max = 0.0F;
  float z_min = 0.0F, z_max = 0.0F;
  glm::vec2 plan_min{0.0F}, plan_max{0.0F};

  // Drops height and projects onto the frame's two plan axes; the results are metres only while
  // `side` and `facing` are unit vectors.
  glm::vec2 stage(const glm::vec3& p) const {
    const glm::vec2 d{p.x - frame.centre.x, p.y - frame.centre.y};
    return {d.x * frame.side.x + d.y * frame.side.y, d.x * frame.facing.x + d.y * frame.facing.y};
  }

  void test(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, std::vector<Candidate>& out) const {
    for (const glm::vec3& p : {a, b, c}) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    }
    // The cross product's length is twice the triangle's area, hence the half below. Its direction
    // follows the winding, so a face wound clockwise seen from above points down and is dropped.
    const glm::vec3 n = glm::cross(b - a, c - a);
    const float len = glm::length(n);
    // 0.97 allows a tilt of about 14 degrees. The length test comes first so that a degenerate
    // triangle is never divided by zero.
    if (!(len >= 1e-6F) || !std::isfinite(len) || !(n.z / len >= 0.97F)) return;
    const glm::vec3 centroid = (a + b + c) / 3.0F;
    if (!(centroid.z >= z_min && centroid.z <= z_max)) return;
    const glm::vec2 s = stage(centroid);
    if (!(s.x >= lat_min && s.x <= lat_max && s.y >= kDist0 && s.y <= kDistMax)) return;
    out.push_back({centroid.z, len * 0.5F, s, {stage(a), stage(b), stage(c)}});
  }
};

bool all_finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (!std::isfinite(m[c][r])) return false;
    }
  }
  return true;
}

void instance_candidates(const scene::Scene& scene, const scene::MeshInstance& inst, const Window& w,
                         std::vector<Candidate>& out) {
  // An instance with a bad mesh index or matrix adds nothing, and its list stays empty.
  if (inst.mesh >= scene.meshes.size() || !all_finite(inst.world)) return;
  const scene::SceneMesh& mesh = scene.meshes[inst.mesh];
  // Cull by the transformed bounds before touching a triangle.
  glm::vec3 lo{INFINITY}, hi{-INFINITY};
  // The three bits of k pick min or max per axis: k = 5 gives max x, min y, max z. All eight
  // corners are needed because a rotation can make any of them the extreme.
  for (int k = 0; k < 8; ++k) {
    const glm::vec3 corner{(k & 1) ? mesh.bounds_max.x : mesh.bounds_min.x,
                           (k & 2) ? mesh.bounds_max.y : mesh.bounds_min.y,
                           (k & 4) ? mesh.bounds_max.z : mesh.bounds_min.z};
    const glm::vec3 p{inst.world * glm::vec4(corner, 1.0F)};
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  // Written so that NaN bounds never cull: their triangles are tested one by one.
  if (hi.x < w.plan_min.x || lo.x > w.plan_max.x || hi.y < w.plan_min.y || lo.y > w.plan_max.y) return;
  if (hi.z < w.z_min || lo.z > w.z_max) return;
  const std::size_t vcount = mesh.vertices.size();
  const std::size_t tris = mesh.indices.size() / 3;
  for (std::size_t t = 0; t < tris; ++t) {
    const std::uint32_t i0 = mesh.indices[3 * t], i1 = mesh.indices[3 * t + 1], i2 = mesh.indices[3 * t + 2];
    // A bad index costs only its own triangle; the rest of the mesh still counts.
    if (i0 >= vcount || i1 >= vcount || i2 >= vcount) continue;
    const auto world = [&](std::uint32_t i) { return glm::vec3{inst.world * glm::vec4(mesh.vertices[i].position, 1.0F)}; };
    w.test(world(i0), world(i1), world(i2), out);
  }
}

void screen_candidates(const scene::ScreenSurface& screen, const Window& w, std::vector<Candidate>& out) {
  // Rejects a whole screen that does not face up; `test` still checks each triangle's own winding.
  // The vertices are used as world positions, with no instance matrix.
  if (!(screen.front.z >= 0.97F)) return;
  const std::size_t vcount = screen.vertices.size();
  for (std::size_t t = 0; t + 2 < screen.indices.size(); t += 3) {
    const std::uint32_t i0 = screen.indices[t], i1 = screen.indices[t + 1], i2 = screen.indices[t + 2];
    if (i0 >= vcount || i1 >= vcount || i2 >= vcount) continue;
    w.test(screen.vertices[i0].position, screen.vertices[i1].position, screen.vertices[i2].position, out);
  }
}

// Marks the cells whose centre lies inside the triangle, with a little slack
// so that neighbouring triangles leave no seams.
void mark(StageArea& area, const Candidate& cand) {
  const glm::vec2 a = cand.corners[0], b = cand.corners[1], c = cand.corners[2];
  const glm::vec2 v0 = b - a, v1 = c - a;
  // Twice the signed plan area. Dividing by it below cancels the sign, so either winding works.
  const float den = v0.x * v1.y - v1.x * v0.y;
  if (!(std::abs(den) >= 1e-8F)) return;
  const float lat_lo = std::min({a.x, b.x, c.x}), lat_hi = std::max({a.x, b.x, c.x});
  const float dist_lo = std::min({a.y, b.y, c.y}), dist_hi = std::max({a.y, b.y, c.y});
  // Clip as floats, then convert: corners may lie far outside the grid.
  const auto span = [](float lo, float hi, float edge, std::uint32_t count, std::uint32_t& first, std::uint32_t& last) {
    // For a span of 0.9 to 1.4 m and an edge at 0.3 m this gives cells floor(2.4) = 2 to ceil(4.4)
    // = 5. One cell too many is harmless, as each centre is tested later.
    const float f = std::max(std::floor((lo - edge) * 4.0F), 0.0F);
    const float l = std::min(std::ceil((hi - edge) * 4.0F), static_cast<float>(count) - 1.0F);
    // Fails when the triangle lies wholly beyond either end of the grid, before a negative value
    // could reach the unsigned conversion.
    if (!(f <= l)) return false;
    first = static_cast<std::uint32_t>(f);
    last = static_cast<std::uint32_t>(l);
    return true;
  };
  std::uint32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  if (!span(lat_lo, lat_hi, area.lat0, area.cols, c0, c1) || !span(dist_lo, dist_hi, area.dist0, area.rows, r0, r1)) {
    return;
  }
  for (std::uint32_t r = r0; r <= r1; ++r) {
    const float py = area.dist0 + (static_cast<float>(r) + 0.5F) * area.cell - a.y;
    for (std::uint32_t col = c0; col <= c1; ++col) {
      const float px = area.lat0 + (static_cast<float>(col) + 0.5F) * area.cell - a.x;
      // Solves centre = a + u × v0 + v × v1; the centre is inside when u and v are not negative
      // and their sum is at most 1.
      const float u = (px * v1.y - v1.x * py) / den;
      const float v = (v0.x * py - px * v0.y) / den;
      // The slack is a share of the triangle's edges, not a length: 0.02 on a 10 m edge is 20 cm.
      if (u >= -0.02F && v >= -0.02F && u + v <= 1.02F) {
        area.cells[col + static_cast<std::size_t>(area.cols) * r] = 1;
      }
    }
  }
}

}  // namespace

std::optional<StageArea> stage_area(const scene::Scene& scene, const project::ScreenFrame& frame, float half_width,
                                    float floor) {
  if (!std::isfinite(floor) || !(half_width >= 0.0F)) return std::nullopt;
  // A half width of 5 m spans 14 m, so 56 columns, plus one for points exactly on the far edge.
  const float cols_f = std::ceil(4.0F * (2.0F * half_width + 4.0F)) + 1.0F;
  // Must come before the conversion to an integer; it also stops an infinite half width.
  if (!(cols_f <= kMaxColumns)) return std::nullopt;

  Window w;
  w.frame = frame;
  w.lat_max = half_width + 2.0F;
  w.lat_min = -w.lat_max;
  w.z_min = floor + kLow;
  w.z_max = floor + kHigh;
  w.plan_min = glm::vec2{INFINITY};
  w.plan_max = glm::vec2{-INFINITY};
  // When the screen is turned against the world axes this box is larger than the search rectangle,
  // so `test` must still check each centroid.
  for (const float lat : {w.lat_min, w.lat_max}) {
    for (const float dist : {kDist0, kDistMax}) {
      const glm::vec3 p = frame.centre + frame.side * lat + frame.facing * dist;
      w.plan_min = glm::min(w.plan_min, glm::vec2{p});
      w.plan_max = glm::max(w.plan_max, glm::vec2{p});
    }
  }

  // One list per instance, read in instance order (the LED floors' last),
  // so the sums below do not depend on how the pool split the work.
  std::vector<std::vector<Candidate>> lists(scene.instances.size() + 1);
  // Each job writes only the list of its own instance, so no lock is needed; `lists` must not be
  // resized while the jobs run.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, scene.instances.size()),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        instance_candidates(scene, scene.instances[i], w, lists[i]);
                      }
                    });
  for (const scene::ScreenSurface& s : scene.screens) screen_candidates(s, w, lists.back());

  std::array<float, kBins> bins{};
  bool any = false;
  for (const auto& list : lists) {
    for (const Candidate& c : list) {
      any = true;
      const float b = std::floor((c.z - w.z_min) / kBin);
      if (b >= 0.0F && b < static_cast<float>(kBins)) bins[static_cast<std::size_t>(b)] += c.area;
    }
  }
  if (!any) return std::nullopt;
  std::size_t best = 0;
  float best_score = -1.0F;
  for (std::size_t i = 0; i < kBins; ++i) {
    // Three bins together catch a deck whose faces vary slightly in height or straddle a bin edge.
    const float score = (i > 0 ? bins[i - 1] : 0.0F) + bins[i] + (i + 1 < kBins ? bins[i + 1] : 0.0F);
    // Ties keep the lower bin: a deck wholly in bin 20 scores the same at 19, 20 and 21, so best
    // is 19 and the search below moves to 20.
    if (score > best_score) {
      best_score = score;
      best = i;
    }
  }
  if (!(best_score >= kMinDeckArea)) return std::nullopt;
  // The window's score only says where the deck is; its height is the
  // fullest bin inside the window, so a deck on one level is not read a
  // bin low.
  std::size_t fullest = best > 0 ? best - 1 : best;
  for (std::size_t i = fullest; i <= std::min(best + 1, kBins - 1); ++i) {
    if (bins[i] > bins[fullest]) fullest = i;
  }

  StageArea area;
  area.cols = static_cast<std::uint32_t>(cols_f);
  area.rows = kRows;
  area.cell = kCell;
  area.dist0 = kDist0;
  area.lat0 = -(half_width + 2.0F);
  // The middle of the bin, not a measured height: floor 0 and bin 20 give 0.25 + 20.5 × 0.05 =
  // 1.275 m, up to 2.5 cm off the real face.
  area.deck_z = floor + kLow + (static_cast<float>(fullest) + 0.5F) * kBin;
  area.frame = frame;
  area.cells.assign(static_cast<std::size_t>(area.cols) * area.rows, 0);
  for (const auto& list : lists) {
    for (const Candidate& c : list) {
      // kLevel reaches beyond the bins next to the fullest one, whose far edges are 0.075 m away,
      // while a riser 0.3 m higher stays unmarked.
      if (std::abs(c.z - area.deck_z) < kLevel) mark(area, c);
    }
  }
  return area;
}

}  // namespace tarnis::performers
