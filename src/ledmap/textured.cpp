#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "ledmap/screens.hpp"

namespace tarnis::ledmap::analysis {

// Screens drawn as a texture: a panel grid finer than the working copy or
// a JPEG keeps blends panels and lines into pixels of many shades, and the
// fill finds only fragments of one colour, none solid nor large enough
// (white lines on a dark ground part a small screen into panels too small
// each). What is drawn on the ground there is one patch of ink all the
// same: a patch of pixels off the ground (near-white counts as ink on a
// dark or grey ground, as the lines between panels), 4-connected, that
// fills three quarters of its box, is mostly not near-white, is as large
// as a group kept, and lies clear of every group's box, is a screen.
void add_textured(std::vector<Group>& groups, const std::vector<std::uint8_t>& rgb, std::uint32_t w,
                  std::uint32_t h, const Ground& ground, std::uint64_t min_count) {
  const std::size_t n = std::size_t{w} * h;
  // Per pixel: 0 not yet looked at, 1 in a patch, 2 ground stepped over,
  // 3 within a line's reach of a group (never filled: a patch that meets
  // it is no screen of its own, and the screens' own pixels are not
  // filled again).
  constexpr std::uint8_t kNear = 3;
  constexpr std::uint32_t kReach = kWhiteLine;
  std::vector<std::uint8_t> seen(n, 0);
  // A shade of the paper left as a group of its own (the band of a drop
  // shadow, whose screen the fill did not find) is no screen to keep off.
  // Nor is a fragment smaller than a screen kept, which the blur of a
  // name parted off the fill (it was kept as the small screen of a fine
  // grid might be): a patch of ink round it takes it in.
  const auto blocks = [&](const Group& g) { return !paper_shade(g.r.mean(), ground) && g.r.count >= min_count; };
  for (const Group& g : groups) {
    if (!blocks(g)) continue;
    const std::uint32_t y1 = std::min(g.r.max_y + kReach, h - 1);
    const std::uint32_t x0 = g.r.min_x > kReach ? g.r.min_x - kReach : 0;
    const std::uint32_t x1 = std::min(g.r.max_x + kReach, w - 1);
    for (std::uint32_t y = g.r.min_y > kReach ? g.r.min_y - kReach : 0; y <= y1; ++y) {
      std::fill(seen.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * w + x0),
                seen.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * w + x1 + 1), kNear);
    }
  }
  // A drop shadow on paper is no ink of a screen: the patch ends at it.
  const bool paper = ground != Ground::Dark;
  const auto off_ink = [&](const std::uint8_t* p) { return ground.is_ground(p) || (paper && paper_shade(p, ground)); };
  std::vector<std::uint32_t> stack;
  std::vector<std::uint32_t> stepped_over;
  std::vector<Region> taken_in;  // the patches added
  const std::size_t kept = groups.size();
  for (std::size_t start = 0; start < n; ++start) {
    if (seen[start] != 0 || off_ink(&rgb[start * 3])) continue;
    Region r;
    r.min_x = r.max_x = static_cast<std::uint32_t>(start % w);
    r.min_y = r.max_y = static_cast<std::uint32_t>(start / w);
    std::uint64_t white = 0;
    bool near_group = false;
    seen[start] = 1;
    stack.assign(1, static_cast<std::uint32_t>(start));
    while (!stack.empty()) {
      const std::uint32_t i = stack.back();
      stack.pop_back();
      const std::uint32_t x = i % w;
      const std::uint32_t y = i / w;
      const std::uint8_t* p = &rgb[std::size_t{i} * 3];
      r.add_pixel(x, y, p);
      ++r.count;
      white += near_white(p) ? 1 : 0;
      // Lines of a pixel in the ground's own colour (a dark grid that a
      // JPEG darkened to black) are stepped over, and count to the patch.
      const std::int64_t steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      for (const auto& d : steps) {
        for (std::int64_t reach = 1; reach <= 2; ++reach) {
          const std::int64_t nx = std::int64_t{x} + reach * d[0];
          const std::int64_t ny = std::int64_t{y} + reach * d[1];
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) break;
          const std::size_t j = static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx);
          if (seen[j] == kNear) {
            near_group = true;
            break;
          }
          if (off_ink(&rgb[j * 3])) {
            if (seen[j] == 0 && reach == 1) {
              seen[j] = 2;
              stepped_over.push_back(static_cast<std::uint32_t>(j));
            }
            continue;
          }
          if (seen[j] != 1) {
            seen[j] = 1;
            stack.push_back(static_cast<std::uint32_t>(j));
          }
          break;
        }
      }
    }
    // Ground pixels beside the patch count only where they lie between
    // two of its pixels.
    std::uint64_t between = 0;
    for (const std::uint32_t j : stepped_over) {
      const std::uint32_t x = j % w;
      const std::uint32_t y = j / w;
      const bool across_x = x > 0 && x + 1 < w && seen[j - 1] == 1 && seen[j + 1] == 1;
      const bool across_y = y > 0 && y + 1 < h && seen[j - w] == 1 && seen[j + w] == 1;
      between += across_x || across_y ? 1 : 0;
      seen[j] = 0;
    }
    stepped_over.clear();
    const std::uint64_t box = std::uint64_t{r.box_width()} * r.box_height();
    if (near_group || r.count + between < min_count || std::min(r.box_width(), r.box_height()) < 3 ||
        4 * (r.count + between) < kTexturedQuarters * box || 2 * white > r.count) {
      continue;
    }
    // Clear of every group by more than a line: a piece of a screen that
    // a grid line cut off its group is no screen of its own.
    if (std::any_of(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(kept),
                    [&](const Group& g) { return blocks(g) && boxes_near(g.r, r, kReach); })) {
      continue;
    }
    if (std::getenv("TN_MAPDBG") != nullptr) {
      const Rgb m = r.mean();
      fmt::print(stderr, "textured {},{}-{},{} n{} mean {} {} {}\n", r.min_x, r.min_y, r.max_x, r.max_y, r.count, m[0],
                 m[1], m[2]);
    }
    r.solid = true;
    Group g;
    g.r = r;
    groups.push_back(g);
    taken_in.push_back(r);
  }
  std::erase_if(groups, [&](const Group& g) {
    return g.r.count < min_count && std::any_of(taken_in.begin(), taken_in.end(), [&](const Region& t) {
             return t.contains_box(g.r);
           });
  });
}

}  // namespace tarnis::ledmap::analysis
