#include "ledmap/ground.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnis::ledmap::analysis {

namespace {

// Calls `look` with the index of every pixel on the picture's border, once.
template <typename Look>
void for_each_border_pixel(std::uint32_t w, std::uint32_t h, Look&& look) {
  for (std::uint32_t x = 0; x < w; ++x) {
    look(x);
    look(std::size_t{h - 1} * w + x);
  }
  for (std::uint32_t y = 1; y + 1 < h; ++y) {
    look(std::size_t{y} * w);
    look(std::size_t{y} * w + w - 1);
  }
}

// How many pixels passing `is_ground` the picture's edge reaches through
// pixels that pass it too, 4-connected: the ground that lies round and
// between the screens, not a patch of its colour inside one of them.
struct Reached {
  std::uint64_t count = 0;
  std::array<std::uint64_t, 3> sums{};

  Rgb mean() const {
    if (count == 0) return {};
    return {static_cast<int>(sums[0] / count), static_cast<int>(sums[1] / count), static_cast<int>(sums[2] / count)};
  }
};

// The noise of the ground's pixels along the picture's edge (those passing
// `is_ground`): the root mean square of their distance from their mean, a
// channel. The edge is ground mostly, and a sample of it enough: the walk
// over all the ground would cost more than the noise tells.
template <typename Test>
double edge_noise(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h, const Test& is_ground) {
  std::uint64_t count = 0;
  std::array<std::uint64_t, 3> sums{};
  std::array<std::uint64_t, 3> squares{};
  auto look = [&](std::size_t i) {
    const std::uint8_t* p = &rgb[i * 3];
    if (!is_ground(p)) return;
    ++count;
    for (std::size_t c = 0; c < 3; ++c) {
      sums[c] += p[c];
      squares[c] += std::uint64_t{p[c]} * p[c];
    }
  };
  for_each_border_pixel(w, h, look);
  if (count == 0) return 0;
  double variance = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    const double m = static_cast<double>(sums[c]) / static_cast<double>(count);
    variance += static_cast<double>(squares[c]) / static_cast<double>(count) - m * m;
  }
  return std::sqrt(std::max(0.0, variance / 3));
}

template <typename Test>
Reached reached_from_edge(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h,
                                const Test& is_ground) {
  const std::size_t n = std::size_t{w} * h;
  std::vector<std::uint8_t> seen(n, 0);
  std::vector<std::uint32_t> stack;
  auto visit = [&](std::size_t i) {
    if (seen[i] != 0 || !is_ground(&rgb[i * 3])) return;
    seen[i] = 1;
    stack.push_back(static_cast<std::uint32_t>(i));
  };
  // From the pixels near the edge, so that a frame drawn round the whole
  // picture does not wall the ground in.
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t row = std::size_t{y} * w;
    if (y < kEdgeBand || y + kEdgeBand >= h) {
      for (std::uint32_t x = 0; x < w; ++x) visit(row + x);
      continue;
    }
    for (std::uint32_t x = 0; x < std::min(kEdgeBand, w); ++x) visit(row + x);
    for (std::uint32_t x = std::max(w - std::min(kEdgeBand, w), kEdgeBand); x < w; ++x) visit(row + x);
  }
  Reached reached;
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    ++reached.count;
    for (std::size_t c = 0; c < 3; ++c) reached.sums[c] += rgb[std::size_t{i} * 3 + c];
    const std::uint32_t x = i % w;
    const std::uint32_t y = i / w;
    if (x > 0) visit(i - 1);
    if (x + 1 < w) visit(i + 1);
    if (y > 0) visit(i - w);
    if (y + 1 < h) visit(i + w);
  }
  return reached;
}

// The pixels of the full-size picture within `depth` lines of its edge
// (each once): those near white, with their colour, and those near black
// or passing `near_grey`.
struct EdgeBand {
  Reached white;
  std::uint64_t black = 0;
  std::uint64_t grey = 0;
};

template <typename Test>
EdgeBand full_edge_band(const Picture& full, std::uint32_t depth, const Test& near_grey) {
  EdgeBand band;
  const std::uint32_t across = std::min(depth, full.width);
  const std::uint32_t down = std::min(depth, full.height);
  auto look = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &full.rgba[(std::size_t{y} * full.width + x) * 4];
    if (near_white(p)) {
      ++band.white.count;
      for (std::size_t c = 0; c < 3; ++c) band.white.sums[c] += p[c];
    }
    band.black += near_black(p) ? 1 : 0;
    band.grey += near_grey(p) ? 1 : 0;
  };
  for (std::uint32_t y = 0; y < full.height; ++y) {
    if (y < down || y + down >= full.height) {
      for (std::uint32_t x = 0; x < full.width; ++x) look(x, y);
      continue;
    }
    for (std::uint32_t x = 0; x < across; ++x) look(x, y);
    for (std::uint32_t x = std::max(full.width - across, across); x < full.width; ++x) look(x, y);
  }
  return band;
}

}  // namespace

Ground ground_of(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h, const Picture* full) {
  // The full-size edge is looked at only where the working copy blends it:
  // as deep as one working pixel reaches there, and one line more.
  const bool shrunk = full != nullptr && (full->width != w || full->height != h) &&
                      full->rgba.size() >= std::size_t{full->width} * full->height * 4;
  const auto band_depth = shrunk ? static_cast<std::uint32_t>(std::ceil(std::max(
                                       static_cast<double>(full->width) / w, static_cast<double>(full->height) / h))) +
                                       1
                                 : 0U;
  // The grey a grey ground would be: the commonest unsaturated level along
  // the picture's edge, by steps of kGreyStep.
  std::array<std::int64_t, 256 / kGreyStep> grey_levels{};
  std::array<std::int64_t, 256 / kGreyStep> grey_sums{};
  auto look = [&](std::size_t i) {
    const std::uint8_t* p = &rgb[i * 3];
    if (near_white(p) || near_black(p) || std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > kGreySpread) {
      return;
    }
    const int level = (p[0] + p[1] + p[2]) / 3;
    grey_levels[static_cast<std::size_t>(level / kGreyStep)] += 1;
    grey_sums[static_cast<std::size_t>(level / kGreyStep)] += level;
  };
  for_each_border_pixel(w, h, look);
  // Of near-white, near-black and that grey, the ground is the one whose
  // pixels the picture's edge reaches most of: outlines drawn along the
  // edge (walls from the picture's corner) are thin, the ground between
  // the screens is wide.
  const Reached paper = reached_from_edge(rgb, w, h, near_white);
  const std::uint64_t light = paper.count;
  const std::uint64_t dark = reached_from_edge(rgb, w, h, near_black).count;
  const auto top = static_cast<std::size_t>(std::max_element(grey_levels.begin(), grey_levels.end()) - grey_levels.begin());
  if (grey_levels[top] > 0) {
    const int level = static_cast<int>(grey_sums[top] / grey_levels[top]);
    const Rgb grey{level, level, level};
    // Only pixels nearer the grey than white and black count to it: a grey
    // within the same-colour distance of white (blends along the edge)
    // would take the whole of a white ground for its own.
    const auto near_grey = [&](const std::uint8_t* p) {
      const int d = distance2(p, grey);
      return d < kSameColour && d < distance2(p, Rgb{255, 255, 255}) && d < distance2(p, Rgb{0, 0, 0});
    };
    const std::uint64_t greys = reached_from_edge(rgb, w, h, near_grey).count;
    // A grey drawn along the edge lies along the full-size edge too, over
    // as many pixels as its working pixels there stand for; one the
    // full-size edge shows under half as much of is only a thin white or
    // black ground blended with a screen beside it.
    bool drawn = true;
    if (shrunk) {
      std::uint64_t edge_greys = 0;
      for_each_border_pixel(w, h, [&](std::size_t i) { edge_greys += near_grey(&rgb[i * 3]) ? 1 : 0; });
      const double stands_for = static_cast<double>(full->width) / w * (static_cast<double>(full->height) / h);
      const EdgeBand band = full_edge_band(*full, band_depth, near_grey);
      drawn = 2.0 * static_cast<double>(band.grey) >= static_cast<double>(edge_greys) * stands_for;
    }
    if (drawn && greys > light && greys > dark) return Ground{Ground::Grey, grey, edge_noise(rgb, w, h, near_grey)};
  }
  if (light > dark) {
    // Paper a little off white (a light-grey sheet, 232 say) lies on both
    // sides of the near-white limit once a JPEG has added its noise: its
    // ground is its own colour, as a grey ground's is.
    // Shrunk, the sheet's colour is the full-size edge's: the working
    // copy's may be a thin sheet tinted by a screen beside it.
    Rgb sheet = paper.mean();
    if (shrunk) {
      const EdgeBand band = full_edge_band(*full, band_depth, [](const std::uint8_t*) { return false; });
      if (band.white.count > 0) sheet = band.white.mean();
    }
    const double noise = edge_noise(rgb, w, h, near_white);
    const double off = std::max(kPaperOffWhiteLevels, kNoiseSpan * noise);
    if (distance2(sheet, Rgb{255, 255, 255}) > 3 * off * off) return Ground{Ground::Grey, sheet, noise};
    return Ground{Ground::Light, {}, noise};
  }
  if (dark > light) return Ground{Ground::Dark, {}, edge_noise(rgb, w, h, near_black)};
  // The working copy's edge reaches neither: lines of ground at the
  // full-size edge too thin to survive the shrink are the ground still.
  if (shrunk && light == 0) {
    const EdgeBand band = full_edge_band(*full, band_depth, [](const std::uint8_t*) { return false; });
    if (band.white.count > band.black) return Ground{Ground::Light, {}};
    if (band.black > band.white.count) return Ground{Ground::Dark, {}};
  }
  // Screens that fill the picture to its edges: the commoner of near-white
  // and near-black over the whole picture, dark when that ties too.
  std::int64_t light_count = 0;
  std::int64_t dark_count = 0;
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    light_count += near_white(&rgb[i * 3]) ? 1 : 0;
    dark_count += near_black(&rgb[i * 3]) ? 1 : 0;
  }
  return Ground{light_count > dark_count ? Ground::Light : Ground::Dark, {}};
}

}  // namespace tarnis::ledmap::analysis
