#pragma once
// How much of a screen's picture shows once its masks have cut it, as a grid
// of coverage bytes: 255 where the picture shows, 0 where a mask hides it,
// values between along mask edges. The renderer's mask atlas is made of such
// grids, one per masked screen; the session fills them and hands them over
// as data.
//
// Pure: no GL, no shared state; safe to run for several grids at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "project/screen.hpp"
#include "render/mask_plan.hpp"

namespace tarnis::resolume {

// The affine map (a, b, c, d, e, f) that takes a mask point (x, y) to grid
// coordinates running from 0 to 1 across the grid:
// u = a·x + b·y + c, v = d·x + e·y + f.
using GridMap = std::array<float, 6>;

// A width × height grid of bytes, row by row from the top (a side of 0
// counts as 1). It starts fully shown; each mask, in list order, multiplies
// every cell by its coverage (`keep_inside`) or by one minus it. Coverage is
// the share of the cell inside the mask's contours by the even-odd rule,
// measured on four sample lines per cell row with exact spans; all contours
// of a mask are filled together; contours of fewer than three points and
// edges with a non-finite end are left out. Never fails.
std::vector<std::uint8_t> mask_grid(std::span<const project::Mask> masks, const GridMap& map, std::uint32_t width,
                                    std::uint32_t height);

// The mask plan of the screens with every tile's grid filled, kept from one
// send to the next so that an edit costs what it touched. The plan comes
// from a render::MaskPlanner (equal to render::plan_masks, only changed
// screens planned again); only the tiles it lists as changed get a grid
// here. A save of the media server's set-up usually moves some slices and
// leaves the others' masks as they were: what a tile's grid shows depends
// on its screen's masks and corner pin, both relative to the screen's
// `rect`, and on the tile's size, not on where the rect stands or how large
// it is. The cache keeps the grid of every tile of the plan keyed by
// exactly those values, and a changed tile whose key is kept (its screen
// only moved, or another screen has the same masks) takes that grid. The
// others are rasterised, side by side on the thread pool. Grids of tiles
// gone from the plan are dropped, so the cache holds at most one plan's
// grids (within the plan's texel budget). One thread at a time.
class MaskGridCache {
 public:
  const render::MaskPlan& update(std::span<const project::ScreenConfig> screens);
  // The tiles whose grids the last update set (kept or made), ascending.
  std::span<const std::size_t> changed() const { return planner_.changed(); }
  // Grids rasterised by the last update (the others were kept ones).
  std::size_t made() const { return made_; }
  // Screens planned again by the last update.
  std::size_t replanned() const { return planner_.replanned(); }

 private:
  using Key = std::vector<std::uint32_t>;
  struct Kept {
    std::vector<std::uint8_t> grid;
    std::size_t users = 0;  // tiles of the plan with this key
  };
  void release(const Key& key);

  render::MaskPlanner planner_;
  std::map<Key, Kept> kept_;
  std::vector<Key> key_of_;  // per screen, the key of its tile's grid; empty without a tile
  std::size_t made_ = 0;
};

}  // namespace tarnis::resolume
