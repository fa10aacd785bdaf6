/*
 * Places generated lights in a stage model and appends them to its detection result. The entry
 * function first counts the model's own lights and leaves early when there are more than five.
 * Otherwise it picks truss instances by name, turns the world boxes of their meshes into hang
 * points merged on a grid, and drops points with a blocked view when a grid is given. If too few
 * remain, fixed rows above the stage replace them all. The points then get a fixture type by depth
 * and side position, and groups and fixtures are appended last, type by type. Lengths are metres
 * with z up.
 */
#include "lights/autorig.hpp"

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "occlusion/grid.hpp"
#include "scene/scene.hpp"
#include "skp/model.hpp"
#include "util/log.hpp"
#include "util/names.hpp"

namespace tarnis::lights::autorig {

namespace {

namespace kc = detect::kind_code;

// The keys in kRigTypes must begin with this, as is_rig_id tests for it. It also begins with
// "__vlm", which keeps such groups out of the count of the model's own lights.
constexpr std::string_view kRigPrefix = "__vlm_rig_";
// Side of the square cells, in lateral and depth, within which candidate points merge into one.
// merge_index divides by the same value, so the odd or even choice of type follows these cells.
constexpr float kMergeCell = 1.2F;
constexpr std::size_t kDebugPieces = 39;
constexpr double kMaxPointsPerBar = 1'000'000.0;

struct RigType {
  const char* key;
  const char* name;
  std::uint8_t kind;
  float size;
};

// In creation order; the index is the rig type of a fixture.
constexpr std::array<RigType, 6> kRigTypes{{
    {"__vlm_rig_beam", "BEAM 7R (auto)", kc::kBeam, 0.45F},
    {"__vlm_rig_spot", "SPOT PROFILE (auto)", kc::kSpot, 0.6F},
    {"__vlm_rig_wash", "WASH LED (auto)", kc::kWash, 0.5F},
    {"__vlm_rig_blinder", "BLINDER X4 (auto)", kc::kBlinder, 0.6F},
    {"__vlm_rig_strobe", "STROBE (auto)", kc::kStrobe, 0.6F},
    {"__vlm_rig_follow", "FOLLOW (auto)", kc::kFollow, 0.8F},
}};
// The order must match kRigTypes, because these values index that table. They are not the kind
// codes of the same names in kc.
enum RigIndex : std::size_t { kBeam, kSpot, kWash, kBlinder, kStrobe, kFollow };

// After a scan, lateral and depth are the centre of the merge cell while pos keeps the real point,
// so they can differ by up to half a cell (0.6 m). The fallback rows store exact values.
struct HangPoint {
  glm::vec3 pos{0.0F};
  float lateral = 0.0F;  // along the frame's side, from its origin
  float depth = 0.0F;    // along the frame's facing, from its origin
};

// A planned fixture, held until the groups are written. half is measured along the world axes, not
// along the fixture's own.
struct RigFixture {
  std::size_t type = 0;
  glm::vec3 centre{0.0F};
  glm::vec3 half{0.0F};
  glm::vec3 aim{0.0F, 0.0F, -1.0F};
};

// Matches anywhere in the name, so "main trusses" counts too. The words are lower case, so the
// caller must fold the case first.
bool holds_truss_word(std::string_view normalised) {
  for (const std::string_view w : {"truss", "gian treo", "khung treo"}) {
    if (normalised.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// The truss test of a name. Plain ASCII names (most of them) only need their
// case folded, which spares the Unicode pass on large models.
bool names_truss(std::string_view name) {
  if (name.empty()) return false;
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
  // pass for ASCII.
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string lower(name);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return holds_truss_word(lower);
  }
  return holds_truss_word(util::normalised_name(name));
}

// An instance counts as truss by its own name, its definition's name or its tag's name.
// Definitions and tags are tested once up front, since many instances can share them.
std::unordered_set<std::uint64_t> truss_ids(const skp::SkpModel& model) {
  std::vector<std::uint8_t> def_truss(model.definitions.size(), 0);
  for (std::size_t d = 0; d < model.definitions.size(); ++d) {
    def_truss[d] = model.definitions[d] && names_truss(model.definitions[d]->name) ? 1 : 0;
  }
  std::vector<std::uint8_t> tag_truss(model.tags.size(), 0);
  for (std::size_t t = 0; t < model.tags.size(); ++t) tag_truss[t] = names_truss(model.tags[t].name) ? 1 : 0;

  std::unordered_set<std::uint64_t> ids;
  for (const auto& def : model.definitions) {
    if (!def) continue;
    for (const skp::SkpInstance& inst : def->instances) {
      const bool truss = names_truss(inst.name) || (inst.definition < def_truss.size() && def_truss[inst.definition]) ||
                         (inst.tag && *inst.tag < tag_truss.size() && tag_truss[*inst.tag]);
      if (truss) ids.insert(inst.id);
    }
  }
  return ids;
}

std::string vec2dp(glm::vec3 v) { return fmt::format("({:.2f}, {:.2f}, {:.2f})", v.x, v.y, v.z); }

// The range of k in [0, n] where lo ≤ f0 + df k ≤ hi, widened by one step on
// each side for rounding (the caller tests every point again).
bool clip_range(double f0, double df, double lo, double hi, double& kmin, double& kmax) {
  // A bar at right angles to this axis has one constant coordinate, so it lies wholly inside or
  // outside, and dividing by df is avoided.
  if (df == 0.0) return f0 >= lo && f0 <= hi;
  double a = (lo - f0) / df;
  double b = (hi - f0) / df;
  // With df below 0 the bar meets hi before lo.
  if (a > b) std::swap(a, b);
  // Only narrows the range passed in, so successive calls intersect their limits. With f0 = -10,
  // df = 0.5, lo = -6, hi = 12 and a range of 0 to 20, a is 8 and b is 44, which leaves 7 to 20.
  kmin = std::max(kmin, std::floor(a) - 1.0);
  kmax = std::min(kmax, std::ceil(b) + 1.0);
  return kmin <= kmax;
}

struct CellKey {
  std::int64_t lat;
  std::int64_t dep;
  bool operator==(const CellKey&) const = default;
};
struct CellHash {
  std::size_t operator()(const CellKey& k) const {
    // The factor keeps swapped indices apart: (1, 2) gives 1000005 and (2, 1) gives 2000007.
    return std::hash<std::int64_t>{}(k.lat * 1'000'003 + k.dep);
  }
};

// The three counts serve the debug output only; the rig is built from points alone.
struct TrussScan {
  std::vector<HangPoint> points;  // merged, sorted by depth then lateral
  std::size_t pieces = 0;
  std::size_t horizontal = 0;
  std::size_t candidates = 0;
};

// Treats each truss mesh as a straight bar along the longer horizontal side of its world box,
// samples its underside, and keeps the lowest sample in each merge cell.
TrussScan scan_trusses(const scene::Scene& scene, const std::unordered_set<std::uint64_t>& ids,
                       const project::StageFrame& frame, float deck_height, bool debug) {
  TrussScan out;
  // The area searched reaches 5 m past each side of the stage, 6 m behind the frame's origin and 6
  // m beyond the stage depth.
  const double half_width = static_cast<double>(frame.width) / 2.0 + 5.0;
  const double front = static_cast<double>(frame.depth) + 6.0;
  const glm::dvec3 origin(frame.origin);
  const glm::dvec3 side(frame.side);
  const glm::dvec3 facing(frame.facing);

  struct Cell {
    glm::dvec3 pos;
  };
  std::unordered_map<CellKey, Cell, CellHash> cells;

  // Per path: 0 unknown, 1 truss, 2 not.
  std::vector<std::uint8_t> path_truss(scene.paths.size(), 0);
  // One truss identifier anywhere on the path is enough, so parts nested inside a truss count as
  // well. The answer is stored so that meshes sharing a path search it once.
  const auto on_truss = [&](std::uint32_t path) {
    if (path >= scene.paths.size()) return false;
    if (path_truss[path] == 0) {
      const scene::ObjectPath& p = scene.paths[path];
      path_truss[path] = std::any_of(p.begin(), p.end(), [&](std::uint64_t id) { return ids.contains(id); }) ? 1 : 2;
    }
    return path_truss[path] == 1;
  };

  if (ids.empty()) return out;
  for (const scene::MeshInstance& inst : scene.instances) {
    if (inst.mesh >= scene.meshes.size() || !on_truss(inst.path)) continue;
    const scene::SceneMesh& mesh = scene.meshes[inst.mesh];
    glm::dvec3 lo(std::numeric_limits<double>::infinity());
    glm::dvec3 hi(-std::numeric_limits<double>::infinity());
    const glm::dmat4 world(inst.world);
    // The bits of c choose the minimum or maximum per axis: c = 5 is max x, min y, max z. All
    // eight corners are needed, as a rotation can make any of them the extreme one.
    for (int c = 0; c < 8; ++c) {
      const glm::dvec3 corner((c & 1) ? mesh.bounds_max.x : mesh.bounds_min.x,
                              (c & 2) ? mesh.bounds_max.y : mesh.bounds_min.y,
                              (c & 4) ? mesh.bounds_max.z : mesh.bounds_min.z);
      const glm::dvec3 w(world * glm::dvec4(corner, 1.0));
      lo = glm::min(lo, w);
      hi = glm::max(hi, w);
    }
    const glm::dvec3 size = hi - lo;
    if (debug && out.pieces < kDebugPieces) {
      std::fprintf(stderr, "  truss piece lo %s size %s\n", vec2dp(glm::vec3(lo)).c_str(),
                   vec2dp(glm::vec3(size)).c_str());
    }
    ++out.pieces;
    const double length = std::max(size.x, size.y);
    // A bar 3 m long and 0.4 m high, with its underside at 6 m over a deck at 1 m, passes. A tower
    // 3 m high fails on the 1.6 m limit.
    const bool horizontal = size.z <= 1.6 && length >= 0.9 && size.z <= 0.6 * length &&
                            lo.z >= static_cast<double>(deck_height) + 2.5;
    // An infinite length can pass the comparisons above and must not reach the division into
    // steps.
    if (!horizontal || !std::isfinite(length) || !std::isfinite(lo.z)) continue;
    ++out.horizontal;

    // Steps are at most 0.6 m, half a merge cell: a 2 m bar gets 4 steps of 0.5 m, hence 5 points.
    const double n = std::max(1.0, std::ceil(length / 0.6));
    const bool along_x = size.x >= size.y;
    const glm::dvec3 a = along_x ? glm::dvec3(lo.x, (lo.y + hi.y) / 2, lo.z) : glm::dvec3((lo.x + hi.x) / 2, lo.y, lo.z);
    const glm::dvec3 b = along_x ? glm::dvec3(hi.x, (lo.y + hi.y) / 2, lo.z) : glm::dvec3((lo.x + hi.x) / 2, hi.y, lo.z);
    // Point k is a + (b − a) k / n: its lateral and depth coordinates are
    // linear in k, so the bounds give the range of k before any point is made.
    const glm::dvec3 step = (b - a) / n;
    double kmin = 0.0;
    double kmax = n;
    const double lat0 = glm::dot(a - origin, side);
    const double dep0 = glm::dot(a - origin, facing);
    if (!clip_range(lat0, glm::dot(step, side), -half_width, half_width, kmin, kmax)) continue;
    if (!clip_range(dep0, glm::dot(step, facing), -6.0, front, kmin, kmax)) continue;
    kmin = std::max(kmin, 0.0);
    // A stage is never a thousand kilometres wide: whatever frame a model
    // produces, one bar yields a bounded number of points.
    kmax = std::min({kmax, n, kmin + kMaxPointsPerBar});
    // Written as a negation so that a NaN bound skips the bar too.
    if (!(kmin <= kmax)) continue;
    for (double k = kmin; k <= kmax; k += 1.0) {
      const glm::dvec3 p = a + (b - a) * (k / n);
      const double lat = glm::dot(p - origin, side);
      const double dep = glm::dot(p - origin, facing);
      if (!(dep >= -6.0 && std::abs(lat) <= half_width && dep <= front)) continue;
      ++out.candidates;
      // Rounding centres each cell on a multiple of 1.2 m: a lateral of 2.9 falls in cell 2, and
      // 3.1 in cell 3.
      const CellKey key{static_cast<std::int64_t>(std::round(lat / kMergeCell)),
                        static_cast<std::int64_t>(std::round(dep / kMergeCell))};
      const auto [it, fresh] = cells.try_emplace(key, Cell{p});
      // The lowest point wins, so lights hang under the lowest bar where several cross one cell.
      // At equal height the first one found stays.
      if (!fresh && p.z < it->second.pos.z) it->second.pos = p;
    }
  }

  // The map's order is unspecified. Sorting makes the result repeatable and lets auto_rig thin the
  // list evenly from back to front; keys are unique, so there are no ties.
  std::vector<std::pair<CellKey, Cell>> sorted(cells.begin(), cells.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) {
    if (x.first.dep != y.first.dep) return x.first.dep < y.first.dep;
    return x.first.lat < y.first.lat;
  });
  out.points.reserve(sorted.size());
  for (const auto& [key, cell] : sorted) {
    // The point sits 0.4 m below the bar's underside. Taking lateral and depth from the cell index
    // gives points of one row exactly the same depth.
    out.points.push_back({glm::vec3(cell.pos) - glm::vec3(0.0F, 0.0F, 0.4F),
                          kMergeCell * static_cast<float>(key.lat), kMergeCell * static_cast<float>(key.dep)});
  }
  return out;
}

// Rows lie 1 m from the origin, at half the depth and 0.8 m past the depth, at least 7.2 m above
// the deck. Each has about one point per 1.8 m of width, held between 4 and 16.
std::vector<HangPoint> fallback_rows(const project::StageFrame& frame, float deck_height) {
  const float height = std::max(frame.top, deck_height + 6.0F) + 1.2F;
  const float w = frame.width;
  const int m = static_cast<int>(std::clamp(std::round(w / 1.8F), 4.0F, 16.0F));
  std::vector<HangPoint> rows;
  for (const float depth : {1.0F, frame.depth / 2.0F, frame.depth + 0.8F}) {
    for (int j = 0; j < m; ++j) {
      // Points sit in the middle of equal shares of the width. For 12 m, m is 7 and the points run
      // from about -5.14 to 5.14.
      const float lat = (static_cast<float>(j) + 0.5F) / static_cast<float>(m) * w - w / 2.0F;
      glm::vec3 p = frame.origin + frame.side * lat + frame.facing * depth;
      p.z = height;
      rows.push_back({p, lat, depth});
    }
  }
  return rows;
}

// Values that are not finite or are too large give 0, because converting them to an integer would
// be undefined.
std::int64_t merge_index(float lateral) {
  const float i = std::round(lateral / kMergeCell);
  return std::isfinite(i) && std::abs(i) < 0x1.0p62F ? static_cast<std::int64_t>(i) : 0;
}

}  // namespace

bool is_rig_id(std::string_view key) { return key.starts_with(kRigPrefix); }

bool aim_is_clear(const occlusion::OcclusionGrid& grid, glm::vec3 point, glm::vec3 facing) {
  if (grid.is_solid(point)) return false;
  if (grid.ray_distance(point, {0.0F, 0.0F, -1.0F}, 0.3F, 3.0F) < 2.9F) return false;
  // For a level unit facing this is 45° down: (1, 0, 0) becomes about (0.71, 0, -0.71).
  const glm::vec3 forward = glm::normalize(glm::vec3(facing.x, facing.y, facing.z - 1.0F));
  return grid.ray_distance(point, forward, 0.3F, 3.0F) >= 2.9F;
}

std::uint64_t auto_rig(detect::DetectionResult& detection, const skp::SkpModel& model, const scene::Scene& scene,
                       const project::StageFrame& frame, float deck_height, std::uint32_t rig_max,
                       const occlusion::OcclusionGrid* grid) {
  std::uint64_t own = 0;
  for (const detect::DetectedFixture& f : detection.fixtures) {
    if (f.group >= detection.groups.size()) continue;
    const detect::FixtureGroup& g = detection.groups[f.group];
    if (!g.key.starts_with("__vlm") && g.kind != kc::kMatrix && g.kind != kc::kLaser) ++own;
  }
  // Leaves before anything is appended, so the detection stays as it was.
  if (rig_max == 0 || own > 5) return own;

  const bool debug = std::getenv("TN_RIG_DEBUG") != nullptr;
  const std::unordered_set<std::uint64_t> ids = truss_ids(model);
  TrussScan scan = scan_trusses(scene, ids, frame, deck_height, debug);
  if (debug) {
    std::fprintf(stderr,
                 "auto rig: %zu truss ids, %zu truss pieces, %zu horizontal, %zu points over the stage; frame %s fwd %s "
                 "width %s front %s deck %s\n",
                 ids.size(), scan.pieces, scan.horizontal, scan.candidates, vec2dp(frame.origin).c_str(),
                 vec2dp(frame.facing).c_str(), fmt::format("{}", frame.width).c_str(),
                 fmt::format("{}", frame.depth).c_str(), fmt::format("{}", deck_height).c_str());
  }

  std::vector<HangPoint> points = std::move(scan.points);
  if (grid != nullptr) {
    std::erase_if(points, [&](const HangPoint& p) { return !aim_is_clear(*grid, p.pos, frame.facing); });
  }
  // Counted after the view test. With fewer than six points the truss is given up altogether, and
  // the fallback rows are not tested against the grid.
  const bool on_truss = points.size() >= 6;
  if (!on_truss) points = fallback_rows(frame, deck_height);

  // Sets 16 places aside for blinders, strobes and follow spots, which number 12 at most. The
  // signed type lets the subtraction go below zero, where the floor of 8 takes over; the total can
  // then reach 20 even for a smaller rig_max.
  const std::int64_t limit = std::max<std::int64_t>(static_cast<std::int64_t>(rig_max) - 16, 8);
  if (points.size() > static_cast<std::uint64_t>(limit)) {
    const std::uint64_t count = points.size();
    const auto k = static_cast<std::uint64_t>(limit);
    std::vector<HangPoint> kept;
    kept.reserve(k);
    // Picks at even intervals through the list, so every depth is thinned alike: 100 points cut to
    // 40 keep 0, 2, 5, 7 and so on up to 97.
    for (std::uint64_t i = 0; i < k; ++i) kept.push_back(points[std::min(count - 1, i * count / k)]);
    points = std::move(kept);
  }

  const glm::vec3 f = frame.facing;
  const glm::vec3 s = frame.side;
  std::vector<RigFixture> rig;
  float dmin = std::numeric_limits<float>::infinity();
  float dmax = -std::numeric_limits<float>::infinity();
  for (const HangPoint& p : points) {
    dmin = std::min(dmin, p.depth);
    dmax = std::max(dmax, p.depth);
  }
  // World-axis half extents of a head aligned with side and facing. Summing absolute parts allows
  // for a turned stage: at 45° in plan, 0.18 grows to about 0.25.
  const glm::vec3 head_half(0.18F * (std::abs(s.x) + std::abs(f.x)), 0.18F * (std::abs(s.y) + std::abs(f.y)),
                            0.25F + 0.18F * (std::abs(s.z) + std::abs(f.z)));
  for (const HangPoint& p : points) {
    // Runs from 0 at the rearmost point to 1 at the frontmost. The 0.1 floor avoids dividing by
    // zero when all share one depth; r is then 0 and the heads are beams and spots.
    const float r = (p.depth - dmin) / std::max(dmax - dmin, 0.1F);
    // The remainder of a negative odd index is -1, so the test is against 0 and not for 1.
    const bool odd = merge_index(p.lateral) % 2 != 0;
    std::size_t type = 0;
    if (r < 0.34F) {
      type = odd ? kSpot : kBeam;
    } else if (r < 0.67F) {
      type = odd ? kWash : kSpot;
    } else {
      type = odd ? kBeam : kWash;
    }
    rig.push_back({type, p.pos, head_half, {0.0F, 0.0F, -1.0F}});
  }

  // Holds pointers into points, which must not change until the blinders and strobes are placed.
  // The 1.3 m band is just over one merge cell, so it takes in the next row of cells as well.
  std::vector<const HangPoint*> front;
  for (const HangPoint& p : points) {
    if (p.depth >= dmax - 1.3F) front.push_back(&p);
  }
  const std::size_t q = front.size();
  if (q > 0) {
    const glm::vec3 flat(0.3F * std::abs(s.x) + 0.1F * std::abs(f.x), 0.3F * std::abs(s.y) + 0.1F * std::abs(f.y),
                         0.0F);
    const float vertical = 0.3F * std::abs(s.z) + 0.1F * std::abs(f.z);
    const std::size_t blinders = std::min<std::size_t>(q, 4);
    for (std::size_t k = 0; k < blinders; ++k) {
      // Spreads the picks and shifts them off the end: with q = 10 the four blinders take points
      // 1, 3, 6 and 8.
      const HangPoint& p = *front[std::min(q - 1, k * q / blinders + q / 8)];
      rig.push_back({kBlinder, p.pos + 0.3F * f - glm::vec3(0.0F, 0.0F, 0.35F),
                     glm::vec3(flat.x, flat.y, 0.15F + vertical), f});
    }
    const std::size_t strobes = std::min<std::size_t>(q, 6);
    for (std::size_t k = 0; k < strobes; ++k) {
      const HangPoint& p = *front[std::min(q - 1, k * q / strobes + q / 12)];
      // Strobes go 0.3 m behind the hang point and blinders 0.3 m ahead, which keeps them apart
      // where both use the same point.
      rig.push_back({kStrobe, p.pos - 0.3F * f - glm::vec3(0.0F, 0.0F, 0.3F),
                     glm::vec3(flat.x, flat.y, 0.1F + vertical), f});
    }
  }
  // Two follow spots stand 22 m beyond the stage depth, 3 m to either side of the centre line,
  // aiming back at the stage. They do not depend on the hang points.
  for (const float sign : {-1.0F, 1.0F}) {
    glm::vec3 pos = frame.origin + (frame.depth + 22.0F) * f + sign * 3.0F * s;
    pos.z = deck_height + 5.0F;
    rig.push_back({kFollow, pos, glm::vec3(0.3F), -f});
  }

  std::uint64_t next_id = kFirstRigId;
  for (std::size_t t = 0; t < kRigTypes.size(); ++t) {
    // The group stores its count, so it is needed before the group is pushed. A type without
    // fixtures gets no group.
    const auto count = static_cast<std::uint64_t>(
        std::count_if(rig.begin(), rig.end(), [&](const RigFixture& x) { return x.type == t; }));
    if (count == 0) continue;
    // Taken before the push, so it is the index the new group will have.
    const std::uint64_t group = detection.groups.size();
    detection.groups.push_back({kRigTypes[t].key, kRigTypes[t].name, count, kRigTypes[t].size, kRigTypes[t].kind});
    for (const RigFixture& x : rig) {
      if (x.type != t) continue;
      detect::DetectedFixture d;
      d.path = {next_id};
      d.id = next_id;
      d.group = group;
      d.has_lens = false;
      d.centre = x.centre;
      d.half = x.half;
      d.z_axis = x.aim;
      d.y_axis = f;
      d.x_axis = s;
      detection.fixtures.push_back(std::move(d));
      --next_id;
    }
  }

  std::uint64_t rigged = 0;
  for (const detect::DetectedFixture& d : detection.fixtures) {
    if (d.group < detection.groups.size() && is_rig_id(detection.groups[d.group].key)) ++rigged;
  }
  util::logger("tarnis::lights::autorig")
      ->info("\nauto rig: {} lights {} ({} hang points)", rigged,
             on_truss ? "on the truss" : "above the stage (no truss found)", points.size());
  return own;
}

}  // namespace tarnis::lights::autorig
