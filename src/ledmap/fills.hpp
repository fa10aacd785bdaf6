#pragma once
// Fills: the flat areas of one colour in the working copy (a flood from
// every pixel that is not background, through pixels within the
// same-colour distance of the seed), and the sets they join into across
// grid lines, labels and small gaps.

#include <array>
#include <cstdint>
#include <vector>

#include "ledmap/map_model.hpp"

namespace tarnis::ledmap::analysis {

// A flood-filled region of the working copy, or a group of joined regions.
struct Region {
  std::uint32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // inclusive
  std::array<std::uint64_t, 3> sums{};
  std::uint64_t count = 0;
  // Pixels with all eight neighbours of the region. The four beside a
  // pixel are not enough: where two lines two pixels wide cross (a grid
  // line scaled below a pixel, seen as two lines of blended fill), each
  // pixel of the crossing has its four, never its diagonals.
  std::uint64_t core = 0;
  bool solid = false;

  std::uint32_t box_width() const { return max_x - min_x + 1; }
  std::uint32_t box_height() const { return max_y - min_y + 1; }
  Rgb mean() const {
    return {static_cast<int>(sums[0] / count), static_cast<int>(sums[1] / count), static_cast<int>(sums[2] / count)};
  }
  // A pixel of the region at (x, y) with colour `p`: the box grows to hold
  // it and its colour joins the sums (the count is the caller's).
  void add_pixel(std::uint32_t x, std::uint32_t y, const std::uint8_t* p) {
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
    for (std::size_t c = 0; c < 3; ++c) sums[c] += p[c];
  }
  void add_box(const Region& o) {
    min_x = std::min(min_x, o.min_x);
    min_y = std::min(min_y, o.min_y);
    max_x = std::max(max_x, o.max_x);
    max_y = std::max(max_y, o.max_y);
  }
  bool contains_box(const Region& o) const {
    return o.min_x >= min_x && o.min_y >= min_y && o.max_x <= max_x && o.max_y <= max_y;
  }
  // Filled enough to be a screen: at least 3 pixels thick, covering 30 %
  // of its box, and with a body: a ninth of its pixels inside it, not on
  // its rim. The rim of blended pixels that the working copy's shrink lays
  // around a box, and thin strokes, are all rim.
  // A region thick all through (three quarters of its pixels inside it)
  // is solid however little of its box it covers: the panels of a screen
  // that the fill took as one L round the others, where a grid line
  // blended within the colour's reach; a stroke is mostly rim.
  bool is_solid() const {
    const std::uint64_t bw = box_width();
    const std::uint64_t bh = box_height();
    return std::min(bw, bh) >= 3 && ((10 * count >= 3 * bw * bh && 9 * core >= count) || 4 * core >= 3 * count);
  }
};

inline constexpr std::int32_t kNone = -1;

struct Labelled {
  std::vector<Region> regions;
  std::vector<std::int32_t> label;  // per working pixel: region number or kNone
};

struct Sets {
  std::vector<std::int32_t> parent;
  std::vector<std::array<std::int32_t, 2>> joins;  // every join made, in order

  std::int32_t find(std::int32_t a) {
    std::int32_t root = a;
    while (parent[root] != root) root = parent[root];
    while (parent[a] != root) {
      const std::int32_t next = parent[a];
      parent[a] = root;
      a = next;
    }
    return root;
  }
};

inline bool boxes_near(const Region& a, const Region& b, std::uint32_t reach = kJoinReach) {
  return b.max_x + reach >= a.min_x && a.max_x + reach >= b.min_x && b.max_y + reach >= a.min_y &&
         a.max_y + reach >= b.min_y;
}

// Regions of pixels of the seed's colour, 4-connected; the label map holds
// each pixel's region.
Labelled flood_fill(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h, const Ground& ground);

// Joins solid regions of similar colour across small gaps.
Sets join_across_gaps(const Labelled& labelled, const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h);

}  // namespace tarnis::ledmap::analysis
