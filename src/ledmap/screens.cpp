#include "ledmap/screens.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "ledmap/edges.hpp"

namespace tarnis::ledmap::analysis {

namespace {

bool boxes_overlap(const Region& a, const Region& b) {
  return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

// `into` with the pixels of `o` added (either may be empty).
void merge_into(Region& into, const Region& o) {
  if (o.count == 0) return;
  if (into.count == 0) {
    into = o;
    return;
  }
  into.add_box(o);
  for (std::size_t c = 0; c < 3; ++c) into.sums[c] += o.sums[c];
  into.count += o.count;
}

// Two boxes of one colour a pixel or two apart, which the blur of a JPEG
// or of the shrink bridges, fill as one region; where its rectangle covers
// another screen it is cut in two along a row or a column of its pixels,
// where both parts keep off every other group and the cut crosses the
// fewest of its pixels (the bridged seam). Parts that still cover another
// screen are cut again, a few times at most.
void part_covering(std::vector<Group>& groups, const Labelled& labelled, Sets& sets,
                   const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint64_t min_count) {
  std::vector<std::int32_t> root_of(labelled.regions.size(), kNone);
  for (std::size_t i = 0; i < labelled.regions.size(); ++i) {
    if (labelled.regions[i].solid) root_of[i] = sets.find(static_cast<std::int32_t>(i));
  }
  // Covering: holding nine tenths of a smaller group's box. A sliver of a
  // screen's own panels that sticks out of its box is no other screen; the
  // joins made again below take it in.
  auto covering = [&](std::size_t i) {
    const Region& a = groups[i].r;
    for (std::size_t j = 0; j < groups.size(); ++j) {
      const Region& o = groups[j].r;
      if (j == i || !boxes_overlap(a, o) || a.count < o.count) continue;
      const std::uint64_t shared = std::uint64_t{std::min(a.max_x, o.max_x) - std::max(a.min_x, o.min_x) + 1} *
                                   (std::min(a.max_y, o.max_y) - std::max(a.min_y, o.min_y) + 1);
      if (10 * shared >= kCoverTenths * std::uint64_t{o.box_width()} * o.box_height()) return true;
    }
    return false;
  };
  for (int round = 0; round < kMaxCuts; ++round) {
    bool cut_any = false;
    for (std::size_t i = 0; i < groups.size() && !cut_any; ++i) {
      if (!covering(i)) continue;
      const Group g = groups[i];
      const Region& b = g.r;
      // The group's pixels per row and per column of its box.
      std::vector<Region> rows(b.box_height());
      std::vector<Region> cols(b.box_width());
      // Per line, the pixels within its box that are truly of the group's
      // colour (not blends of it with the ground, as on a bridged seam),
      // whichever region the fill gave them to: a fill seeded on a box's
      // blurred rim takes rows of its inside too, which are no seam.
      std::vector<std::uint64_t> row_true(b.box_height());
      std::vector<std::uint64_t> col_true(b.box_width());
      const Rgb mean = b.mean();
      for (std::uint32_t y = b.min_y; y <= b.max_y; ++y) {
        for (std::uint32_t x = b.min_x; x <= b.max_x; ++x) {
          if (4 * distance2(&rgb[(std::size_t{y} * w + x) * 3], mean) < kSameColour) {
            ++row_true[y - b.min_y];
            ++col_true[x - b.min_x];
          }
          const std::int32_t l = labelled.label[std::size_t{y} * w + x];
          if (l == kNone || root_of[static_cast<std::size_t>(l)] != g.origin) continue;
          Region px;
          px.min_x = px.max_x = x;
          px.min_y = px.max_y = y;
          px.count = 1;
          merge_into(rows[y - b.min_y], px);
          merge_into(cols[x - b.min_x], px);
        }
      }
      struct Best {
        double score = std::numeric_limits<double>::max();
        bool by_rows = true;
        std::size_t at = 0;
        Region first, second;
      } best;
      for (const bool by_rows : {true, false}) {
        const std::vector<Region>& lines = by_rows ? rows : cols;
        const std::vector<std::uint64_t>& true_ = by_rows ? row_true : col_true;
        const std::size_t n = lines.size();
        if (n < 2) continue;
        std::vector<Region> prefix(n);
        std::vector<Region> suffix(n);
        for (std::size_t k = 0; k < n; ++k) {
          prefix[k] = k > 0 ? prefix[k - 1] : Region{};
          merge_into(prefix[k], lines[k]);
          suffix[n - 1 - k] = k > 0 ? suffix[n - k] : Region{};
          merge_into(suffix[n - 1 - k], lines[n - 1 - k]);
        }
        std::size_t run_start = 0;
        for (std::size_t k = 1; k < n; ++k) {
          const Region& first = prefix[k - 1];
          const Region& second = suffix[k];
          bool clear = first.count >= min_count && second.count >= min_count;
          for (std::size_t j = 0; j < groups.size() && clear; ++j) {
            clear = j == i || (!boxes_overlap(first, groups[j].r) && !boxes_overlap(second, groups[j].r));
          }
          if (!clear) continue;
          // The share of the two lines' pixels truly of the colour; of
          // cuts alike, the one crossing fewer pixels.
          const std::uint64_t crossed = lines[k - 1].count + lines[k].count;
          const double score = static_cast<double>(true_[k - 1] + true_[k]) / static_cast<double>(std::max<std::uint64_t>(crossed, 1)) +
                               1e-9 * static_cast<double>(crossed);
          if (score < best.score) {
            best = {score, by_rows, k, first, second};
            run_start = k;
          } else if (score == best.score && best.by_rows == by_rows && k == best.at + 1) {
            // Equal cuts side by side: the middle one.
            const std::size_t mid = (run_start + k) / 2;
            best = {score, by_rows, mid, prefix[mid - 1], suffix[mid]};
          }
        }
      }
      // A seam holds few pixels of the colour, or only the group's own
      // where the cut runs through its pixels. Lines that hold the colour
      // mostly outside the group are no seam: the colour runs on through
      // them, a screen whose grid the shrink or a JPEG broke into
      // fragments of several shades, and the smaller group is one of them.
      if (best.score >= 1) continue;
      if (std::getenv("TN_MAPDBG") != nullptr) {
        fmt::print(stderr, "cut {},{}-{},{} {} at {} score {:.3f}\n", b.min_x, b.min_y, b.max_x, b.max_y,
                   best.by_rows ? "row" : "column", best.at, best.score);
      }
      Group first = g;
      Group second = g;
      first.root = second.root = kNone;
      first.r = best.first;
      second.r = best.second;
      // The parts' colour and pixel count: the group's, shared by pixels.
      for (Group* part : {&first, &second}) {
        for (std::size_t c = 0; c < 3; ++c) part->r.sums[c] = b.sums[c] * part->r.count / b.count;
        part->r.solid = true;
      }
      // Between the parts lie lines where neither has pixels: the ground
      // between two boxes, and the last lines of each that the working
      // copy or a JPEG blurred off the group. The parts meet in the middle
      // of the lines there with the fewest pixels of the colour (the
      // ground), each reaching over its own side, never into the other.
      const std::int64_t first_end = (best.by_rows ? best.first.max_y : best.first.max_x) + std::int64_t{1};
      const std::int64_t second_start = best.by_rows ? best.second.min_y : best.second.min_x;
      std::int64_t seam = first_end;
      if (second_start > first_end) {
        std::uint64_t fewest = std::numeric_limits<std::uint64_t>::max();
        std::int64_t from = first_end;
        std::int64_t to = first_end;
        for (std::int64_t line = first_end; line < second_start; ++line) {
          std::uint64_t n = 0;
          const std::uint32_t across_from = best.by_rows ? b.min_x : b.min_y;
          const std::uint32_t across_to = best.by_rows ? b.max_x : b.max_y;
          for (std::uint32_t a = across_from; a <= across_to; ++a) {
            const std::size_t at = best.by_rows ? static_cast<std::size_t>(line) * w + a
                                                : std::size_t{a} * w + static_cast<std::size_t>(line);
            n += distance2(&rgb[at * 3], mean) < kSameColour ? 1 : 0;
          }
          if (n < fewest) {
            fewest = n;
            from = to = line;
          } else if (n == fewest && to == line - 1) {
            to = line;
          }
        }
        seam = (from + to + 1) / 2;
      }
      first.limit[best.by_rows ? 3 : 2] = seam;
      second.limit[best.by_rows ? 1 : 0] = seam;
      groups[i] = first;
      groups.push_back(second);
      cut_any = true;
    }
    if (!cut_any) break;
  }
}

// The boxes of the ink (pixels off the ground, 4-connected), each patch
// flooded once, when a box first asks for it: several bands of one frame
// share its patch.
class InkPatches {
 public:
  InkPatches(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h, const Ground& ground)
      : rgb_(rgb), w_(w), h_(h), ground_(ground) {}

  // The box of the patch that holds the first ink pixel in `r`'s box, or
  // none where that box is all ground.
  std::optional<Region> around(const Region& r) {
    for (std::uint32_t y = r.min_y; y <= r.max_y; ++y) {
      for (std::uint32_t x = r.min_x; x <= r.max_x; ++x) {
        const std::size_t i = std::size_t{y} * w_ + x;
        if (ink(i)) return boxes_[patch_of(i)];
      }
    }
    return std::nullopt;
  }

 private:
  bool ink(std::size_t i) const { return !ground_.is_ground(&rgb_[i * 3]); }

  std::size_t patch_of(std::size_t start) {
    if (patch_.empty()) patch_.assign(std::size_t{w_} * h_, 0);
    if (patch_[start] != 0) return patch_[start] - 1;
    const auto id = static_cast<std::uint32_t>(boxes_.size() + 1);
    std::vector<std::size_t> stack{start};
    patch_[start] = id;
    Region box;
    box.min_x = box.max_x = static_cast<std::uint32_t>(start % w_);
    box.min_y = box.max_y = static_cast<std::uint32_t>(start / w_);
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      const auto x = static_cast<std::uint32_t>(i % w_);
      const auto y = static_cast<std::uint32_t>(i / w_);
      box.min_x = std::min(box.min_x, x);
      box.max_x = std::max(box.max_x, x);
      box.min_y = std::min(box.min_y, y);
      box.max_y = std::max(box.max_y, y);
      const auto visit = [&](std::size_t j) {
        if (patch_[j] == 0 && ink(j)) {
          patch_[j] = id;
          stack.push_back(j);
        }
      };
      if (x > 0) visit(i - 1);
      if (x + 1 < w_) visit(i + 1);
      if (y > 0) visit(i - w_);
      if (y + 1 < h_) visit(i + w_);
    }
    boxes_.push_back(box);
    return boxes_.size() - 1;
  }

  const std::vector<std::uint8_t>& rgb_;
  std::uint32_t w_;
  std::uint32_t h_;
  const Ground& ground_;
  std::vector<std::uint32_t> patch_;  // 1 + the patch of each pixel; 0 not yet flooded
  std::vector<Region> boxes_;
};

// The groups of the solid regions by the sets they are joined into.
std::vector<Group> collect(const std::vector<Region>& regions, Sets& sets, std::span<const std::size_t> members) {
  std::vector<Group> groups;
  std::vector<std::int32_t> group_of_root(regions.size(), kNone);
  for (const std::size_t i : members) {
    const std::int32_t root = sets.find(static_cast<std::int32_t>(i));
    std::int32_t& g = group_of_root[static_cast<std::size_t>(root)];
    if (g == kNone) {
      g = static_cast<std::int32_t>(groups.size());
      groups.push_back({regions[i], root, root});
      continue;
    }
    Region& into = groups[static_cast<std::size_t>(g)].r;
    into.add_box(regions[i]);
    for (std::size_t c = 0; c < 3; ++c) into.sums[c] += regions[i].sums[c];
    into.count += regions[i].count;
  }
  return groups;
}

// Whether `inner` lies inside `outer`'s pixels, not only inside its box:
// looking out from the middle of each of inner's sides, a pixel of outer's
// set comes within twice the joining reach. A label or a block drawn on a
// screen is; a screen in the corner an L of joined boxes leaves free is not.
bool enclosed(const Region& inner, std::int32_t outer_root, const Labelled& labelled, Sets& sets, std::uint32_t w,
              std::uint32_t h) {
  const std::int64_t cx = (inner.min_x + inner.max_x) / 2;
  const std::int64_t cy = (inner.min_y + inner.max_y) / 2;
  const std::array<std::array<std::int64_t, 4>, 4> looks{{{inner.min_x, cy, -1, 0},
                                                          {inner.max_x, cy, 1, 0},
                                                          {cx, inner.min_y, 0, -1},
                                                          {cx, inner.max_y, 0, 1}}};
  for (const auto& look : looks) {
    bool met = false;
    for (int d = 1; d <= 2 * kJoinReach && !met; ++d) {
      const std::int64_t x = look[0] + d * look[2];
      const std::int64_t y = look[1] + d * look[3];
      if (x < 0 || y < 0 || x >= w || y >= h) break;
      const std::int32_t l = labelled.label[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
      met = l != kNone && labelled.regions[static_cast<std::size_t>(l)].solid && sets.find(l) == outer_root;
    }
    if (!met) return false;
  }
  return true;
}

// Whether `line` is a grid line of `screen`: a band no wider than a grid
// line a scaled map shows and long against its width, with the screen's
// panels on both its long sides, or grid lines joined where they cross (a
// group filling little of its box); within the screen's box and in a
// shade of its fill (the fill toward black or white). A smoothed
// re-export blends a grid line into a band the fill cannot join across
// and that holds an inside of its own; it is a mark of that screen, never
// a screen between two of its panels.
bool grid_line_of(const Region& line, const Region& screen, std::int32_t screen_root, const Labelled& labelled, Sets& sets,
                  std::uint32_t w, std::uint32_t h) {
  constexpr std::array<Rgb, 2> kShadeEnds{{{0, 0, 0}, {255, 255, 255}}};
  const std::uint32_t thick = std::min(line.box_width(), line.box_height());
  const std::uint32_t along = std::max(line.box_width(), line.box_height());
  // Lines joined where they cross fill little of their box.
  const bool network = 10 * line.count < 3 * std::uint64_t{line.box_width()} * line.box_height();
  // The screen's group may lack its last strip of panels, beyond the
  // last line: the line may reach a line's width and a strip past it.
  Region reach = screen;
  reach.min_x = screen.min_x > kGridLineMost ? screen.min_x - kGridLineMost : 0;
  reach.min_y = screen.min_y > kGridLineMost ? screen.min_y - kGridLineMost : 0;
  reach.max_x += kGridLineMost;
  reach.max_y += kGridLineMost;
  if (!reach.contains_box(line) || (!network && (thick > kGridLineMost || along < kGridLineLength * thick))) {
    return false;
  }
  const Rgb m = line.mean();
  const std::array<std::uint8_t, 3> mean{static_cast<std::uint8_t>(m[0]), static_cast<std::uint8_t>(m[1]),
                                         static_cast<std::uint8_t>(m[2])};
  const Rgb fill = screen.mean();
  const bool shade = std::any_of(kShadeEnds.begin(), kShadeEnds.end(), [&](const Rgb& end) {
    const double share = mix_share(mean.data(), end, fill);
    return share >= 0 && share <= 1;
  });
  if (!shade) return false;
  if (network) return true;
  // Looked out of both long sides at points spread along it: other grid
  // lines cross it, so the screen's panels lie beside most points, not all.
  const bool upright = line.box_height() > line.box_width();
  const auto screens_pixel = [&](std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const std::int32_t l = labelled.label[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
    return l != kNone && labelled.regions[static_cast<std::size_t>(l)].solid && sets.find(l) == screen_root;
  };
  int beside = 0;
  for (int k = 0; k < kGridLinePoints; ++k) {
    const std::int64_t at = (upright ? line.min_y : line.min_x) + std::int64_t{along} * (2 * k + 1) / (2 * kGridLinePoints);
    bool both = true;
    for (const std::int64_t dir : {-1, 1}) {
      bool met = false;
      for (std::int64_t d = 1; d <= kGridLineMost && !met; ++d) {
        const std::int64_t across = dir < 0 ? (upright ? line.min_x : line.min_y) - d : (upright ? line.max_x : line.max_y) + d;
        met = upright ? screens_pixel(across, at) : screens_pixel(at, across);
      }
      both = both && met;
    }
    beside += both ? 1 : 0;
  }
  return 2 * beside >= kGridLinePoints;
}

}  // namespace

// Steps 3 and 4: the joined groups of solid regions, without the small and
// the nested ones. Joined boxes whose joint rectangle would cover another
// screen are parted again, as far as they must be to keep off it.
std::vector<Group> groups_of(const Labelled& labelled, Sets& sets, const std::vector<std::uint8_t>& rgb, std::uint32_t w,
                             std::uint32_t h) {
  const std::vector<Region>& regions = labelled.regions;
  std::vector<std::size_t> solid;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (regions[i].solid) solid.push_back(i);
  }
  std::vector<Group> groups = collect(regions, sets, solid);
  if (std::getenv("TN_MAPDBG") != nullptr) {
    for (const Group& g : groups) {
      const Rgb m = g.r.mean();
      fmt::print(stderr, "group {},{}-{},{} n{} mean {} {} {}\n", g.r.min_x, g.r.min_y, g.r.max_x, g.r.max_y, g.r.count,
                 m[0], m[1], m[2]);
    }
  }
  const auto min_count = static_cast<std::uint64_t>(kMinGroupShare * static_cast<double>(w) * static_cast<double>(h));
  // A small screen on a fine grid through a JPEG keeps only some of its
  // panels solid; the rest are fragments of its colour. Its size is all of
  // its colour within its box.
  auto of_colour_in_box = [&](const Region& r) {
    const Rgb mean = r.mean();
    std::uint64_t n = 0;
    for (std::uint32_t y = r.min_y; y <= r.max_y; ++y) {
      for (std::uint32_t x = r.min_x; x <= r.max_x; ++x) {
        n += distance2(&rgb[(std::size_t{y} * w + x) * 3], mean) < kSameColour ? 1 : 0;
      }
    }
    return n;
  };
  std::erase_if(groups, [&](const Group& g) {
    return g.r.count < min_count && (2 * g.r.count < min_count || of_colour_in_box(g.r) < min_count);
  });
  auto drop_nested = [&](std::vector<Group>& list) {
    std::vector<bool> nested(list.size(), false);
    for (std::size_t i = 0; i < list.size(); ++i) {
      for (std::size_t j = 0; j < list.size() && !nested[i]; ++j) {
        nested[i] = j != i && list[j].r.count > 3 * list[i].r.count &&
                    ((list[j].r.contains_box(list[i].r) && enclosed(list[i].r, list[j].root, labelled, sets, w, h)) ||
                     grid_line_of(list[i].r, list[j].r, list[j].root, labelled, sets, w, h));
      }
    }
    std::vector<Group> kept;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!nested[i]) kept.push_back(list[i]);
    }
    list = std::move(kept);
  };
  trim_to_bodies(groups, labelled, sets, rgb, w);
  drop_nested(groups);
  // A group of a larger one's colour and hardly larger than the smallest
  // kept, wholly inside its box but at its side (where the look out of it
  // meets the ground, so it is not nested), is a piece of that screen that
  // its grid or a JPEG's blur parted off: it joins the screen, which is
  // not to be cut to keep off it.
  const std::size_t none = groups.size();
  std::vector<std::size_t> into(groups.size(), none);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    for (std::size_t j = 0; j < groups.size() && into[i] == none; ++j) {
      const Region& a = groups[j].r;
      const Region& o = groups[i].r;
      const bool at_side = o.min_x <= a.min_x + 1 || o.max_x + 1 >= a.max_x || o.min_y <= a.min_y + 1 ||
                           o.max_y + 1 >= a.max_y;
      if (j != i && o.count < 2 * min_count && a.count > 3 * o.count && a.contains_box(o) && at_side &&
          distance2(a.mean(), o.mean()) <= kSimilarMeans) {
        into[i] = j;
      }
    }
  }
  // A piece whose screen joins another in turn stays as it is.
  const auto joins = [&](std::size_t i) { return into[i] != none && into[into[i]] == none; };
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!joins(i)) continue;
    merge_into(groups[into[i]].r, groups[i].r);
    sets.parent[static_cast<std::size_t>(groups[i].root)] = groups[into[i]].root;
    sets.joins.push_back({groups[i].root, groups[into[i]].root});
  }
  std::vector<Group> kept;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!joins(i)) kept.push_back(std::move(groups[i]));
  }
  groups = std::move(kept);
  part_covering(groups, labelled, sets, rgb, w, min_count);

  // Groups whose boxes overlap another's: their joins are made again, each
  // only where the joint box keeps off every other group.
  std::vector<bool> redo(groups.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    for (std::size_t j = 0; j < groups.size() && !redo[i] && groups[i].root != kNone; ++j) {
      redo[i] = j != i && boxes_overlap(groups[i].r, groups[j].r);
    }
    any = any || redo[i];
  }
  if (!any) return groups;
  std::vector<std::int32_t> root_redone(regions.size(), 0);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (redo[i]) root_redone[static_cast<std::size_t>(groups[i].root)] = 1;
  }
  Sets again;
  again.parent.resize(regions.size());
  std::iota(again.parent.begin(), again.parent.end(), 0);
  std::vector<Region> boxes(regions.begin(), regions.end());  // per root of `again`
  std::vector<std::size_t> members;
  for (const std::size_t i : solid) {
    const std::int32_t root = sets.find(static_cast<std::int32_t>(i));
    if (root_redone[static_cast<std::size_t>(root)] != 0) members.push_back(i);
  }
  for (const auto& [l, m] : sets.joins) {
    if (root_redone[static_cast<std::size_t>(sets.find(l))] == 0) continue;
    const std::int32_t a = again.find(l);
    const std::int32_t b = again.find(m);
    if (a == b) continue;
    Region joint = boxes[static_cast<std::size_t>(a)];
    joint.add_box(boxes[static_cast<std::size_t>(b)]);
    const std::int32_t own = sets.find(l);
    const bool clear = std::none_of(groups.begin(), groups.end(), [&](const Group& g) {
      return g.root != own && boxes_overlap(joint, g.r) && !boxes_overlap(boxes[static_cast<std::size_t>(a)], g.r) &&
             !boxes_overlap(boxes[static_cast<std::size_t>(b)], g.r);
    });
    if (!clear) continue;
    again.parent[static_cast<std::size_t>(a)] = b;
    boxes[static_cast<std::size_t>(b)] = joint;
  }
  std::vector<Group> parted = collect(regions, again, members);
  std::erase_if(parted, [&](const Group& g) { return g.r.count < min_count; });
  std::vector<Group> out;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!redo[i]) out.push_back(groups[i]);
  }
  out.insert(out.end(), parted.begin(), parted.end());
  return out;
}

void drop_hollow(std::vector<Group>& groups, const std::vector<std::uint8_t>& rgb, std::uint32_t w, const Ground& ground) {
  const auto h = static_cast<std::uint32_t>(rgb.size() / (std::size_t{w} * 3));
  // `ink`: the colour of the marks in `r`; a pixel nearer the ground's
  // colour than theirs (the blur of a mark's side) counts as ground.
  const Rgb plain = ground.colour();
  const auto hollow = [&](const Region& r, const std::optional<Rgb>& ink = std::nullopt) {
    std::uint64_t on_ground = 0;
    for (std::uint32_t y = r.min_y; y <= r.max_y; ++y) {
      for (std::uint32_t x = r.min_x; x <= r.max_x; ++x) {
        const std::uint8_t* p = &rgb[(std::size_t{y} * w + x) * 3];
        on_ground += ground.is_ground(p) || (ink && distance2(p, plain) < distance2(p, *ink)) ? 1 : 0;
      }
    }
    return 10 * on_ground >= kHollowTenths * std::uint64_t{r.box_width()} * r.box_height();
  };
  InkPatches patches(rgb, w, h, ground);
  std::erase_if(groups, [&](const Group& g) {
    if (hollow(g.r)) return true;
    // A side of a frame that a JPEG parted from the rest of it (two frames
    // drawn edge to edge share a side twice as thick as their stroke,
    // which the blur leaves solid while it fades the thin sides to other
    // shades) is a thin band: the ink it lies in is the frame, whole.
    // Thin by its pixels, not its box: the blur leaves a rim of shades
    // beside the band that widens its box.
    if (g.r.count > std::uint64_t{kThinStrip} * std::max(g.r.box_width(), g.r.box_height())) return false;
    const std::optional<Region> ink = patches.around(g.r);
    return ink && hollow(*ink, g.r.mean());
  });
}

void drop_shades(std::vector<Group>& groups, const Ground& ground) {
  const Rgb paper = ground.colour();
  const auto hued = [&](const Rgb& c) {
    const std::array<double, 2> apart = chroma_apart(c, paper);
    return std::hypot(apart[0], apart[1]) >= kChromaApart;
  };
  std::vector<bool> shade(groups.size(), false);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!paper_shade(groups[i].r.mean(), ground)) continue;
    for (std::size_t j = 0; j < groups.size() && !shade[i]; ++j) {
      // Over the screen, or a band along it (the part of the shadow the
      // screen leaves free) beyond its outline: kShadowGap lines between
      // at most.
      const Region& r = groups[i].r;
      const bool band = std::min(r.box_width(), r.box_height()) <= static_cast<std::uint32_t>(kShadowReach);
      shade[i] = j != i && hued(groups[j].r.mean()) &&
                 (boxes_overlap(r, groups[j].r) || (band && boxes_near(r, groups[j].r, kShadowGap + 1)));
    }
  }
  std::vector<Group> kept;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!shade[i]) kept.push_back(std::move(groups[i]));
  }
  groups = std::move(kept);
}

}  // namespace tarnis::ledmap::analysis
