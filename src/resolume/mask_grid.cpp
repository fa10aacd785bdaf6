#include "resolume/mask_grid.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <tbb/parallel_for.h>

#include "util/simd.hpp"

namespace tarnis::resolume {

namespace {

// One polygon edge in grid cells, not horizontal, both ends finite.
struct Edge {
  double x0, y0, x1, y1;
  double top, bottom;  // min and max of y0, y1
};

// A mask's edges, sorted by their top, and the ones the current row meets.
struct MaskEdges {
  std::vector<Edge> edges;
  std::vector<const Edge*> active;
  std::size_t next = 0;  // the first edge not yet active
  bool keep_inside = false;
};

MaskEdges edges_of(const project::Mask& mask, const GridMap& m, double w, double h) {
  MaskEdges out;
  out.keep_inside = mask.keep_inside;
  const auto to_grid = [&](const project::RectPoint& p) {
    const double x = p[0], y = p[1];
    return std::array<double, 2>{(double{m[0]} * x + double{m[1]} * y + double{m[2]}) * w,
                                 (double{m[3]} * x + double{m[4]} * y + double{m[5]}) * h};
  };
  for (const std::vector<project::RectPoint>& contour : mask.contours) {
    if (contour.size() < 3) continue;
    for (std::size_t i = 0; i < contour.size(); ++i) {
      const auto a = to_grid(contour[i]);
      const auto b = to_grid(contour[(i + 1) % contour.size()]);
      if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(b[0]) || !std::isfinite(b[1])) continue;
      // A horizontal edge is never crossed by a sample line.
      if (a[1] == b[1]) continue;
      out.edges.push_back({a[0], a[1], b[0], b[1], std::min(a[1], b[1]), std::max(a[1], b[1])});
    }
  }
  std::sort(out.edges.begin(), out.edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
  return out;
}

// Adds the inside share of each cell of row `row` (four sample lines, each
// worth 1) to `frac` (partial cells) and `steps` (whole cells, as a
// difference list), and marks in `touched` (one bit per entry) every entry
// it writes. The edges are those the row can meet.
void row_cover(std::span<const Edge* const> active, double row, std::uint32_t width, std::vector<double>& crossings,
               std::vector<double>& frac, std::vector<std::int32_t>& steps, std::vector<std::uint64_t>& touched) {
  const double w = width;
  const auto mark = [&](std::uint32_t at) { touched[at >> 6] |= std::uint64_t{1} << (at & 63); };
  for (int s = 0; s < 4; ++s) {
    const double y = row + (s + 0.5) * 0.25;
    crossings.clear();
    for (const Edge* e : active) {
      if ((e->y0 <= y && y < e->y1) || (e->y1 <= y && y < e->y0)) {
        crossings.push_back(e->x0 + (e->x1 - e->x0) * (y - e->y0) / (e->y1 - e->y0));
      }
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
      const double a = std::clamp(crossings[i], 0.0, w), b = std::clamp(crossings[i + 1], 0.0, w);
      if (!(a < b)) continue;
      const auto ia = static_cast<std::uint32_t>(std::floor(a)), ib = static_cast<std::uint32_t>(std::floor(b));
      if (ia == ib) {
        const std::uint32_t at = std::min(ia, width - 1);
        frac[at] += b - a;
        mark(at);
        continue;
      }
      frac[ia] += ia + 1 - a;
      mark(ia);
      const std::uint32_t end = std::min(ib, width);
      if (ia + 1 < end) {
        steps[ia + 1] += 1;
        steps[end] -= 1;
        mark(ia + 1);
        mark(end);
      }
      if (ib < width) {
        frac[ib] += b - ib;
        mark(ib);
      }
    }
  }
}

// The factor a mask puts on a cell whose inside share is `share` sample
// lines (0..4, unclamped).
float mask_factor(double share, bool keep_inside) {
  const auto cover = static_cast<float>(std::clamp(share * 0.25, 0.0, 1.0));
  const float keep = keep_inside ? 1.0f : 0.0f, sign = keep_inside ? 1.0f : -1.0f;
  return (1.0f - keep) + sign * cover;
}

// Puts `factor` on value[first, last): as the values' first factor it is
// written (1 × factor is factor, exactly), after that multiplied, where a
// factor of exactly 1 changes nothing.
void scale_run(float* value, std::uint32_t first, std::uint32_t last, float factor, bool first_factor) {
  if (first >= last) return;
  if (first_factor) {
    std::fill(value + first, value + last, factor);
    return;
  }
  if (factor == 1.0f) return;
  std::uint32_t x = first;
#if TARNIS_SSE2
  const __m128 f = _mm_set1_ps(factor);
  for (; x + 4 <= last; x += 4) _mm_storeu_ps(value + x, _mm_mul_ps(_mm_loadu_ps(value + x), f));
#endif
  for (; x < last; ++x) value[x] *= factor;
}

// Applies one mask's row of coverage to `value` (its first factor when
// `first_factor`) and clears what row_cover wrote and marked. Between the marked cells the share is the same whole
// number of lines, so each such run takes one factor: the work goes with
// the mask's edges (and a bit per cell), not with the row's width, and every
// cell gets the factor the cell-by-cell formula would give it, bit for bit.
void apply_row(std::span<float> value, bool keep_inside, bool first_factor, std::vector<double>& frac,
               std::vector<std::int32_t>& steps, std::vector<std::uint64_t>& touched) {
  const auto w = static_cast<std::uint32_t>(value.size());
  std::int32_t whole = 0;
  std::uint32_t x = 0;
  for (std::size_t word = 0; word < touched.size(); ++word) {
    for (std::uint64_t bits = touched[word]; bits != 0; bits &= bits - 1) {
      const auto at = static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
      scale_run(value.data(), x, std::min(at, w), mask_factor(0.0 + whole, keep_inside), first_factor);
      whole += steps[at];
      if (at < w) {
        const float factor = mask_factor(frac[at] + whole, keep_inside);
        value[at] = first_factor ? factor : value[at] * factor;
      }
      frac[at] = 0.0;
      steps[at] = 0;
      x = at + 1;
    }
    touched[word] = 0;
  }
  scale_run(value.data(), x, w, mask_factor(0.0 + whole, keep_inside), first_factor);
}

// One row of values to bytes: each value clamped to 0..1, times 255,
// rounded half up. The rounded value is never negative, so the floor is a
// truncation, which SSE2 does four at a time.
void to_bytes(std::span<const float> value, std::uint8_t* row) {
  const std::size_t w = value.size();
  std::size_t x = 0;
#if TARNIS_SSE2
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  const auto quarter = [&](std::size_t at) {
    // min, then max: the clamp of any value but NaN, which a value never is.
    const __m128 v = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(value.data() + at), one), zero);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
  };
  for (; x + 16 <= w; x += 16) {
    const __m128i lo = _mm_packs_epi32(quarter(x), quarter(x + 4));
    const __m128i hi = _mm_packs_epi32(quarter(x + 8), quarter(x + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; x < w; ++x) {
    row[x] = static_cast<std::uint8_t>(std::floor(std::clamp(value[x], 0.0f, 1.0f) * 255.0f + 0.5f));
  }
}

// What a tile's grid depends on, bit for bit: its size, its screen's
// corner pin and its screen's masks, relative to the screen's rect (the
// pin and the masks both scale with the rect, so its place and size drop
// out). Empty for a tile whose screen is not in the list.
std::vector<std::uint32_t> grid_key(const render::MaskTile& tile, std::span<const project::ScreenConfig> screens) {
  if (tile.screen >= screens.size()) return {};
  const project::ScreenConfig& screen = screens[tile.screen];
  std::vector<std::uint32_t> key{tile.width, tile.height, screen.quad ? 1U : 0U};
  const auto add = [&](const project::RectPoint& p) {
    key.push_back(std::bit_cast<std::uint32_t>(p[0]));
    key.push_back(std::bit_cast<std::uint32_t>(p[1]));
  };
  if (screen.quad) {
    for (const project::RectPoint& p : *screen.quad) add(p);
  }
  key.push_back(static_cast<std::uint32_t>(screen.masks.size()));
  for (const project::Mask& mask : screen.masks) {
    key.push_back(mask.keep_inside ? 1U : 0U);
    key.push_back(static_cast<std::uint32_t>(mask.contours.size()));
    for (const std::vector<project::RectPoint>& contour : mask.contours) {
      key.push_back(static_cast<std::uint32_t>(contour.size()));
      for (const project::RectPoint& p : contour) add(p);
    }
  }
  return key;
}

}  // namespace

void MaskGridCache::release(const Key& key) {
  const auto at = kept_.find(key);
  if (at != kept_.end() && --at->second.users == 0) kept_.erase(at);
}

const render::MaskPlan& MaskGridCache::update(std::span<const project::ScreenConfig> screens) {
  render::MaskPlanner& planner = planner_;
  planner.update(screens);
  std::vector<render::MaskTile>& tiles = planner.plan().tiles;
  const std::span<const std::size_t> changed = planner.changed();

  // The changed tiles' keys; a key kept gives its grid at once, a new one
  // is made once, for the first tile that has it.
  std::vector<Key> keys(changed.size());
  std::map<Key, std::size_t> made_for;
  std::vector<std::size_t> missing;
  std::vector<std::pair<std::size_t, std::size_t>> same_as;  // (tile, tile made)
  for (std::size_t c = 0; c < changed.size(); ++c) {
    const std::size_t i = changed[c];
    keys[c] = grid_key(tiles[i], screens);
    if (keys[c].empty()) {
      missing.push_back(i);
    } else if (const auto kept = kept_.find(keys[c]); kept != kept_.end()) {
      tiles[i].grid = kept->second.grid;
    } else if (const auto [at, fresh] = made_for.try_emplace(keys[c], i); fresh) {
      missing.push_back(i);
    } else {
      same_as.emplace_back(i, at->second);
    }
  }
  tbb::parallel_for(std::size_t{0}, missing.size(), [&](std::size_t k) {
    render::MaskTile& t = tiles[missing[k]];
    t.grid = mask_grid(t.masks, t.map, t.width, t.height);
  });
  for (const auto& [i, from] : same_as) tiles[i].grid = tiles[from].grid;
  made_ = missing.size();

  // The keys follow the plan: each changed tile's screen takes its new key
  // and lets its old one go, and so does every screen left without a tile.
  const std::size_t count = std::min<std::size_t>(screens.size(), render::MAX_SCREENS);
  std::vector<Key> gone;
  for (std::size_t j = count; j < key_of_.size(); ++j) {
    if (!key_of_[j].empty()) gone.push_back(std::move(key_of_[j]));
  }
  key_of_.resize(count);
  std::vector<bool> has_tile(count, false);
  for (const render::MaskTile& t : tiles) {
    if (t.screen < count) has_tile[t.screen] = true;
  }
  for (std::size_t j = 0; j < count; ++j) {
    if (!has_tile[j] && !key_of_[j].empty()) {
      gone.push_back(std::move(key_of_[j]));
      key_of_[j].clear();
    }
  }
  for (std::size_t c = 0; c < changed.size(); ++c) {
    const render::MaskTile& t = tiles[changed[c]];
    if (t.screen >= count) continue;
    Key& held = key_of_[t.screen];
    if (!held.empty()) gone.push_back(std::move(held));
    held = std::move(keys[c]);
    if (held.empty()) continue;
    Kept& kept = kept_[held];
    if (kept.users++ == 0) kept.grid = t.grid;
  }
  for (const Key& key : gone) release(key);
  return planner.plan();
}

std::vector<std::uint8_t> mask_grid(std::span<const project::Mask> masks, const GridMap& map, std::uint32_t width,
                                    std::uint32_t height) {
  const std::uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
  std::vector<MaskEdges> all;
  all.reserve(masks.size());
  for (const project::Mask& mask : masks) all.push_back(edges_of(mask, map, w, h));

  std::vector<std::uint8_t> out(std::size_t{w} * h);
  std::vector<float> value(w);
  std::vector<double> frac(std::size_t{w} + 1), crossings;
  std::vector<std::int32_t> steps(std::size_t{w} + 1);
  std::vector<std::uint64_t> touched(std::size_t{w} / 64 + 1);  // one bit per entry of frac and steps
  for (std::uint32_t r = 0; r < h; ++r) {
    // The row starts fully shown; until a mask puts its first factor on it,
    // its values are left unwritten.
    bool shown = true;
    const double first_line = r + 0.125, last_line = r + 0.875;
    for (MaskEdges& m : all) {
      // Edges come into play in order of their top and leave once the rows
      // have passed their bottom.
      while (m.next < m.edges.size() && m.edges[m.next].top <= last_line) m.active.push_back(&m.edges[m.next++]);
      std::erase_if(m.active, [&](const Edge* e) { return e->bottom <= first_line; });
      if (m.active.empty()) {
        // Nothing of the mask on this row: coverage 0 everywhere.
        if (m.keep_inside) {
          std::fill(value.begin(), value.end(), 0.0f);
          shown = false;
        }
        continue;
      }
      row_cover(m.active, r, w, crossings, frac, steps, touched);
      apply_row(value, m.keep_inside, shown, frac, steps, touched);
      shown = false;
    }
    if (shown) std::fill(value.begin(), value.end(), 1.0f);
    to_bytes(value, out.data() + std::size_t{r} * w);
  }
  return out;
}

}  // namespace tarnis::resolume
