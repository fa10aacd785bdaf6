#pragma once
// The screens' masks on the CPU side: which masked screens get a tile of the
// "screen masks" atlas, how large, where each tile sits, and the hash that
// tells whether anything changed since the atlas was last built. No GL here.
//
// How a mask change reaches the GPU (the renderer never rasterises itself):
//   MaskPlan plan = render::plan_masks(screens);
//   if (plan.hash != renderer.composition().mask_hash())
//     for (MaskTile& t : plan.tiles) t.grid = resolume::mask_grid(t.masks, t.map, t.width, t.height);
//   renderer.update_screens(screens, scene, colours, plan, now);
//
// Mask points are fractions of the screen's `rect` in the project; the
// tiles' masks are in composition pixels; a tile spans the screen's picture
// frame (the corner-pinned `rect`) with s, t running 0..1 across it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "project/screen.hpp"
#include "render/records.hpp"

namespace tarnis::render {

// Every contour point (x, y) of `masks` becomes (x·sx + ox, y·sy + oy) for
// `transform` = [ox, oy, sx, sy]; contours keep their order and lengths.
std::vector<project::Mask> map_masks(std::span<const project::Mask> masks, const std::array<float, 4>& transform);

// The corners of a screen's picture frame in composition pixels: the corner
// pin applied to `rect` (its own corners without one), in the order
// top-left, top-right, bottom-right, bottom-left. The frame is the
// parallelogram spanned from the top-left by the top and left edges, so the
// bottom-right corner shapes nothing.
std::array<glm::vec2, 4> picture_frame_corners(const project::ScreenConfig& screen);

// Mask work is bounded whatever a project or a Resolume set-up holds.
inline constexpr std::uint32_t kMaskTileSide = 1024;            // texels, before the budget
inline constexpr std::uint64_t kMaskTexelBudget = 12'000'000;   // all tiles together
inline constexpr std::uint32_t kMaskAtlasRows = 8192;           // atlas height at most
inline constexpr std::uint64_t kMaskPointBudget = 65'536;       // contour points over all screens

// One masked screen's tile.
struct MaskTile {
  std::uint32_t screen = 0;  // index in the project's screens (below MAX_SCREENS)
  std::uint32_t width = 8, height = 8;  // texels
  // Composition pixels to frame coordinates: s = map[0]·x + map[1]·y + map[2],
  // t = map[3]·x + map[4]·y + map[5].
  std::array<float, 6> map{};
  std::vector<project::Mask> masks;  // in composition pixels
  // width x height coverage bytes, row by row; the session fills it.
  std::vector<std::uint8_t> grid;
  // The planner's digest of the masks in frame coordinates (never 0 when
  // planned): with the size it fixes the grid, so the atlas can tell an
  // unchanged tile without reading its bytes. 0: unknown, always rewritten.
  std::uint64_t digest = 0;

  bool operator==(const MaskTile&) const = default;
};

// The tiles of every masked screen in screen order and their hash (0 when
// there are no tiles, else odd).
struct MaskPlan {
  std::vector<MaskTile> tiles;
  std::uint64_t hash = 0;
  // Masked screens left without a tile because the point budget was spent
  // before them.
  std::uint32_t over_budget = 0;

  bool operator==(const MaskPlan&) const = default;
};

// Tiles, their sizes within the budget, and the hash of what the grids
// depend on. Screens from MAX_SCREENS on, frames whose top and left edges
// are parallel or not finite, and screens past the point budget get none.
MaskPlan plan_masks(std::span<const project::ScreenConfig> screens);

// The mask plan kept from one edit to the next. An edit usually touches one
// screen (a width dragged, a mask point moved) while the list holds
// hundreds: an update plans again only the screens whose masks, rect or
// corner pin differ, bit for bit, from the last update, and gives the plan
// plan_masks gives for the same list, grids aside. A tile whose screen kept
// those inputs and whose size stayed keeps its grid; every other tile comes
// with an empty grid and is listed in changed(). One thread at a time.
class MaskPlanner {
 public:
  const MaskPlan& update(std::span<const project::ScreenConfig> screens);
  MaskPlan& plan() { return plan_; }
  const MaskPlan& plan() const { return plan_; }
  // The tiles of the last update whose grids are to be filled, ascending.
  std::span<const std::size_t> changed() const { return changed_; }
  // Screens planned again by the last update.
  std::size_t replanned() const { return replanned_; }

  // What a screen gives the plan before the budgets: whether it gets a
  // tile at all, its contour points, its unscaled size, its frame map and
  // the digest of its masks in frame coordinates.
  struct Candidate {
    bool eligible = false;
    std::uint64_t points = 0;
    std::uint32_t width = 8, height = 8;
    std::array<float, 6> map{};
    std::uint64_t digest = 0;
  };

 private:
  // A screen's inputs as the last update saw them.
  struct Seen {
    bool valid = false;
    std::array<float, 4> rect{};
    std::optional<std::array<project::RectPoint, 4>> quad;
    std::vector<project::Mask> masks;
  };
  std::vector<Seen> seen_;
  std::vector<Candidate> candidates_;
  std::vector<std::vector<project::Mask>> mapped_;  // of the screens planned again
  std::vector<bool> fresh_;
  std::vector<std::size_t> old_at_;
  MaskPlan plan_;
  std::vector<std::size_t> changed_;
  std::size_t replanned_ = 0;
};

// Where the tiles go: the atlas size and, per tile, the top-left texel of
// its grid (each tile has a one-texel border), or none when it lies beyond
// the atlas's last row.
struct MaskAtlasLayout {
  std::uint32_t width = 1, height = 1;
  std::vector<std::optional<std::array<std::uint32_t, 2>>> places;

  bool operator==(const MaskAtlasLayout&) const = default;
};
MaskAtlasLayout pack_mask_tiles(std::span<const MaskTile> tiles);

// A tile's place as fractions of the atlas (x, y, w, h), as the screen
// shader's `mask` lane reads it.
struct MaskTileRecord {
  bool present = false;
  glm::vec4 rect{0.0f};

  bool operator==(const MaskTileRecord&) const = default;
};
using MaskTileRecords = std::array<MaskTileRecord, MAX_SCREENS>;

// The atlas bytes (255 where no tile lies) and the screens' records for a
// layout of `tiles`, whose grids must be filled. With `same_layout`, `bytes`
// already holds an atlas of this layout and only the tiles are written (a
// rebuild that changed no tile size skips filling the whole atlas).
void compose_mask_atlas(std::span<const MaskTile> tiles, const MaskAtlasLayout& layout,
                        std::vector<std::uint8_t>& bytes, MaskTileRecords& records, bool same_layout = false);

// Whether every tile's grid has its width x height bytes.
bool mask_grids_filled(std::span<const MaskTile> tiles);

// What an atlas holds of one tile: enough to tell, without its bytes,
// whether a tile of a new plan would write the same texels at the same
// place.
struct MaskTileHeld {
  std::uint32_t screen = 0;
  std::uint32_t width = 0, height = 0;
  std::uint64_t digest = 0;
  std::optional<std::array<std::uint32_t, 2>> place;
  bool written = false;  // its grid was copied (else its texels are 255)

  bool operator==(const MaskTileHeld&) const = default;
};
std::vector<MaskTileHeld> held_mask_tiles(std::span<const MaskTile> tiles, const MaskAtlasLayout& layout);

// A rectangle of atlas texels [x0, x1) x [y0, y1); empty when x0 >= x1.
struct MaskAtlasBox {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// An edit of one screen among hundreds changes one tile, or moves a few
// along its shelf: `bytes`, an atlas of `layout`'s size that holds `held`,
// becomes the atlas compose_mask_atlas makes of `tiles` by clearing the
// tiles that left or changed and writing those that came or changed; the
// records are set for `tiles` and `held` becomes theirs. Returns the box
// that holds every texel written (empty when none).
MaskAtlasBox recompose_mask_atlas(std::span<const MaskTile> tiles, const MaskAtlasLayout& layout,
                                  std::vector<MaskTileHeld>& held, std::vector<std::uint8_t>& bytes,
                                  MaskTileRecords& records);

}  // namespace tarnis::render
