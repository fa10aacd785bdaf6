/*
 * Decides which masked screens get a tile, how large each tile is and where it sits in a shared
 * atlas, then copies the tile grids into the atlas bytes. Each screen becomes a candidate with a
 * frame map and a digest, and choose applies the point and texel budgets. The planned tiles need
 * their grids filled before compose_mask_atlas or recompose_mask_atlas can use them at the places
 * from pack_mask_tiles. MaskPlanner::update makes the same plan step by step, keeping the grids of
 * unchanged tiles. Tiles stay in screen order, at most one per screen, and the merge in
 * recompose_mask_atlas depends on it.
 */
#include "render/mask_plan.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <initializer_list>
#include <numeric>

#include <tbb/parallel_for.h>

namespace tarnis::render {

namespace {

// SipHash-1-3 (one compression round, three finalisation rounds) over a
// stream of little-endian words.
class SipHash13 {
 public:
  SipHash13(std::uint64_t k0, std::uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  // Gathers bytes into tail_, lowest byte first, and compresses once eight are in. The position
  // within the word comes from length_, so each path that adds input has to advance it.
  void bytes(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      tail_ |= std::uint64_t{p[i]} << (8 * (length_ % 8));
      ++length_;
      if (length_ % 8 == 0) {
        compress(tail_);
        tail_ = 0;
      }
    }
  }
  void u8(std::uint8_t v) { bytes(&v, 1); }
  void u32(std::uint32_t v) {
    // Whole words where the stream is aligned: the same bytes in the same
    // order as one at a time, without the loop per byte.
    if (length_ % 8 == 0) {
      // On a word boundary tail_ is 0, so the value can be assigned; it fills the low half and the
      // word stays open.
      tail_ = v;
      length_ += 4;
      return;
    }
    if (length_ % 8 == 4) {
      compress(tail_ | (std::uint64_t{v} << 32));
      tail_ = 0;
      length_ += 4;
      return;
    }
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    bytes(b, 4);
  }
  void u64(std::uint64_t v) {
    if (length_ % 8 == 0) {
      compress(v);
      length_ += 8;
      return;
    }
    if (length_ % 8 == 4) {
      // Four bytes are waiting: the low half of v completes that word and its high half starts the
      // next, leaving the stream at offset 4 again.
      compress(tail_ | (v << 32));
      tail_ = v >> 32;
      length_ += 8;
      return;
    }
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    bytes(b, 8);
  }

  std::uint64_t finish() {
    // At most seven bytes are waiting, so the top byte is free for the length modulo 256. This
    // keeps inputs apart that differ only in trailing zero bytes.
    compress(tail_ | (std::uint64_t{length_ & 0xff} << 56));
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  // Bytes not yet compressed; the unused upper bytes must be 0 because new ones are ORed in.
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
};

// round(v), saturated to the 64-bit range; NaN gives 0.
std::int64_t saturating_round(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The bound is 2^63. The largest int64 has no exact double, so equality must saturate too:
  // casting 2^63 itself would be undefined.
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// round(v) kept within lo..hi; NaN gives lo.
std::uint32_t rounded_side(double v, std::uint32_t lo, std::uint32_t hi) {
  // Written as a negation so that NaN, which fails every comparison, also lands here. Below, the
  // upper limit is applied while still a double, so a huge or infinite v never reaches the cast.
  if (!(v >= lo)) return lo;
  return static_cast<std::uint32_t>(std::min(std::round(v), static_cast<double>(hi)));
}

std::uint64_t point_count(const project::ScreenConfig& s) {
  std::uint64_t n = 0;
  for (const project::Mask& m : s.masks) {
    for (const auto& c : m.contours) n += c.size();
  }
  return n;
}

double frame_s(const std::array<float, 6>& m, const project::RectPoint& p) {
  return double{m[0]} * p[0] + double{m[1]} * p[1] + double{m[2]};
}
double frame_t(const std::array<float, 6>& m, const project::RectPoint& p) {
  return double{m[3]} * p[0] + double{m[4]} * p[1] + double{m[5]};
}

// The masks of a tile in its frame coordinates, rounded to 1e-5 of the
// frame: what its grid shows. How the points split into contours and masks
// changes the coverage as much as the points do.
std::uint64_t masks_digest(std::span<const project::Mask> masks, const std::array<float, 6>& map) {
  SipHash13 h(0, 0);
  for (const project::Mask& m : masks) {
    // A whole word for the flag keeps the stream aligned.
    h.u64(m.keep_inside ? 1 : 0);
    // Counts go in ahead of the items, so two contours of three points do not hash like one
    // contour of the same six.
    h.u64(m.contours.size());
    for (const auto& contour : m.contours) {
      h.u64(contour.size());
      for (const project::RectPoint& p : contour) {
        // A coordinate of 0.123456 becomes 12346, so float noise well below that step rarely
        // changes the digest.
        h.u64(static_cast<std::uint64_t>(saturating_round(frame_s(map, p) * 100000.0)));
        h.u64(static_cast<std::uint64_t>(saturating_round(frame_t(map, p) * 100000.0)));
      }
    }
  }
  h.u64(masks.size());
  return h.finish();
}

using Candidate = MaskPlanner::Candidate;

// What screen `s` gives the plan; its masks in composition pixels go to
// `mapped` when it is eligible.
Candidate candidate(const project::ScreenConfig& s, std::vector<project::Mask>& mapped) {
  Candidate c;
  if (s.masks.empty()) return c;
  const std::array<glm::vec2, 4> corners = picture_frame_corners(s);
  const double p0x = corners[0].x, p0y = corners[0].y;
  // The two edges leaving corner 0, towards corners 1 and 3. Corner 2 is not used: the frame is
  // taken as the parallelogram these edges span.
  const double e1x = double{corners[1].x} - p0x, e1y = double{corners[1].y} - p0y;
  const double e3x = double{corners[3].x} - p0x, e3y = double{corners[3].y} - p0y;
  const double det = e1x * e3y - e1y * e3x;
  // A determinant near 0 means the edges are parallel or have no length, and the map below would
  // divide by it. The screen is then returned before it is marked eligible.
  if (!std::isfinite(det) || !std::isfinite(p0x) || !std::isfinite(p0y) || !(std::abs(det) >= 1e-12)) return c;
  c.eligible = true;
  c.points = point_count(s);
  const double l1 = std::hypot(e1x, e1y), l3 = std::hypot(e3x, e3y);
  // Shrinks both sides by one factor until the longer fits kMaskTileSide, and never enlarges.
  // Edges of twice and half that limit give k = 0.5, hence a full side and a quarter side. The 1.0
  // keeps tiny edges from blowing up the quotient.
  const double k = std::min(double{kMaskTileSide} / std::max({l1, l3, 1.0}), 1.0);
  c.width = rounded_side(l1 * k, 8, kMaskTileSide);
  c.height = rounded_side(l3 * k, 8, kMaskTileSide);
  // The inverse of p = corner0 + s * e1 + t * e3, as one row for s and one for t. For a plain rect
  // at (100, 50) of 200 x 100, det is 20000 and the first row is 0.005, 0, -0.5: x = 100 gives s =
  // 0 and x = 300 gives s = 1.
  c.map = {static_cast<float>(e3y / det),
           static_cast<float>(-e3x / det),
           static_cast<float>((e3x * p0y - e3y * p0x) / det),
           static_cast<float>(-e1y / det),
           static_cast<float>(e1x / det),
           static_cast<float>((e1y * p0x - e1x * p0y) / det)};
  mapped = map_masks(s.masks, s.rect);
  // Taken in frame coordinates, so moving the picture leaves the digest as it was, apart from
  // rounding.
  c.digest = masks_digest(mapped, c.map);
  return c;
}

// One tile chosen: its screen and its size within the texel budget.
struct Chosen {
  std::uint32_t screen = 0;
  std::uint32_t width = 8, height = 8;
};

// The screens that get a tile, in screen order, within the point budget,
// and their sizes within the texel budget. `candidates` is indexed by screen.
void choose(std::span<const Candidate> candidates, std::vector<Chosen>& chosen, std::uint32_t& over_budget) {
  chosen.clear();
  over_budget = 0;
  std::uint64_t points = 0;
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    const Candidate& c = candidates[j];
    if (!c.eligible) continue;
    // A screen that does not fit is skipped, not the end of the search: were the budget 10, counts
    // of 6, 7 and 4 would choose the first and third and set over_budget to 1.
    if (points + c.points > kMaskPointBudget) {
      ++over_budget;
      continue;
    }
    points += c.points;
    chosen.push_back({static_cast<std::uint32_t>(j), c.width, c.height});
  }
  std::uint64_t area = 0;
  for (const Chosen& t : chosen) area += std::uint64_t{t.width} * t.height;
  if (area > kMaskTexelBudget) {
    // Area grows with the square of the side, hence the root: four times the budget gives f = 0.5,
    // and a 400 x 200 tile becomes 200 x 100. Rounding and the minimum side of 8 make the budget a
    // close target, not an exact limit.
    const double f = std::sqrt(static_cast<double>(kMaskTexelBudget) / static_cast<double>(area));
    for (Chosen& t : chosen) {
      t.width = std::max(static_cast<std::uint32_t>(std::round(t.width * f)), 8u);
      t.height = std::max(static_cast<std::uint32_t>(std::round(t.height * f)), 8u);
    }
  }
}

// The plan's hash over its tiles' screens, sizes and mask digests: 0 for
// no tile, else odd.
std::uint64_t plan_hash(std::span<const Chosen> chosen, std::span<const Candidate> candidates) {
  if (chosen.empty()) return 0;
  SipHash13 h(0, 0);
  for (const Chosen& t : chosen) {
    h.u64(t.screen);
    h.u32(t.width);
    h.u32(t.height);
    h.u64(candidates[t.screen].digest);
  }
  // Setting the lowest bit keeps a real plan from ever hashing to 0, the value for no tiles.
  return h.finish() | 1;
}

// An empty vector may hand out a null pointer, which memcmp must not be given even for zero bytes.
bool same_bits(const void* a, const void* b, std::size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

// Whether a screen's inputs to the plan are those seen, bit for bit.
bool same_inputs(const project::ScreenConfig& s, const std::array<float, 4>& rect,
                 const std::optional<std::array<project::RectPoint, 4>>& quad, std::span<const project::Mask> masks) {
  // Comparing bits makes a NaN equal to itself, so it does not force a new plan on each update; 0
  // and -0 count as different, which costs only one needless replan.
  if (!same_bits(s.rect.data(), rect.data(), sizeof rect)) return false;
  if (s.quad.has_value() != quad.has_value()) return false;
  if (quad && !same_bits(s.quad->data(), quad->data(), sizeof *quad)) return false;
  // Sizes are compared before contents, here and per contour, so the loops never index past the
  // shorter list.
  if (s.masks.size() != masks.size()) return false;
  for (std::size_t m = 0; m < masks.size(); ++m) {
    const project::Mask& a = s.masks[m];
    const project::Mask& b = masks[m];
    if (a.keep_inside != b.keep_inside || a.contours.size() != b.contours.size()) return false;
    for (std::size_t c = 0; c < a.contours.size(); ++c) {
      if (a.contours[c].size() != b.contours[c].size()) return false;
      if (!same_bits(a.contours[c].data(), b.contours[c].data(), a.contours[c].size() * sizeof(project::RectPoint)))
        return false;
    }
  }
  return true;
}

}  // namespace

// Scales each point, then offsets it: with a transform of {100, 50, 200, 100}, the point (0.5,
// 0.5) becomes (200, 100). Contour and point order are kept.
std::vector<project::Mask> map_masks(std::span<const project::Mask> masks, const std::array<float, 4>& transform) {
  const auto [ox, oy, sx, sy] = transform;
  std::vector<project::Mask> out;
  out.reserve(masks.size());
  for (const project::Mask& m : masks) {
    project::Mask mapped;
    mapped.keep_inside = m.keep_inside;
    mapped.contours.reserve(m.contours.size());
    for (const auto& contour : m.contours) {
      std::vector<project::RectPoint>& c = mapped.contours.emplace_back();
      c.reserve(contour.size());
      for (const project::RectPoint& p : contour) c.push_back({p[0] * sx + ox, p[1] * sy + oy});
    }
    out.push_back(std::move(mapped));
  }
  return out;
}

MaskPlan plan_masks(std::span<const project::ScreenConfig> screens) {
  // Screens past MAX_SCREENS are ignored, without being counted in over_budget.
  const std::size_t count = std::min<std::size_t>(screens.size(), MAX_SCREENS);
  std::vector<Candidate> candidates(count);
  std::vector<std::vector<project::Mask>> mapped(count);
  for (std::size_t j = 0; j < count; ++j) candidates[j] = candidate(screens[j], mapped[j]);
  std::vector<Chosen> chosen;
  MaskPlan plan;
  choose(candidates, chosen, plan.over_budget);
  plan.tiles.reserve(chosen.size());
  for (const Chosen& c : chosen) {
    MaskTile& t = plan.tiles.emplace_back();
    t.screen = c.screen;
    t.width = c.width;
    t.height = c.height;
    t.map = candidates[c.screen].map;
    t.masks = std::move(mapped[c.screen]);
    // Never 0, because recompose_mask_atlas treats a digest of 0 as changed.
    t.digest = candidates[c.screen].digest | 1;
  }
  plan.hash = plan_hash(chosen, candidates);
  return plan;
}

// Recomputes candidates only for screens whose inputs changed, then chooses and builds the tiles
// again, moving over what is still valid. The returned plan belongs to the planner and is
// rewritten by the next call. Tiles listed in changed_ have an empty grid and must be filled anew.
const MaskPlan& MaskPlanner::update(std::span<const project::ScreenConfig> screens) {
  const std::size_t count = std::min<std::size_t>(screens.size(), MAX_SCREENS);
  seen_.resize(count);
  candidates_.resize(count);
  mapped_.resize(count);
  fresh_.assign(count, false);
  replanned_ = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const project::ScreenConfig& s = screens[j];
    Seen& seen = seen_[j];
    if (seen.valid && same_inputs(s, seen.rect, seen.quad, seen.masks)) continue;
    seen.valid = true;
    seen.rect = s.rect;
    seen.quad = s.quad;
    seen.masks = s.masks;
    candidates_[j] = candidate(s, mapped_[j]);
    fresh_[j] = true;
    ++replanned_;
  }

  std::vector<Chosen> chosen;
  // Runs over all candidates even if a single screen changed, since the budgets are shared: one
  // screen's new points or size can drop, admit or resize others.
  choose(candidates_, chosen, plan_.over_budget);

  // The last plan's tiles by screen: a screen keeps at most one tile.
  constexpr std::size_t kNone = ~std::size_t{0};
  std::vector<MaskTile> old = std::move(plan_.tiles);
  old_at_.assign(count, kNone);
  for (std::size_t k = 0; k < old.size(); ++k) {
    // Tiles of screens that no longer exist are left out; they are discarded with the old list.
    if (old[k].screen < count) old_at_[old[k].screen] = k;
  }
  plan_.tiles.clear();
  plan_.tiles.reserve(chosen.size());
  changed_.clear();
  for (const Chosen& c : chosen) {
    const std::size_t k = old_at_[c.screen];
    MaskTile& t = plan_.tiles.emplace_back();
    if (k != kNone) t = std::move(old[k]);
    const bool same_screen = k != kNone && !fresh_[c.screen];
    // Same inputs and same size: the moved tile keeps its masks, map and filled grid. If only the
    // size differs, masks and map still hold but the grid is cleared below.
    if (same_screen && t.width == c.width && t.height == c.height) continue;
    if (!same_screen) {
      t.screen = c.screen;
      t.map = candidates_[c.screen].map;
      t.digest = candidates_[c.screen].digest | 1;
      // A screen that was planned before but had no tile then (past the
      // point budget) maps its masks now.
      t.masks = fresh_[c.screen] ? std::move(mapped_[c.screen])
                                 : map_masks(screens[c.screen].masks, screens[c.screen].rect);
    }
    t.width = c.width;
    t.height = c.height;
    t.grid.clear();
    // Indexes into plan_.tiles, not screen numbers.
    changed_.push_back(plan_.tiles.size() - 1);
  }
  plan_.hash = plan_hash(chosen, candidates_);
  return plan_;
}

std::array<glm::vec2, 4> picture_frame_corners(const project::ScreenConfig& screen) {
  static constexpr std::array<project::RectPoint, 4> kPlain = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  const std::array<project::RectPoint, 4>& q = screen.quad ? *screen.quad : kPlain;
  const auto [x, y, w, h] = screen.rect;
  std::array<glm::vec2, 4> out;
  // Quad points are fractions of the rect: for {100, 50, 200, 100}, the plain corner (1, 1)
  // becomes (300, 150).
  for (std::size_t i = 0; i < 4; ++i) out[i] = glm::vec2(x + q[i][0] * w, y + q[i][1] * h);
  return out;
}

// Packs in rows, tallest tiles first, trying wider atlases until the result is no taller than
// wide. At width 1024, tiles of 600 x 300, 500 x 200 and 400 x 100 land at (1, 1), (1, 303) and
// (503, 303), and 504 rows are used. Places are indexed like the input, not in packing order.
MaskAtlasLayout pack_mask_tiles(std::span<const MaskTile> tiles) {
  MaskAtlasLayout layout;
  layout.places.resize(tiles.size());
  if (tiles.empty()) return layout;
  std::vector<std::size_t> order(tiles.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so tiles of equal height keep their input order and equal input always gives the same
  // layout.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return tiles[a].height > tiles[b].height; });
  std::uint64_t widest = 0;
  for (const MaskTile& t : tiles) widest = std::max<std::uint64_t>(widest, t.width);

  std::vector<std::array<std::uint64_t, 2>> at(tiles.size());
  std::uint64_t width = 0, packed = 0;
  for (const std::uint64_t candidate : {1024ULL, 2048ULL, 4096ULL}) {
    // Leaves room for the widest tile and a texel on both sides, so every tile fits in a row of
    // its own.
    width = std::max(candidate, widest + 2);
    std::uint64_t x = 0, y = 0, row = 0;
    for (const std::size_t i : order) {
      const std::uint64_t w = tiles[i].width, h = tiles[i].height;
      if (x != 0 && x + w + 2 > width) {
        y += row;
        x = 0;
        row = h + 2;
      } else {
        row = std::max(row, h + 2);
      }
      // The offset of 1 and the step of w + 2 leave two texels between neighbours and one at the
      // atlas edge.
      at[i] = {x + 1, y + 1};
      x += w + 2;
    }
    packed = y + row;
    if (packed <= width) break;
  }
  layout.width = static_cast<std::uint32_t>(width);
  layout.height = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(packed, 1, kMaskAtlasRows));
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    // The height was capped at kMaskAtlasRows, so tiles packed below that limit keep an empty
    // place, which the compose functions skip.
    if (at[i][0] + tiles[i].width <= layout.width && at[i][1] + tiles[i].height <= layout.height) {
      layout.places[i] = {static_cast<std::uint32_t>(at[i][0]), static_cast<std::uint32_t>(at[i][1])};
    }
  }
  return layout;
}

// A grid counts as filled when it holds one byte per texel, so one that the planner cleared does
// not. An empty list gives true.
bool mask_grids_filled(std::span<const MaskTile> tiles) {
  return std::all_of(tiles.begin(), tiles.end(), [](const MaskTile& t) {
    return t.grid.size() == std::size_t{t.width} * t.height;
  });
}

namespace {

bool usable_tile(const MaskTile& t) {
  // The screen number indexes the records and the grid size bounds the row copies, so both are
  // checked before either use.
  return t.screen < MAX_SCREENS && t.grid.size() == std::size_t{t.width} * t.height;
}

void fill_records(std::span<const MaskTile> tiles, const MaskAtlasLayout& layout, MaskTileRecords& records) {
  // Clears first, so a screen whose tile is gone or not usable does not keep last frame's record.
  records.fill(MaskTileRecord{});
  const std::size_t count = std::min(tiles.size(), layout.places.size());
  const float fw = static_cast<float>(layout.width), fh = static_cast<float>(layout.height);
  for (std::size_t i = 0; i < count; ++i) {
    const MaskTile& t = tiles[i];
    if (!layout.places[i] || !usable_tile(t)) continue;
    const auto [x, y] = *layout.places[i];
    // Origin and size as fractions of the atlas: in a width of 1024, a tile 256 wide at x = 1
    // gives 1/1024 and 0.25.
    records[t.screen] = {true, glm::vec4(static_cast<float>(x) / fw, static_cast<float>(y) / fh,
                                         static_cast<float>(t.width) / fw, static_cast<float>(t.height) / fh)};
  }
}

}  // namespace

void compose_mask_atlas(std::span<const MaskTile> tiles, const MaskAtlasLayout& layout,
                        std::vector<std::uint8_t>& bytes, MaskTileRecords& records, bool same_layout) {
  const std::size_t w = layout.width;
  // With same_layout the texels between tiles are not touched, so they must still hold 255 from an
  // earlier compose with these places.
  if (!same_layout || bytes.size() != w * layout.height) bytes.assign(w * layout.height, 255);
  const std::size_t count = std::min(tiles.size(), layout.places.size());
  const auto usable = usable_tile;
  const auto copy = [&](std::size_t i) {
    const MaskTile& t = tiles[i];
    if (!layout.places[i]) return;
    const auto [x, y] = *layout.places[i];
    const bool ok = usable(t);
    for (std::uint32_t r = 0; r < t.height; ++r) {
      std::uint8_t* row = bytes.data() + (std::size_t{y} + r) * w + x;
      if (ok) {
        std::memcpy(row, t.grid.data() + std::size_t{r} * t.width, t.width);
      } else {
        // Without a usable grid the rectangle is blanked, or an earlier tile's bytes would show
        // through when the buffer is reused.
        std::memset(row, 255, t.width);
      }
    }
  };
  // Tiles cover disjoint rectangles: a large atlas is copied side by side;
  // a small one costs less than waking the pool, whose workers a busy
  // machine may keep waiting.
  std::uint64_t texels = 0;
  for (std::size_t i = 0; i < count; ++i) texels += std::uint64_t{tiles[i].width} * tiles[i].height;
  // The threshold is 4194304 texels, as many as one 2048 x 2048 square.
  if (texels < (std::uint64_t{4} << 20)) {
    for (std::size_t i = 0; i < count; ++i) copy(i);
  } else {
    tbb::parallel_for(std::size_t{0}, count, copy);
  }
  fill_records(tiles, layout, records);
}

std::vector<MaskTileHeld> held_mask_tiles(std::span<const MaskTile> tiles, const MaskAtlasLayout& layout) {
  std::vector<MaskTileHeld> held;
  const std::size_t count = std::min(tiles.size(), layout.places.size());
  held.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const MaskTile& t = tiles[i];
    held.push_back({t.screen, t.width, t.height, t.digest, layout.places[i], usable_tile(t)});
  }
  return held;
}

// Brings an already composed atlas up to date by touching only tiles that differ from `held`,
// which must describe what `bytes` holds now. `bytes` must already have the size of this layout.
// Returns the box around all texels written, or a default box if there were none.
MaskAtlasBox recompose_mask_atlas(std::span<const MaskTile> tiles, const MaskAtlasLayout& layout,
                                  std::vector<MaskTileHeld>& held, std::vector<std::uint8_t>& bytes,
                                  MaskTileRecords& records) {
  const std::size_t w = layout.width;
  // Starts inside out, minimum at the far corner and maximum at 0, so the first grow sets all four
  // sides.
  MaskAtlasBox box{layout.width, layout.height, 0, 0};
  const auto grow = [&](std::uint32_t x, std::uint32_t y, std::uint32_t tw, std::uint32_t th) {
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x + tw);
    box.y1 = std::max(box.y1, y + th);
  };
  // A place inside the atlas, as a layout of this size gives them; anything
  // else (a held list from another atlas) is never written.
  const auto inside = [&](const std::array<std::uint32_t, 2>& at, std::uint32_t tw, std::uint32_t th) {
    return std::uint64_t{at[0]} + tw <= layout.width && std::uint64_t{at[1]} + th <= layout.height;
  };
  std::vector<MaskTileHeld> now = held_mask_tiles(tiles, layout);
  // Both lists are in screen order with at most one tile per screen.
  const auto unchanged = [](const MaskTileHeld& a, const MaskTileHeld& b) { return a.digest != 0 && a == b; };
  std::vector<bool> keep_new(now.size(), false);
  std::size_t k = 0;
  for (const MaskTileHeld& old : held) {
    while (k < now.size() && now[k].screen < old.screen) ++k;
    if (k < now.size() && now[k].screen == old.screen && unchanged(old, now[k])) {
      keep_new[k] = true;
      continue;
    }
    // The old tile moved, changed or vanished, so its rectangle goes back to 255. All wiping is
    // done before any new tile is written; otherwise it could erase a new tile placed over an old
    // one.
    if (!old.place || !inside(*old.place, old.width, old.height)) continue;
    const auto [x, y] = *old.place;
    for (std::uint32_t r = 0; r < old.height; ++r) {
      std::memset(bytes.data() + (std::size_t{y} + r) * w + x, 255, old.width);
    }
    grow(x, y, old.width, old.height);
  }
  for (std::size_t i = 0; i < now.size(); ++i) {
    const MaskTileHeld& t = now[i];
    // A tile whose grid is not filled is left out here, so its texels keep the 255 of the wipe.
    if (keep_new[i] || !t.place || !t.written || !inside(*t.place, t.width, t.height)) continue;
    const auto [x, y] = *t.place;
    for (std::uint32_t r = 0; r < t.height; ++r) {
      std::memcpy(bytes.data() + (std::size_t{y} + r) * w + x, tiles[i].grid.data() + std::size_t{r} * t.width,
                  t.width);
    }
    grow(x, y, t.width, t.height);
  }
  // Records are rebuilt for all tiles, kept ones included, since the fill starts from cleared
  // records.
  fill_records(tiles, layout, records);
  held = std::move(now);
  return box.empty() ? MaskAtlasBox{} : box;
}

}  // namespace tarnis::render
