#pragma once
// Where the stage model is solid: the whole model voxelised once per show
// build into a bit grid, so that beams, lasers, effects, the automatic rig,
// the audience layout and the shadow cubes ask "how far can this ray go?" and
// "is this point inside something?" without touching a triangle.
//
// Frames and units: world space, metres, z up. Cell (x, y, z) covers
// [origin + (x, y, z) × cell, origin + (x + 1, y + 1, z + 1) × cell); its bit
// is x + nx × (y + ny × z) of a packed array of 64-bit words.
//
// The show build makes one with `build`; tests and tools make an empty grid
// with the constructor and mark triangles by hand (no dilation then):
//
//   occlusion::OcclusionGrid grid({0, 0, 0}, 0.2f, 50, 50, 20);
//   grid.mark_triangle({1, 1, 1.1f}, {9, 1, 1.1f}, {1, 9, 1.1f});  // a floor in cells [1, 1.2)
//   float d = grid.ray_distance({2, 2, 3}, {0, 0, -1}, 0.0f, 150.0f);   // 1.8: where it enters them
//
// Every input is treated as hostile: the model's bounds, vertices and the
// rays asked for may be huge, NaN or infinite. The cell count is capped, the
// marking work is budgeted, and no computed float is turned into an integer
// before it is known to be finite and in range.
//
// Once built a grid is read-only and shared by reference counting; the reads
// are safe from any number of threads. `mark_triangle` may run on several
// threads at once (bits are set with an atomic OR), but not beside reads.

#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scene/scene.hpp"

namespace tarnis::occlusion {

// The largest grid: 64 M cells, 8 MiB of bits. The volume rule alone keeps
// cubic boxes near 40 M cells, but a flat box (10 km × 10 km × 1 mm) would
// give billions; its cell grows until the grid fits.
inline constexpr std::uint64_t kMaxCells = std::uint64_t{64} << 20;

// Sample points a build may mark before every triangle's steps are thinned.
inline constexpr std::uint64_t kSampleBudget = std::uint64_t{1} << 32;

// Cell size and counts for a model box (see `grid_shape`).
struct GridShape {
  glm::vec3 origin{0.0F};  // low corner of cell (0, 0, 0), metres
  float cell = 0.0F;       // edge length, metres
  std::uint32_t nx = 0;
  std::uint32_t ny = 0;
  std::uint32_t nz = 0;

  bool operator==(const GridShape&) const = default;
};

// The grid for the box [lo, hi] (world metres): cells of
// max(cbrt(volume / 40 M), 0.2) m, grown while the count is above
// kMaxCells; a margin of one empty cell below the box and two above it on
// every axis. Nothing when a bound is not finite or the box is empty or flat
// on some axis (hi ≤ lo).
std::optional<GridShape> grid_shape(glm::vec3 lo, glm::vec3 hi);

// What a build did, for the show build's log and the benchmark.
struct BuildStats {
  std::uint64_t triangles = 0;       // triangles offered: kept instances' and screens'
  std::uint64_t samples_wanted = 0;  // sample points the triangles asked for
  std::uint64_t samples = 0;         // sample points marked (fewer after thinning)
  double thinning = 1.0;             // factor on every triangle's step count; 1 = none
  double mark_ms = 0.0;              // counting and marking, wall clock
  double dilate_ms = 0.0;
};

class OcclusionGrid {
 public:
  // Empty space is skipped by bricks of 4 × 4 × 4 cells: each keeps its 64
  // cells' bits in one word (a ray walking through it cell by cell reads
  // memory once), and a built grid also keeps, per brick and per heading,
  // how far the empty bricks ahead of it reach, so that a ray crosses open
  // air in steps of many bricks.
  static constexpr std::uint32_t kFineShift = 2;
  // Bricks are kept in tiles of 4 × 4 × 4 (2^kTileShift on a side).
  static constexpr std::uint32_t kTileShift = 2;
  // The farthest reach kept, in bricks.
  static constexpr std::uint8_t kMaxReach = 255;
  // Headings: the signs of a ray's three steps (bit k set: axis k down).
  static constexpr unsigned kHeadings = 8;
  // Level headings: the signs of the x and y steps alone.
  static constexpr unsigned kLevelHeadings = 4;

  // An empty grid: no solid cell. Counts of 0 are taken as 1, and counts
  // whose product passes kMaxCells are cut down to fit (z first, then y,
  // then x). A cell size that is not a positive finite number makes
  // every cell unreachable: nothing is marked and rays pass.
  OcclusionGrid(glm::vec3 origin, float cell, std::uint32_t nx, std::uint32_t ny, std::uint32_t nz,
                bool has_ground = false, float ground = 0.0F);

  // The grid of a built scene on the oneTBB pool:
  // - instances whose path, or a leading part of it, is in `fixture_paths`
  //   are left out (fixtures never block light);
  // - every other instance's triangles (moved to world by its matrix) and
  //   the triangles of every screen surface (LED walls and gauzes block
  //   light) are marked, then every free cell beside a marked one (six face
  //   neighbours, within the grid) becomes solid;
  // - `has_ground` and `ground` are kept as given.
  // Nothing when `grid_shape(box_min, box_max)` gives nothing. When the
  // triangles ask for more than `sample_budget` sample points, every
  // triangle's step count is scaled by √(budget / wanted) (at least 1 step)
  // and a warning is logged. The result does not depend on the number of
  // threads.
  static std::optional<OcclusionGrid> build(const scene::Scene& scene, std::span<const scene::ObjectPath> fixture_paths,
                                            glm::vec3 box_min, glm::vec3 box_max, bool has_ground, float ground,
                                            std::uint64_t sample_budget = kSampleBudget);

  // Distance in metres from `origin` along the unit direction `dir` to the
  // first solid cell or the ground, at least `t_min`, at most `t_max`; the
  // maximum when nothing is met. A ray starting in a solid cell gives its
  // minimum. A non-finite origin or direction gives the maximum.
  float ray_distance(glm::vec3 origin, glm::vec3 dir, float t_min, float t_max) const;

  // The distance a light's ray goes from `origin` (a lens, or a fixture's
  // centre): as `ray_distance`, except that the solid cells the ray starts
  // in do not stop it. A fixture standing on a deck or hanging in a truss
  // sits in cells that the build thickened around the deck or the tube, and
  // its rays would otherwise end where they begin; they stop at the first
  // solid cell after they have left those cells (never nearer than
  // `t_min`), or at the ground.
  float light_ray_distance(glm::vec3 origin, glm::vec3 dir, float t_min, float t_max) const;

  // The same march without skipping empty blocks: cell after cell. It gives
  // exactly what `ray_distance` gives (the tests and the benchmark check).
  float ray_distance_plain(glm::vec3 origin, glm::vec3 dir, float t_min, float t_max) const;

  // True below the ground (when there is one) or in a solid cell. Points
  // outside the grid, and NaN points, are free.
  bool is_solid(glm::vec3 p) const;

  // The bit of cell (x, y, z); false outside the grid.
  bool cell_solid(std::uint32_t x, std::uint32_t y, std::uint32_t z) const;

  // Sets the cells that sample points of the triangle a, b, c (world metres)
  // fall in. Skipped: triangles with a non-finite corner, a longest edge
  // under 1e-6 m, or a height over their longest edge under 3 cm (slivers).
  // Steps along each edge: ceil(longest / (0.45 × cell)), 1..2000.
  void mark_triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c);

  std::uint32_t nx() const { return nx_; }
  std::uint32_t ny() const { return ny_; }
  std::uint32_t nz() const { return nz_; }
  std::uint64_t cell_count() const { return std::uint64_t{nx_} * ny_ * nz_; }
  glm::vec3 origin() const { return origin_; }
  float cell() const { return cell_; }
  bool has_ground() const { return has_ground_; }
  float ground() const { return ground_; }
  std::span<const std::uint64_t> bits() const { return bits_; }
  // Number of solid cells (the ground not counted).
  std::uint64_t solid_cells() const;
  // How `build` went; all zero for a hand-made grid.
  const BuildStats& stats() const { return stats_; }

 private:
  // Step count along each edge of a triangle: 0 when it is skipped.
  std::uint32_t steps_for(glm::vec3 a, glm::vec3 b, glm::vec3 c) const;
  // Marks the triangle with `n` steps (n ≥ 1); with `bricks`, the brick
  // words too (a build fills those once at the end instead).
  void mark_steps(glm::vec3 a, glm::vec3 b, glm::vec3 c, std::uint32_t n, bool bricks = false);
  // The slab test and ground clip shared by both marches: false when the
  // ray misses; otherwise the entry and exit distances within [t_min, t_max]
  // (t_max already clipped by the ground).
  bool clip_ray(glm::vec3 o, glm::vec3 d, float t_min, float& t_max, float& entry, float& exit) const;
  // Where a ray from `o` leaves the run of solid cells it starts in: 0 when
  // its first cell is free or outside the grid. The ray's steps and boundary
  // distances are the march's own (`march` sets them up).
  template <typename Boundary>
  float leave_start(glm::vec3 o, const std::int64_t (&n)[3], const std::int64_t (&step)[3],
                    const std::int64_t (&ahead)[3], const Boundary& boundary) const;
  // kHeading, when not −1, is the ray's heading (see kHeadings), known to
  // step on all three axes: its signs are then constants of the march.
  template <bool kSkip, bool kLight, int kHeading = -1>
  float march(glm::vec3 o, glm::vec3 d, float t_min, float t_max) const;
  bool bit(std::uint64_t index) const { return ((bits_[index >> 6] >> (index & 63)) & 1U) != 0; }
  // Where brick (bx, by, bz) is kept in `bricks_` and in each heading's
  // block of `reach_`: tiles of 4 × 4 × 4 bricks, tile after tile (x, then y,
  // then z), and within a tile its 64 bricks in the same order. A ray
  // crossing a tile reads one cache line of reach (64 bytes) and, through
  // its solid bricks, lines of 4 × 2 × 1 brick words, where a plain layout
  // reads a line per brick whenever the ray moves along y or z.
  std::uint64_t tile_of(std::uint64_t tx, std::uint64_t ty, std::uint64_t tz) const {
    return (tx + std::uint64_t{tnx_} * (ty + std::uint64_t{tny_} * tz)) << (3 * kTileShift);
  }
  std::uint64_t brick_at(std::uint64_t bx, std::uint64_t by, std::uint64_t bz) const {
    return tile_of(bx >> kTileShift, by >> kTileShift, bz >> kTileShift) | (bx & 3U) | (by & 3U) << 2 |
           (bz & 3U) << 4;
  }
  // The brick holding cell (x, y, z) (as `brick_at` of its brick): the sum
  // of each coordinate's share, looked up (the march asks at every brick,
  // and the tile arithmetic costs a few dozen instructions where three
  // loads and two adds do). The coordinates must lie within the grid.
  std::uint64_t brick_of(std::uint64_t x, std::uint64_t y, std::uint64_t z) const {
    return std::uint64_t{brick_x_[x]} + brick_y_[y] + brick_z_[z];
  }
  // The bit of cell (x, y, z) within its brick's word.
  static std::uint32_t brick_bit(std::uint64_t x, std::uint64_t y, std::uint64_t z) {
    return static_cast<std::uint32_t>((x & 3U) | (y & 3U) << 2 | (z & 3U) << 4);
  }
  // Sets the brick words and the reach from the cell bits.
  void refresh_bricks();
  // Sets the reach from the brick words.
  void compute_reach();

  std::vector<std::uint64_t> bits_;
  // Per cell coordinate along x, y and z, its share of its brick's place in
  // `bricks_` (see `brick_of`): the shares' bit fields never overlap within
  // a tile, and the tile parts add up to `tile_of`.
  std::vector<std::uint32_t> brick_x_;
  std::vector<std::uint32_t> brick_y_;
  std::vector<std::uint32_t> brick_z_;
  // One word per brick of 4 × 4 × 4 cells (2^kFineShift on a side), brick
  // (bx, by, bz) at `brick_at(bx, by, bz)`: the bits of its cells, cell
  // (x, y, z) at bit (x & 3) + 4 × (y & 3) + 16 × (z & 3). Zero for a brick
  // that holds nothing (and for the tiles' padding past the grid's bricks),
  // which the march then crosses in one step.
  std::vector<std::uint64_t> bricks_;
  // Per heading h (a block of one entry per entry of `bricks_`, in the same
  // order, heading after heading),
  // per brick of a built grid: the side in bricks of the largest cube of
  // empty bricks that has this brick at its corner and lies ahead of it
  // along h (toward −axis where h has the axis's bit), at most kMaxReach;
  // 0 for a brick that holds a solid cell. A ray crosses that whole cube in
  // one step: the solid cells behind or beside it, such as the truss a
  // light hangs from, do not shorten the step. Read only while `reach_valid_`:
  // a hand-made grid has none, and marking a triangle drops it (it would
  // have to lower the reach of every brick around the triangle); the march
  // then walks every brick cell by cell.
  std::vector<std::uint8_t> reach_;
  // Per level heading (x and y signs; blocks as in `reach_`), per brick: the
  // side in bricks of the largest square of empty bricks in the brick's own
  // layer that has the brick at its corner and lies ahead of it along x and
  // y, at most kMaxReach; 0 for a brick that holds a solid cell. A ray that
  // is nearly level (skimming a floor, a deck or the chairs) leaves any
  // cube of open air above the floor through its bottom after a short way;
  // a stack of such squares over the layers it crosses is a flat box of open
  // air that it crosses in one step. Valid with `reach_`.
  std::vector<std::uint8_t> level_;
  bool reach_valid_ = false;
  std::uint32_t fnx_ = 1;
  std::uint32_t fny_ = 1;
  std::uint32_t fnz_ = 1;
  std::uint32_t tnx_ = 1;  // tiles of bricks along x and y
  std::uint32_t tny_ = 1;
  bool usable_ = true;  // finite origin and a positive finite cell: cells can be reached
  glm::vec3 origin_{0.0F};
  // The high corner of the last cell, origin + (nx, ny, nz) × cell: every
  // ray clips itself to the grid's box.
  glm::vec3 far_{1.0F};
  float cell_ = 1.0F;
  float inv_cell_ = 1.0F;
  std::uint32_t nx_ = 1;
  std::uint32_t ny_ = 1;
  std::uint32_t nz_ = 1;
  bool has_ground_ = false;
  float ground_ = 0.0F;
  BuildStats stats_;
};

}  // namespace tarnis::occlusion
