#include "ledmap/analyse_map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "picture/resize.hpp"

namespace tarnis::ledmap {

namespace {

// Colour tests on 8-bit channels. Background is near black in every
// channel, not dark by luma: pure red and pure blue have a low luma and are
// the commonest screen colours of a map.
constexpr int kBackgroundChannel = 70;
constexpr int kNearWhite = 236;
constexpr int kSameColour = 1600;     // squared distance below: same colour
constexpr int kSimilarMeans = 1155;   // squared distance at most: similar means (joining)
constexpr std::uint64_t kMinRegionPixels = 6;
constexpr int kJoinReach = 16;        // pixels looked across, and the box gap allowed
constexpr int kWhiteLine = 2;         // the widest white line looked across
constexpr int kEdgeSamples = 24;
constexpr int kMaxGrow = 3;  // pixels an edge may grow over an outline stroke
constexpr double kLumaApart = 7.5;  // brightness levels that tell a stroke from the fill through a JPEG
constexpr double kMinGroupShare = 0.0012;
constexpr int kBands = 12;

using Rgb = std::array<int, 3>;

// Near white: every channel above 236, or within the same-colour distance
// of pure white (the tinted whites a JPEG leaves beside a saturated box).
bool near_white(const std::uint8_t* p) {
  if (p[0] > kNearWhite && p[1] > kNearWhite && p[2] > kNearWhite) return true;
  const int dr = 255 - p[0];
  const int dg = 255 - p[1];
  const int db = 255 - p[2];
  return dr * dr + dg * dg + db * db < kSameColour;
}
bool near_black(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}) < kBackgroundChannel; }

int distance2(const std::uint8_t* p, const Rgb& c) {
  const int dr = p[0] - c[0];
  const int dg = p[1] - c[1];
  const int db = p[2] - c[2];
  return dr * dr + dg * dg + db * db;
}

// What the map is drawn on. On a dark ground near-black and near-white
// (labels) are background; on a light ground only near-white is: whatever
// is drawn on paper is ink, so a dark-grey or black box is a screen there,
// and black strokes are lines of their own. A grey ground is background
// in its own grey, and near-white labels are too.
struct Ground {
  enum Kind { Dark, Light, Grey } kind = Dark;
  Rgb grey{};

  bool operator==(Kind k) const { return kind == k; }
  Rgb colour() const {
    switch (kind) {
      case Dark: return {0, 0, 0};
      case Light: return {255, 255, 255};
      case Grey: return grey;
    }
    return grey;
  }
  // A pixel of the ground itself (not a label drawn on it): where an
  // outline stroke ends on its far side.
  bool is_ground(const std::uint8_t* p) const {
    switch (kind) {
      case Dark: return near_black(p);
      case Light: return near_white(p);
      case Grey: return distance2(p, grey) < kSameColour;
    }
    return false;
  }
};

bool background(const std::uint8_t* p, const Ground& ground) {
  return near_white(p) || (ground == Ground::Dark && near_black(p)) ||
         (ground == Ground::Grey && distance2(p, ground.grey) < kSameColour);
}

// The ground of a packed RGB picture: the commonest of near-white,
// near-black and one unsaturated grey along its outer ring (the grey only
// when it holds half the ring), else the commoner of near-white and
// near-black over the whole picture (screens that fill the picture to its
// edges), dark when that ties too.
Ground ground_of(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h) {
  std::vector<std::size_t> ring;
  ring.reserve(2 * std::size_t{w} + 2 * std::size_t{h});
  for (std::uint32_t x = 0; x < w; ++x) {
    ring.push_back(x);
    ring.push_back(std::size_t{h - 1} * w + x);
  }
  for (std::uint32_t y = 1; y + 1 < h; ++y) {
    ring.push_back(std::size_t{y} * w);
    ring.push_back(std::size_t{y} * w + w - 1);
  }
  std::int64_t light = 0;
  std::int64_t dark_count = 0;
  auto count = [&](std::size_t i) {
    const std::uint8_t* p = &rgb[i * 3];
    light += near_white(p) ? 1 : 0;
    dark_count += near_black(p) ? 1 : 0;
  };
  // Greys by level, in steps of 8.
  std::array<std::int64_t, 32> grey_levels{};
  std::array<std::int64_t, 32> grey_sums{};
  for (const std::size_t i : ring) {
    count(i);
    const std::uint8_t* p = &rgb[i * 3];
    if (near_white(p) || near_black(p) || std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 24) continue;
    const int level = (p[0] + p[1] + p[2]) / 3;
    grey_levels[static_cast<std::size_t>(level / 8)] += 1;
    grey_sums[static_cast<std::size_t>(level / 8)] += level;
  }
  const auto top = static_cast<std::size_t>(std::max_element(grey_levels.begin(), grey_levels.end()) - grey_levels.begin());
  if (grey_levels[top] > 0) {
    const int level = static_cast<int>(grey_sums[top] / grey_levels[top]);
    const Rgb grey{level, level, level};
    const auto greys = static_cast<std::int64_t>(
        std::count_if(ring.begin(), ring.end(), [&](std::size_t i) { return distance2(&rgb[i * 3], grey) < kSameColour; }));
    if (2 * greys >= static_cast<std::int64_t>(ring.size()) && greys > light && greys > dark_count) {
      return Ground{Ground::Grey, grey};
    }
  }
  if (light == dark_count) {
    light = dark_count = 0;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) count(i);
  }
  return Ground{light > dark_count ? Ground::Light : Ground::Dark, {}};
}
int distance2(const Rgb& a, const Rgb& b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// Label map entries while the flood fill runs: not yet visited, and joined
// to the region being filled.
constexpr std::int32_t kUnvisited = -2;
constexpr std::int32_t kFilling = -3;

// A flood-filled region of the working copy, or a group of joined regions.
struct Region {
  std::uint32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // inclusive
  std::array<std::uint64_t, 3> sums{};
  std::uint64_t count = 0;
  std::uint64_t core = 0;  // pixels whose four neighbours are all of the region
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

constexpr std::int32_t kNone = -1;

struct Labelled {
  std::vector<Region> regions;
  std::vector<std::int32_t> label;  // per working pixel: region number or kNone
};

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
      bool core = true;
      for (int k = 0; k < 4; ++k) {
        if (inside[k] && joins(next[k])) {
          label[next[k]] = kFilling;
          pixels.push_back(next[k]);
        }
        core = core && inside[k] && label[next[k]] == kFilling;
      }
      r.core += core ? 1 : 0;
    }
    r.count = pixels.size();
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

bool boxes_near(const Region& a, const Region& b, std::uint32_t reach = kJoinReach) {
  return b.max_x + reach >= a.min_x && a.max_x + reach >= b.min_x && b.max_y + reach >= a.min_y &&
         a.max_y + reach >= b.min_y;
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

// A group of joined solid regions: its box, colour sums and pixel count,
// and the set it was made of.
struct Group {
  Region r;
  std::int32_t root = kNone;
  // The set its pixels belong to; a part cut off a group holds that set's
  // pixels within its box, and has no set of its own (`root`).
  std::int32_t origin = kNone;
  // Where a group cut off a joint one ends at the latest, on the side it
  // shares with its other part: left, top, right, bottom in working pixels
  // (right and bottom exclusive); the picture's sides elsewhere.
  std::array<std::int64_t, 4> limit{0, 0, std::numeric_limits<std::int64_t>::max(),
                                    std::numeric_limits<std::int64_t>::max()};
};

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
      if (10 * shared >= 9 * std::uint64_t{o.box_width()} * o.box_height()) return true;
    }
    return false;
  };
  for (int round = 0; round < 8; ++round) {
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
        nested[i] = j != i && list[j].r.count > 3 * list[i].r.count && list[j].r.contains_box(list[i].r) &&
                    enclosed(list[i].r, list[j].root, labelled, sets, w, h);
      }
    }
    std::vector<Group> kept;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!nested[i]) kept.push_back(list[i]);
    }
    list = std::move(kept);
  };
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
  constexpr std::uint32_t kReach = 2;
  std::vector<std::uint8_t> seen(n, 0);
  for (const Group& g : groups) {
    const std::uint32_t y1 = std::min(g.r.max_y + kReach, h - 1);
    const std::uint32_t x0 = g.r.min_x > kReach ? g.r.min_x - kReach : 0;
    const std::uint32_t x1 = std::min(g.r.max_x + kReach, w - 1);
    for (std::uint32_t y = g.r.min_y > kReach ? g.r.min_y - kReach : 0; y <= y1; ++y) {
      std::fill(seen.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * w + x0),
                seen.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * w + x1 + 1), kNear);
    }
  }
  std::vector<std::uint32_t> stack;
  std::vector<std::uint32_t> stepped_over;
  const std::size_t kept = groups.size();
  for (std::size_t start = 0; start < n; ++start) {
    if (seen[start] != 0 || ground.is_ground(&rgb[start * 3])) continue;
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
          if (ground.is_ground(&rgb[j * 3])) {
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
        4 * (r.count + between) < 3 * box || 2 * white > r.count) {
      continue;
    }
    // Clear of every group by more than a line: a piece of a screen that
    // a grid line cut off its group is no screen of its own.
    if (std::any_of(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(kept),
                    [&](const Group& g) { return boxes_near(g.r, r, kReach); })) {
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
  }
}

// Edges as integers: left, top, right, bottom (right and bottom exclusive).
using Edges = std::array<std::int64_t, 4>;

// Step 5: the rectangle's edges found again on the full-size picture, where
// the region's colour ends, then grown over outline strokes drawn around it.
class EdgeFinder {
 public:
  EdgeFinder(const Picture& picture, std::uint32_t margin, const Ground& ground)
      : p_(picture), m_(static_cast<std::int64_t>(margin)), ground_(ground) {}

  // The colour the full-size picture shows inside `box` (x, y, w, h): the
  // commonest, by steps of 16 on each channel, at a 24 × 24 grid of points
  // that are not background. Panel lines and labels pull the working
  // copy's mean away from the panels' colour, which is the one whose end
  // is the screen's edge. `mean` when every point is background.
  Rgb fill_colour(const std::array<std::int64_t, 4>& box, const Rgb& mean) const {
    const Samples rows = samples(box[1], box[1] + box[3], p_.height);
    const Samples cols = samples(box[0], box[0] + box[2], p_.width);
    const std::int64_t right = std::min<std::int64_t>(box[0] + box[2], p_.width) - 1;
    const std::int64_t bottom = std::min<std::int64_t>(box[1] + box[3], p_.height) - 1;
    // The colour at the grid of points, and how many points are of it.
    // Staggered, each point is moved by two or three pixels each way, off
    // a line through the plain point.
    using Points = std::array<const std::uint8_t*, kEdgeSamples * kEdgeSamples>;
    auto point = [&](std::size_t j, std::size_t k, bool staggered) {
      std::int64_t r = rows[j];
      std::int64_t c = cols[k];
      if (staggered) {
        r = std::max(std::min(r + 2 + static_cast<std::int64_t>(k % 2), bottom), rows[j]);
        c = std::max(std::min(c + 2 + static_cast<std::int64_t>(j % 2), right), cols[k]);
      }
      return std::pair{c, r};
    };
    auto points_of = [&](bool staggered, Points& points) {
      std::size_t n = 0;
      for (std::size_t j = 0; j < rows.size(); ++j) {
        for (std::size_t k = 0; k < cols.size(); ++k) {
          const auto [c, r] = point(j, k, staggered);
          const std::uint8_t* p = at(c, r);
          if (!background(p, ground_)) points[n++] = p;
        }
      }
      return n;
    };
    auto commonest = [&](bool staggered) -> std::pair<Rgb, int> {
      std::array<std::uint16_t, 4096> bins{};
      Points points{};
      const std::size_t n = points_of(staggered, points);
      for (std::size_t i = 0; i < n; ++i) ++bins[bin(points[i])];
      if (n == 0) return {mean, 0};
      // Through a JPEG the panels' colour spreads over neighbouring bins,
      // while a fine grid's lines, tinted by the panels, may crowd one: each
      // bin counts with its neighbours, and the colour is the mean of the
      // points within the same-colour distance of the best bin's own.
      std::size_t top = 0;
      int best = -1;
      for (std::size_t b = 0; b < bins.size(); ++b) {
        if (bins[b] == 0) continue;
        const int r = static_cast<int>(b >> 8);
        const int g = static_cast<int>(b >> 4 & 15);
        const int bl = static_cast<int>(b & 15);
        int around = 0;
        for (int dr = std::max(r - 1, 0); dr <= std::min(r + 1, 15); ++dr) {
          for (int dg = std::max(g - 1, 0); dg <= std::min(g + 1, 15); ++dg) {
            for (int db = std::max(bl - 1, 0); db <= std::min(bl + 1, 15); ++db) {
              around += bins[static_cast<std::size_t>(dr << 8 | dg << 4 | db)];
            }
          }
        }
        if (around > best) {
          best = around;
          top = b;
        }
      }
      std::array<int, 3> sums{};
      for (std::size_t i = 0; i < n; ++i) {
        if (bin(points[i]) != top) continue;
        for (std::size_t c = 0; c < 3; ++c) sums[c] += points[i][c];
      }
      const int count = bins[top];
      const Rgb centre{sums[0] / count, sums[1] / count, sums[2] / count};
      sums = {};
      int near = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (!same(points[i], centre)) continue;
        for (std::size_t c = 0; c < 3; ++c) sums[c] += points[i][c];
        ++near;
      }
      return {{sums[0] / near, sums[1] / near, sums[2] / near}, near};
    };
    // A panel grid whose step divides the points' spacing puts them all on
    // its lines, which hold no colour or the lines' own (or a tint of the
    // panels' that a JPEG lays on white lines), and staggered points may
    // fall on them as well. Where the two colours differ, the panels' is
    // the one met more often, at the points of both sets, with its four
    // neighbours of it too: a panel has an inside, a line has none.
    const auto plain = commonest(false);
    const auto staggered = commonest(true);
    if (plain.second == 0 || distance2(plain.first, staggered.first) < kSameColour) {
      return plain.second == 0 ? staggered.first : plain.first;
    }
    auto inside_of = [&](const Rgb& colour) {
      int n = 0;
      for (const bool moved : {false, true}) {
        for (std::size_t j = 0; j < rows.size(); ++j) {
          for (std::size_t k = 0; k < cols.size(); ++k) {
            const auto [c, r] = point(j, k, moved);
            if (c < 1 || r < 1 || c + 1 >= p_.width || r + 1 >= p_.height) continue;
            n += same(at(c, r), colour) && same(at(c - 1, r), colour) && same(at(c + 1, r), colour) &&
                         same(at(c, r - 1), colour) && same(at(c, r + 1), colour)
                     ? 1
                     : 0;
          }
        }
      }
      return n;
    };
    return inside_of(staggered.first) > inside_of(plain.first) ? staggered.first : plain.first;
  }

  // The edges of `box` (x, y, w, h) where the colour ends, looked for within
  // the margin of each edge at 24 sample lines across it; an edge without
  // a match keeps its place. `textured`: the box is that of a patch of ink
  // (add_textured), blur around it included.
  Edges exact(const std::array<std::int64_t, 4>& box, const Rgb& colour, const Edges& limit, bool textured) const {
    Edges e{box[0], box[1], box[0] + box[2], box[1] + box[3]};
    auto luma = [](int r, int g, int b) { return 0.299 * r + 0.587 * g + 0.114 * b; };
    const Samples rows = off_grid_lines(samples(e[1], e[3], p_.height), e[1], e[3], p_.height, true, e, colour);
    const Samples cols = off_grid_lines(samples(e[0], e[2], p_.width), e[0], e[2], p_.width, false, e, colour);
    // A line without the colour that keeps its brightness, at half the
    // samples or more, is the blur a JPEG lays on the colour beside a thin
    // dark grid line (its colour is kept at half resolution, its brightness
    // at full): it neither ends the look nor is an edge.
    const double colour_luma = luma(colour[0], colour[1], colour[2]);
    const auto blurred = [&](const std::uint8_t* p) {
      return !ground_.is_ground(p) && std::abs(luma(p[0], p[1], p[2]) - colour_luma) <= 12 &&
             distance2(p, colour) < 4 * kSameColour;
    };
    enum Line { kMiss, kBlurred, kMatch };
    // `alike`: the line keeps the fill's brightness (within a JPEG's ringing
    // round a stroke of that brightness) at half the samples or more, off
    // the ground, while the colour is met at fewer than half; `full`: the
    // colour is met at half the samples or more; `off`: at half the samples
    // or more, the ground or a colour of another brightness.
    struct Seen {
      Line line;
      bool alike;
      bool full;
      bool off;
    };
    const auto line_of = [&](const Samples& across, auto pixel) {
      int n = 0;
      int met = 0;
      int bright = 0;
      int off = 0;
      for (const std::int64_t a : across) {
        const std::uint8_t* p = pixel(a);
        met += same(p, colour) ? 1 : 0;
        n += blurred(p) ? 1 : 0;
        const bool g = ground_.is_ground(p);
        const bool near = std::abs(luma(p[0], p[1], p[2]) - colour_luma) <= 16;
        off += g || (!near && !same(p, colour)) ? 1 : 0;
        bright += !g && near ? 1 : 0;
      }
      const Line line = met > 0 ? kMatch : 2 * n >= kEdgeSamples ? kBlurred : kMiss;
      return Seen{line, 2 * met < kEdgeSamples && 2 * bright >= kEdgeSamples, 2 * met >= kEdgeSamples,
                  2 * off >= kEdgeSamples};
    };
    const auto column_matches = [&](std::int64_t c) {
      return line_of(rows, [&](std::int64_t r) { return at(c, r); });
    };
    const auto row_matches = [&](std::int64_t r) {
      return line_of(cols, [&](std::int64_t c) { return at(c, r); });
    };
    const std::int64_t width = p_.width;
    const std::int64_t height = p_.height;
    const Edges was = e;
    // Each edge is the outermost line where the colour is met, looked for
    // from within the margin inside the edge outward; two lines in a row
    // without the colour end the look, so that a box of the same colour a
    // few pixels away is not reached. The colour is first met within eight
    // margins of the edge (a strip of panels thinner than a working pixel
    // or two, cut off by a grid line, is lost in the working copy but not
    // here); once met, the look follows it as far as it goes: a fine grid
    // that the shrink blends into a moire leaves groups that hold only a
    // part of their screen, and its other panels run on in the picture.
    const std::int64_t reach = 8 * m_ + 32;
    auto outermost = [](std::int64_t from, std::int64_t to, std::int64_t far, std::int64_t step, const auto& matches) {
      std::optional<std::int64_t> edge;
      int misses = 0;
      int blurred_run = 0;
      int blurred_in_a_row = 0;
      // A stroke of the fill's brightness in another hue: its lines keep
      // the brightness, its core lacks the colour altogether and its sides,
      // blurred into the fill and the ground, show it at a few samples.
      // Three to five such lines in a row right past a line of the colour,
      // one of them without the colour at all, with the ground or another
      // brightness one or two lines further out (the stroke's colour
      // smeared into the ground), are a stroke whatever each shows of the
      // colour, and the edge stays where they begin. A fill whose colour the
      // JPEG shifts shows it at some samples of every line; a longer run is
      // a neighbour of a like brightness and colour (a gradient's next
      // shades), which the look goes on over.
      int alike_run = 0;
      bool core = false;  // a line of the run without the colour at all
      bool after_full = false;
      std::optional<std::int64_t> before_run;
      auto ends_next = [&](std::int64_t line) {
        for (int k = 1; k <= 2; ++k) {
          const std::int64_t next = line + k * step;
          if (step > 0 ? next > far : next < far) break;
          if (matches(next).off) return true;
        }
        return false;
      };
      for (std::int64_t line = from; step > 0 ? line <= far : line >= far; line += step) {
        if (!edge && (step > 0 ? line > to : line < to)) break;
        const Seen look = matches(line);
        if (edge && look.alike && (alike_run > 0 || after_full)) {
          if (alike_run++ == 0) {
            before_run = edge;
            core = false;
          }
          core = core || look.line != kMatch;
          if (alike_run >= 3 && alike_run <= 5 && core && ends_next(line)) return before_run;
        } else {
          alike_run = 0;
        }
        after_full = look.full;
        const Line seen = look.line;
        if (seen != kBlurred) blurred_in_a_row = 0;
        if (seen == kMatch) {
          edge = line;
          misses = 0;
          blurred_run = 0;
        } else if (seen == kBlurred && ++blurred_run <= 2) {
          ++blurred_in_a_row;
          continue;
        } else if (edge && seen == kBlurred && blurred_in_a_row >= 2) {
          // A third line in a row of the fill's brightness without its
          // colour is no blur beside a grid line but a stroke of another
          // hue and the same brightness; its outer line, blurred into the
          // ground, may pass for the fill's colour and is no edge.
          break;
        } else if (edge && ++misses >= 2) {
          break;
        }
      }
      return edge;
    };
    // The look never passes the side a part of a cut group shares with
    // its other part.
    const std::int64_t left_end = std::max(std::int64_t{0}, limit[0]);
    const std::int64_t top_end = std::max(std::int64_t{0}, limit[1]);
    const std::int64_t right_end = std::min(width - 1, limit[2] - 1);
    const std::int64_t bottom_end = std::min(height - 1, limit[3] - 1);
    // A textured screen's box takes in the blur around it: without the
    // colour from a margin inside the edge outward, its last line lies
    // further in (on a small panel grid the look may begin on the last
    // strip of panels, which the blur took the colour off). The look goes
    // in another margin, never past the box's middle.
    const auto outermost_or_in = [&](std::int64_t from, std::int64_t to, std::int64_t far, std::int64_t step,
                                     const auto& matches, std::int64_t middle) {
      std::optional<std::int64_t> edge = outermost(from, to, far, step, matches);
      for (std::int64_t line = from - step, k = 0;
           textured && !edge && k < m_ && (step > 0 ? line >= middle : line <= middle);
           line -= step, ++k) {
        if (matches(line).line == kMatch) edge = line;
      }
      return edge;
    };
    const std::int64_t mid_x = (was[0] + was[2]) / 2;
    const std::int64_t mid_y = (was[1] + was[3]) / 2;
    if (const auto c = outermost_or_in(std::min(was[0] + m_, width - 1), std::max(was[0] - reach, left_end), left_end, -1,
                                       column_matches, mid_x)) {
      e[0] = *c;
    }
    if (const auto c = outermost_or_in(std::max<std::int64_t>(was[2] - m_, 0), std::min(was[2] + reach, right_end),
                                       right_end, 1, column_matches, mid_x)) {
      e[2] = *c + 1;
    }
    if (const auto r = outermost_or_in(std::min(was[1] + m_, height - 1), std::max(was[1] - reach, top_end), top_end, -1,
                                       row_matches, mid_y)) {
      e[1] = *r;
    }
    if (const auto r = outermost_or_in(std::max<std::int64_t>(was[3] - m_, 0), std::min(was[3] + reach, bottom_end),
                                       bottom_end, 1, row_matches, mid_y)) {
      e[3] = *r + 1;
    }
    // A strip of panels a pixel or two wide between a dark grid line and
    // a dark ground keeps none of its colour through a JPEG, which blurs
    // it into both: past the edge, a line that is not the colour's, then
    // one to three lines where half the samples are more of the colour
    // than of the ground, then the ground, and the edge takes the strip.
    // A stroke of a shade of the colour is the same from its first line
    // on, and stays outside.
    const Rgb ground = ground_.colour();
    auto share_of = [&](bool vertical, std::int64_t line, auto test) {
      int n = 0;
      for (int k = 0; k < kEdgeSamples; ++k) {
        const std::int64_t across = vertical ? rows[static_cast<std::size_t>(k)] : cols[static_cast<std::size_t>(k)];
        n += test(vertical ? at(line, across) : at(across, line)) ? 1 : 0;
      }
      return 2 * n >= kEdgeSamples;
    };
    // More of the colour than of the ground; by brightness alone too, since
    // a JPEG keeps a thin strip's brightness but halves its colour.
    const double ground_luma = luma(ground[0], ground[1], ground[2]);
    const double fill_luma = luma(colour[0], colour[1], colour[2]) - ground_luma;
    const auto mostly = [&](const std::uint8_t* p) {
      if (mix_share(p, ground, colour) >= 0.5) return true;
      if (std::abs(fill_luma) < 40 || (luma(p[0], p[1], p[2]) - ground_luma) / fill_luma < 0.5) return false;
      // By brightness, only with the fill's hue, however faded: the
      // strip's colour is the fill's blurred with the ground's and a grid
      // line's, while a stroke of its own hue (or a grey one) that lies
      // nearer the fill's brightness than the ground's is no strip.
      const std::array<double, 2> fill_hue = chroma_apart(colour, ground);
      const std::array<double, 2> hue = chroma_apart(p, ground);
      const double length = std::hypot(fill_hue[0], fill_hue[1]);
      if (length < 16) return true;
      const double along = (hue[0] * fill_hue[0] + hue[1] * fill_hue[1]) / length;
      const double off = std::abs(hue[0] * fill_hue[1] - hue[1] * fill_hue[0]) / length;
      return along >= 0.2 * length && off <= 24;
    };
    const auto on_ground = [&](const std::uint8_t* p) { return ground_.is_ground(p); };
    // The median share of the colour over the ground along a line.
    auto median_share = [&](bool vertical, std::int64_t line) {
      std::array<double, kEdgeSamples> shares{};
      for (int k = 0; k < kEdgeSamples; ++k) {
        const std::int64_t across = vertical ? rows[static_cast<std::size_t>(k)] : cols[static_cast<std::size_t>(k)];
        shares[static_cast<std::size_t>(k)] =
            std::max(0.0, mix_share(vertical ? at(line, across) : at(across, line), ground, colour));
      }
      std::nth_element(shares.begin(), shares.begin() + kEdgeSamples / 2, shares.end());
      return shares[kEdgeSamples / 2];
    };
    // Where fill and ground differ in brightness by a little only, a
    // strip's brightness, which the JPEG keeps, still tells it along a
    // line as a whole: the median brightness of the line's samples lies
    // by the fill's, three times nearer it than the ground's (or the
    // reverse for a line of the ground).
    auto median_luma = [&](bool vertical, std::int64_t line) {
      std::array<double, kEdgeSamples> lumas{};
      for (int k = 0; k < kEdgeSamples; ++k) {
        const std::int64_t across = vertical ? rows[static_cast<std::size_t>(k)] : cols[static_cast<std::size_t>(k)];
        const std::uint8_t* p = vertical ? at(line, across) : at(across, line);
        lumas[static_cast<std::size_t>(k)] = luma(p[0], p[1], p[2]);
      }
      std::nth_element(lumas.begin(), lumas.begin() + kEdgeSamples / 2, lumas.end());
      return lumas[kEdgeSamples / 2];
    };
    const bool luma_apart = std::abs(fill_luma) >= 10;
    auto fill_bright = [&](bool vertical, std::int64_t line) {
      const double l = median_luma(vertical, line) - ground_luma;
      return luma_apart && 3 * std::abs(l - fill_luma) <= std::abs(l);
    };
    auto ground_bright = [&](bool vertical, std::int64_t line) {
      const double l = median_luma(vertical, line) - ground_luma;
      return luma_apart && 3 * std::abs(l) <= std::abs(l - fill_luma);
    };
    for (std::size_t side = 0; side < 4; ++side) {
      const bool vertical = side % 2 == 0;
      const std::int64_t step = side < 2 ? -1 : 1;
      const std::int64_t size = vertical ? width : height;
      const std::int64_t last = side < 2 ? e[side] : e[side] - 1;  // the edge's own line
      auto inside = [&](std::int64_t line) { return line >= 0 && line < size; };
      const std::int64_t parting = last + step;
      if (!inside(parting) || share_of(vertical, parting, mostly) || fill_bright(vertical, parting)) continue;
      // A strip line: more of the colour than of the ground, or, with a
      // good part of the fill's hue, of the fill's brightness.
      bool by_brightness = false;
      auto strip_line = [&](std::int64_t line) {
        if (share_of(vertical, line, mostly)) return true;
        const bool bright = fill_bright(vertical, line) && median_share(vertical, line) >= 0.25;
        by_brightness = by_brightness || bright;
        return bright;
      };
      int strip = 0;
      while (strip < 3 && inside(parting + (strip + 1) * step) && strip_line(parting + (strip + 1) * step)) {
        ++strip;
      }
      const std::int64_t beyond = parting + (strip + 1) * step;
      if (strip == 0) continue;
      // The JPEG blurs the strip's colour into the first line of ground
      // too, at half resolution: where fill and ground are of one
      // brightness, nothing else tells them apart. A line with clearly
      // less of the colour than the strip, then the ground, is ground.
      auto blurred_ground = [&] {
        if (!inside(beyond + step) || !share_of(vertical, beyond + step, on_ground)) return false;
        double strip_share = 0;
        for (int k = 1; k <= strip; ++k) strip_share += median_share(vertical, parting + k * step);
        return 4 * strip * median_share(vertical, beyond) < 3 * strip_share;
      };
      // Found by brightness, the strip ends where the brightness turns
      // the ground's, however much of the colour the blur laid there.
      const bool dim_ground = by_brightness && ground_bright(vertical, beyond) && inside(beyond + step) &&
                              share_of(vertical, beyond + step, on_ground);
      if (inside(beyond) && !share_of(vertical, beyond, on_ground) && !blurred_ground() && !dim_ground) continue;
      e[side] = side < 2 ? beyond + 1 : beyond;
    }
    // A JPEG keeps brightness at full resolution but colour at half, and
    // blurs the colour of a screen's last line or two into what lies
    // beyond (a stroke of another hue, a grid line): one or two lines
    // beyond the edge that keep the fill's brightness at half the samples
    // or more and are not the ground, followed by a line of another
    // brightness, are the screen's still. A stroke of the fill's
    // brightness three lines wide or more is a stroke; a thinner one is
    // part of the screen in any case.
    for (std::size_t side = 0; side < 4; ++side) {
      const bool vertical = side % 2 == 0;
      const std::int64_t step = side < 2 ? -1 : 1;
      const std::int64_t size = vertical ? width : height;
      const std::int64_t first = side < 2 ? e[side] - 1 : e[side];  // the first line beyond
      auto usable = [&](std::int64_t line) {
        return line >= 0 && line < size && (side < 2 ? line >= limit[side] : line < limit[side]);
      };
      auto sample = [&](std::int64_t line, int k) {
        const std::int64_t across = vertical ? rows[static_cast<std::size_t>(k)] : cols[static_cast<std::size_t>(k)];
        return vertical ? at(line, across) : at(across, line);
      };
      auto bright_alike = [&](std::int64_t line) {
        int n = 0;
        for (int k = 0; k < kEdgeSamples; ++k) {
          const std::uint8_t* p = sample(line, k);
          // A dark fill's last line, its colour cancelled by a stroke of
          // the opposite hue, may pass for a dark ground; its brightness,
          // far from the ground's, tells it is not.
          const bool off_ground =
              !ground_.is_ground(p) || std::abs(luma(p[0], p[1], p[2]) - ground_luma) >= 24;
          n += off_ground && std::abs(luma(p[0], p[1], p[2]) - colour_luma) <= 12 ? 1 : 0;
        }
        return 2 * n >= kEdgeSamples;
      };
      int taken = 0;
      while (taken < 3 && usable(first + taken * step) && bright_alike(first + taken * step)) ++taken;
      const std::int64_t next = first + taken * step;
      if (taken == 0 || taken == 3 || !usable(next)) continue;
      // The last line taken is the fill's brightness more than that of
      // the line after it: a stroke within a few levels of the fill's
      // brightness is alike on both sides of that limit, and stays out.
      auto mean_luma = [&](std::int64_t line) {
        double sum = 0;
        for (int k = 0; k < kEdgeSamples; ++k) {
          const std::uint8_t* p = sample(line, k);
          sum += luma(p[0], p[1], p[2]);
        }
        return sum / kEdgeSamples;
      };
      const double last_luma = mean_luma(next - step);
      const double next_luma = mean_luma(next);
      if (std::abs(next_luma - colour_luma) <= 12 || std::abs(last_luma - colour_luma) >= std::abs(last_luma - next_luma)) {
        continue;
      }
      e[side] = side < 2 ? next + 1 : next;
    }
    // Against a colour that is not the ground (a neighbour touching it, a
    // stroke too wide to grow over), a JPEG blurs the edge over a line or
    // two on each side: the line beyond the edge that is, at half the
    // samples or more, a mix of the fill and the colour a line further out
    // with more of the fill than of that colour is the fill's still.
    for (std::size_t side = 0; side < 4; ++side) {
      const bool vertical = side % 2 == 0;
      const std::int64_t step = side < 2 ? -1 : 1;
      const std::int64_t size = vertical ? width : height;
      const std::int64_t first = side < 2 ? e[side] - 1 : e[side];
      const std::int64_t second = first + step;
      if (second < 0 || second >= size || (side < 2 ? first < limit[side] : first >= limit[side])) continue;
      int n = 0;
      for (int k = 0; k < kEdgeSamples; ++k) {
        const std::int64_t across = vertical ? rows[static_cast<std::size_t>(k)] : cols[static_cast<std::size_t>(k)];
        const std::uint8_t* p = vertical ? at(first, across) : at(across, first);
        const std::uint8_t* q = vertical ? at(second, across) : at(across, second);
        if (ground_.is_ground(q) || same(q, colour)) continue;
        const double s = mix_share(p, Rgb{q[0], q[1], q[2]}, colour);
        n += s >= 0.5 ? 1 : 0;
      }
      if (2 * n >= kEdgeSamples) e[side] += step;
    }
    e[0] = std::max(e[0], limit[0]);
    e[1] = std::max(e[1], limit[1]);
    e[2] = std::min(e[2], limit[2]);
    e[3] = std::min(e[3], limit[3]);
    return e;
  }

  // How far each edge grows over an outline stroke drawn around the fill:
  // the stroke's width where, at half the sample lines or more, a run of
  // at most kMaxGrow pixels that are neither ground nor the fill lies just
  // outside the edge with the ground (or the picture's edge) on its far
  // side. The stroke may be of any colour, white on a dark ground too. Open
  // ground, a touching box and a wider stroke do not grow the edge.
  Edges growth(const Edges& e, const Rgb& colour) const {
    const Samples rows = samples(e[1], e[3], p_.height);
    const Samples cols = samples(e[0], e[2], p_.width);
    Edges grow{};
    std::array<double, 4> side_width{};
    const std::array<std::array<int, 2>, 4> outward{{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}};
    for (std::size_t side = 0; side < 4; ++side) {
      const bool vertical = side % 2 == 0;  // left or right edge: a column of samples
      const std::int64_t line = side < 2 ? e[side] - 1 : e[side];
      std::array<int, kMaxGrow + 2> at_least{};  // samples whose stroke is at least this wide
      std::array<double, kEdgeSamples> widths{};
      for (int k = 0; k < kEdgeSamples; ++k) {
        const std::int64_t across = vertical ? rows[static_cast<std::size_t>(k)] : cols[static_cast<std::size_t>(k)];
        const Stroke stroke = stroke_width(vertical ? line : across, vertical ? across : line, outward[side], colour);
        for (int g = 1; g <= stroke.grow; ++g) ++at_least[static_cast<std::size_t>(g)];
        widths[static_cast<std::size_t>(k)] = stroke.width;
      }
      std::nth_element(widths.begin(), widths.begin() + kEdgeSamples / 2, widths.end());
      side_width[side] = widths[kEdgeSamples / 2];
      for (int g = kMaxGrow + 1; g >= 1; --g) {
        if (2 * at_least[static_cast<std::size_t>(g)] >= kEdgeSamples) {
          grow[side] = g;
          break;
        }
      }
    }
    // An outline is drawn all round a box with one width, which a JPEG
    // blurs differently on each side (its colour is kept at half
    // resolution, in blocks whose seams fall anywhere along the stroke):
    // where three sides or more show a stroke, their mean width decides
    // for all of them whether it is grown over.
    int stroked = 0;
    double sum = 0;
    for (const double w : side_width) {
      if (w < 0) continue;
      ++stroked;
      sum += w;
    }
    if (stroked >= 3 && sum > stroked * (kMaxGrow + 0.5)) {
      for (std::size_t side = 0; side < 4; ++side) {
        if (side_width[side] >= 0) grow[side] = 0;
      }
    }
    return grow;
  }

 private:
  using Samples = std::array<std::int64_t, kEdgeSamples>;

  // A panel grid whose step divides the samples' spacing may put every
  // sample on a grid line, where the colour is met nowhere along the
  // edges. The samples (`rows` when `are_rows`, else columns, over [from,
  // to)) are moved two pixels along when, at the 24 × 24 points inside the
  // box `e`, the colour is met there more than twice as often.
  Samples off_grid_lines(const Samples& s, std::int64_t from, std::int64_t to, std::int64_t size, bool are_rows,
                         const Edges& e, const Rgb& colour) const {
    Samples moved{};
    for (std::size_t k = 0; k < s.size(); ++k) {
      moved[k] = s[k] + 2 < std::min(to, size) ? s[k] + 2 : std::max<std::int64_t>(s[k] - 2, std::max<std::int64_t>(from, 0));
    }
    const Samples across = are_rows ? samples(e[0], e[2], p_.width) : samples(e[1], e[3], p_.height);
    auto met = [&](const Samples& lines) {
      int n = 0;
      for (const std::int64_t l : lines) {
        for (const std::int64_t a : across) n += same(are_rows ? at(a, l) : at(l, a), colour) ? 1 : 0;
      }
      return n;
    };
    return met(moved) > 2 * met(s) ? moved : s;
  }

  // 24 lines spread evenly over [from, to), clamped into the picture.
  static Samples samples(std::int64_t from, std::int64_t to, std::int64_t size) {
    Samples out{};
    for (int k = 0; k < kEdgeSamples; ++k) {
      out[static_cast<std::size_t>(k)] = std::clamp<std::int64_t>(from + (to - from) * (2 * k + 1) / 48, 0, size - 1);
    }
    return out;
  }

  static bool same(const std::uint8_t* p, const Rgb& colour) { return distance2(p, colour) < kSameColour; }

  // The share of `to` in p taken as a mix of `from` and `to`; -1 where p
  // lies off the line between them by the same-colour distance or more.
  static double mix_share(const std::uint8_t* p, const Rgb& from, const Rgb& to) {
    double along = 0;
    double length = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      along += (p[c] - from[c]) * static_cast<double>(to[c] - from[c]);
      length += static_cast<double>(to[c] - from[c]) * (to[c] - from[c]);
    }
    if (length < kSameColour) return -1;
    const double s = along / length;
    double off = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const double d = p[c] - from[c] - s * (to[c] - from[c]);
      off += d * d;
    }
    return off < kSameColour ? s : -1;
  }

  // Whether every pixel of `run` is the fill's colour smeared over the
  // ground: a JPEG keeps brightness at full resolution but colour at half,
  // so beside a fill clearly brighter or darker than the ground a pixel or
  // two of the ground's brightness, tinted toward the fill's colour, is
  // the fill's edge blurred, not a stroke (in RGB they are no mix of the two).
  static bool smeared_fill(std::span<const std::uint8_t* const> run, const Rgb& ground, const Rgb& fill) {
    const auto luma = [](const auto& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; };
    const auto chroma = [](const auto& c) {
      return std::array<double, 2>{-0.1687 * c[0] - 0.3313 * c[1] + 0.5 * c[2], 0.5 * c[0] - 0.4187 * c[1] - 0.0813 * c[2]};
    };
    const double ground_luma = luma(ground);
    if (std::abs(luma(fill) - ground_luma) < 24) return false;
    const auto g = chroma(ground);
    const auto f = chroma(fill);
    const std::array<double, 2> d{f[0] - g[0], f[1] - g[1]};
    const double length = d[0] * d[0] + d[1] * d[1];
    if (length < 16 * 16) return false;
    for (const std::uint8_t* p : run) {
      if (std::abs(luma(p) - ground_luma) > 8) return false;
      const auto c = chroma(p);
      const double t = ((c[0] - g[0]) * d[0] + (c[1] - g[1]) * d[1]) / length;
      const double off0 = c[0] - g[0] - t * d[0];
      const double off1 = c[1] - g[1] - t * d[1];
      if (t < -0.15 || t > 1.15 || off0 * off0 + off1 * off1 > 12 * 12) return false;
    }
    return true;
  }

  // The colour (the two chroma channels of a JPEG) of `p` apart from that
  // of `from`.
  template <typename P>
  static std::array<double, 2> chroma_apart(const P& p, const Rgb& from) {
    const auto cb = [](double r, double g, double b) { return -0.1687 * r - 0.3313 * g + 0.5 * b; };
    const auto cr = [](double r, double g, double b) { return 0.5 * r - 0.4187 * g - 0.0813 * b; };
    return {cb(p[0], p[1], p[2]) - cb(from[0], from[1], from[2]), cr(p[0], p[1], p[2]) - cr(from[0], from[1], from[2])};
  }

  // The squared distance of p from the nearest mix of `a` and `b`.
  static double off_mix2(const std::uint8_t* p, const Rgb& a, const Rgb& b) {
    double along = 0;
    double length = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      along += (p[c] - a[c]) * static_cast<double>(b[c] - a[c]);
      length += static_cast<double>(b[c] - a[c]) * (b[c] - a[c]);
    }
    const double t = length > 0 ? std::clamp(along / length, 0.0, 1.0) : 0.0;
    double off = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const double d = p[c] - a[c] - t * (b[c] - a[c]);
      off += d * d;
    }
    return off;
  }

  static std::size_t bin(const std::uint8_t* p) {
    return (std::size_t{p[0]} >> 4) << 8 | (std::size_t{p[1]} >> 4) << 4 | std::size_t{p[2]} >> 4;
  }

  // What a line of samples outside an edge shows of an outline stroke: how
  // far the edge grows over it (0: not at all), and the stroke's measured
  // width (below 0 where there is no stroke, also when it is too wide to
  // grow over).
  struct Stroke {
    int grow = 0;
    double width = -1;
  };

  // How far the edge grows over the outline stroke that starts at (x, y)
  // and runs in direction d, or 0 when there is none: a run of pixels that
  // are neither ground nor the fill's colour, then the ground or the
  // picture's edge. A JPEG blurs a stroke into the fill and the ground, so
  // each pixel of the run is taken as a mix of the stroke's colour (that
  // of the run's pixels farthest from both fill and ground) with the fill or with
  // the ground: the stroke's share summed over the run is its width, at
  // most kMaxGrow and a half, and the edge grows over the fill's and the
  // stroke's shares, to the stroke's outer side.
  Stroke stroke_width(std::int64_t x, std::int64_t y, const std::array<int, 2>& d, const Rgb& colour) const {
    constexpr int kLongest = kMaxGrow + 3;
    // A thin stroke on a grey ground that the JPEG faded to within the
    // ground's colour keeps its brightness, when that is another: 12
    // levels off tell it (10 would also catch a 1-pixel line 13 levels off
    // the grey whose colour a fill of the opposite hue cancelled, which
    // comes out 11 off, but then the ringing beside a small grid screen's
    // edge, 10 off, passes for a stroke too).
    // Not beside the fill's edge, though: there a JPEG rings, and the
    // ground's first pixel may stray as far from its brightness while it
    // is no more than the fill blurred into the ground, its brightness
    // and its colour showing the same share of the fill.
    const auto luma_at = [](const std::uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; };
    const Rgb grey = ground_.colour();
    const double grey_luma = 0.299 * grey[0] + 0.587 * grey[1] + 0.114 * grey[2];
    const double fill_luma_apart = 0.299 * colour[0] + 0.587 * colour[1] + 0.114 * colour[2] - grey_luma;
    const std::array<double, 2> fill_chroma = chroma_apart(colour, grey);
    const double fill_chroma2 = fill_chroma[0] * fill_chroma[0] + fill_chroma[1] * fill_chroma[1];
    const auto fill_blurred_out = [&](const std::uint8_t* q) {
      if (std::abs(fill_luma_apart) < 24 || fill_chroma2 < 16 * 16) return false;
      const double by_luma = (luma_at(q) - grey_luma) / fill_luma_apart;
      const std::array<double, 2> c = chroma_apart(q, grey);
      const double by_colour = (c[0] * fill_chroma[0] + c[1] * fill_chroma[1]) / fill_chroma2;
      return by_luma >= 0 && by_luma <= 1 && std::abs(by_luma - by_colour) <= 0.35;
    };
    std::array<const std::uint8_t*, kLongest> run{};
    int n = 0;
    const std::uint8_t* beyond = nullptr;
    for (;; ++n) {
      const std::int64_t px = x + n * d[0];
      const std::int64_t py = y + n * d[1];
      if (px < 0 || py < 0 || px >= p_.width || py >= p_.height) break;
      // A stroke of the ground's brightness keeps only its colour through
      // a JPEG, at half resolution, so its sides blur to within the
      // ground's tolerance: a pixel like the ground with the stroke's core
      // right beyond it is the stroke's still. Right at the edge the blur
      // of the fill into the stroke may lie within it too: there, two such
      // pixels with the core beyond them are.
      const auto ground_at = [&](int k) {
        const std::int64_t qx = x + k * d[0];
        const std::int64_t qy = y + k * d[1];
        if (qx < 0 || qy < 0 || qx >= p_.width || qy >= p_.height) return true;
        const std::uint8_t* q = at(qx, qy);
        return ground_.is_ground(q) &&
               !(ground_ == Ground::Grey && std::abs(luma_at(q) - grey_luma) >= 12 && !fill_blurred_out(q));
      };
      if (ground_at(n) && (n + 1 >= kLongest || ground_at(n + 1)) &&
          (n > 0 || ground_at(n + 2))) {
        beyond = at(px, py);
        break;
      }
      // The fill itself right at the edge: no stroke. Past a line of
      // another colour it is the last strip of panels beyond a grid line,
      // which a JPEG may have blurred off the edge found.
      if (n == kLongest || (n == 0 && same(at(px, py), colour))) return {};
      run[static_cast<std::size_t>(n)] = at(px, py);
    }
    if (n == 0) return {};
    // The ground beyond: the JPEG blurs the stroke's outer side into the
    // ground's first pixels, so the ground is the farthest of up to three
    // ground pixels in a row beyond the run, the one blurred least.
    const std::uint8_t* far = beyond;
    for (int k = 1; beyond && k <= 2; ++k) {
      const std::int64_t qx = x + (n + k) * d[0];
      const std::int64_t qy = y + (n + k) * d[1];
      if (qx < 0 || qy < 0 || qx >= p_.width || qy >= p_.height || !ground_.is_ground(at(qx, qy))) break;
      far = at(qx, qy);
    }
    const Rgb ground = far ? Rgb{far[0], far[1], far[2]} : ground_.colour();
    // A single pixel that is a mix of the fill and the ground is the blur
    // of the edge, not a stroke (a stroke of such a shade is a pixel at
    // most).
    if (n == 1) {
      const double s = mix_share(run[0], ground, colour);
      if (s > 0 && s < 1) return {};
    }
    if (n <= 2 && smeared_fill(std::span(run.data(), static_cast<std::size_t>(n)), ground, colour)) return {};
    int farthest = -1;
    std::array<int, kLongest> apart{};
    for (int i = 0; i < n; ++i) {
      const std::uint8_t* p = run[static_cast<std::size_t>(i)];
      apart[static_cast<std::size_t>(i)] = std::min(distance2(p, colour), distance2(p, ground));
      farthest = std::max(farthest, apart[static_cast<std::size_t>(i)]);
    }
    // A JPEG rings beside a sharp stroke, so its farthest pixel may
    // overshoot the stroke's colour: the colour is the mean of the pixels
    // nearly as far out (a wide stroke's middle, within 0.71 of the
    // farthest's distance), which a thin stroke's single pixel still is
    // alone. A stroke of the ground's brightness shows only by its colour,
    // which a JPEG keeps at half resolution: that fades a 3-pixel stroke's
    // sides, and their mean would fade its colour so much that its shares
    // summed to a 4-pixel stroke's width; there only the pixels within
    // 0.84 of the farthest's distance count.
    const auto farthest_at = std::max_element(apart.begin(), apart.begin() + n) - apart.begin();
    const bool colour_only =
        std::abs(luma_at(run[static_cast<std::size_t>(farthest_at)]) - (0.299 * ground[0] + 0.587 * ground[1] + 0.114 * ground[2])) < 12;
    const int near_tenths = colour_only ? 7 : 5;
    std::array<int, 3> sums{};
    int count = 0;
    // A stroke of another brightness than the ground's: a pixel of the
    // ground's brightness is the ground, tinted by the stroke's colour that
    // the JPEG smeared over it, not the stroke (the brightness stays sharp).
    const double ground_luma_here = 0.299 * ground[0] + 0.587 * ground[1] + 0.114 * ground[2];
    for (int i = 0; i < n; ++i) {
      if (10 * apart[static_cast<std::size_t>(i)] < near_tenths * farthest) continue;
      if (!colour_only && std::abs(luma_at(run[static_cast<std::size_t>(i)]) - ground_luma_here) < 12) continue;
      for (std::size_t c = 0; c < 3; ++c) sums[c] += run[static_cast<std::size_t>(i)][c];
      ++count;
    }
    const Rgb stroke{sums[0] / count, sums[1] / count, sums[2] / count};
    // The share of `to` in p taken as a mix of `from` and `to`.
    auto share = [](const std::uint8_t* p, const Rgb& from, const Rgb& to) {
      double along = 0;
      double length = 0;
      for (std::size_t c = 0; c < 3; ++c) {
        along += (p[c] - from[c]) * static_cast<double>(to[c] - from[c]);
        length += static_cast<double>(to[c] - from[c]) * (to[c] - from[c]);
      }
      return length > 0 ? std::clamp(along / length, 0.0, 1.0) : 1.0;
    };
    auto luma_of = [](const auto& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; };
    const double stroke_luma = luma_of(stroke);
    const double fill_luma = luma_of(colour);
    // Outward of the core the stroke blurs into the ground. Where the two
    // differ in brightness, which the JPEG keeps sharp, that tells the
    // share (the colour, kept at half resolution, smears a stroke of the
    // ground's hue a pixel further out than it is drawn); else the colour
    // does.
    const double ground_luma = luma_of(ground);
    const bool luma_tells = std::abs(stroke_luma - ground_luma) >= 12;
    auto outer_share = [&](const std::uint8_t* p) {
      return luma_tells ? std::clamp((luma_of(p) - ground_luma) / (stroke_luma - ground_luma), 0.0, 1.0)
                        : share(p, ground, stroke);
    };
    const bool alike_fill = std::abs(stroke_luma - fill_luma) < 12;
    double width = 0;
    double ground_share = 0;
    // The stroke's core: its pixel farthest from both fill and ground.
    const int core = static_cast<int>(std::max_element(apart.begin(), apart.begin() + n) - apart.begin());
    for (int i = 0; i < n; ++i) {
      const std::uint8_t* p = run[static_cast<std::size_t>(i)];
      // Mixed with the fill on the core's inner side; from the core out
      // with whichever of fill and ground it is nearer (past a grid line
      // at the edge, a strip of panels the JPEG blurred into the ground),
      // unless, past the core, it lies nearer the mixes of stroke and
      // ground than those of the stroke or the ground with the fill: the
      // grey ground blurred
      // with a yellow stroke may lie nearer a lime fill than the grey.
      const double off_ground = off_mix2(p, stroke, ground);
      const bool ground_blur =
          i > core && off_ground < off_mix2(p, stroke, colour) && off_ground < off_mix2(p, colour, ground);
      // A stroke of the fill's brightness whose outer side the JPEG
      // desaturated toward the ground's grey may lie nearer the fill than
      // the ground in colour (a dimmed red beside brown); where the ground
      // is of another brightness, a pixel keeping the stroke's is the
      // stroke's, not a strip of panels.
      const bool desaturated = i > core && alike_fill && luma_tells && outer_share(p) >= 0.5;
      if (i < core || (distance2(p, colour) <= distance2(p, ground) && !ground_blur && !desaturated)) {
        // A JPEG halves the colour's resolution but keeps the brightness:
        // where stroke and fill differ in brightness, that tells the mix
        // too.
        double s = share(p, colour, stroke);
        if (std::abs(stroke_luma - fill_luma) >= 12) {
          s = std::max(s, std::clamp((luma_of(p) - fill_luma) / (stroke_luma - fill_luma), 0.0, 1.0));
        }
        width += s;
      } else {
        const double s = outer_share(p);
        width += s;
        ground_share += 1 - s;
      }
    }
    // A stroke a few levels of brightness off the fill's, in another hue
    // (brown round red): the colour that tells the two apart is what a
    // JPEG keeps at half resolution and smears a pixel or two into the
    // fill and the ground, so that the colour's shares measure a 4-pixel
    // stroke narrower than it is and a 3-pixel one wider. The brightness
    // stays sharp: where it parts the stroke from the ground too, it alone
    // measures the stroke, as the share of the way from the fill's
    // brightness to the stroke's up to the stroke's outer side, and from
    // the ground's beyond. The JPEG blurs the brightness a little too, a
    // part of the stroke's inner line into the fill's last one, which
    // counts. The stroke's brightness is the median of its pixels' (those
    // nearer it than the ground's): its core, the pixels farthest in colour,
    // rings a few levels past it, which against so small a step from the
    // fill's would measure a 4-pixel stroke as 3.
    if (alike_fill && luma_tells && std::abs(stroke_luma - fill_luma) >= kLumaApart) {
      std::array<double, kLongest> lumas{};
      std::size_t m = 0;
      for (int i = 0; i < n; ++i) {
        const double l = luma_of(run[static_cast<std::size_t>(i)]);
        if (std::abs(l - stroke_luma) >= std::abs(l - ground_luma)) continue;
        std::size_t k = m++;
        for (; k > 0 && lumas[k - 1] > l; --k) lumas[k] = lumas[k - 1];
        lumas[k] = l;
      }
      const double median = m == 0 ? stroke_luma : (lumas[(m - 1) / 2] + lumas[m / 2]) / 2;
      const double level = std::abs(median - fill_luma) >= kLumaApart ? median : stroke_luma;
      width = 0;
      ground_share = 0;
      bool reached = false;  // past a pixel nearer the stroke's brightness than the fill's
      bool outer = false;
      for (int i = -1; i < n; ++i) {
        const std::uint8_t* p = i < 0 ? at(x - d[0], y - d[1]) : run[static_cast<std::size_t>(i)];
        const double l = luma_of(p);
        outer = outer || (reached && std::abs(l - ground_luma) < std::abs(l - level));
        reached = reached || std::abs(l - level) < std::abs(l - fill_luma);
        const double s = std::clamp(outer ? (l - ground_luma) / (level - ground_luma)
                                          : (l - fill_luma) / (level - fill_luma),
                                    0.0, 1.0);
        width += s;
        if (outer && i >= 0) ground_share += 1 - s;
      }
    }
    if (width > kMaxGrow + 0.5) return {0, width};
    return {std::min(kMaxGrow + 1, static_cast<int>(std::lround(n - ground_share))), width};
  }

  const std::uint8_t* at(std::int64_t x, std::int64_t y) const {
    return &p_.rgba[(static_cast<std::size_t>(y) * p_.width + static_cast<std::size_t>(x)) * 4];
  }

  const Picture& p_;
  std::int64_t m_;
  Ground ground_;
};

// Whether two edge boxes share pixels.
bool overlap(const Edges& a, const Edges& b) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; }

// Grows `e` by `grow` (left, top, right, bottom), each side only as far as
// it stays off every box of `others` that it did not already overlap: a
// region never grows into its neighbour.
Edges grown_apart(const Edges& e, const Edges& grow, std::span<const Edges> others, std::size_t self) {
  Edges out{e[0] - grow[0], e[1] - grow[1], e[2] + grow[2], e[3] + grow[3]};
  for (std::size_t j = 0; j < others.size(); ++j) {
    const Edges& o = others[j];
    if (j == self || overlap(e, o)) continue;
    const bool rows_shared = o[1] < e[3] && e[1] < o[3];
    const bool cols_shared = o[0] < e[2] && e[0] < o[2];
    if (rows_shared && o[2] <= e[0]) out[0] = std::max(out[0], o[2]);
    if (rows_shared && o[0] >= e[2]) out[2] = std::min(out[2], o[0]);
    if (cols_shared && o[3] <= e[1]) out[1] = std::max(out[1], o[3]);
    if (cols_shared && o[1] >= e[3]) out[3] = std::min(out[3], o[1]);
  }
  // A corner grown into a diagonal neighbour: no growth at all.
  for (std::size_t j = 0; j < others.size(); ++j) {
    if (j != self && !overlap(e, others[j]) && overlap(out, others[j])) return e;
  }
  return out;
}

// No two regions share a pixel. Of two that overlap by half the smaller
// one's rectangle or more, or where the one of fewer pixels surrounds the
// other whole, the one of fewer pixels is dropped (a ring of blended
// pixels beside its box, a box repeated, a frame); of two that overlap
// less, the one of fewer pixels is cut back off the other on the side
// that costs it least. Boxes drawn over each other end up side by side.
void part_overlaps(std::vector<project::MapRegion>& regions) {
  using R = std::array<double, 4>;  // left, top, right, bottom
  auto edges_of = [](const project::MapRegion& m) {
    return R{m.rect[0], m.rect[1], static_cast<double>(m.rect[0]) + m.rect[2], static_cast<double>(m.rect[1]) + m.rect[3]};
  };
  auto area = [](const R& r) { return std::max(0.0, r[2] - r[0]) * std::max(0.0, r[3] - r[1]); };
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < regions.size() && !changed; ++i) {
      for (std::size_t j = i + 1; j < regions.size() && !changed; ++j) {
        const R a = edges_of(regions[i]);
        const R b = edges_of(regions[j]);
        const R shared{std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
        if (shared[0] >= shared[2] || shared[1] >= shared[3]) continue;
        const bool i_smaller = regions[i].area < regions[j].area ||
                               (regions[i].area == regions[j].area && area(a) < area(b));
        const std::size_t small = i_smaller ? i : j;
        const R s = i_smaller ? a : b;
        const R o = i_smaller ? b : a;
        changed = true;
        // Around the whole of a region with more pixels than itself, it is
        // that region's outline stroke (a frame too wide to grow over, that
        // a JPEG broke open), not a screen.
        const bool frames_it = shared == o;
        if (2 * area(shared) >= area(s) || frames_it) {
          regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(small));
          break;
        }
        const std::array<R, 4> cuts{R{o[2], s[1], s[2], s[3]}, R{s[0], s[1], o[0], s[3]}, R{s[0], o[3], s[2], s[3]},
                                    R{s[0], s[1], s[2], o[1]}};
        R best{};
        double best_area = -1;
        for (const R& c : cuts) {
          if (c[0] < c[2] && c[1] < c[3] && area(c) > best_area) {
            best = c;
            best_area = area(c);
          }
        }
        if (best_area <= 0) {
          regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(small));
          break;
        }
        regions[small].rect = {static_cast<float>(best[0]), static_cast<float>(best[1]),
                               static_cast<float>(best[2] - best[0]), static_cast<float>(best[3] - best[1])};
      }
    }
  }
}

// How a thin strip `a` (at most `thin` pixels across, three times as long)
// lies along a region `b` three times its size, on the sides that face each
// other: the gap across (below 0 where they overlap), the length they share,
// and the strip's own length and width. None where `a` is no such strip or
// `b` is not that large.
struct Alongside {
  float gap = 0;
  float shared = 0;
  float length = 0;
  float width = 0;
};

std::optional<Alongside> alongside(const std::array<float, 4>& a, const std::array<float, 4>& b, float thin) {
  const bool upright = a[2] <= thin && a[3] >= 3 * a[2];
  const bool lying = a[3] <= thin && a[2] >= 3 * a[3];
  if ((!upright && !lying) || b[2] * b[3] < 3 * a[2] * a[3]) return std::nullopt;
  const std::size_t across = upright ? 0 : 1;
  const std::size_t along = 1 - across;
  return Alongside{
      std::max(b[across] - (a[across] + a[across + 2]), a[across] - (b[across] + b[across + 2])),
      std::min(a[along] + a[along + 2], b[along] + b[along + 2]) - std::max(a[along], b[along]), a[along + 2],
      a[across + 2]};
}

// A side of an outline stroke that came apart from the rest of its frame
// (a JPEG blurs a thick stroke's corners) is a thin solid strip of its
// own: a region at most `thin` pixels across, three times as long, that
// runs along a side of a region three times its size, at most 2 pixels
// off it or into it, over at least 80 % of its length without the frame's
// corners, is dropped.
std::vector<bool> stroke_pieces(std::span<const std::array<float, 4>> rects, float thin) {
  std::vector<bool> piece(rects.size(), false);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    for (std::size_t j = 0; j < rects.size() && !piece[i]; ++j) {
      if (j == i) continue;
      const std::optional<Alongside> s = alongside(rects[i], rects[j], thin);
      // The side of a frame reaches past the box by its own width at both
      // ends (the frame's corners).
      piece[i] = s && s->gap >= -2 && s->gap <= 2 && s->shared >= 0.8F * (s->length - 2 * s->width);
    }
  }
  return piece;
}

// The last strip of panels beyond a grid line, a pixel or two wide, that a
// JPEG blurred with the ground into a shade of its own: a region at most
// `thin` pixels across, three times as long, along a side of a region three
// times its size (at most 2 pixels off it or into it, over 80 % of its
// length), whose colour is a mix of that region's and the ground's, with
// between a fifth and nine tenths of the region's. The strip is the
// screen's; its own region is dropped. The strip is taken as the working
// copy saw it (`boxes`): its own edges, looked for in a colour that is
// half the ground's, may run off into the ground.
std::vector<bool> blurred_strips(std::span<const std::array<float, 4>> boxes, std::span<const std::array<float, 4>> rects,
                                 std::span<const Rgb> colours, const Rgb& ground, float thin) {
  std::vector<bool> strip(rects.size(), false);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    for (std::size_t j = 0; j < rects.size() && !strip[i]; ++j) {
      if (j == i) continue;
      const std::optional<Alongside> s = alongside(boxes[i], rects[j], thin);
      if (!s || s->gap < -2 || s->gap > 2 || s->shared < 0.8F * s->length) continue;
      const Rgb& c = colours[i];
      const Rgb& fill = colours[j];
      double along_mix = 0;
      double length = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        along_mix += static_cast<double>(c[k] - ground[k]) * (fill[k] - ground[k]);
        length += static_cast<double>(fill[k] - ground[k]) * (fill[k] - ground[k]);
      }
      if (length < kSameColour) continue;
      const double t = along_mix / length;
      double off = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        const double d = c[k] - ground[k] - t * (fill[k] - ground[k]);
        off += d * d;
      }
      strip[i] = t >= 0.2 && t <= 0.9 && off < kSameColour;
    }
  }
  return strip;
}

void drop_stroke_pieces(std::vector<project::MapRegion>& regions, float thin) {
  std::vector<std::array<float, 4>> rects;
  for (const auto& r : regions) rects.push_back(r.rect);
  const std::vector<bool> piece = stroke_pieces(rects, thin);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (!piece[i]) regions[kept++] = regions[i];
  }
  regions.resize(kept);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> working_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t longer = std::max(width, height);
  if (longer <= kWorkingSide) return {width, height};
  // Exact integer scaling: the longer side becomes 1600, the other is cut
  // down as trunc(side · 1600 / longer).
  auto scaled = [&](std::uint32_t side) {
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
  const std::uint32_t big_w = picture.width;
  const std::uint32_t big_h = picture.height;
  if (big_w < 8 || big_h < 8 || picture.rgba.size() < std::size_t{big_w} * big_h * 4) return {};
  const auto [w, h] = working_size(big_w, big_h);
  const std::vector<std::uint8_t> rgb = working_copy(picture, w, h);

  const Ground ground = ground_of(rgb, w, h);
  Labelled labelled = flood_fill(rgb, w, h, ground);
  Sets sets = join_across_gaps(labelled, rgb, w, h);
  std::vector<Group> groups = groups_of(labelled, sets, rgb, w, h);
  add_textured(groups, rgb, w, h, ground,
               static_cast<std::uint64_t>(kMinGroupShare * static_cast<double>(w) * static_cast<double>(h)));

  const double sx = static_cast<double>(big_w) / w;
  const double sy = static_cast<double>(big_h) / h;
  const EdgeFinder edges(picture, static_cast<std::uint32_t>(std::ceil(std::max(sx, sy))) + 3, ground);
  std::vector<std::array<std::int64_t, 4>> boxes;
  std::vector<Edges> found;
  std::vector<Rgb> colours;
  boxes.reserve(groups.size());
  found.reserve(groups.size());
  for (const Group& group : groups) {
    const Region& g = group.r;
    // A cut group's shared side, at full size.
    auto full = [](std::int64_t v, double s, std::int64_t side) {
      return v >= side ? std::numeric_limits<std::int64_t>::max() : std::llround(static_cast<double>(v) * s);
    };
    const Edges limit{full(group.limit[0], sx, w), full(group.limit[1], sy, h), full(group.limit[2], sx, w),
                      full(group.limit[3], sy, h)};
    const auto x = static_cast<std::int64_t>(std::floor(g.min_x * sx));
    const auto y = static_cast<std::int64_t>(std::floor(g.min_y * sy));
    const auto right = std::min(static_cast<std::int64_t>(std::ceil((g.max_x + 1.0) * sx)), std::int64_t{big_w});
    const auto bottom = std::min(static_cast<std::int64_t>(std::ceil((g.max_y + 1.0) * sy)), std::int64_t{big_h});
    boxes.push_back({x, y, std::max<std::int64_t>(right - x, 1), std::max<std::int64_t>(bottom - y, 1)});
    colours.push_back(edges.fill_colour(boxes.back(), g.mean()));
    found.push_back(edges.exact(boxes.back(), colours.back(), limit, group.origin == kNone));
  }
  // Strokes are grown over once every region's own edges are known, each
  // growth kept off the neighbours as they stand then.
  // A side of a stroke already apart at its own edges is dropped before
  // any growth, so that the screen it runs along grows over the stroke.
  const float thin = static_cast<float>(6 * std::ceil(std::max(sx, sy)));
  std::vector<std::array<float, 4>> found_rects;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Edges& e = found[i];
    found_rects.push_back(e[0] < e[2] && e[1] < e[3]
                              ? std::array<float, 4>{static_cast<float>(e[0]), static_cast<float>(e[1]),
                                                     static_cast<float>(e[2] - e[0]), static_cast<float>(e[3] - e[1])}
                              : std::array<float, 4>{static_cast<float>(boxes[i][0]), static_cast<float>(boxes[i][1]),
                                                     static_cast<float>(boxes[i][2]), static_cast<float>(boxes[i][3])});
  }
  std::vector<bool> piece = stroke_pieces(found_rects, thin);
  std::vector<std::array<float, 4>> box_rects;
  for (const auto& b : boxes) {
    box_rects.push_back({static_cast<float>(b[0]), static_cast<float>(b[1]), static_cast<float>(b[2]), static_cast<float>(b[3])});
  }
  const std::vector<bool> strips = blurred_strips(box_rects, found_rects, colours, ground.colour(), thin);
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = piece[i] || strips[i];
  std::vector<Edges> final_edges = found;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (piece[i]) final_edges[i] = {0, 0, 0, 0};
  }
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Edges& e = found[i];
    if (piece[i] || e[0] >= e[2] || e[1] >= e[3]) continue;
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
    if (piece[i]) continue;
    const Region& g = groups[i].r;
    const Edges& e = final_edges[i];
    const auto& box = boxes[i];
    const Rgb mean = g.mean();
    project::MapRegion region;
    region.rect = e[0] < e[2] && e[1] < e[3]
                      ? std::array<float, 4>{static_cast<float>(e[0]), static_cast<float>(e[1]),
                                             static_cast<float>(e[2] - e[0]), static_cast<float>(e[3] - e[1])}
                      : std::array<float, 4>{static_cast<float>(box[0]), static_cast<float>(box[1]),
                                             static_cast<float>(box[2]), static_cast<float>(box[3])};
    region.color = {static_cast<std::uint8_t>(mean[0]), static_cast<std::uint8_t>(mean[1]),
                    static_cast<std::uint8_t>(mean[2])};
    region.area = static_cast<float>(static_cast<double>(g.count) * sx * sy);
    out.push_back(region);
  }
  drop_stroke_pieces(out, thin);
  part_overlaps(out);
  // A frame's side whose edges the blur of the fill carried into the
  // screen is thin enough to tell only once cut back off the screen.
  drop_stroke_pieces(out, thin);
  const double band_height = big_h / static_cast<double>(kBands);
  auto band = [&](const project::MapRegion& r) { return static_cast<std::int64_t>(r.rect[1] / band_height); };
  std::stable_sort(out.begin(), out.end(), [&](const project::MapRegion& a, const project::MapRegion& b) {
    const std::int64_t ba = band(a);
    const std::int64_t bb = band(b);
    return ba != bb ? ba < bb : a.rect[0] < b.rect[0];
  });
  return out;
}

std::optional<std::size_t> region_at(std::span<const project::MapRegion> regions, float x, float y) {
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const auto& r = regions[i].rect;
    if (x >= r[0] && y >= r[1] && x < r[0] + r[2] && y < r[1] + r[3]) return i;
  }
  return std::nullopt;
}

}  // namespace tarnis::ledmap
