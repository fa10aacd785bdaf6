#include "ledmap/rectangles.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnis::ledmap::analysis {

namespace {

// Whether two edge boxes share pixels.
bool overlap(const Edges& a, const Edges& b) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; }

// How a thin strip `a` (at most `thin` pixels across, three times as long)
// lies along a region `b` three times its size, on the sides that face each
// other: the gap across (below 0 where they overlap), the length they share,
// and the strip's own length and width. None where `a` is no such strip or
// `b` is not that large (`larger` times its size).
struct Alongside {
  float gap = 0;
  float shared = 0;
  float length = 0;
  float width = 0;
  float before = 0;  // how far the strip reaches past the region at its start
  float after = 0;   // and at its end
};

std::optional<Alongside> alongside(const std::array<float, 4>& a, const std::array<float, 4>& b, float thin,
                                   float larger = kStripBeside) {
  const bool upright = a[2] <= thin && a[3] >= kStripLength * a[2];
  const bool lying = a[3] <= thin && a[2] >= kStripLength * a[3];
  if ((!upright && !lying) || b[2] * b[3] < larger * a[2] * a[3]) return std::nullopt;
  const std::size_t across = upright ? 0 : 1;
  const std::size_t along = 1 - across;
  return Alongside{
      std::max(b[across] - (a[across] + a[across + 2]), a[across] - (b[across] + b[across + 2])),
      std::min(a[along] + a[along + 2], b[along] + b[along + 2]) - std::max(a[along], b[along]), a[along + 2],
      a[across + 2], b[along] - a[along], a[along] + a[along + 2] - (b[along] + b[along + 2])};
}

}  // namespace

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
        if (area(shared) >= kRepeatShare * area(s) || frames_it) {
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
      piece[i] = s && std::abs(s->gap) <= kAlongGap && s->shared >= kAlongShare * (s->length - 2 * s->width);
      // A thicker frame's side may come apart too (a JPEG keeps colour in
      // blocks wider than it): whole, it shows both corners, each as long
      // as the side is thick.
      const std::optional<Alongside> w = alongside(rects[i], rects[j], kFrameSideThin * thin);
      piece[i] = piece[i] || (w && std::abs(w->gap) <= kAlongGap && std::abs(w->before - w->width) <= kAlongGap &&
                              std::abs(w->after - w->width) <= kAlongGap);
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
      if (!s || std::abs(s->gap) > kAlongGap || s->shared < kAlongShare * s->length) continue;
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
      strip[i] = t >= kStripMixLow && t <= kStripMixHigh && off < kSameColour;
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

void drop_shadows(std::vector<project::MapRegion>& regions, const Ground& ground, float reach) {
  if (ground == Ground::Dark) return;
  const Rgb paper = ground.colour();
  auto spread = [](const auto& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); };
  const double paper_luma = luma(paper);
  const int paper_spread = spread(paper);
  auto shade = [&](const project::MapRegion& r) {
    const Rgb c{r.color[0], r.color[1], r.color[2]};
    const double l = luma(c);
    return l < paper_luma && paper_luma - l <= kShadowDepth && spread(c) <= paper_spread + kShadeSpread;
  };
  std::vector<bool> shadow(regions.size(), false);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (!shade(regions[i])) continue;
    for (std::size_t j = 0; j < regions.size() && !shadow[i]; ++j) {
      if (j == i) continue;
      // A shadow is as long as its box, and may be as large.
      const std::optional<Alongside> s = alongside(regions[i].rect, regions[j].rect, reach, 1);
      shadow[i] = s && std::abs(s->gap) <= kAlongGap && s->shared >= kShadowAlong * s->length;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (!shadow[i]) regions[kept++] = regions[i];
  }
  regions.resize(kept);
}

void sort_reading_order(std::vector<project::MapRegion>& regions, std::uint32_t height) {
  const double band_height = height / static_cast<double>(kBands);
  auto band = [&](const project::MapRegion& r) { return static_cast<std::int64_t>(r.rect[1] / band_height); };
  std::stable_sort(regions.begin(), regions.end(), [&](const project::MapRegion& a, const project::MapRegion& b) {
    const std::int64_t ba = band(a);
    const std::int64_t bb = band(b);
    return ba != bb ? ba < bb : a.rect[0] < b.rect[0];
  });
}

}  // namespace tarnis::ledmap::analysis
