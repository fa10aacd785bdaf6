#include "occlusion/grid.hpp"

#include <glm/geometric.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include "occlusion/large_array.hpp"

namespace tarnis::occlusion {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The most layers of bricks a flat box of open air stacks (beside the one
// the ray is in).
constexpr std::int64_t kMaxLevelStack = 32;

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The same test in fewer instructions, for the march (it runs per ray): a
// finite x gives x × 0 = ±0, an infinite or NaN one gives NaN, and a sum of
// zeros with a NaN among them is NaN.
inline bool finite_fast(glm::vec3 v) { return (v.x * 0.0F + v.y * 0.0F) + v.z * 0.0F == 0.0F; }
inline bool finite_ray(glm::vec3 o, glm::vec3 d) {
  return (o.x * 0.0F + o.y * 0.0F) + (o.z * 0.0F + d.x * 0.0F) + (d.y * 0.0F + d.z * 0.0F) == 0.0F;
}

// floor(v) for |v| < 2^31 without a library call (the default target has no
// rounding instruction, and this runs per sample and per ray step).
inline std::int64_t floor_small(float v) {
  const auto i = static_cast<std::int64_t>(v);
  return static_cast<float>(i) > v ? i - 1 : i;
}

// floor(v) as an index into 0..n−1, or −1 when it falls outside (NaN too).
// The range test happens in float, so the cast only ever sees a small number.
inline std::int64_t floor_index(float v, std::uint32_t n) {
  if (!(v >= 0.0F && v < static_cast<float>(n))) return -1;
  const std::int64_t i = floor_small(v);
  return i < static_cast<std::int64_t>(n) ? i : -1;
}

// floor(v) held within [−1, n]: the cell a march starts from may lie just
// outside the grid after rounding, and the march then steps into it.
inline std::int64_t floor_saturated(float v, std::uint32_t n) {
  if (!(v >= -1.0F)) return -1;  // NaN included
  if (!(v < static_cast<float>(n))) return n;
  return std::min<std::int64_t>(floor_small(v), n);
}

}  // namespace

OcclusionGrid::OcclusionGrid(glm::vec3 origin, float cell, std::uint32_t nx, std::uint32_t ny, std::uint32_t nz,
                             bool has_ground, float ground)
    : origin_(origin), cell_(cell), has_ground_(has_ground), ground_(ground) {
  nx_ = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(nx, 1, kMaxCells));
  ny_ = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(ny, 1, kMaxCells / nx_));
  nz_ = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(nz, 1, kMaxCells / (std::uint64_t{nx_} * ny_)));
  assign_large<std::uint64_t>(bits_, (cell_count() + 63) / 64, 0);
  const std::uint32_t fine = 1U << kFineShift;
  fnx_ = (nx_ + fine - 1) >> kFineShift;
  fny_ = (ny_ + fine - 1) >> kFineShift;
  fnz_ = (nz_ + fine - 1) >> kFineShift;
  const std::uint32_t tile = 1U << kTileShift;
  tnx_ = (fnx_ + tile - 1) >> kTileShift;
  tny_ = (fny_ + tile - 1) >> kTileShift;
  const std::uint64_t tnz = (fnz_ + tile - 1) >> kTileShift;
  assign_large<std::uint64_t>(bricks_, (std::uint64_t{tnx_} * tny_ * tnz) << (3 * kTileShift), 0);
  // A grid has at most kMaxCells / 64 bricks plus the tiles' padding: well
  // within 32 bits.
  brick_x_.resize(nx_);
  brick_y_.resize(ny_);
  brick_z_.resize(nz_);
  for (std::uint64_t x = 0; x < nx_; ++x) brick_x_[x] = static_cast<std::uint32_t>(brick_at(x >> kFineShift, 0, 0));
  for (std::uint64_t y = 0; y < ny_; ++y) brick_y_[y] = static_cast<std::uint32_t>(brick_at(0, y >> kFineShift, 0));
  for (std::uint64_t z = 0; z < nz_; ++z) brick_z_[z] = static_cast<std::uint32_t>(brick_at(0, 0, z >> kFineShift));
  far_ = origin + glm::vec3(nx_, ny_, nz_) * cell;
  usable_ = std::isfinite(cell) && cell > 0.0F && finite(origin) && finite(far_);
  inv_cell_ = usable_ ? 1.0F / cell : 0.0F;
}

bool OcclusionGrid::cell_solid(std::uint32_t x, std::uint32_t y, std::uint32_t z) const {
  if (x >= nx_ || y >= ny_ || z >= nz_) return false;
  return bit(x + std::uint64_t{nx_} * (y + std::uint64_t{ny_} * z));
}

std::uint64_t OcclusionGrid::solid_cells() const {
  std::uint64_t n = 0;
  for (const std::uint64_t w : bits_) n += static_cast<std::uint64_t>(std::popcount(w));
  return n;
}

bool OcclusionGrid::is_solid(glm::vec3 p) const {
  if (has_ground_ && p.z < ground_) return true;
  if (!usable_) return false;
  const glm::vec3 q = (p - origin_) / cell_;
  const std::int64_t x = floor_index(q.x, nx_);
  const std::int64_t y = floor_index(q.y, ny_);
  const std::int64_t z = floor_index(q.z, nz_);
  if (x < 0 || y < 0 || z < 0) return false;
  return bit(static_cast<std::uint64_t>(x) +
             std::uint64_t{nx_} * (static_cast<std::uint64_t>(y) + std::uint64_t{ny_} * static_cast<std::uint64_t>(z)));
}

std::uint32_t OcclusionGrid::steps_for(glm::vec3 a, glm::vec3 b, glm::vec3 c) const {
  // A non-finite corner makes every sample non-finite, and those count as
  // outside: skipping the triangle gives the same grid without the work.
  if (!usable_ || !finite(a) || !finite(b) || !finite(c)) return 0;
  const float longest = std::max({glm::length(b - a), glm::length(c - b), glm::length(a - c)});
  if (!(longest >= 1e-6F)) return 0;
  // Slivers (under 3 cm high over their longest edge) mark nothing.
  if (glm::length(glm::cross(b - a, c - a)) / longest < 0.03F) return 0;
  const float steps = std::ceil(longest / (0.45F * cell_));
  if (!(steps < 2000.0F)) return 2000;  // NaN and overflow included
  return steps < 1.0F ? 1 : static_cast<std::uint32_t>(steps);
}

void OcclusionGrid::mark_triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
  const std::uint32_t n = steps_for(a, b, c);
  if (n == 0) return;
  // Several threads may mark at once; each only ever clears the flag.
  std::atomic_ref<bool>(reach_valid_).store(false, std::memory_order_relaxed);
  mark_steps(a, b, c, n, true);
}

void OcclusionGrid::refresh_bricks() {
  std::fill(bricks_.begin(), bricks_.end(), 0);
  const std::uint64_t row = nx_;
  const std::uint64_t layer = std::uint64_t{nx_} * ny_;
  // A task per layer of bricks: each writes its own bricks only.
  tbb::parallel_for(std::uint32_t{0}, fnz_, [&](std::uint32_t bz) {
    const std::uint64_t z_end = std::min<std::uint64_t>(nz_, (std::uint64_t{bz} + 1) << kFineShift);
    for (std::uint64_t z = std::uint64_t{bz} << kFineShift; z < z_end; ++z) {
      for (std::uint64_t y = 0; y < ny_; ++y) {
        const std::uint64_t first = row * y + layer * z;
        for (std::uint64_t x = 0; x < nx_; x += 64) {
          const std::uint64_t at = first + x;
          std::uint64_t cells = bits_[at >> 6] >> (at & 63);
          if ((at & 63) != 0 && (at >> 6) + 1 < bits_.size()) cells |= bits_[(at >> 6) + 1] << (64 - (at & 63));
          if (nx_ - x < 64) cells &= (std::uint64_t{1} << (nx_ - x)) - 1;
          for (; cells != 0; cells &= cells - 1) {
            const std::uint64_t cx = x + static_cast<std::uint64_t>(std::countr_zero(cells));
            bricks_[brick_of(cx, y, z)] |= std::uint64_t{1} << brick_bit(cx, y, z);
          }
        }
      }
    }
  });

  compute_reach();
}

void OcclusionGrid::compute_reach() {
  // Per heading, the largest cube with the brick at its near corner: a
  // brick holding nothing reaches one more than the least of its seven
  // neighbours ahead (their cubes and the brick itself cover the bigger
  // cube), so a sweep from the far corner back fills each heading in one
  // pass. Beyond the grid counts as open air. The eight headings are
  // independent, and each owns its part of the array.
  const std::uint64_t nx = fnx_;
  const std::uint64_t ny = fny_;
  const std::uint64_t nz = fnz_;
  const std::uint64_t count = nx * ny * nz;
  const std::uint64_t block = bricks_.size();
  assign_large<std::uint8_t>(reach_, block * kHeadings, 0);
  assign_large<std::uint8_t>(level_, block * kLevelHeadings, 0);
  // Where each brick is kept, plus one, in row-major order, for every
  // heading's sweep; 0 for a brick that holds something (it never reaches).
  // A grid has at most kMaxCells / 64 bricks (tiles add little): 32 bits hold it.
  std::vector<std::uint32_t> kept(count);
  tbb::parallel_for(std::uint64_t{0}, nz, [&](std::uint64_t z) {
    std::uint64_t at = nx * ny * z;
    for (std::uint64_t y = 0; y < ny; ++y) {
      for (std::uint64_t x = 0; x < nx; ++x, ++at) {
        const std::uint64_t where = brick_at(x, y, z);
        kept[at] = bricks_[where] == 0 ? static_cast<std::uint32_t>(where + 1) : 0;
      }
    }
  });
  tbb::parallel_for(0U, kHeadings + kLevelHeadings, [&](unsigned task) {
    if (task >= kHeadings) {
      // A level heading: the same sweep in two dimensions, layer by layer.
      const unsigned heading = task - kHeadings;
      const bool down_x = (heading & 1U) != 0;
      const bool down_y = (heading & 2U) != 0;
      const std::int64_t sx = down_x ? -1 : 1;
      const std::int64_t sy = down_y ? -static_cast<std::int64_t>(nx) : static_cast<std::int64_t>(nx);
      std::vector<std::uint8_t> r(nx * ny, 0);
      std::uint8_t* out = level_.data() + block * heading;
      for (std::uint64_t z = 0; z < nz; ++z) {
        const std::uint32_t* layer = kept.data() + nx * ny * z;
        for (std::uint64_t iy = 0; iy < ny; ++iy) {
          const std::uint64_t y = down_y ? iy : ny - 1 - iy;
          const bool y_in = down_y ? y > 0 : y + 1 < ny;
          for (std::uint64_t ix = 0; ix < nx; ++ix) {
            const std::uint64_t x = down_x ? ix : nx - 1 - ix;
            const std::uint64_t at = x + nx * y;
            if (layer[at] == 0) {
              r[at] = 0;
              continue;
            }
            const bool x_in = down_x ? x > 0 : x + 1 < nx;
            std::uint32_t least = kMaxReach;
            if (x_in) least = std::min<std::uint32_t>(least, r[static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + sx)]);
            if (y_in) least = std::min<std::uint32_t>(least, r[static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + sy)]);
            if (x_in && y_in) {
              least = std::min<std::uint32_t>(least, r[static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + sx + sy)]);
            }
            r[at] = static_cast<std::uint8_t>(std::min<std::uint32_t>(least + 1, kMaxReach));
            out[std::uint64_t{layer[at]} - 1] = r[at];
          }
        }
      }
      return;
    }
    const unsigned heading = task;
    // The sweep works in row-major order (a neighbour is a fixed stride
    // away), then the heading's block takes the result in the tiled order.
    std::vector<std::uint8_t> r(count, 0);
    // Stride to the neighbour ahead per axis; the sweep runs against it.
    const bool down[3] = {(heading & 1U) != 0, (heading & 2U) != 0, (heading & 4U) != 0};
    const std::uint64_t len[3] = {nx, ny, nz};
    const std::int64_t stride[3] = {1, static_cast<std::int64_t>(nx), static_cast<std::int64_t>(nx * ny)};
    const auto walk = [&](int k, std::uint64_t i) { return down[k] ? i : len[k] - 1 - i; };
    for (std::uint64_t iz = 0; iz < nz; ++iz) {
      const std::uint64_t z = walk(2, iz);
      const bool z_in = down[2] ? z > 0 : z + 1 < nz;
      for (std::uint64_t iy = 0; iy < ny; ++iy) {
        const std::uint64_t y = walk(1, iy);
        const bool y_in = down[1] ? y > 0 : y + 1 < ny;
        for (std::uint64_t ix = 0; ix < nx; ++ix) {
          const std::uint64_t x = walk(0, ix);
          const std::uint64_t at = x + nx * (y + ny * z);
          if (kept[at] == 0) continue;  // stays 0
          const bool x_in = down[0] ? x > 0 : x + 1 < nx;
          const bool in[3] = {x_in, y_in, z_in};
          std::uint32_t least = kMaxReach;
          for (unsigned m = 1; m < 8; ++m) {
            std::int64_t offset = 0;
            bool inside = true;
            for (int k = 0; k < 3; ++k) {
              if ((m >> k & 1U) == 0) continue;
              inside = inside && in[k];
              offset += down[k] ? -stride[k] : stride[k];
            }
            if (inside) least = std::min<std::uint32_t>(least, r[at + static_cast<std::uint64_t>(offset)]);
          }
          r[at] = static_cast<std::uint8_t>(std::min<std::uint32_t>(least + 1, kMaxReach));
        }
      }
    }
    std::uint8_t* out = reach_.data() + block * heading;
    for (std::uint64_t at = 0; at < count; ++at) {
      if (kept[at] != 0) out[std::uint64_t{kept[at]} - 1] = r[at];
    }
  });
  reach_valid_ = true;
}

void OcclusionGrid::mark_steps(glm::vec3 a, glm::vec3 b, glm::vec3 c, std::uint32_t n, bool bricks) {
  // In cell units, so that a sample's cell is the floor of its coordinates.
  const glm::vec3 base = (a - origin_) * inv_cell_;
  const glm::vec3 ab = (b - a) * inv_cell_;
  const glm::vec3 ac = (c - a) * inv_cell_;
  // A triangle wholly outside the grid (with a cell of slack for rounding)
  // marks nothing; hostile models place huge ones far away.
  const glm::vec3 lo = glm::min(base, glm::min(base + ab, base + ac)) - 1.0F;
  const glm::vec3 hi = glm::max(base, glm::max(base + ab, base + ac)) + 1.0F;
  const glm::vec3 size(nx_, ny_, nz_);
  if (!(hi.x >= 0.0F && hi.y >= 0.0F && hi.z >= 0.0F && lo.x < size.x && lo.y < size.y && lo.z < size.z)) return;

  const float inv_n = 1.0F / static_cast<float>(n);
  const std::uint64_t row = nx_;
  const std::uint64_t layer = std::uint64_t{nx_} * ny_;
  // Samples (i, 0..n − i) for i in [from, to).
  const auto mark_rows = [&](std::uint32_t from, std::uint32_t to) {
    std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    for (std::uint32_t i = from; i < to; ++i) {
      const glm::vec3 start = base + ab * (static_cast<float>(i) * inv_n);
      for (std::uint32_t j = 0; j <= n - i; ++j) {
        const glm::vec3 q = start + ac * (static_cast<float>(j) * inv_n);
        const std::int64_t x = floor_index(q.x, nx_);
        const std::int64_t y = floor_index(q.y, ny_);
        const std::int64_t z = floor_index(q.z, nz_);
        if (x < 0 || y < 0 || z < 0) continue;
        const std::uint64_t index =
            static_cast<std::uint64_t>(x) + row * static_cast<std::uint64_t>(y) + layer * static_cast<std::uint64_t>(z);
        // Neighbouring samples mostly share a cell: skip the repeat, and
        // read before the locked OR, which is the costly part.
        if (index == last) continue;
        last = index;
        std::atomic_ref<std::uint64_t> word(bits_[index >> 6]);
        const std::uint64_t mask = std::uint64_t{1} << (index & 63);
        if ((word.load(std::memory_order_relaxed) & mask) == 0) word.fetch_or(mask, std::memory_order_relaxed);
        if (bricks) {
          const auto ux = static_cast<std::uint64_t>(x);
          const auto uy = static_cast<std::uint64_t>(y);
          const auto uz = static_cast<std::uint64_t>(z);
          std::atomic_ref<std::uint64_t>(bricks_[brick_of(ux, uy, uz)])
              .fetch_or(std::uint64_t{1} << brick_bit(ux, uy, uz), std::memory_order_relaxed);
        }
      }
    }
  };
  // A big triangle (a hall's floor asks for two million samples) is shared
  // out by rows, or one thread would mark it while the others wait.
  if (n < 128) {
    mark_rows(0, n + 1);
  } else {
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, n + 1, 32),
                      [&](const tbb::blocked_range<std::uint32_t>& r) { mark_rows(r.begin(), r.end()); });
  }
}

// Inlined into the march (once per ray), so that its results stay in
// registers.
inline __attribute__((always_inline)) bool OcclusionGrid::clip_ray(glm::vec3 o, glm::vec3 d, float t_min, float& t_max,
                                                                   float& entry, float& exit) const {
  if (has_ground_ && d.z < -1e-6F && o.z > ground_) {
    const float tg = (ground_ - o.z) / d.z;
    if (tg > t_min) t_max = std::min(t_max, tg);
  }
  if (!usable_) return false;
  entry = t_min;
  exit = t_max;
  const glm::vec3 lo = origin_;
  const glm::vec3 hi = far_;
  for (int k = 0; k < 3; ++k) {
    if (std::abs(d[k]) < 1e-9F) {
      if (o[k] < lo[k] || o[k] > hi[k]) return false;
      continue;
    }
    const float ta = (lo[k] - o[k]) / d[k];
    const float tb = (hi[k] - o[k]) / d[k];
    entry = std::max(entry, std::min(ta, tb));
    exit = std::min(exit, std::max(ta, tb));
  }
  return entry < exit;
}

// Inlined into the march, so that the ray's set-up stays in registers.
template <typename Boundary>
inline __attribute__((always_inline)) float OcclusionGrid::leave_start(glm::vec3 o, const std::int64_t (&n)[3],
                                                                       const std::int64_t (&step)[3],
                                                                       const std::int64_t (&ahead)[3],
                                                                       const Boundary& boundary) const {
  if (!usable_) return 0.0F;
  const glm::vec3 q = (o - origin_) * inv_cell_;
  std::int64_t cell[3];
  for (int k = 0; k < 3; ++k) {
    cell[k] = floor_index(q[k], static_cast<std::uint32_t>(n[k]));
    if (cell[k] < 0) return 0.0F;
  }
  // The cells' bits are read from the brick words, which the march that
  // follows reads too: one array in the cache instead of two. Within a
  // brick a step moves the cell's bit by a fixed amount; a step out of it
  // looks the next brick up.
  const auto ux = static_cast<std::uint64_t>(cell[0]);
  const auto uy = static_cast<std::uint64_t>(cell[1]);
  const auto uz = static_cast<std::uint64_t>(cell[2]);
  std::uint64_t word = bricks_[brick_of(ux, uy, uz)];
  int at = static_cast<int>(brick_bit(ux, uy, uz));
  // Most rays start in free air: nothing to leave.
  if (((word >> at) & 1U) == 0) return 0.0F;
  // Boundary distances by the march's own expression, so that the march
  // resumed from the exit starts in the free cell found here.
  int shift[3];
  std::int64_t wrap[3];  // the low bits of a cell just past a brick's far side
  float next[3];
  for (int k = 0; k < 3; ++k) {
    shift[k] = static_cast<int>(step[k] * (std::int64_t{1} << (2 * k)));
    wrap[k] = step[k] < 0 ? 3 : 0;
    next[k] = step[k] == 0 ? kInf : boundary(k, cell[k] + ahead[k]);
  }
  const std::int64_t limit = n[0] + n[1] + n[2] + 4;
  float t = 0.0F;
  // One step across axis K's boundary (named as a constant, so that the
  // walk's state stays in registers); false when the walk ends there.
  const auto advance = [&](auto axis) __attribute__((always_inline)) {
    constexpr int k = decltype(axis)::value;
    if (!(next[k] < kInf)) return false;  // a ray that does not move never leaves
    t = next[k];
    cell[k] += step[k];
    // A negative cell wraps to a huge one: one test for both sides.
    if (static_cast<std::uint64_t>(cell[k]) >= static_cast<std::uint64_t>(n[k])) return false;
    if ((cell[k] & 3) == wrap[k]) {
      const auto x = static_cast<std::uint64_t>(cell[0]);
      const auto y = static_cast<std::uint64_t>(cell[1]);
      const auto z = static_cast<std::uint64_t>(cell[2]);
      word = bricks_[brick_of(x, y, z)];
      at = static_cast<int>(brick_bit(x, y, z));
    } else {
      at += shift[k];
    }
    next[k] = boundary(k, cell[k] + ahead[k]);
    return true;
  };
  for (std::int64_t steps = 0; steps < limit; ++steps) {
    if (((word >> at) & 1U) == 0) break;
    // The nearest boundary first; ties go to y over x, and to z over both.
    bool on = false;
    if (next[2] <= std::min(next[0], next[1])) {
      on = advance(std::integral_constant<int, 2>{});
    } else if (next[1] <= next[0]) {
      on = advance(std::integral_constant<int, 1>{});
    } else {
      on = advance(std::integral_constant<int, 0>{});
    }
    if (!on) break;
  }
  return t;
}

// The cell march. Both forms visit the same cells in the same order and
// compute every boundary distance with the same expression from the cell
// index (never by accumulation), so their answers are identical: the
// skipping form only crosses a clear box of cells in one step, working out
// where the cell-by-cell march would leave it.
//
// The cell-by-cell march merges the three axes' boundary crossings in order
// of distance (ties: z before y before x). A clear box is left through the
// face whose boundary comes first in that order; every other axis has by
// then made exactly the crossings that come before it, which a guess from
// the exit point and a short correction count.
//
// With kLight the march first leaves the run of solid cells the ray starts
// in (see `light_ray_distance`) and goes on from there, set up once.
template <bool kSkip, bool kLight, int kHeading>
float OcclusionGrid::march(glm::vec3 o, glm::vec3 d, float t_min, float t_max) const {
  if (!finite_ray(o, d)) return t_max;
  // Per axis, as plain arrays: the loops below index them by axis.
  const std::int64_t n[3] = {nx_, ny_, nz_};
  const float base[3] = {origin_.x - o.x, origin_.y - o.y, origin_.z - o.z};
  const float along[3] = {d.x, d.y, d.z};
  const float size = cell_;
  float inv_d[3] = {0.0F, 0.0F, 0.0F};  // 0 on an axis the ray does not move along (never read there)
  // Distance along the ray to boundary plane b (cell units) of axis k.
  const auto boundary = [&](int k, std::int64_t b) __attribute__((always_inline)) {
    return (base[k] + static_cast<float>(b) * size) * inv_d[k];
  };
  std::int64_t step[3];
  std::int64_t ahead[3];  // 1 when the axis steps up: its next boundary is cell + 1
  for (int k = 0; k < 3; ++k) {
    if constexpr (kHeading >= 0) {
      step[k] = ((kHeading >> k) & 1) != 0 ? -1 : 1;
    } else {
      step[k] = along[k] > 1e-9F ? 1 : (along[k] < -1e-9F ? -1 : 0);
    }
    ahead[k] = step[k] > 0 ? 1 : 0;
    if (step[k] != 0) inv_d[k] = 1.0F / along[k];
  }
  if constexpr (kLight) {
    const float leave = leave_start(o, n, step, ahead, boundary);
    if (leave > t_min) {
      // The ground still stops a ray that reaches it within the start cells.
      if (has_ground_ && d.z < -1e-6F && o.z > ground_) {
        const float tg = (ground_ - o.z) / d.z;
        if (tg > t_min && tg <= leave) return std::min(tg, t_max);
      }
      if (!(leave < t_max)) return t_max;
      t_min = leave;
    }
  }
  if (!(t_min <= t_max)) return t_max;
  float entry = 0.0F;
  float exit = 0.0F;
  if (!clip_ray(o, d, t_min, t_max, entry, exit)) return t_max;

  const glm::vec3 q = (o + d * (entry + 1e-4F) - origin_) / cell_;
  if (!finite_fast(q)) return t_max;
  const float start[3] = {q.x, q.y, q.z};
  std::int64_t cell[3];
  float next[3];  // distance to the next boundary crossing per axis
  for (int k = 0; k < 3; ++k) {
    cell[k] = floor_saturated(start[k], static_cast<std::uint32_t>(n[k]));
    next[k] = step[k] == 0 ? kInf : boundary(k, cell[k] + ahead[k]);
  }

  const std::int64_t limit = n[0] + n[1] + n[2] + 4;
  std::int64_t steps = 0;
  float t = entry;
  // Into the next cell: across the nearest boundary; ties go to y over x,
  // and to z over both.
  const auto step_cell = [&]() __attribute__((always_inline)) {
    int axis = next[1] <= next[0] ? 1 : 0;
    if (next[2] <= next[axis]) axis = 2;
    t = next[axis];
    cell[axis] += step[axis];
    next[axis] = boundary(axis, cell[axis] + ahead[axis]);
    ++steps;
  };
  if constexpr (!kSkip) {
    while (steps < limit && t < exit) {
      if (cell[0] >= 0 && cell[1] >= 0 && cell[2] >= 0 && cell[0] < n[0] && cell[1] < n[1] && cell[2] < n[2]) {
        const auto ux = static_cast<std::uint64_t>(cell[0]);
        const auto uy = static_cast<std::uint64_t>(cell[1]);
        const auto uz = static_cast<std::uint64_t>(cell[2]);
        if (bit(ux + std::uint64_t{nx_} * (uy + std::uint64_t{ny_} * uz))) return std::min(std::max(t, t_min), t_max);
      }
      step_cell();
    }
    return t_max;
  }

  // The cubes of open air that lie ahead of a ray going this way.
  const unsigned heading = (step[0] < 0 ? 1U : 0U) | (step[1] < 0 ? 2U : 0U) | (step[2] < 0 ? 4U : 0U);
  const std::uint8_t* reach = reach_valid_ ? reach_.data() + bricks_.size() * heading : nullptr;
  // Flat boxes of open air are looked for only along rays within 30° of
  // level: a steeper ray leaves one through its top or bottom no later than
  // it leaves the cube.
  const std::uint8_t* level =
      reach != nullptr && std::abs(d.z) < 0.5F ? level_.data() + bricks_.size() * (heading & 3U) : nullptr;
  // Boundary planes crossed per metre along the ray, per axis: a first
  // guess at how many a clear box lets an axis cross, which the exact test
  // then corrects.
  float rate[3];
  // How a cell's bit within its brick word moves per step, and the low bits
  // of a cell just past a brick's far side.
  int shift[3];
  std::int64_t wrap[3];
  for (int k = 0; k < 3; ++k) {
    rate[k] = std::abs(along[k]) * inv_cell_;
    shift[k] = static_cast<int>(step[k] * (std::int64_t{1} << (2 * k)));
    wrap[k] = step[k] < 0 ? 3 : 0;
  }
  // The per-axis work below names its axis as a constant (Axis<k>), so
  // that the march's state stays in registers instead of arrays indexed
  // at run time.
  using X = std::integral_constant<int, 0>;
  using Y = std::integral_constant<int, 1>;
  using Z = std::integral_constant<int, 2>;
  // One cell step across axis K's boundary, as `step_cell` takes it; true
  // when it leaves the brick.
  const auto cross = [&](auto axis) __attribute__((always_inline)) {
    constexpr int k = decltype(axis)::value;
    t = next[k];
    cell[k] += step[k];
    next[k] = boundary(k, cell[k] + ahead[k]);
    ++steps;
    return (cell[k] & 3) == wrap[k];
  };
  while (steps < limit && t < exit) {
    const auto ux = static_cast<std::uint64_t>(cell[0]);
    const auto uy = static_cast<std::uint64_t>(cell[1]);
    const auto uz = static_cast<std::uint64_t>(cell[2]);
    // A negative index wraps to a huge one: one test per axis.
    if (ux < static_cast<std::uint64_t>(n[0]) && uy < static_cast<std::uint64_t>(n[1]) &&
        uz < static_cast<std::uint64_t>(n[2])) {
      // On entering a brick: the cube of empty bricks ahead of it (its
      // reach on a side, less this brick), or a flat box that goes further,
      // when it is more than the brick itself, else its cells one by one (a
      // few cheap steps cost less than working out where a box is left).
      const std::uint64_t here = brick_of(ux, uy, uz);
      const std::uint8_t r = reach != nullptr ? reach[here] : 0;
      const std::uint64_t brick = r == 0 ? bricks_[here] : 0;
      // The box to cross, as the bricks it spans past this one along x and
      // y, and along z: the cube by default.
      std::int64_t beyond_xy = std::int64_t{r} - 1;
      std::int64_t beyond_z = beyond_xy;
      // Where the ray leaves the box that spans `beyond` bricks past this
      // one along axis K.
      const auto leave_at = [&](auto axis, std::int64_t beyond) __attribute__((always_inline)) {
        constexpr int k = decltype(axis)::value;
        if (step[k] == 0) return kInf;
        return boundary(k, ((cell[k] >> kFineShift) + (step[k] > 0 ? beyond + 1 : -beyond)) << kFineShift);
      };
      if (level != nullptr && r != 0 && level[here] > r) {
        // Flat boxes: the squares of open air of this layer and of the
        // layers the ray climbs or sinks into, stacked, as wide as the
        // narrowest of them. A box wider than the cube goes further when the
        // ray leaves it through a side: the stack takes the layers the ray
        // crosses before it reaches a side, and each narrowing of the stack
        // offers the box below it as another choice.
        float best = beyond_xy > 0 ? std::min(std::min(leave_at(X{}, beyond_xy), leave_at(Y{}, beyond_xy)),
                                              leave_at(Z{}, beyond_xy))
                                   : -kInf;
        const std::int64_t bz = static_cast<std::int64_t>(uz >> kFineShift);
        // The layers of bricks the grid holds past this one along the
        // ray's z step: a stack never grows beyond them.
        const std::int64_t room = step[2] > 0 ? static_cast<std::int64_t>(fnz_) - 1 - bz : bz;
        // The layers past this one the ray has crossed when it is `t` along
        // (within the grid).
        const auto layers_to = [&](float dist) {
          if (step[2] == 0) return std::int64_t{0};
          const float at = (along[2] * dist - base[2]) * inv_cell_ * 0.25F - static_cast<float>(bz);
          const float crossed = step[2] > 0 ? at : 1.0F - at;
          if (!(crossed < static_cast<float>(kMaxLevelStack))) return std::min(kMaxLevelStack, room);  // NaN too
          return crossed < 1.0F ? std::int64_t{0} : std::min(static_cast<std::int64_t>(crossed), room);
        };
        // The bricks of this column: a layer's brick is the column's share
        // plus the share of the layer's first cell along z.
        const std::uint64_t column = std::uint64_t{brick_x_[ux]} + brick_y_[uy];
        const std::int64_t z_step = step[2] * (std::int64_t{1} << kFineShift);
        std::int64_t side = level[here];
        float xy_out = std::min(leave_at(X{}, side - 1), leave_at(Y{}, side - 1));
        std::int64_t wanted = layers_to(xy_out);
        // The first cell along z of the layer past the stack.
        std::int64_t z_cell = (bz << kFineShift) + z_step;
        for (std::int64_t layers = 0;; ++layers, z_cell += z_step) {
          const bool grow = layers < wanted;
          std::int64_t narrowed = side;
          if (grow) {
            const std::int64_t layer_side = level[column + brick_z_[static_cast<std::uint64_t>(z_cell)]];
            if (layer_side >= side) continue;
            narrowed = layer_side;
          }
          const float t_box = std::min(xy_out, leave_at(Z{}, layers));
          if (t_box > best) {
            best = t_box;
            beyond_xy = side - 1;
            beyond_z = layers;
          }
          if (!grow || narrowed <= r) break;  // a narrower stack lies within the cube
          side = narrowed;
          xy_out = std::min(leave_at(X{}, side - 1), leave_at(Y{}, side - 1));
          wanted = layers_to(xy_out);
        }
      }
      if (beyond_xy > 0 || beyond_z > 0) {
        // The boundary each axis leaves the box by, and its distance.
        std::int64_t out[3];
        float leave[3];
        const auto face = [&](auto axis, std::int64_t beyond) __attribute__((always_inline)) {
          constexpr int k = decltype(axis)::value;
          const std::int64_t b = (cell[k] >> kFineShift) + (step[k] > 0 ? beyond + 1 : -beyond);
          out[k] = b << kFineShift;
          leave[k] = step[k] == 0 ? kInf : boundary(k, out[k]);
        };
        face(X{}, beyond_xy);
        face(Y{}, beyond_xy);
        face(Z{}, beyond_z);
        int a = leave[1] <= leave[0] ? 1 : 0;
        if (leave[2] <= leave[a]) a = 2;
        const float t_out = std::min(std::min(leave[0], leave[1]), leave[2]);
        if (!(t_out < kInf)) return t_max;  // a ray that does not move stays in the clear box
        // Axis K's crossings before the exit through axis a's face.
        const auto before_exit = [&](auto axis) __attribute__((always_inline)) {
          constexpr int k = decltype(axis)::value;
          if (k == a || step[k] == 0) return;
          // Crossing at distance tb comes before the exit: nearer, or as
          // near and first by the tie order (a higher axis goes first).
          const auto before = [&](float tb) __attribute__((always_inline)) {
            return tb < t_out || (tb == t_out && k > a);
          };
          // The crossings of an axis come in order, so those before the
          // exit are a leading run of its boundaries; `next` holds the
          // first one's distance. The last boundary of the box never comes
          // before the exit (the exit is the nearest of them), so the run
          // ends inside the box.
          if (!before(next[k])) return;
          const std::int64_t first = cell[k] + ahead[k];
          const std::int64_t most = step[k] > 0 ? out[k] - 1 - cell[k] : cell[k] - out[k];
          const float guess = std::min((t_out - next[k]) * rate[k], static_cast<float>(most));
          std::int64_t m = std::clamp<std::int64_t>(1 + static_cast<std::int64_t>(guess), 1, most);
          while (m > 1 && !before(boundary(k, first + (m - 1) * step[k]))) --m;
          float tn = boundary(k, first + m * step[k]);
          while (m < most && before(tn)) {
            ++m;
            tn = boundary(k, first + m * step[k]);
          }
          cell[k] += m * step[k];
          next[k] = tn;
          steps += m;
        };
        before_exit(X{});
        before_exit(Y{});
        before_exit(Z{});
        // Into the cell past the exit face.
        const auto land = [&](auto axis) __attribute__((always_inline)) {
          constexpr int k = decltype(axis)::value;
          const std::int64_t landed = step[k] > 0 ? out[k] : out[k] - 1;
          steps += step[k] > 0 ? landed - cell[k] : cell[k] - landed;
          cell[k] = landed;
          next[k] = boundary(k, landed + ahead[k]);
        };
        if (a == 0) {
          land(X{});
        } else if (a == 1) {
          land(Y{});
        } else {
          land(Z{});
        }
        t = t_out;
        continue;
      }
      // Cell by cell through the brick: its word holds their bits, and a
      // step moves the cell's bit by a fixed amount until the march leaves
      // the brick. The nearest boundary goes first; ties go to y over x,
      // and to z over both.
      int at = static_cast<int>(brick_bit(ux, uy, uz));
      for (;;) {
        if (((brick >> at) & 1U) != 0) return std::min(std::max(t, t_min), t_max);
        bool left = false;
        if (next[2] <= std::min(next[0], next[1])) {
          left = cross(Z{});
          at += shift[2];
        } else if (next[1] <= next[0]) {
          left = cross(Y{});
          at += shift[1];
        } else {
          left = cross(X{});
          at += shift[0];
        }
        if (!(steps < limit && t < exit)) return t_max;
        if (left) break;
      }
      continue;
    }
    // Outside the grid (a ray that starts beyond it or grazes its edge).
    if (next[2] <= std::min(next[0], next[1])) {
      cross(Z{});
    } else if (next[1] <= next[0]) {
      cross(Y{});
    } else {
      cross(X{});
    }
  }
  return t_max;
}

namespace {

// The heading of a ray that steps on all three axes (as the march counts a
// step: a component beyond ±1e-9), else −1 (NaN included).
inline int full_heading(glm::vec3 d) {
  int heading = 0;
  for (int k = 0; k < 3; ++k) {
    if (d[k] < -1e-9F) {
      heading |= 1 << k;
    } else if (!(d[k] > 1e-9F)) {
      return -1;
    }
  }
  return heading;
}

}  // namespace

// A light's ray is marched by a form made for its heading: the signs of its
// steps are constants there, which frees registers for the march's state
// and drops the tests of the signs at every step.
float OcclusionGrid::light_ray_distance(glm::vec3 o, glm::vec3 d, float t_min, float t_max) const {
  switch (full_heading(d)) {
    case 0: return march<true, true, 0>(o, d, t_min, t_max);
    case 1: return march<true, true, 1>(o, d, t_min, t_max);
    case 2: return march<true, true, 2>(o, d, t_min, t_max);
    case 3: return march<true, true, 3>(o, d, t_min, t_max);
    case 4: return march<true, true, 4>(o, d, t_min, t_max);
    case 5: return march<true, true, 5>(o, d, t_min, t_max);
    case 6: return march<true, true, 6>(o, d, t_min, t_max);
    case 7: return march<true, true, 7>(o, d, t_min, t_max);
    default: return march<true, true>(o, d, t_min, t_max);
  }
}

float OcclusionGrid::ray_distance_plain(glm::vec3 o, glm::vec3 d, float t_min, float t_max) const {
  return march<false, false>(o, d, t_min, t_max);
}

float OcclusionGrid::ray_distance(glm::vec3 o, glm::vec3 d, float t_min, float t_max) const {
  return march<true, false>(o, d, t_min, t_max);
}

}  // namespace tarnis::occlusion
