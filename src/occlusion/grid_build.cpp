// The show build's grid: cell rule, marking the scene on the pool, dilation.

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include "edits/ancestor_flags.hpp"
#include "occlusion/grid.hpp"
#include "util/log.hpp"

namespace tarnis::occlusion {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// ---- cell rule ----

// About this many cells for a cubic box.
constexpr double kTargetCells = 40'000'000.0;
constexpr double kMinCell = 0.2;

}  // namespace

std::optional<GridShape> grid_shape(glm::vec3 lo, glm::vec3 hi) {
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(lo[k]) || !std::isfinite(hi[k]) || !(hi[k] > lo[k])) return std::nullopt;
  }
  const glm::dvec3 extent = glm::dvec3(hi) - glm::dvec3(lo);  // in double: no overflow for any float box
  const double volume = extent.x * extent.y * extent.z;
  double cell = std::max(std::cbrt(volume / kTargetCells), kMinCell);
  // The volume rule bounds cubic boxes only: a flat box keeps nz at its
  // margin of 4, so one growth step by the cube root of the excess falls
  // short and the step repeats. Each step grows the cell by at least 0.1 %,
  // so the loop ends; the bound is a guard.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto c = static_cast<float>(cell);
    if (!std::isfinite(c) || !(c > 0.0F)) return std::nullopt;
    glm::dvec3 counts;
    for (int k = 0; k < 3; ++k) counts[k] = std::ceil(extent[k] / static_cast<double>(c)) + 3.0;
    const double total = counts.x * counts.y * counts.z;
    if (total <= static_cast<double>(kMaxCells)) {
      // Every count is now at most kMaxCells: the casts are in range.
      GridShape shape;
      shape.cell = c;
      shape.origin = lo - glm::vec3(c);
      shape.nx = static_cast<std::uint32_t>(counts.x);
      shape.ny = static_cast<std::uint32_t>(counts.y);
      shape.nz = static_cast<std::uint32_t>(counts.z);
      const glm::vec3 far = shape.origin + glm::vec3(shape.nx, shape.ny, shape.nz) * c;
      for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(shape.origin[k]) || !std::isfinite(far[k])) return std::nullopt;
      }
      return shape;
    }
    cell = static_cast<double>(c) * std::max(std::cbrt(total / static_cast<double>(kMaxCells)), 1.001);
  }
  return std::nullopt;
}

namespace {

// ---- the triangles to mark ----

// One run of triangles: a kept instance's mesh, or a screen surface.
struct Source {
  const scene::SceneVertex* mesh_vertices = nullptr;     // instance: definition frame, inches
  const scene::ScreenVertex* screen_vertices = nullptr;  // screen: world metres
  std::size_t vertex_count = 0;
  const std::uint32_t* indices = nullptr;
  std::uint64_t triangles = 0;
  glm::mat4 world{1.0F};
};

struct Sources {
  std::vector<Source> list;
  std::vector<std::uint64_t> first;  // global index of each source's first triangle; one more at the end

  std::uint64_t total() const { return first.back(); }

  // Calls f(a, b, c) with the world corners of the triangles [begin, end).
  // Triangles with an index past their vertices are left out.
  template <typename F>
  void for_each(std::uint64_t begin, std::uint64_t end, F&& f) const {
    std::size_t s = static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), begin) - first.begin()) - 1;
    for (std::uint64_t t = begin; t < end; ++s) {
      const Source& src = list[s];
      const std::uint64_t stop = std::min(end, first[s + 1]);
      for (; t < stop; ++t) {
        const std::uint32_t* idx = src.indices + 3 * (t - first[s]);
        if (idx[0] >= src.vertex_count || idx[1] >= src.vertex_count || idx[2] >= src.vertex_count) continue;
        if (src.mesh_vertices != nullptr) {
          const auto corner = [&](std::uint32_t i) {
            return glm::vec3(src.world * glm::vec4(src.mesh_vertices[i].position, 1.0F));
          };
          f(corner(idx[0]), corner(idx[1]), corner(idx[2]));
        } else {
          f(src.screen_vertices[idx[0]].position, src.screen_vertices[idx[1]].position,
            src.screen_vertices[idx[2]].position);
        }
      }
    }
  }
};

Sources collect(const scene::Scene& scene, std::span<const scene::ObjectPath> fixture_paths) {
  Sources out;
  const std::vector<bool> left_out = edits::ancestor_flags(scene.paths, fixture_paths);
  for (const scene::MeshInstance& inst : scene.instances) {
    if (inst.path < left_out.size() && left_out[inst.path]) continue;
    if (inst.mesh >= scene.meshes.size()) continue;
    const scene::SceneMesh& mesh = scene.meshes[inst.mesh];
    Source s;
    s.mesh_vertices = mesh.vertices.data();
    s.vertex_count = mesh.vertices.size();
    s.indices = mesh.indices.data();
    s.triangles = mesh.indices.size() / 3;
    s.world = inst.world;
    if (s.triangles > 0) out.list.push_back(s);
  }
  for (const scene::ScreenSurface& screen : scene.screens) {
    Source s;
    s.screen_vertices = screen.vertices.data();
    s.vertex_count = screen.vertices.size();
    s.indices = screen.indices.data();
    s.triangles = screen.indices.size() / 3;
    if (s.triangles > 0) out.list.push_back(s);
  }
  out.first.reserve(out.list.size() + 1);
  std::uint64_t at = 0;
  for (const Source& s : out.list) {
    out.first.push_back(at);
    at += s.triangles;
  }
  out.first.push_back(at);
  return out;
}

std::uint64_t samples_of(std::uint32_t steps) {
  return steps == 0 ? 0 : (std::uint64_t{steps} + 1) * (std::uint64_t{steps} + 2) / 2;
}

// A triangle's steps after thinning by `scale` (< 1): at least 1.
std::uint32_t thinned(std::uint32_t steps, double scale) {
  if (steps == 0 || scale >= 1.0) return steps;
  const double s = std::floor(static_cast<double>(steps) * scale);  // 0 ≤ s < steps: in range
  return s < 1.0 ? 1 : static_cast<std::uint32_t>(s);
}

// ---- dilation ----

// The 64 bits of `marked` from bit index `start` on; bits outside the array
// read as 0.
std::uint64_t window(std::span<const std::uint64_t> marked, std::int64_t start) {
  const auto words = static_cast<std::int64_t>(marked.size());
  const std::int64_t w = start >= 0 ? start / 64 : -((-start + 63) / 64);
  const auto shift = static_cast<unsigned>(start - w * 64);
  const std::uint64_t lo = (w >= 0 && w < words) ? marked[static_cast<std::size_t>(w)] : 0;
  if (shift == 0) return lo;
  const std::uint64_t hi = (w + 1 >= 0 && w + 1 < words) ? marked[static_cast<std::size_t>(w + 1)] : 0;
  return (lo >> shift) | (hi << (64 - shift));
}

// The bits of the word starting at cell index `first` whose cells lie in
// [from, to).
std::uint64_t range_mask(std::uint64_t first, std::uint64_t from, std::uint64_t to) {
  from = std::max(from, first);
  to = std::min(to, first + 64);
  if (from >= to) return 0;
  const std::uint64_t n = to - from;
  const std::uint64_t ones = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  return ones << (from - first);
}

// Bits of the word at `first` whose cells sit at index ≡ r (mod period).
std::uint64_t residue_mask(std::uint64_t first, std::uint64_t period, std::uint64_t r) {
  std::uint64_t mask = 0;
  for (std::uint64_t i = first + (r + period - first % period) % period; i < first + 64; i += period) {
    mask |= std::uint64_t{1} << (i - first);
  }
  return mask;
}

// Every free cell with a marked face neighbour becomes solid. Neighbours are
// taken within the grid only: the cell after a row's last is the next row's
// first, and it must not count as the +x neighbour (likewise for y).
std::vector<std::uint64_t> dilate(std::span<const std::uint64_t> marked, std::uint32_t nx, std::uint32_t ny,
                                  std::uint32_t nz) {
  const std::uint64_t row = nx;
  const std::uint64_t layer = std::uint64_t{nx} * ny;
  const std::uint64_t cells = layer * nz;
  std::vector<std::uint64_t> out(marked.size(), 0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, marked.size(), 1024),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t w = r.begin(); w != r.end(); ++w) {
                        const std::uint64_t first = std::uint64_t{w} * 64;
                        const auto at = static_cast<std::int64_t>(first);
                        const std::uint64_t x_first = residue_mask(first, row, 0);
                        const std::uint64_t x_last = residue_mask(first, row, row - 1);
                        std::uint64_t y_first = 0;
                        std::uint64_t y_last = 0;
                        for (std::uint64_t z = first / layer; z * layer < first + 64 && z < nz; ++z) {
                          y_first |= range_mask(first, z * layer, z * layer + row);
                          y_last |= range_mask(first, z * layer + layer - row, (z + 1) * layer);
                        }
                        std::uint64_t v = marked[w];
                        v |= window(marked, at - 1) & ~x_first;
                        v |= window(marked, at + 1) & ~x_last;
                        v |= window(marked, at - static_cast<std::int64_t>(row)) & ~y_first;
                        v |= window(marked, at + static_cast<std::int64_t>(row)) & ~y_last;
                        v |= window(marked, at - static_cast<std::int64_t>(layer));
                        v |= window(marked, at + static_cast<std::int64_t>(layer));
                        out[w] = v & range_mask(first, 0, cells);
                      }
                    });
  return out;
}

}  // namespace

std::optional<OcclusionGrid> OcclusionGrid::build(const scene::Scene& scene,
                                                  std::span<const scene::ObjectPath> fixture_paths, glm::vec3 box_min,
                                                  glm::vec3 box_max, bool has_ground, float ground,
                                                  std::uint64_t sample_budget) {
  const std::optional<GridShape> shape = grid_shape(box_min, box_max);
  if (!shape) return std::nullopt;
  OcclusionGrid grid(shape->origin, shape->cell, shape->nx, shape->ny, shape->nz, has_ground, ground);

  const Clock::time_point mark_start = Clock::now();
  const Sources sources = collect(scene, fixture_paths);
  const std::uint64_t triangles = sources.total();
  using Range = tbb::blocked_range<std::uint64_t>;
  constexpr std::uint64_t kGrain = 512;

  // Count first, so that the marking's total work is known before it starts:
  // long slivers just above the height limit ask for millions of samples
  // each, and a model of them would otherwise mark for hours.
  const std::uint64_t wanted = tbb::parallel_reduce(
      Range(0, triangles, kGrain), std::uint64_t{0},
      [&](const Range& r, std::uint64_t sum) {
        sources.for_each(r.begin(), r.end(),
                         [&](glm::vec3 a, glm::vec3 b, glm::vec3 c) { sum += samples_of(grid.steps_for(a, b, c)); });
        return sum;
      },
      std::plus<>());
  double scale = 1.0;
  if (wanted > sample_budget) {
    scale = std::sqrt(static_cast<double>(sample_budget) / static_cast<double>(wanted));
    util::logger("tarnis::occlusion")
        ->warn(
            "occlusion grid: the model's triangles ask for {} sample points, more than {}; every triangle is "
            "sampled {:.3} times as finely along its edges",
            wanted, sample_budget, scale);
  }

  const std::uint64_t marked = tbb::parallel_reduce(
      Range(0, triangles, kGrain), std::uint64_t{0},
      [&](const Range& r, std::uint64_t sum) {
        sources.for_each(r.begin(), r.end(), [&](glm::vec3 a, glm::vec3 b, glm::vec3 c) {
          const std::uint32_t n = thinned(grid.steps_for(a, b, c), scale);
          if (n == 0) return;
          grid.mark_steps(a, b, c, n);
          sum += samples_of(n);
        });
        return sum;
      },
      std::plus<>());
  const double mark_ms = ms_since(mark_start);

  const Clock::time_point dilate_start = Clock::now();
  grid.bits_ = dilate(grid.bits_, grid.nx_, grid.ny_, grid.nz_);
  grid.refresh_bricks();
  grid.stats_ = BuildStats{triangles, wanted, marked, scale, mark_ms, ms_since(dilate_start)};
  return grid;
}

}  // namespace tarnis::occlusion
