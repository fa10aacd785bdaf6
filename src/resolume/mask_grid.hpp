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

// The grids of a mask plan's tiles, made again only where a tile changed.
// A save of the media server's set-up usually moves some slices and leaves
// the others' masks as they were; the mask plan's hash then changes for all
// of them at once. What a tile's grid shows depends on its screen's masks
// and corner pin, both relative to the screen's `rect`, and on the tile's
// size, not on where the rect stands or how large it is: the cache keeps the
// grids of the previous fill keyed by exactly those values, and a tile whose
// screen has the same ones takes its kept grid. The others are rasterised,
// side by side on the thread pool. Grids not asked for in a fill are
// dropped, so the cache holds at most one plan's grids (within the plan's
// texel budget). One thread at a time.
class MaskGridCache {
 public:
  // Sets the `grid` of every tile of render::plan_masks(`screens`).
  void fill(std::span<render::MaskTile> tiles, std::span<const project::ScreenConfig> screens);
  // Grids rasterised by the last fill (the others were kept ones).
  std::size_t made() const { return made_; }

 private:
  std::map<std::vector<std::uint32_t>, std::vector<std::uint8_t>> kept_;
  std::size_t made_ = 0;
};

}  // namespace tarnis::resolume
