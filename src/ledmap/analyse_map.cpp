#include "ledmap/analyse_map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <span>

#include <fmt/format.h>

#include "picture/resize.hpp"

namespace tarnis::ledmap {

namespace {

// Colour tests on 8-bit channels; luma is 54·R + 183·G + 19·B (256 times
// the usual weights). Background is near black in every channel, not dark
// by luma: pure red and pure blue have a low luma and are the commonest
// screen colours of a map.
constexpr int kBackgroundChannel = 70;
constexpr int kDarkLuma = 95 * 256;
constexpr int kNearWhite = 236;
constexpr int kSameColour = 1600;     // squared distance below: same colour
constexpr int kSimilarMeans = 1155;   // squared distance at most: similar means (joining)
constexpr std::uint64_t kMinRegionPixels = 6;
constexpr int kJoinReach = 16;        // pixels looked across, and the box gap allowed
constexpr int kEdgeSamples = 24;
constexpr int kMaxGrow = 3;  // pixels an edge may grow over an outline stroke
constexpr double kMinGroupShare = 0.0012;
constexpr int kBands = 12;

using Rgb = std::array<int, 3>;

int luma(const std::uint8_t* p) { return 54 * p[0] + 183 * p[1] + 19 * p[2]; }
bool near_white(const std::uint8_t* p) { return p[0] > kNearWhite && p[1] > kNearWhite && p[2] > kNearWhite; }
bool near_black(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}) < kBackgroundChannel; }
bool dark(const std::uint8_t* p) { return luma(p) < kDarkLuma; }

// What the map is drawn on. On a dark ground near-black and near-white
// (labels) are background; on a light ground only near-white is: whatever
// is drawn on paper is ink, so a dark-grey or black box is a screen there,
// and black strokes are lines of their own.
enum class Ground { Dark, Light };

bool background(const std::uint8_t* p, Ground ground) {
  return near_white(p) || (ground == Ground::Dark && near_black(p));
}

// The ground of a packed RGB picture: the commoner of near-white and
// near-black along its outer ring, else over the whole picture (screens
// that fill the picture to its edges), dark when that ties too.
Ground ground_of(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h) {
  std::int64_t light = 0;
  std::int64_t dark_count = 0;
  auto count = [&](std::size_t i) {
    const std::uint8_t* p = &rgb[i * 3];
    light += near_white(p) ? 1 : 0;
    dark_count += near_black(p) ? 1 : 0;
  };
  for (std::uint32_t x = 0; x < w; ++x) {
    count(x);
    count(std::size_t{h - 1} * w + x);
  }
  for (std::uint32_t y = 1; y + 1 < h; ++y) {
    count(std::size_t{y} * w);
    count(std::size_t{y} * w + w - 1);
  }
  if (light == dark_count) {
    light = dark_count = 0;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) count(i);
  }
  return light > dark_count ? Ground::Light : Ground::Dark;
}
int distance2(const std::uint8_t* p, const Rgb& c) {
  const int dr = p[0] - c[0];
  const int dg = p[1] - c[1];
  const int db = p[2] - c[2];
  return dr * dr + dg * dg + db * db;
}
int distance2(const Rgb& a, const Rgb& b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// A flood-filled region of the working copy, or a group of joined regions.
struct Region {
  std::uint32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // inclusive
  std::array<std::uint64_t, 3> sums{};
  std::uint64_t count = 0;
  bool solid = false;

  std::uint32_t box_width() const { return max_x - min_x + 1; }
  std::uint32_t box_height() const { return max_y - min_y + 1; }
  Rgb mean() const {
    return {static_cast<int>(sums[0] / count), static_cast<int>(sums[1] / count), static_cast<int>(sums[2] / count)};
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
  // Filled enough to be a screen: at least 3 pixels thick and covering 30 %
  // of its box.
  bool is_solid() const {
    const std::uint64_t bw = box_width();
    const std::uint64_t bh = box_height();
    return std::min(bw, bh) >= 3 && 10 * count >= 3 * bw * bh;
  }
};

constexpr std::int32_t kNone = -1;

struct Labelled {
  std::vector<Region> regions;
  std::vector<std::int32_t> label;  // per working pixel: region number or kNone
};

// Step 1: regions of pixels of the seed's colour, 4-connected. The label
// map doubles as the visited flags while the fill runs.
Labelled flood_fill(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h, Ground ground) {
  constexpr std::int32_t kUnvisited = -2;
  constexpr std::int32_t kFilling = -3;  // joined the region being filled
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
      r.min_x = std::min(r.min_x, x);
      r.max_x = std::max(r.max_x, x);
      r.min_y = std::min(r.min_y, y);
      r.max_y = std::max(r.max_y, y);
      const std::uint8_t* p = &rgb[std::size_t{i} * 3];
      r.sums[0] += p[0];
      r.sums[1] += p[1];
      r.sums[2] += p[2];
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
    std::int32_t number = kNone;
    if (r.count >= kMinRegionPixels) {
      r.solid = r.is_solid();
      number = static_cast<std::int32_t>(out.regions.size());
      out.regions.push_back(r);
    }
    for (const std::uint32_t i : pixels) label[i] = number;
  }
  return out;
}

struct Sets {
  std::vector<std::int32_t> parent;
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

bool boxes_near(const Region& a, const Region& b) {
  return b.max_x + kJoinReach >= a.min_x && a.max_x + kJoinReach >= b.min_x && b.max_y + kJoinReach >= a.min_y &&
         a.max_y + kJoinReach >= b.min_y;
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

  auto walk = [&](std::uint32_t x, std::uint32_t y, std::int32_t l, int dx, int dy) {
    for (int d = 1; d <= kJoinReach; ++d) {
      const std::uint32_t nx = x + static_cast<std::uint32_t>(d * dx);
      const std::uint32_t ny = y + static_cast<std::uint32_t>(d * dy);
      if (nx >= w || ny >= h) return;
      const std::size_t i = std::size_t{ny} * w + nx;
      if (near_white(&rgb[i * 3])) return;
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
      if (root_l != root_m && boxes_near(lr, mr)) {
        if (debug) {
          const Rgb& a = means[static_cast<std::size_t>(l)];
          const Rgb& b = means[static_cast<std::size_t>(m)];
          fmt::print(stderr, "merge {} {} {} n{} + {} {} {} n{} at ({},{})\n", a[0], a[1], a[2], lr.count, b[0], b[1],
                     b[2], mr.count, x, y);
        }
        sets.parent[static_cast<std::size_t>(root_l)] = root_m;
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
    }
  }
  return sets;
}

// Steps 3 and 4: the joined groups of solid regions, without the small and
// the nested ones.
std::vector<Region> groups_of(const std::vector<Region>& regions, Sets& sets, std::uint32_t w, std::uint32_t h) {
  std::vector<Region> groups;
  std::vector<std::int32_t> group_of_root(regions.size(), kNone);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (!regions[i].solid) continue;
    const auto root = static_cast<std::size_t>(sets.find(static_cast<std::int32_t>(i)));
    if (group_of_root[root] == kNone) {
      group_of_root[root] = static_cast<std::int32_t>(groups.size());
      groups.push_back(regions[i]);
      continue;
    }
    Region& g = groups[static_cast<std::size_t>(group_of_root[root])];
    g.add_box(regions[i]);
    for (int c = 0; c < 3; ++c) g.sums[static_cast<std::size_t>(c)] += regions[i].sums[static_cast<std::size_t>(c)];
    g.count += regions[i].count;
  }
  const auto min_count = static_cast<std::uint64_t>(kMinGroupShare * static_cast<double>(w) * static_cast<double>(h));
  std::erase_if(groups, [&](const Region& g) { return g.count < min_count; });
  std::vector<bool> nested(groups.size(), false);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    for (std::size_t j = 0; j < groups.size() && !nested[i]; ++j) {
      nested[i] = j != i && groups[j].count > 3 * groups[i].count && groups[j].contains_box(groups[i]);
    }
  }
  std::vector<Region> kept;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!nested[i]) kept.push_back(groups[i]);
  }
  return kept;
}

// Edges as integers: left, top, right, bottom (right and bottom exclusive).
using Edges = std::array<std::int64_t, 4>;

// Step 5: the rectangle's edges found again on the full-size picture, where
// the region's colour ends, then grown over outline strokes drawn around it.
class EdgeFinder {
 public:
  EdgeFinder(const Picture& picture, std::uint32_t margin, Ground ground)
      : p_(picture), m_(static_cast<std::int64_t>(margin)), ground_(ground) {}

  // The edges of `box` (x, y, w, h) where the colour ends, looked for within
  // the margin of each edge at 24 sample lines across it; an edge without
  // a match keeps its place.
  Edges exact(const std::array<std::int64_t, 4>& box, const Rgb& colour) const {
    Edges e{box[0], box[1], box[0] + box[2], box[1] + box[3]};
    const Samples rows = samples(e[1], e[3], p_.height);
    const Samples cols = samples(e[0], e[2], p_.width);
    const auto column_matches = [&](std::int64_t c) {
      return std::any_of(rows.begin(), rows.end(), [&](std::int64_t r) { return same(at(c, r), colour); });
    };
    const auto row_matches = [&](std::int64_t r) {
      return std::any_of(cols.begin(), cols.end(), [&](std::int64_t c) { return same(at(c, r), colour); });
    };
    const std::int64_t width = p_.width;
    const std::int64_t height = p_.height;
    const Edges was = e;
    for (std::int64_t c = std::max<std::int64_t>(was[0] - m_, 0); c <= std::min(was[0] + m_, width - 1); ++c) {
      if (column_matches(c)) {
        e[0] = c;
        break;
      }
    }
    for (std::int64_t c = std::min(was[2] + m_, width - 1); c >= std::max<std::int64_t>(was[2] - m_, 0); --c) {
      if (column_matches(c)) {
        e[2] = c + 1;
        break;
      }
    }
    for (std::int64_t r = std::max<std::int64_t>(was[1] - m_, 0); r <= std::min(was[1] + m_, height - 1); ++r) {
      if (row_matches(r)) {
        e[1] = r;
        break;
      }
    }
    for (std::int64_t r = std::min(was[3] + m_, height - 1); r >= std::max<std::int64_t>(was[3] - m_, 0); --r) {
      if (row_matches(r)) {
        e[3] = r + 1;
        break;
      }
    }
    return e;
  }

  // How far each edge grows over an outline stroke drawn around the fill:
  // the stroke's width where, at half the sample lines or more, a run of
  // dark pixels of at most kMaxGrow lies just outside the edge with the
  // ground (or the picture's edge) on its far side. A blended pixel on
  // either side of the run is allowed. Open ground, a touching box and a
  // wide dark area do not grow the edge.
  Edges growth(const Edges& e, const Rgb& colour) const {
    const Samples rows = samples(e[1], e[3], p_.height);
    const Samples cols = samples(e[0], e[2], p_.width);
    Edges grow{};
    const std::array<std::array<int, 2>, 4> outward{{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}};
    for (std::size_t side = 0; side < 4; ++side) {
      const bool vertical = side % 2 == 0;  // left or right edge: a column of samples
      const std::int64_t line = side < 2 ? e[side] - 1 : e[side];
      std::array<int, kMaxGrow + 1> at_least{};  // samples whose stroke is at least this wide
      for (int k = 0; k < kEdgeSamples; ++k) {
        const std::int64_t across = vertical ? rows[static_cast<std::size_t>(k)] : cols[static_cast<std::size_t>(k)];
        const int width = stroke_width(vertical ? line : across, vertical ? across : line, outward[side], colour);
        for (int g = 1; g <= width; ++g) ++at_least[static_cast<std::size_t>(g)];
      }
      for (int g = kMaxGrow; g >= 1; --g) {
        if (2 * at_least[static_cast<std::size_t>(g)] >= kEdgeSamples) {
          grow[side] = g;
          break;
        }
      }
    }
    return grow;
  }

 private:
  using Samples = std::array<std::int64_t, kEdgeSamples>;

  // 24 lines spread evenly over [from, to), clamped into the picture.
  static Samples samples(std::int64_t from, std::int64_t to, std::int64_t size) {
    Samples out{};
    for (int k = 0; k < kEdgeSamples; ++k) {
      out[static_cast<std::size_t>(k)] = std::clamp<std::int64_t>(from + (to - from) * (2 * k + 1) / 48, 0, size - 1);
    }
    return out;
  }

  static bool same(const std::uint8_t* p, const Rgb& colour) { return distance2(p, colour) < kSameColour; }

  // The width of the outline stroke that starts at (x, y) and runs in
  // direction d, or 0 when none does: up to kMaxGrow pixels that are dark,
  // not ground and not the fill's colour, at most one blended pixel before
  // and after them, and then the ground or the picture's edge.
  int stroke_width(std::int64_t x, std::int64_t y, const std::array<int, 2>& d, const Rgb& colour) const {
    enum { Start, InnerBlend, Stroke, OuterBlend } state = Start;
    int last_dark = -1;
    for (int i = 0; i < kMaxGrow + 3; ++i) {
      const std::int64_t px = x + i * d[0];
      const std::int64_t py = y + i * d[1];
      const bool outside = px < 0 || py < 0 || px >= p_.width || py >= p_.height;
      if (outside || background(at(px, py), ground_)) {
        return state == Stroke || state == OuterBlend ? last_dark + 1 : 0;
      }
      const std::uint8_t* p = at(px, py);
      if (same(p, colour)) return 0;
      if (dark(p)) {
        if (state == OuterBlend) return 0;
        state = Stroke;
        last_dark = i;
        if (last_dark + 1 > kMaxGrow) return 0;
      } else if (state == Start) {
        state = InnerBlend;
      } else if (state == Stroke) {
        state = OuterBlend;
      } else {
        return 0;
      }
    }
    return 0;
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
  const std::vector<Region> groups = groups_of(labelled.regions, sets, w, h);

  const double sx = static_cast<double>(big_w) / w;
  const double sy = static_cast<double>(big_h) / h;
  const EdgeFinder edges(picture, static_cast<std::uint32_t>(std::ceil(std::max(sx, sy))) + 3, ground);
  std::vector<std::array<std::int64_t, 4>> boxes;
  std::vector<Edges> found;
  boxes.reserve(groups.size());
  found.reserve(groups.size());
  for (const Region& g : groups) {
    const auto x = static_cast<std::int64_t>(std::floor(g.min_x * sx));
    const auto y = static_cast<std::int64_t>(std::floor(g.min_y * sy));
    const auto right = std::min(static_cast<std::int64_t>(std::ceil((g.max_x + 1.0) * sx)), std::int64_t{big_w});
    const auto bottom = std::min(static_cast<std::int64_t>(std::ceil((g.max_y + 1.0) * sy)), std::int64_t{big_h});
    boxes.push_back({x, y, std::max<std::int64_t>(right - x, 1), std::max<std::int64_t>(bottom - y, 1)});
    found.push_back(edges.exact(boxes.back(), g.mean()));
  }
  // Strokes are grown over once every region's own edges are known, each
  // growth kept off the neighbours as they stand then.
  std::vector<Edges> final_edges = found;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Edges& e = found[i];
    if (e[0] >= e[2] || e[1] >= e[3]) continue;
    final_edges[i] = grown_apart(e, edges.growth(e, groups[i].mean()), final_edges, i);
  }
  std::vector<project::MapRegion> out;
  out.reserve(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Region& g = groups[i];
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
