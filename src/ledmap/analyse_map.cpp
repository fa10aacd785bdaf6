/*
 * Finds the coloured regions of a picture and returns them as rectangles in full-size pixels. What
 * exists is decided on a reduced copy: ground, flood fill, joining and grouping, then groups
 * dropped or added. Where each group ends is then read from the full picture, and the edges are
 * grown without running into the neighbours. Until the regions are written out, the lists of
 * groups, boxes, colours, edges and stroke marks share one index, so an entry must not be removed
 * from one of them alone.
 */
#include "ledmap/analyse_map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ledmap/edges.hpp"
#include "ledmap/fills.hpp"
#include "ledmap/ground.hpp"
#include "ledmap/map_model.hpp"
#include "ledmap/rectangles.hpp"
#include "ledmap/screens.hpp"
#include "picture/resize.hpp"

namespace tarnis::ledmap {


std::pair<std::uint32_t, std::uint32_t> working_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t longer = std::max(width, height);
  if (longer <= kWorkingSide) return {width, height};
  // Exact integer scaling: the longer side becomes 1600, the other is cut
  // down as trunc(side · 1600 / longer).
  auto scaled = [&](std::uint32_t side) {
    // The product is taken in 64 bits because a very long side times 1600 overflows 32. The floor
    // of 8 keeps a thin picture usable: 16000×50 would give 1600×5 and becomes 1600×8.
    return std::max<std::uint32_t>(
        static_cast<std::uint32_t>(std::uint64_t{side} * kWorkingSide / longer), 8);
  };
  return {scaled(width), scaled(height)};
}

std::vector<std::uint8_t> working_copy(const Picture& picture, std::uint32_t width, std::uint32_t height) {
  return tarnis::picture::resize(picture.rgba, picture.width, picture.height, width, height,
                                tarnis::picture::Light::kBytes, 3);
}

std::vector<project::MapRegion> analyse_map(const Picture& picture) {
  using namespace analysis;
  const std::uint32_t big_w = picture.width;
  const std::uint32_t big_h = picture.height;
  // Besides tiny pictures this turns away a buffer shorter than four bytes per pixel. Past this
  // line the working width and height are at least 8, so the divisions by them below are sound.
  if (big_w < 8 || big_h < 8 || picture.rgba.size() < std::size_t{big_w} * big_h * 4) return {};
  const auto [w, h] = working_size(big_w, big_h);
  const std::vector<std::uint8_t> rgb = working_copy(picture, w, h);

  const Ground ground = ground_of(rgb, w, h, &picture);
  // Having the variable set, even to an empty value, turns on the trace to stderr; the result
  // stays the same.
  if (std::getenv("TN_MAPDBG") != nullptr) {
    const Rgb g = ground.colour();
    fmt::print(stderr, "ground {} colour {} {} {} noise {:.2f}\n", static_cast<int>(ground.kind), g[0], g[1], g[2],
               ground.noise);
  }
  Labelled labelled = flood_fill(rgb, w, h, ground);
  Sets sets = join_across_gaps(labelled, rgb, w, h);
  std::vector<Group> groups = groups_of(labelled, sets, rgb, w, h);
  drop_hollow(groups, rgb, w, ground);
  // The last argument is a share of the working area, cut to whole working pixels, not full-size
  // ones.
  add_textured(groups, rgb, w, h, ground,
               static_cast<std::uint64_t>(kMinGroupShare * static_cast<double>(w) * static_cast<double>(h)));
  drop_shades(groups, ground);

  // The axes keep separate scales because truncation and the floor of 8 can make them differ:
  // 16000×50 gives 10 across and 6.25 down.
  const double sx = static_cast<double>(big_w) / w;
  const double sy = static_cast<double>(big_h) / h;
  // A box side can be off by one working pixel, so the margin starts from that pixel's full size,
  // rounded up: a scale of 1.875 counts as 2.
  const EdgeFinder edges(picture, static_cast<std::uint32_t>(std::ceil(std::max(sx, sy))) + kEdgeMargin, ground);
  std::vector<std::array<std::int64_t, 4>> boxes;
  std::vector<Edges> found;
  std::vector<Rgb> colours;
  boxes.reserve(groups.size());
  found.reserve(groups.size());
  for (const Group& group : groups) {
    const Region& g = group.r;
    // A cut group's shared side, at full size.
    auto full = [](std::int64_t v, double s, std::int64_t side) {
      // A value at or past the working side becomes the largest integer, which no real coordinate
      // reaches. Others are scaled and rounded: 400 at 1.875 gives 750.
      return v >= side ? std::numeric_limits<std::int64_t>::max() : std::llround(static_cast<double>(v) * s);
    };
    const Edges limit{full(group.limit[0], sx, w), full(group.limit[1], sy, h), full(group.limit[2], sx, w),
                      full(group.limit[3], sy, h)};
    // Boxes round outwards so that they cover every working pixel of the group, and the maximum is
    // inclusive, hence the added one. At 1.875, columns 10 to 19 run from 18.75 to 37.5 and give x
    // 18, right 38, width 20.
    const auto x = static_cast<std::int64_t>(std::floor(g.min_x * sx));
    const auto y = static_cast<std::int64_t>(std::floor(g.min_y * sy));
    const auto right = std::min(static_cast<std::int64_t>(std::ceil((g.max_x + 1.0) * sx)), std::int64_t{big_w});
    const auto bottom = std::min(static_cast<std::int64_t>(std::ceil((g.max_y + 1.0) * sy)), std::int64_t{big_h});
    boxes.push_back({x, y, std::max<std::int64_t>(right - x, 1), std::max<std::int64_t>(bottom - y, 1)});
    // The colour must be read before the edges, which are searched with it.
    colours.push_back(edges.fill_colour(boxes.back(), g.mean()));
    found.push_back(edges.exact(boxes.back(), colours.back(), limit, group.origin == kNone));
  }
  // Strokes are grown over once every region's own edges are known, each
  // growth kept off the neighbours as they stand then.
  // A side of a stroke already apart at its own edges is dropped before
  // any growth, so that the screen it runs along grows over the stroke.
  const float thin = static_cast<float>(kThinStrip * std::ceil(std::max(sx, sy)));
  std::vector<std::array<float, 4>> found_rects;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Edges& e = found[i];
    // Empty or reversed edges fall back to the box, whose sides are at least 1, so each group
    // still has a usable rectangle under its own index.
    found_rects.push_back(e[0] < e[2] && e[1] < e[3]
                              ? std::array<float, 4>{static_cast<float>(e[0]), static_cast<float>(e[1]),
                                                     static_cast<float>(e[2] - e[0]), static_cast<float>(e[3] - e[1])}
                              : std::array<float, 4>{static_cast<float>(boxes[i][0]), static_cast<float>(boxes[i][1]),
                                                     static_cast<float>(boxes[i][2]), static_cast<float>(boxes[i][3])});
  }
  // Two tests mark what is dropped, and either is enough: this one sees the found rectangles
  // alone, the next also compares the boxes and colours.
  std::vector<bool> piece = stroke_pieces(found_rects, thin);
  std::vector<std::array<float, 4>> box_rects;
  for (const auto& b : boxes) {
    box_rects.push_back({static_cast<float>(b[0]), static_cast<float>(b[1]), static_cast<float>(b[2]), static_cast<float>(b[3])});
  }
  const std::vector<bool> strips = blurred_strips(box_rects, found_rects, colours, ground.colour(), thin);
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = piece[i] || strips[i];
  // Growth is written to a copy, so the edges first found stay available. Marked groups get an
  // empty rectangle there and keep their index.
  std::vector<Edges> final_edges = found;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (piece[i]) final_edges[i] = {0, 0, 0, 0};
  }
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Edges& e = found[i];
    if (piece[i] || e[0] >= e[2] || e[1] >= e[3]) continue;
    // The result depends on the order of groups: group 2 is held off groups 0 and 1 as already
    // grown, but off group 3 at its own edges.
    final_edges[i] = grown_apart(e, edges.growth(e, colours[i]), final_edges, i);
    if (std::getenv("TN_MAPDBG") != nullptr) {
      fmt::print(stderr, "box {},{} {}x{} colour {} {} {} edges {},{}-{},{} grown {},{}-{},{}\n", boxes[i][0], boxes[i][1],
                 boxes[i][2], boxes[i][3], colours[i][0], colours[i][1], colours[i][2], e[0], e[1], e[2], e[3],
                 final_edges[i][0], final_edges[i][1], final_edges[i][2], final_edges[i][3]);
    }
  }
  std::vector<project::MapRegion> out;
  out.reserve(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // From here on an index into the output no longer matches one into the groups.
    if (piece[i]) continue;
    const Region& g = groups[i].r;
    const Edges& e = final_edges[i];
    const auto& box = boxes[i];
    const Rgb mean = g.mean();
    project::MapRegion region;
    // Groups skipped by the growth for lack of usable edges take their box here.
    region.rect = e[0] < e[2] && e[1] < e[3]
                      ? std::array<float, 4>{static_cast<float>(e[0]), static_cast<float>(e[1]),
                                             static_cast<float>(e[2] - e[0]), static_cast<float>(e[3] - e[1])}
                      : std::array<float, 4>{static_cast<float>(box[0]), static_cast<float>(box[1]),
                                             static_cast<float>(box[2]), static_cast<float>(box[3])};
    // The stored colour is the mean over the working copy, not the fill colour the edges were
    // searched with.
    region.color = {static_cast<std::uint8_t>(mean[0]), static_cast<std::uint8_t>(mean[1]),
                    static_cast<std::uint8_t>(mean[2])};
    // The area comes from the group's pixel count, not from the rectangle, so gaps inside it are
    // left out: 1000 working pixels at 1.875 both ways give about 3516.
    region.area = static_cast<float>(static_cast<double>(g.count) * sx * sy);
    out.push_back(region);
  }
  drop_stroke_pieces(out, thin);
  part_overlaps(out);
  // The reach is counted in working pixels, so it is scaled to full size like the stroke limit.
  drop_shadows(out, ground, static_cast<float>(kShadowReach * std::ceil(std::max(sx, sy))));
  // A frame's side whose edges the blur of the fill carried into the
  // screen is thin enough to tell only once cut back off the screen.
  drop_stroke_pieces(out, thin);
  // Sorting waits until the steps that drop regions or change their rectangles are done.
  sort_reading_order(out, big_h);
  return out;
}

// The first match in list order wins where rectangles overlap.
std::optional<std::size_t> region_at(std::span<const project::MapRegion> regions, float x, float y) {
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const auto& r = regions[i].rect;
    // Left and top edges belong to a region, right and bottom do not: with x 0 and width 100, 99.9
    // is inside and 100 falls to the neighbour.
    if (x >= r[0] && y >= r[1] && x < r[0] + r[2] && y < r[1] + r[3]) return i;
  }
  return std::nullopt;
}

}  // namespace tarnis::ledmap
