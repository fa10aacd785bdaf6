#include "crowd_layout/ground.hpp"

#include <glm/geometric.hpp>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "crowd_layout/dilate.hpp"
#include "crowd_layout/mesh_survey.hpp"
#include "crowd_layout/pens.hpp"
#include "crowd_layout/plan_raster.hpp"

namespace tarnis::crowd_layout {

namespace {

// Instances per chunk of the floor histogram. Fixed, so that the chunks and
// the order in which their sums are added do not depend on the pool.
constexpr std::size_t kFloorChunk = 64;
constexpr std::size_t kObstacleGrain = 16;

// Floor scan area in the screen frame, metres.
constexpr float kScanLateral = 60.0F;
constexpr float kScanNear = 4.0F;
constexpr float kScanFar = 90.0F;
constexpr float kBin = 0.05F;         // metres of height per histogram bin
constexpr float kFloorSpan = 40.0F;   // metres above the lowest point that count
constexpr float kMaxBins = 4000.0F;
constexpr float kLevelCos = 0.95F;    // |n.z| / |n| of a near-horizontal triangle
constexpr float kMaxTriangleArea = 400.0F;
constexpr float kMinFloorArea = 20.0F;
constexpr float kFloorShare = 0.3F;

constexpr float kSteepCos = 0.8F;     // |n.z| / |n| at or below which a triangle obstructs
constexpr float kMaxObstacleCells = 4'000'000.0F;
constexpr float kMaxEdgeSteps = 4000.0F;

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct WorldBox {
  glm::vec3 lo{std::numeric_limits<float>::infinity()};
  glm::vec3 hi{-std::numeric_limits<float>::infinity()};
};

glm::vec3 to_world(const glm::mat4& m, const glm::vec3& p) {
  return {m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
          m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
          m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2]};
}

// The world box of a mesh's local box under `m`: the image of its centre
// widened by the image of its half extent taken in absolute values, which
// is the box around its eight transformed corners.
WorldBox world_box(const scene::SceneMesh& mesh, const glm::mat4& m) {
  const glm::vec3 centre = to_world(m, (mesh.bounds_min + mesh.bounds_max) * 0.5F);
  const glm::vec3 half = (mesh.bounds_max - mesh.bounds_min) * 0.5F;
  glm::vec3 reach(0.0F);
  for (int col = 0; col < 3; ++col) reach += glm::abs(glm::vec3(m[col])) * half[col];
  return {centre - reach, centre + reach};
}

// Per mesh, how many leading vertices its triangles use: the edge-line
// vertices that follow them are never moved to world. An index past the
// vertices makes its triangle count for nothing.
std::vector<std::uint32_t> triangle_vertex_counts(const scene::Scene& scene) {
  std::vector<std::uint32_t> counts(scene.meshes.size(), 0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, scene.meshes.size()),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t m = r.begin(); m != r.end(); ++m) {
                        const scene::SceneMesh& mesh = scene.meshes[m];
                        std::uint64_t used = 0;
                        for (const std::uint32_t i : mesh.indices) used = std::max<std::uint64_t>(used, std::uint64_t{i} + 1);
                        counts[m] = static_cast<std::uint32_t>(std::min<std::uint64_t>(used, mesh.vertices.size()));
                      }
                    });
  return counts;
}

// The instance's mesh, or nullptr for an index past the meshes.
const scene::SceneMesh* mesh_of(const scene::Scene& scene, const scene::MeshInstance& inst) {
  return inst.mesh < scene.meshes.size() ? &scene.meshes[inst.mesh] : nullptr;
}

// Moves the first `count` vertices of `mesh` to world into `out`.
void transform_vertices(const scene::SceneMesh& mesh, std::uint32_t count, const glm::mat4& m,
                        std::vector<glm::vec3>& out) {
  out.resize(count);
  for (std::uint32_t v = 0; v < count; ++v) out[v] = to_world(m, mesh.vertices[v].position);
}

// ------------------------------------------------------------ floor

struct FloorScan {
  const scene::Scene* scene = nullptr;
  const std::vector<std::uint32_t>* counts = nullptr;
  const std::vector<std::optional<detail::MeshSurvey>>* surveys = nullptr;
  project::ScreenFrame frame;
  glm::vec2 plan_lo{0.0F};  // plan box of the scan area, for culling
  glm::vec2 plan_hi{0.0F};
  float base = 0.0F;
  float top = 0.0F;
  std::size_t bins = 0;
  tbb::enumerable_thread_specific<std::vector<glm::vec3>>* scratch = nullptr;
};

void add_floor_area(const FloorScan& scan, const scene::MeshInstance& inst, std::vector<glm::vec3>& world,
                    std::vector<float>& hist) {
  const scene::SceneMesh* mesh = mesh_of(*scan.scene, inst);
  if (!mesh || mesh->indices.size() < 3) return;
  const WorldBox box = world_box(*mesh, inst.world);
  if (box.hi.x < scan.plan_lo.x || box.lo.x > scan.plan_hi.x || box.hi.y < scan.plan_lo.y ||
      box.lo.y > scan.plan_hi.y || box.lo.z > scan.top) {
    return;
  }
  const project::ScreenFrame& f = scan.frame;
  const auto bins = static_cast<float>(scan.bins);
  // Adds a near-horizontal triangle by its world centroid and |n| (twice
  // its area).
  const auto add = [&](const glm::vec3& centroid, float normal) {
    const float dx = centroid.x - f.centre.x;
    const float dy = centroid.y - f.centre.y;
    const float lateral = dx * f.side.x + dy * f.side.y;
    const float distance = dx * f.facing.x + dy * f.facing.y;
    if (!(lateral >= -kScanLateral && lateral < kScanLateral && distance >= kScanNear && distance < kScanFar)) return;
    const float bin = std::max(std::floor((centroid.z - scan.base) / kBin), 0.0F);
    if (!(bin < bins)) return;
    hist[static_cast<std::size_t>(bin)] += std::min(normal / 2.0F, kMaxTriangleArea);
  };

  const std::optional<detail::MeshSurvey>& survey = (*scan.surveys)[inst.mesh];
  if (survey) {
    if (const auto sim = detail::plan_similarity(inst.world)) {
      for (const detail::LevelTriangle& t : survey->level) {
        const float normal = 2.0F * t.area * sim->area_scale;
        if (!(normal >= 1e-6F)) continue;
        add(glm::vec3(sim->plan(t.centroid.x, t.centroid.y), sim->z_scale * t.centroid.z + sim->z_offset), normal);
      }
      return;
    }
  }

  const std::uint32_t used = (*scan.counts)[inst.mesh];
  transform_vertices(*mesh, used, inst.world, world);
  const std::vector<std::uint32_t>& idx = mesh->indices;
  for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
    if (idx[t] >= used || idx[t + 1] >= used || idx[t + 2] >= used) continue;
    const glm::vec3& a = world[idx[t]];
    const glm::vec3& b = world[idx[t + 1]];
    const glm::vec3& c = world[idx[t + 2]];
    const glm::vec3 n = glm::cross(b - a, c - a);
    // |n| ≥ 1e-6 and |n.z| / |n| ≥ 0.95, squared so that only the triangles
    // kept take a square root; written so that NaN fails.
    const float len2 = glm::dot(n, n);
    if (!(len2 >= 1e-12F) || !(n.z * n.z >= kLevelCos * kLevelCos * len2)) continue;
    add((a + b + c) / 3.0F, std::sqrt(len2));
  }
}

// One chunk's histogram; the deterministic reduction joins them pairwise in
// an order fixed by the chunking alone.
struct FloorSum {
  const FloorScan* scan;
  std::vector<float> hist;

  explicit FloorSum(const FloorScan* s) : scan(s), hist(s->bins, 0.0F) {}
  FloorSum(FloorSum& other, tbb::split) : scan(other.scan), hist(other.scan->bins, 0.0F) {}

  void operator()(const tbb::blocked_range<std::size_t>& r) {
    std::vector<glm::vec3>& world = scan->scratch->local();
    for (std::size_t i = r.begin(); i != r.end(); ++i) add_floor_area(*scan, scan->scene->instances[i], world, hist);
  }
  void join(const FloorSum& other) {
    for (std::size_t k = 0; k < hist.size(); ++k) hist[k] += other.hist[k];
  }
};

// ------------------------------------------------------------ obstacles

struct ObstacleScan {
  const scene::Scene* scene = nullptr;
  const std::vector<std::uint32_t>* counts = nullptr;
  const std::vector<std::optional<detail::MeshSurvey>>* surveys = nullptr;
  glm::vec2 lo{0.0F};  // the clipped box
  glm::vec2 hi{0.0F};
  float low = 0.0F;
  float high = 0.0F;
  float per_metre = 0.0F;  // cells per metre
  std::uint64_t nx = 0;
  std::uint64_t ny = 0;
};

// Marks, in this thread's `mask`, the cells of points every half cell along
// p → q. Positions are taken in cells from the raster's corner, where they
// are never negative inside it, so truncation is the floor.
void mark_edge(const ObstacleScan& scan, glm::vec2 p, glm::vec2 q, std::uint8_t* mask) {
  const float u0 = (p.x - scan.lo.x) * scan.per_metre;
  const float v0 = (p.y - scan.lo.y) * scan.per_metre;
  const float du = (q.x - p.x) * scan.per_metre;
  const float dv = (q.y - p.y) * scan.per_metre;
  // Ends far out of range can make the length infinite or, through an
  // overflow in the placement, not a number: one step then, whose points
  // land nowhere.
  float steps = std::ceil(2.0F * std::sqrt(du * du + dv * dv));
  steps = steps >= 1.0F ? std::min(steps, kMaxEdgeSteps) : 1.0F;
  const auto n = static_cast<int>(steps);
  const float per_step = 1.0F / steps;
  const float su = du * per_step;
  const float sv = dv * per_step;
  const auto nx = static_cast<float>(scan.nx);
  const auto ny = static_cast<float>(scan.ny);
  // Both ends well inside (by more than the rounding of the steps): so is
  // every point between, and the loop needs no test.
  constexpr float kInset = 0.01F;
  const float u1 = u0 + du;
  const float v1 = v0 + dv;
  if (std::min(u0, u1) >= kInset && std::max(u0, u1) < nx - kInset && std::min(v0, v1) >= kInset &&
      std::max(v0, v1) < ny - kInset) {
    for (int k = 0; k <= n; ++k) {
      const auto kf = static_cast<float>(k);
      mask[static_cast<std::uint64_t>(v0 + kf * sv) * scan.nx + static_cast<std::uint64_t>(u0 + kf * su)] = 1;
    }
    return;
  }
  for (int k = 0; k <= n; ++k) {
    const auto kf = static_cast<float>(k);
    const float u = u0 + kf * su;
    const float v = v0 + kf * sv;
    if (!(u >= 0.0F && u < nx && v >= 0.0F && v < ny)) continue;
    mask[static_cast<std::uint64_t>(v) * scan.nx + static_cast<std::uint64_t>(u)] = 1;
  }
}

// The three edges of a steep triangle. An edge standing straight up has one
// point in plan, and its samples all fall in the cell where the next edge's
// first sample falls: it is left out.
void mark_triangle(const ObstacleScan& scan, glm::vec2 a, glm::vec2 b, glm::vec2 c, std::uint8_t* mask) {
  if (a != b) mark_edge(scan, a, b, mask);
  if (b != c) mark_edge(scan, b, c, mask);
  if (c != a) mark_edge(scan, c, a, mask);
}

// What one pool thread works with.
struct ObstacleLocal {
  std::vector<std::uint8_t> mask;   // this thread's marks
  std::vector<glm::vec3> world;     // a placement's vertices in world
  std::vector<std::uint8_t> band;   // per surveyed steep triangle: it reaches into the band
};

void mark_instance(const ObstacleScan& scan, const scene::MeshInstance& inst, ObstacleLocal& local) {
  std::uint8_t* mask = local.mask.data();
  const scene::SceneMesh* mesh = mesh_of(*scan.scene, inst);
  if (!mesh || mesh->indices.size() < 3) return;
  const WorldBox box = world_box(*mesh, inst.world);
  if (box.hi.x < scan.lo.x || box.lo.x > scan.hi.x || box.hi.y < scan.lo.y || box.lo.y > scan.hi.y ||
      box.hi.z < scan.low || box.lo.z > scan.high) {
    return;
  }

  const std::optional<detail::MeshSurvey>& survey = (*scan.surveys)[inst.mesh];
  if (survey) {
    if (const auto sim = detail::plan_similarity(inst.world)) {
      local.band.resize(survey->steep.size());
      for (std::size_t t = 0; t < survey->steep.size(); ++t) {
        const detail::SteepTriangle& st = survey->steep[t];
        const float z0 = sim->z_scale * st.z_min + sim->z_offset;
        const float z1 = sim->z_scale * st.z_max + sim->z_offset;
        local.band[t] = std::max(z0, z1) >= scan.low && std::min(z0, z1) <= scan.high &&
                                st.normal * sim->area_scale >= 1e-9F
                            ? 1
                            : 0;
      }
      for (const detail::PlanSegment& seg : survey->segments) {
        if (seg.a == seg.b) continue;  // a vertical edge: see mark_triangle
        bool reaches = false;
        for (std::uint32_t k = 0; k < seg.count && !reaches; ++k) reaches = local.band[survey->owners[seg.first + k]] != 0;
        if (reaches) mark_edge(scan, sim->plan(seg.a.x, seg.a.y), sim->plan(seg.b.x, seg.b.y), mask);
      }
      return;
    }
  }

  std::vector<glm::vec3>& world = local.world;
  const std::uint32_t used = (*scan.counts)[inst.mesh];
  transform_vertices(*mesh, used, inst.world, world);
  const std::vector<std::uint32_t>& idx = mesh->indices;
  for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
    if (idx[t] >= used || idx[t + 1] >= used || idx[t + 2] >= used) continue;
    const glm::vec3& a = world[idx[t]];
    const glm::vec3& b = world[idx[t + 1]];
    const glm::vec3& c = world[idx[t + 2]];
    if (std::max({a.z, b.z, c.z}) < scan.low || std::min({a.z, b.z, c.z}) > scan.high) continue;
    const glm::vec3 n = glm::cross(b - a, c - a);
    // |n| ≥ 1e-9 and |n.z| / |n| ≤ 0.8, squared.
    const float len2 = glm::dot(n, n);
    if (!(len2 >= 1e-18F) || !(n.z * n.z <= kSteepCos * kSteepCos * len2)) continue;
    if (!finite(a) || !finite(b) || !finite(c)) continue;
    mark_triangle(scan, a, b, c, mask);
  }
}

bool finite_bounds(const scene::Scene& scene) { return finite(scene.bounds_min) && finite(scene.bounds_max); }

}  // namespace

// ------------------------------------------------------------ floor

std::optional<float> detect_audience_floor(const scene::Scene& scene, const project::ScreenFrame& frame) {
  if (!finite_bounds(scene)) return std::nullopt;
  const float base = scene.bounds_min.z;
  const float top = std::min(scene.bounds_max.z, base + kFloorSpan);
  if (!(top > base)) return std::nullopt;
  const auto bins = static_cast<std::size_t>(std::min(std::trunc((top - base) / kBin) + 2.0F, kMaxBins));

  FloorScan scan;
  scan.scene = &scene;
  const std::vector<std::uint32_t> counts = triangle_vertex_counts(scene);
  scan.counts = &counts;
  const auto surveys = detail::survey_meshes(scene, counts, detail::SurveyKind::Level);
  scan.surveys = &surveys;
  scan.frame = frame;
  scan.base = base;
  scan.top = top;
  scan.bins = bins;
  const glm::vec2 c(frame.centre);
  const glm::vec2 side(frame.side);
  const glm::vec2 facing(frame.facing);
  scan.plan_lo = glm::vec2(std::numeric_limits<float>::infinity());
  scan.plan_hi = -scan.plan_lo;
  for (const float s : {-kScanLateral, kScanLateral}) {
    for (const float d : {kScanNear, kScanFar}) {
      const glm::vec2 p = c + s * side + d * facing;
      scan.plan_lo = glm::min(scan.plan_lo, p);
      scan.plan_hi = glm::max(scan.plan_hi, p);
    }
  }
  tbb::enumerable_thread_specific<std::vector<glm::vec3>> scratch;
  scan.scratch = &scratch;

  FloorSum sum(&scan);
  tbb::parallel_deterministic_reduce(tbb::blocked_range<std::size_t>(0, scene.instances.size(), kFloorChunk), sum);
  const std::vector<float>& h = sum.hist;

  std::vector<float> smooth(bins);
  for (std::size_t i = 0; i < bins; ++i) {
    smooth[i] = (i > 0 ? h[i - 1] : 0.0F) + h[i] + (i + 1 < bins ? h[i + 1] : 0.0F);
  }
  const float peak = *std::max_element(smooth.begin(), smooth.end());
  if (!(peak >= kMinFloorArea)) return std::nullopt;
  std::size_t first = 0;
  while (first + 1 < bins && !(smooth[first] >= kFloorShare * peak)) ++first;  // the peak itself stops it
  std::size_t best = first > 0 ? first - 1 : 0;
  for (std::size_t k = best + 1; k <= std::min(first + 1, bins - 1); ++k) {
    if (h[k] >= h[best]) best = k;  // the higher bin wins a tie
  }
  return base + (static_cast<float>(best) + 0.5F) * kBin;
}

// ------------------------------------------------------------ venue box

PlanBox venue_bounds(const project::ScreenFrame& frame, const BarrierPens* pens) {
  const glm::vec2 c(frame.centre);
  const glm::vec2 side(frame.side);
  const glm::vec2 facing(frame.facing);
  PlanBox box{glm::vec2(std::numeric_limits<float>::infinity()), glm::vec2(-std::numeric_limits<float>::infinity())};
  for (const float d : {-5.0F, 200.0F}) {
    for (const float s : {-100.0F, 100.0F}) {
      const glm::vec2 p = c + d * facing + s * side;
      box.min = glm::min(box.min, p);
      box.max = glm::max(box.max, p);
    }
  }
  if (pens) {
    const glm::vec2 far =
        pens->origin + glm::vec2(static_cast<float>(pens->width), static_cast<float>(pens->height)) * pens->cell;
    box.min = glm::min(box.min, pens->origin);
    box.max = glm::max(box.max, far);
  }
  return box;
}

// ------------------------------------------------------------ obstacles

bool ObstacleMap::blocked(float x, float y) const {
  const auto c = cell_on_axis(x, origin.x, cell, nx);
  const auto r = cell_on_axis(y, origin.y, cell, ny);
  return c && r && mask[*r * nx + *c] != 0;
}

std::optional<ObstacleMap> obstacle_map(const scene::Scene& scene, const PlanBox& box, float low, float high) {
  // With an infinite side the cell-growing loop below would never end.
  if (!finite_bounds(scene) || !std::isfinite(box.min.x) || !std::isfinite(box.min.y) || !std::isfinite(box.max.x) ||
      !std::isfinite(box.max.y) || !std::isfinite(low) || !std::isfinite(high)) {
    return std::nullopt;
  }
  const glm::vec2 lo = glm::max(box.min, glm::vec2(scene.bounds_min) - 1.0F);
  const glm::vec2 hi = glm::min(box.max, glm::vec2(scene.bounds_max) + 1.0F);
  if (!(hi.x > lo.x && hi.y > lo.y)) return std::nullopt;
  const float width = hi.x - lo.x;
  const float height = hi.y - lo.y;
  if (!std::isfinite(width) || !std::isfinite(height)) return std::nullopt;  // finite ends, overflowing span

  ObstacleMap map;
  map.cell = 0.25F;
  // The second bound only holds back a box long and thin enough (say 1000
  // km by 1 mm, from a crafted scene) to slip past the first with billions
  // of cells.
  const auto raster_cells = [&] { return (std::ceil(width / map.cell) + 1.0F) * (std::ceil(height / map.cell) + 1.0F); };
  while ((width / map.cell) * (height / map.cell) > kMaxObstacleCells || raster_cells() > 2.0F * kMaxObstacleCells) {
    map.cell *= 1.4F;
  }
  map.nx = static_cast<std::uint64_t>(std::ceil(width / map.cell)) + 1;
  map.ny = static_cast<std::uint64_t>(std::ceil(height / map.cell)) + 1;
  map.origin = lo;

  const std::uint64_t cells = map.nx * map.ny;
  ObstacleScan scan;
  scan.scene = &scene;
  const std::vector<std::uint32_t> counts = triangle_vertex_counts(scene);
  scan.counts = &counts;
  const auto surveys = detail::survey_meshes(scene, counts, detail::SurveyKind::Steep);
  scan.surveys = &surveys;
  scan.lo = lo;
  scan.hi = hi;
  scan.low = low;
  scan.high = high;
  scan.per_metre = 1.0F / map.cell;
  scan.nx = map.nx;
  scan.ny = map.ny;
  // One mask per pool thread (at most 4 MB each): no cache line is written
  // by two threads; the masks are merged by OR, which any order gives alike.
  tbb::enumerable_thread_specific<ObstacleLocal> locals([cells] { return ObstacleLocal{new_raster(cells), {}, {}}; });
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, scene.instances.size(), kObstacleGrain),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      ObstacleLocal& local = locals.local();
                      for (std::size_t i = r.begin(); i != r.end(); ++i) mark_instance(scan, scene.instances[i], local);
                    });
  std::vector<std::uint8_t> raw;
  for (ObstacleLocal& local : locals) {
    if (raw.empty()) {
      raw = std::move(local.mask);
      continue;
    }
    const std::uint8_t* add = local.mask.data();
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, cells, std::uint64_t{1} << 16),
                      [&](const tbb::blocked_range<std::uint64_t>& r) {
                        for (std::uint64_t i = r.begin(); i != r.end(); ++i) raw[i] |= add[i];
                      });
    std::vector<std::uint8_t>().swap(local.mask);
  }
  if (raw.empty()) raw = new_raster(cells);  // no instance at all
  map.mask = dilate(raw, map.nx, map.ny, 1);
  return map;
}

}  // namespace tarnis::crowd_layout
