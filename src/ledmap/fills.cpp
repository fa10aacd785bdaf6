#include "ledmap/fills.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include <fmt/format.h>

namespace tarnis::ledmap::analysis {

namespace {

// Label map entries while the flood fill runs: not yet visited, and joined
// to the region being filled.
constexpr std::int32_t kUnvisited = -2;
constexpr std::int32_t kFilling = -3;

// Whether the region being filled (pixels labelled `filling`) is a frame
// around something: the run of other pixels through its box's centre,
// along the centre row and along the centre column, is closed by the
// region at both ends and spans more than a third of the box each way (a
// thick stroke around a thin strip leaves a third). A label
// inside a screen is a short run; an outline stroke's inside is a long
// one; a U shape is open on one side.
bool hollow(const Region& r, const std::vector<std::int32_t>& label, std::uint32_t w) {
  const std::uint32_t cx = (r.min_x + r.max_x) / 2;
  const std::uint32_t cy = (r.min_y + r.max_y) / 2;
  auto mine = [&](std::uint32_t x, std::uint32_t y) { return label[std::size_t{y} * w + x] == kFilling; };
  if (mine(cx, cy)) return false;
  std::uint32_t left = cx;
  while (left > r.min_x && !mine(left - 1, cy)) --left;
  std::uint32_t right = cx;
  while (right < r.max_x && !mine(right + 1, cy)) ++right;
  std::uint32_t top = cy;
  while (top > r.min_y && !mine(cx, top - 1)) --top;
  std::uint32_t bottom = cy;
  while (bottom < r.max_y && !mine(cx, bottom + 1)) ++bottom;
  const bool closed = left > r.min_x && right < r.max_x && top > r.min_y && bottom < r.max_y;
  return closed && 3 * (right - left + 1) > r.box_width() && 3 * (bottom - top + 1) > r.box_height();
}

}  // namespace

// Step 1: regions of pixels of the seed's colour, 4-connected. The label
// map doubles as the visited flags while the fill runs.
Labelled flood_fill(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h, const Ground& ground) {
  const std::size_t n = std::size_t{w} * h;
  Labelled out;
  out.label.assign(n, kUnvisited);
  std::vector<std::int32_t>& label = out.label;
  std::vector<std::uint32_t> pixels;  // the region's pixels; also the queue of the fill
  for (std::size_t start = 0; start < n; ++start) {
    if (label[start] != kUnvisited) continue;
    label[start] = kNone;
    const std::uint8_t* seed = &rgb[start * 3];
    if (background(seed, ground)) continue;
    const Rgb colour{seed[0], seed[1], seed[2]};
    auto joins = [&](std::size_t i) {
      if (label[i] != kUnvisited) return false;
      const std::uint8_t* p = &rgb[i * 3];
      return !background(p, ground) && distance2(p, colour) < kSameColour;
    };
    Region r;
    r.min_x = r.max_x = static_cast<std::uint32_t>(start % w);
    r.min_y = r.max_y = static_cast<std::uint32_t>(start / w);
    pixels.clear();
    pixels.push_back(static_cast<std::uint32_t>(start));
    label[start] = kFilling;
    for (std::size_t head = 0; head < pixels.size(); ++head) {
      const std::uint32_t i = pixels[head];
      const std::uint32_t x = i % w;
      const std::uint32_t y = i / w;
      r.add_pixel(x, y, &rgb[std::size_t{i} * 3]);
      const std::uint32_t next[4] = {i - 1, i + 1, i - w, i + w};
      const bool inside[4] = {x > 0, x + 1 < w, y > 0, y + 1 < h};
      for (int k = 0; k < 4; ++k) {
        if (inside[k] && joins(next[k])) {
          label[next[k]] = kFilling;
          pixels.push_back(next[k]);
        }
      }
    }
    r.count = pixels.size();
    // The body, once the region is whole: a diagonal neighbour may join
    // after the pixel it touches was taken from the queue. Counted only
    // as far as solidity asks (three quarters of the pixels).
    if (r.count >= kMinRegionPixels && std::min(r.box_width(), r.box_height()) >= 3) {
      for (const std::uint32_t i : pixels) {
        if (4 * r.core >= 3 * r.count) break;
        const std::uint32_t x = i % w;
        const std::uint32_t y = i / w;
        if (x == 0 || y == 0 || x + 1 >= w || y + 1 >= h) continue;
        const std::size_t above = i - w;
        const std::size_t below = i + w;
        r.core += label[above - 1] == kFilling && label[above] == kFilling && label[above + 1] == kFilling &&
                          label[i - 1] == kFilling && label[i + 1] == kFilling && label[below - 1] == kFilling &&
                          label[below] == kFilling && label[below + 1] == kFilling
                      ? 1
                      : 0;
      }
    }
    std::int32_t number = kNone;
    if (r.count >= kMinRegionPixels) {
      r.solid = r.is_solid() && !hollow(r, label, w);
      number = static_cast<std::int32_t>(out.regions.size());
      out.regions.push_back(r);
    }
    for (const std::uint32_t i : pixels) label[i] = number;
  }
  return out;
}

// Step 2: joins solid regions of similar colour across small gaps, looking
// right and down from every pixel of a solid region.
Sets join_across_gaps(const Labelled& labelled, const std::vector<std::uint8_t>& rgb, std::uint32_t w,
                      std::uint32_t h) {
  const std::vector<Region>& regions = labelled.regions;
  Sets sets;
  sets.parent.resize(regions.size());
  std::iota(sets.parent.begin(), sets.parent.end(), 0);
  std::vector<Rgb> means(regions.size());
  for (std::size_t i = 0; i < regions.size(); ++i) means[i] = regions[i].mean();
  const bool debug = std::getenv("TN_MAPDBG") != nullptr;

  // The gap looked across is counted in pixels that are not of the
  // region's colour: the fragments of a fine panel grid that the shrink
  // blends into stripes (panels too thin to be solid) carry the look on
  // to the next solid panels, up to four reaches in all.
  auto walk = [&](std::uint32_t x, std::uint32_t y, std::int32_t l, int dx, int dy) {
    int white_run = 0;
    int gap = 0;
    bool stepped = false;  // over fragments of the colour
    for (int d = 1; d <= 4 * kJoinReach && ++gap <= kJoinReach; ++d) {
      const std::uint32_t nx = x + static_cast<std::uint32_t>(d * dx);
      const std::uint32_t ny = y + static_cast<std::uint32_t>(d * dy);
      if (nx >= w || ny >= h) return;
      const std::size_t i = std::size_t{ny} * w + nx;
      const std::int32_t at = labelled.label[i];
      if (at != l && (at == kNone || !regions[static_cast<std::size_t>(at)].solid) &&
          distance2(&rgb[i * 3], means[static_cast<std::size_t>(l)]) <= kSimilarMeans) {
        gap = 0;
        stepped = true;
      }
      // White panel lines are looked across; white space wider than that
      // parts two screens.
      if (near_white(&rgb[i * 3])) {
        if (++white_run > kWhiteLine) return;
        continue;
      }
      white_run = 0;
      const std::int32_t m = labelled.label[i];
      if (m == l) return;
      if (m == kNone) continue;
      const Region& lr = regions[static_cast<std::size_t>(l)];
      const Region& mr = regions[static_cast<std::size_t>(m)];
      if (distance2(means[static_cast<std::size_t>(l)], means[static_cast<std::size_t>(m)]) > kSimilarMeans ||
          !mr.solid) {
        // Labels and strokes are looked through; a large solid block of
        // another colour ends the look.
        if (mr.solid && 3 * mr.count > lr.count) return;
        continue;
      }
      const std::int32_t root_l = sets.find(l);
      const std::int32_t root_m = sets.find(m);
      if (root_l != root_m && boxes_near(lr, mr, stepped ? 4 * kJoinReach : kJoinReach)) {
        if (debug) {
          const Rgb& a = means[static_cast<std::size_t>(l)];
          const Rgb& b = means[static_cast<std::size_t>(m)];
          fmt::print(stderr, "merge {} {} {} n{} + {} {} {} n{} at ({},{})\n", a[0], a[1], a[2], lr.count, b[0], b[1],
                     b[2], mr.count, x, y);
        }
        sets.parent[static_cast<std::size_t>(root_l)] = root_m;
        sets.joins.push_back({l, m});
      }
      return;
    }
  };

  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::int32_t l = labelled.label[std::size_t{y} * w + x];
      if (l == kNone || !regions[static_cast<std::size_t>(l)].solid) continue;
      walk(x, y, l, 1, 0);
      walk(x, y, l, 0, 1);
      // From a lower corner, across it too: the panels of a small screen
      // on a fine grid, whose neighbours beside and below came apart into
      // fragments through a JPEG, meet only corner to corner.
      const auto own = [&](std::int64_t px, std::int64_t py) {
        return px >= 0 && py >= 0 && px < w && py < h &&
               labelled.label[static_cast<std::size_t>(py) * w + static_cast<std::size_t>(px)] == l;
      };
      if (!own(x, y + 1)) {
        if (!own(x + 1, y)) walk(x, y, l, 1, 1);
        if (!own(std::int64_t{x} - 1, y)) walk(x, y, l, -1, 1);
      }
    }
  }
  return sets;
}

}  // namespace tarnis::ledmap::analysis
