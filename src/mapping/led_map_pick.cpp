/*
 * Relates LED map regions to comp pixels and gives a region's area to a screen. region_comp_rect
 * decides which regions are usable, and both the listing and the picking rely on it, so they agree
 * on what can be drawn and clicked.
 */
#include "mapping/led_map_pick.hpp"

#include <algorithm>
#include <cmath>

#include "project/screen.hpp"
#include "project/sources.hpp"

namespace tarnis::mapping {

namespace {

bool finite(const Rect& r) {
  return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]);
}

}  // namespace

// Checked after scaling, since two finite factors can still overflow to infinity.
std::optional<Rect> region_comp_rect(const project::MapRegion& region, glm::vec2 scale) {
  const Rect& r = region.rect;
  const Rect q{r[0] * scale.x, r[1] * scale.y, r[2] * scale.x, r[3] * scale.y};
  if (!finite(q)) return std::nullopt;
  return q;
}

void finite_regions(std::span<const project::MapRegion> regions, glm::vec2 scale,
                    std::vector<project::MapRegion>& out) {
  out.clear();
  for (const project::MapRegion& region : regions) {
    // The region is copied unscaled; the scaled rect serves only as the test.
    if (region_comp_rect(region, scale)) out.push_back(region);
  }
}

std::optional<std::size_t> pick_region(std::span<const project::MapRegion> regions, glm::vec2 scale,
                                       glm::vec2 comp) {
  // Negated comparisons so that a NaN scale is refused too, before the division.
  if (!(scale.x > 0.0F) || !(scale.y > 0.0F)) return std::nullopt;
  const glm::vec2 m = comp / scale;
  if (!std::isfinite(m.x) || !std::isfinite(m.y)) return std::nullopt;
  std::optional<std::size_t> best;
  double best_area = 0.0;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (!region_comp_rect(regions[i], scale)) continue;
    const Rect& r = regions[i].rect;
    // In double: x + w of a huge region stays exact enough to compare.
    const double x = r[0], y = r[1], w = r[2], h = r[3];
    // With regions at 0..100 and 100..200, a point at x = 100 belongs to the second only. A region
    // without positive width and height contains nothing, so the areas compared below are
    // positive.
    if (!(x <= m.x && m.x < x + w && y <= m.y && m.y < y + h)) continue;
    const double area = w * h;
    // The strict comparison keeps the earlier region on equal areas.
    if (!best || area < best_area) {
      best = i;
      best_area = area;
    }
  }
  return best;
}

Rect bounding_box(const Rect& previous, const Rect& added) {
  const float x0 = std::min(previous[0], added[0]);
  const float y0 = std::min(previous[1], added[1]);
  // Far edges are compared, then turned back into sizes: x 0, w 10 joined with x 20, w 10 gives x
  // 0, w 30.
  const float x1 = std::max(previous[0] + previous[2], added[0] + added[2]);
  const float y1 = std::max(previous[1] + previous[3], added[1] + added[3]);
  const Rect box{x0, y0, x1 - x0, y1 - y0};
  // std::min and std::max pass a NaN of the first argument through; a
  // result that is not finite is the region alone.
  if (!finite(previous) || !finite(box)) return added;
  return box;
}

void assign_region(project::ScreenConfig& screen, const Rect& q, bool extend) {
  screen.input = 0;
  screen.clear_mapping();
  screen.rect = extend ? bounding_box(screen.rect, q) : q;
}

}  // namespace tarnis::mapping
