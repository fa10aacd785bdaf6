#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ledmap/screens.hpp"

namespace tarnis::ledmap::analysis {

namespace {

bool boxes_overlap(const Region& a, const Region& b) {
  return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

}  // namespace

void trim_to_bodies(std::vector<Group>& groups, const Labelled& labelled, Sets& sets,
                    const std::vector<std::uint8_t>& rgb, std::uint32_t w) {
  constexpr std::uint32_t side = kOutlineRunMost + 1;  // the smallest square no band holds
  for (std::size_t i = 0; i < groups.size(); ++i) {
    Group& g = groups[i];
    if (g.root == kNone) continue;
    // A group of no hue of its own may be a drop shadow on the paper,
    // which is told by where its box lies (drop_shades): it keeps its box.
    const std::array<double, 2> hue = chroma_apart(g.r.mean(), Rgb{0, 0, 0});
    if (std::hypot(hue[0], hue[1]) < kChromaApart) continue;
    bool overlaps = false;
    for (std::size_t j = 0; j < groups.size() && !overlaps; ++j) overlaps = j != i && boxes_overlap(g.r, groups[j].r);
    if (!overlaps) continue;
    const Region& b = g.r;
    const std::uint32_t bw = b.box_width();
    const std::uint32_t bh = b.box_height();
    if (bw < side || bh < side) continue;
    // The group's pixels in its box, summed over every rectangle from the
    // box's corner, to count them in any square at once.
    const auto mine = [&](std::uint32_t x, std::uint32_t y) {
      const std::int32_t l = labelled.label[std::size_t{b.min_y + y} * w + b.min_x + x];
      return l != kNone && labelled.regions[static_cast<std::size_t>(l)].solid && sets.find(l) == g.root;
    };
    const std::size_t stride = std::size_t{bw} + 1;
    std::vector<std::uint32_t> sum(stride * (std::size_t{bh} + 1), 0);
    for (std::uint32_t y = 0; y < bh; ++y) {
      std::uint32_t row = 0;
      for (std::uint32_t x = 0; x < bw; ++x) {
        row += mine(x, y) ? 1 : 0;
        sum[(y + 1) * stride + x + 1] = sum[y * stride + x + 1] + row;
      }
    }
    // The body: every square of the group's pixels wider than a band.
    Region body;
    bool any = false;
    for (std::uint32_t y = 0; y + side <= bh; ++y) {
      for (std::uint32_t x = 0; x + side <= bw; ++x) {
        const std::uint32_t n = sum[(y + side) * stride + x + side] - sum[y * stride + x + side] -
                                sum[(y + side) * stride + x] + sum[y * stride + x];
        if (n != side * side) continue;
        if (!any) {
          body.min_x = body.max_x = x;
          body.min_y = body.max_y = y;
          any = true;
        }
        body.min_x = std::min(body.min_x, x);
        body.min_y = std::min(body.min_y, y);
        body.max_x = std::max(body.max_x, x + side - 1);
        body.max_y = std::max(body.max_y, y + side - 1);
      }
    }
    if (!any || (body.box_width() == bw && body.box_height() == bh)) continue;
    // The group's pixels within its body's box: its colour and count.
    Region kept;
    kept.min_x = b.min_x + body.min_x;
    kept.min_y = b.min_y + body.min_y;
    kept.max_x = b.min_x + body.max_x;
    kept.max_y = b.min_y + body.max_y;
    for (std::uint32_t y = body.min_y; y <= body.max_y; ++y) {
      for (std::uint32_t x = body.min_x; x <= body.max_x; ++x) {
        if (!mine(x, y)) continue;
        kept.add_pixel(b.min_x + x, b.min_y + y, &rgb[(std::size_t{b.min_y + y} * w + b.min_x + x) * 3]);
        ++kept.count;
      }
    }
    // Thin bands are all the group reaches past its body by, never the
    // most of it: a group that is mostly bands is a frame, left as it is.
    if (2 * kept.count < b.count) continue;
    kept.core = std::min(b.core, kept.count);
    kept.solid = b.solid;
    g.r = kept;
  }
}

}  // namespace tarnis::ledmap::analysis
