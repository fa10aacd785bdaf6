#pragma once
// The LED map on the pixel map, without ImGui: a map region's rect in comp
// pixels, the region a click on the map picks, and what assigning a region
// does to a screen.
//
// Units: map pixels are positions in the map's picture (origin top-left,
// y down); comp pixels as in mapping/pixel_map.hpp. A region rect comes from
// a project file and may hold anything: a region whose comp rect is not
// finite is never drawn, picked or snapped to.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec2.hpp>

#include "mapping/pixel_map.hpp"

namespace tarnis::project {
struct ScreenConfig;
struct MapRegion;
}  // namespace tarnis::project

namespace tarnis::mapping {

// At most this many region outlines are drawn in one frame.
inline constexpr std::size_t kRegionOutlinesPerFrame = 10'000;

// The region's rect in comp pixels: (x·sx, y·sy, w·sx, h·sy) for the map-to-
// comp `scale`; none when a component is not finite.
std::optional<Rect> region_comp_rect(const project::MapRegion& region, glm::vec2 scale);

// The regions whose comp rect is finite, in order, into `out` (cleared
// first; its storage is reused frame after frame).
void finite_regions(std::span<const project::MapRegion> regions, glm::vec2 scale,
                    std::vector<project::MapRegion>& out);

// The region under the comp point `comp`: its map point m = comp / scale
// lies in x ≤ m.x < x + w, y ≤ m.y < y + h (the far edges are excluded);
// among several, the one of the smallest w × h, the earlier on a tie. None
// without one, for a point that is not finite, or a scale that is not
// positive.
std::optional<std::size_t> pick_region(std::span<const project::MapRegion> regions, glm::vec2 scale,
                                       glm::vec2 comp);

// The smallest rect holding both. When the result is not finite (a stored
// rect from a hostile file), `added` alone.
Rect bounding_box(const Rect& previous, const Rect& added);

// Gives `screen` the comp rect `q` of a region: the main comp feeds it, its
// corner pin, masks and slice link are dropped, and its rect becomes `q`,
// or with `extend` the bounding box of its rect as stored and `q`.
void assign_region(project::ScreenConfig& screen, const Rect& q, bool extend);

}  // namespace tarnis::mapping
