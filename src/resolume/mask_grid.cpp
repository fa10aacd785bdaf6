#include "resolume/mask_grid.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <tbb/parallel_for.h>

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
// difference list). The edges are those the row can meet.
void row_cover(std::span<const Edge* const> active, double row, std::uint32_t width, std::vector<double>& crossings,
               std::vector<double>& frac, std::vector<std::int32_t>& steps) {
  const double w = width;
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
        frac[std::min(ia, width - 1)] += b - a;
        continue;
      }
      frac[ia] += ia + 1 - a;
      const std::uint32_t end = std::min(ib, width);
      if (ia + 1 < end) {
        steps[ia + 1] += 1;
        steps[end] -= 1;
      }
      if (ib < width) frac[ib] += b - ib;
    }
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
  for (std::uint32_t r = 0; r < h; ++r) {
    std::fill(value.begin(), value.end(), 1.0f);
    const double first_line = r + 0.125, last_line = r + 0.875;
    for (MaskEdges& m : all) {
      // Edges come into play in order of their top and leave once the rows
      // have passed their bottom.
      while (m.next < m.edges.size() && m.edges[m.next].top <= last_line) m.active.push_back(&m.edges[m.next++]);
      std::erase_if(m.active, [&](const Edge* e) { return e->bottom <= first_line; });
      if (m.active.empty()) {
        // Nothing of the mask on this row: coverage 0 everywhere.
        if (m.keep_inside) std::fill(value.begin(), value.end(), 0.0f);
        continue;
      }
      row_cover(m.active, r, w, crossings, frac, steps);
      // Read and clear in one pass: the accumulators start the next row at 0.
      std::int32_t whole = 0;
      const float keep = m.keep_inside ? 1.0f : 0.0f, sign = m.keep_inside ? 1.0f : -1.0f;
      for (std::uint32_t x = 0; x < w; ++x) {
        whole += steps[x];
        const auto cover = static_cast<float>(std::clamp((frac[x] + whole) * 0.25, 0.0, 1.0));
        value[x] *= (1.0f - keep) + sign * cover;
        frac[x] = 0.0;
        steps[x] = 0;
      }
      frac[w] = 0.0;
      steps[w] = 0;
    }
    std::uint8_t* row = out.data() + std::size_t{r} * w;
    for (std::uint32_t x = 0; x < w; ++x) {
      row[x] = static_cast<std::uint8_t>(std::floor(std::clamp(value[x], 0.0f, 1.0f) * 255.0f + 0.5f));
    }
  }
  return out;
}

}  // namespace tarnis::resolume
