#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "ledmap/edges.hpp"

namespace tarnis::ledmap::analysis {

Edges EdgeFinder::growth(const Edges& e, const Rgb& colour) const {
  const Samples rows = samples(e[1], e[3], p_.height);
  const Samples cols = samples(e[0], e[2], p_.width);
  Edges grow{};
  std::array<double, 4> side_width{};
  std::array<bool, 4> side_shaded{};
  std::array<bool, 4> side_plain{};  // the ground right past the edge: no outline on this side
  Edges outline_grow{};  // each side's growth were its stroke an outline
  const std::array<std::array<int, 2>, 4> outward{{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}};
  // The edge's own line of no hue beside a fill of a hue of its own is a
  // grey stroke of the fill's brightness, taken in already with the fill:
  // that side shows the outline, not the plain ground.
  const Rgb paper = ground_.colour();
  const std::array<double, 2> hue = chroma_apart(colour, paper);
  const bool hued = std::hypot(hue[0], hue[1]) >= kChromaApart;
  const auto taken_in = [&](std::int64_t x, std::int64_t y) {
    return hued && x >= 0 && y >= 0 && x < p_.width && y < p_.height && !same(at(x, y), colour) &&
           no_fill_hue(at(x, y), paper, colour);
  };
  for (std::size_t side = 0; side < 4; ++side) {
    const bool vertical = side % 2 == 0;  // left or right edge: a column of samples
    const std::int64_t line = side < 2 ? e[side] - 1 : e[side];
    std::array<int, kMaxGrow + 2> at_least{};  // samples whose stroke is at least this wide
    std::array<int, kMaxGrow + 2> run_at_least{};  // the same, were every stroke an outline
    std::array<double, kEdgeSamples> widths{};
    std::array<int, kEdgeSamples> shares{};  // this fill's share of a band it shares with another
    int shared = 0;
    int shaded = 0;
    int plain = 0;  // samples with the ground right past the edge
    for (int k = 0; k < kEdgeSamples; ++k) {
      const std::int64_t across = vertical ? rows[static_cast<std::size_t>(k)] : cols[static_cast<std::size_t>(k)];
      const std::int64_t sx = vertical ? line : across;
      const std::int64_t sy = vertical ? across : line;
      const Stroke stroke = stroke_width(sx, sy, outward[side], colour);
      for (int g = 1; g <= stroke.grow; ++g) ++at_least[static_cast<std::size_t>(g)];
      for (int g = 1; g <= stroke.run; ++g) ++run_at_least[static_cast<std::size_t>(g)];
      widths[static_cast<std::size_t>(k)] = stroke.width;
      shaded += stroke.shade ? 1 : 0;
      plain += line >= 0 && line < (vertical ? p_.width : p_.height) && ground_.is_ground(at(sx, sy)) &&
                       !taken_in(sx - outward[side][0], sy - outward[side][1])
                   ? 1
                   : 0;
      if (stroke.grow == 0) {
        const int share = band_share(sx, sy, outward[side], colour);
        if (share > 0) shares[static_cast<std::size_t>(shared++)] = share;
      }
    }
    std::nth_element(widths.begin(), widths.begin() + kEdgeSamples / 2, widths.end());
    side_width[side] = widths[kEdgeSamples / 2];
    side_shaded[side] = 2 * shaded >= kEdgeSamples;
    side_plain[side] = 2 * plain >= kEdgeSamples;
    for (int g = kMaxGrow + 1; g >= 1; --g) {
      if (2 * at_least[static_cast<std::size_t>(g)] >= kEdgeSamples) {
        grow[side] = g;
        break;
      }
    }
    for (int g = kMaxGrow + 1; g >= 1; --g) {
      if (2 * run_at_least[static_cast<std::size_t>(g)] >= kEdgeSamples) {
        outline_grow[side] = g;
        break;
      }
    }
    // One stroke runs along the whole side: the middle of its widths
    // there, not each sample's own, tells an outline from a frame.
    if (side_width[side] >= 0 && side_width[side] <= kMaxGrow + 0.5) {
      grow[side] = std::max(grow[side], outline_grow[side]);
    }
    // Outlines between two fills drawn edge to edge: each fill takes its
    // share of the band, where most of the side shows one.
    if (grow[side] == 0 && 2 * shared >= kEdgeSamples) {
      std::nth_element(shares.begin(), shares.begin() + shared / 2, shares.begin() + shared);
      grow[side] = shares[static_cast<std::size_t>(shared / 2)];
    } else if (grow[side] == 0) {
      // One outline runs along the whole side, part of it by the ground
      // and part by a neighbour drawn against it: both parts tell its
      // width.
      for (int k = 0; k < shared; ++k) {
        const int share = std::min(shares[static_cast<std::size_t>(k)], kMaxGrow + 1);
        for (int g = 1; g <= share; ++g) ++at_least[static_cast<std::size_t>(g)];
      }
      for (int g = kMaxGrow + 1; g >= 1 && grow[side] == 0; --g) {
        if (2 * at_least[static_cast<std::size_t>(g)] >= kEdgeSamples) grow[side] = g;
      }
    }
  }
  // An outline is drawn all round a box with one width, which a JPEG
  // blurs differently on each side (its colour is kept at half
  // resolution, in blocks whose seams fall anywhere along the stroke), and
  // a neighbour or a label may spoil one side's measure: where three sides
  // or more show a stroke, the middle of their widths decides for all of
  // them whether it is grown over, each side to its own outer edge.
  std::array<double, 4> stroked_widths{};
  std::size_t stroked = 0;
  for (std::size_t side = 0; side < 4; ++side) {
    stroked += side_width[side] >= 0 ? 1 : 0;
    stroked_widths[side] = side_width[side] >= 0 ? side_width[side] : std::numeric_limits<double>::infinity();
  }
  if (stroked >= 3) {
    std::sort(stroked_widths.begin(), stroked_widths.end());
    const double middle = (stroked_widths[(stroked - 1) / 2] + stroked_widths[stroked / 2]) / 2;
    const bool outline = middle <= kMaxGrow + 0.5;
    for (std::size_t side = 0; side < 4; ++side) {
      if (side_width[side] >= 0) grow[side] = outline ? std::max(grow[side], outline_grow[side]) : 0;
    }
  }
  // An outline runs all round its box: where one side shows the plain
  // ground right past its edge, the shades of the paper on the others are
  // the box's drop shadow, cast its way.
  if (std::any_of(side_plain.begin(), side_plain.end(), [](bool b) { return b; })) {
    for (std::size_t side = 0; side < 4; ++side) {
      if (side_shaded[side]) grow[side] = 0;
    }
  }
  return grow;
}

int EdgeFinder::band_share(std::int64_t x, std::int64_t y, const std::array<int, 2>& d, const Rgb& colour) const {
  auto pixel = [&](int n) { return step(x, y, d, n); };
  const std::uint8_t* first = pixel(0);
  if (first == nullptr || same(first, colour) || ground_.is_ground(first)) return 0;
  // The fill's edge blurred into the band shows no colour of the band's
  // own: the band's colour is the next pixel's (else a wide frame, its
  // edge blended with the fill's, passes for a band and another fill).
  const std::uint8_t* own = fill_edge_blurred(x, y, d, colour) ? pixel(1) : first;
  const Rgb band{own[0], own[1], own[2]};
  bool changed = false;  // past a pixel of another colour than the band's first
  for (int n = 1; n <= kSharedBand; ++n) {
    // The other fill: a run of one colour, wider than any outline grown
    // over, that is neither this fill's colour nor the ground; nor the
    // band's first colour, unless another outline lies between (a
    // neighbour whose fill is of about this fill's outline colour). The
    // neighbour's outline may be of this fill's colour: it is a part of
    // the band, never a fill (it is no wider than an outline).
    const std::uint8_t* a = pixel(n);
    if (a == nullptr || ground_.is_ground(a)) return 0;
    if (same(a, colour)) {
      changed = true;
      continue;
    }
    if (same(a, band) && !changed) continue;
    changed = true;
    const Rgb fill{a[0], a[1], a[2]};
    bool is_fill = true;
    for (int k = 1; k <= kMaxGrow + 1 && is_fill; ++k) {
      const std::uint8_t* q = pixel(n + k);
      is_fill = q != nullptr && same(q, fill) && !ground_.is_ground(q);
    }
    if (!is_fill) continue;
    // This fill's share: up to where the band's colour changes (two
    // outlines of their own colours), else half of it.
    for (int k = 1; k < n; ++k) {
      if (!same(pixel(k), band)) return k;
    }
    return n / 2;
  }
  return 0;
}

bool EdgeFinder::neighbour_outline(std::int64_t x, std::int64_t y, const std::array<int, 2>& d, const Rgb& colour) const {
  auto pixel = [&](int n) { return step(x, y, d, n); };
  const std::uint8_t* first = pixel(0);
  if (first == nullptr || ground_.is_ground(first) || same(first, colour)) return false;
  const Rgb mark{first[0], first[1], first[2]};
  // The mark is an outline (no wider than one grown over), and what lies
  // right beyond it is a fill of its own: wider than an outline, neither
  // this fill's colour nor the mark's nor the ground.
  for (int n = 1; n <= kMaxGrow; ++n) {
    const std::uint8_t* a = pixel(n);
    if (a == nullptr || ground_.is_ground(a)) return false;
    if (same(a, mark)) continue;
    if (same(a, colour)) return false;
    const Rgb fill{a[0], a[1], a[2]};
    for (int k = 1; k <= kMaxGrow; ++k) {
      const std::uint8_t* q = pixel(n + k);
      if (q == nullptr || !same(q, fill) || ground_.is_ground(q)) return false;
    }
    return true;
  }
  return false;
}

EdgeFinder::Samples EdgeFinder::off_grid_lines(const Samples& s, std::int64_t from, std::int64_t to, std::int64_t size, bool are_rows,
                       const Edges& e, const Rgb& colour) const {
  Samples moved{};
  for (std::size_t k = 0; k < s.size(); ++k) {
    moved[k] = s[k] + kStagger < std::min(to, size) ? s[k] + kStagger : std::max<std::int64_t>(s[k] - kStagger, std::max<std::int64_t>(from, 0));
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

EdgeFinder::Stroke EdgeFinder::stroke_width(std::int64_t x, std::int64_t y, const std::array<int, 2>& d, const Rgb& colour) const {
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
  const Rgb grey = ground_.colour();
  const double grey_luma = luma(grey);
  const double fill_luma_apart = luma(colour) - grey_luma;
  const std::array<double, 2> fill_chroma = chroma_apart(colour, grey);
  const double fill_chroma2 = fill_chroma[0] * fill_chroma[0] + fill_chroma[1] * fill_chroma[1];
  const auto fill_blurred_out = [&](const std::uint8_t* q) {
    if (std::abs(fill_luma_apart) < kLumaClear || fill_chroma2 < kChromaApart * kChromaApart) return false;
    const double by_luma = (luma(q) - grey_luma) / fill_luma_apart;
    const std::array<double, 2> c = chroma_apart(q, grey);
    const double by_colour = (c[0] * fill_chroma[0] + c[1] * fill_chroma[1]) / fill_chroma2;
    return by_luma >= 0 && by_luma <= 1 && std::abs(by_luma - by_colour) <= kShareAgree;
  };
  // A drop shadow: the ground darkened by a share, no hue of its own,
  // fading out to the ground within a few pixels, and clearly lighter
  // than the stroke it lies beyond. It belongs to no screen: the stroke
  // ends where it begins, with the shadow as its ground. A shadow falls
  // on paper only; on a dark ground it does not show.
  const Rgb plain = ground_.colour();
  const double plain_luma = luma(plain);
  const int plain_spread = std::max({plain[0], plain[1], plain[2]}) - std::min({plain[0], plain[1], plain[2]});
  const auto shadow_from = [&](int k, double darkest) {
    if (ground_ == Ground::Dark) return false;
    double first = 0;
    double last = 0;
    int length = 0;
    int plateau = 0;  // pixels from the first of its darkness
    int ramp = 0;     // pixels lighter than the first
    for (;; ++length) {
      if (length > kShadowReach) return false;
      const std::int64_t qx = x + (k + length) * d[0];
      const std::int64_t qy = y + (k + length) * d[1];
      if (qx < 0 || qy < 0 || qx >= p_.width || qy >= p_.height) break;
      const std::uint8_t* q = at(qx, qy);
      if (ground_.is_ground(q)) break;
      const double l = luma(q);
      const int spread = std::max({q[0], q[1], q[2]}) - std::min({q[0], q[1], q[2]});
      if (spread > plain_spread + kShadeSpread || l >= plain_luma || plain_luma - l > kShadowDepth) return false;
      if (length == 0) first = l;
      if (length > 0 && l < last - kLumaSmear) return false;  // a shadow only fades outward
      last = std::max(last, l);
      if (plateau == length && std::abs(l - first) <= kLumaSmear) ++plateau;
      ramp += length > 0 && l >= first + kLumaSmear ? 1 : 0;
    }
    if (length == 0) return false;
    // Lighter than the stroke by half the way to the ground at least: the
    // outer side of a light-grey stroke, blurred into the ground, is the
    // stroke's still. A deep shadow lies nearer the stroke, but it is
    // flat where the shape that casts it lies over it, a few pixels of one
    // darkness, or fades over two pixels or more with its blur, which a
    // stroke's blurred side never does.
    const double apart = first - darkest;
    return apart >= std::max(kLumaClear, (plain_luma - darkest) / 2) ||
           (apart >= kLumaClear && (plateau >= kShadowPlateau || ramp >= kShadowRamp));
  };
  // Right at the edge: the paper darkened (no hue of its own, within a
  // shadow's depth) and only lightening outward to the paper is a
  // shadow's look. Lightening over two pixels or more past its darkest,
  // it fades wider than any antialiased edge and is a shadow for sure;
  // narrower, it may be a light-grey stroke, which the sides of the box
  // tell apart (an outline runs all round it).
  // Beside a fill of a hue of its own only: no hue tells the paper's shade
  // from the fill blended into a grey stroke.
  const double fill_hue = std::sqrt(fill_chroma2);
  const auto no_hue = [&](const std::uint8_t* q) { return no_fill_hue(q, grey, colour); };
  const auto shade_from_edge = [&] {
    if (ground_ == Ground::Dark || fill_hue < kChromaApart) return std::pair{false, false};
    double darkest_here = 255;
    double last = 0;
    int ramp = 0;
    for (int k = 0;; ++k) {
      const std::int64_t qx = x + k * d[0];
      const std::int64_t qy = y + k * d[1];
      if (qx < 0 || qy < 0 || qx >= p_.width || qy >= p_.height) return std::pair{k > 0, ramp >= kShadowRamp};
      const std::uint8_t* q = at(qx, qy);
      if (ground_.is_ground(q)) return std::pair{k > 0, ramp >= kShadowRamp};
      const double l = luma(q);
      if (k >= kShadowReach || !no_hue(q) || l >= plain_luma || plain_luma - l > kShadowDepth ||
          (k > 0 && l < last - kLumaSmear)) {
        return std::pair{false, false};
      }
      darkest_here = std::min(darkest_here, l);
      ramp += l >= darkest_here + kLumaSmear ? 1 : 0;
      last = std::max(last, l);
    }
  };
  const auto [shade, fades] = shade_from_edge();
  // A thin stroke of the grey's brightness that the JPEG faded, core and
  // all, to within the ground's tolerance still shows a hue of its own:
  // clearly off the grey's, and no smear of the fill's (which lies along
  // the fill's hue, toward the ground). Only a grey ground leaves room for
  // a hue at its own brightness.
  const auto own_hue = [&](const std::uint8_t* q) {
    if (ground_ != Ground::Grey) return false;
    const std::array<double, 2> c = chroma_apart(q, grey);
    if (std::hypot(c[0], c[1]) < kChromaApart) return false;
    if (fill_hue < kChromaApart) return true;
    const double along = (c[0] * fill_chroma[0] + c[1] * fill_chroma[1]) / fill_chroma2;
    const double across = std::abs(c[0] * fill_chroma[1] - c[1] * fill_chroma[0]) / fill_hue;
    return along < -kShareSlack || along > 1 + kShareSlack || across > kChromaSmear;
  };
  if (fades) return {0, -1, true};
  std::array<const std::uint8_t*, kLongestRun> run{};
  int n = 0;
  double darkest = 255;
  const std::uint8_t* beyond = nullptr;
  bool shadow_beyond = false;  // the run ends at a drop shadow, not at the paper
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
             !(ground_ == Ground::Grey && std::abs(luma(q) - grey_luma) >= kLumaNoise && !fill_blurred_out(q)) &&
             !own_hue(q);
    };
    // A line of ground between this outline and another mark (the
    // outline of a box drawn a pixel away) ends the stroke all the same:
    // what lies beyond it is like nothing of the run nor of the fill (the
    // last strip of panels beyond a dark grid line is the screen's), and
    // of another brightness than the ground's (a stroke of the ground's
    // brightness is the one whose sides a JPEG fades into the ground).
    const auto other_mark = [&](int k) {
      const std::int64_t qx = x + k * d[0];
      const std::int64_t qy = y + k * d[1];
      if (n == 0 || qx < 0 || qy < 0 || qx >= p_.width || qy >= p_.height) return false;
      const std::uint8_t* q = at(qx, qy);
      return std::abs(luma(q) - grey_luma) >= kLumaClear && distance2(q, colour) >= 4 * kSameColour &&
             std::none_of(run.begin(), run.begin() + n,
                          [&](const std::uint8_t* r) { return distance2(q, Rgb{r[0], r[1], r[2]}) < 4 * kSameColour; });
    };
    if (ground_at(n) &&
        (n + 1 >= kLongestRun || ground_at(n + 1) || other_mark(n + 1) ||
         (n > 0 && neighbour_outline(x + (n + 1) * d[0], y + (n + 1) * d[1], d, colour))) &&
        (n > 0 || ground_at(n + 2))) {
      beyond = at(px, py);
      break;
    }
    // A first pixel that is but a blend of the fill and what lies past it
    // is the edge blurred, no stroke to tell a shadow from.
    const bool edge_blend = n == 1 && mix_share(run[0], colour, Rgb{at(px, py)[0], at(px, py)[1], at(px, py)[2]}) > 0;
    if (n > 0 && !edge_blend && shadow_from(n, darkest)) {
      beyond = at(px, py);
      shadow_beyond = true;
      break;
    }
    // The fill itself right at the edge: no stroke. Past a line of
    // another colour it is the last strip of panels beyond a grid line,
    // which a JPEG may have blurred off the edge found.
    if (n == kLongestRun || (n == 0 && same(at(px, py), colour))) return {};
    run[static_cast<std::size_t>(n)] = at(px, py);
    // The stroke's darkest pixel, past the first, where the fill may
    // blur into it.
    if (n > 0 || darkest == 255) darkest = n == 1 ? luma(at(px, py)) : std::min(darkest, luma(at(px, py)));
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
  // The paper darkened a little all through the run: a shadow (the
  // outline it lies beyond was taken in with the fill), never a stroke.
  // Not where a shadow lies beyond the run: the run is clearly darker than
  // that shadow, so it is the outline the shadow falls past, however near
  // the shadow's own darkness it lies.
  if (ground_ != Ground::Dark && !shadow_beyond && std::all_of(run.begin(), run.begin() + n, [&](const std::uint8_t* p) {
        const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
        return distance2(p, ground) < kOutlineApart && luma(p) < plain_luma && spread <= plain_spread + kShadeSpread;
      })) {
    return {};
  }
  // A single pixel that is a mix of the fill and the ground is the blur
  // of the edge, not a stroke (a stroke of such a shade is a pixel at
  // most).
  if (n == 1) {
    const double s = mix_share(run[0], ground, colour);
    if (s > 0 && s < 1) return {};
  }
  if (n <= 2 && smeared_fill(std::span(run.data(), static_cast<std::size_t>(n)), ground, colour)) return {};
  int farthest = -1;
  std::array<int, kLongestRun> apart{};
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
  // Every pixel of the run is a blend of the stroke with the fill or with
  // the ground, and no blend lies farther off the line from fill to
  // ground than the stroke itself: the pixels farthest off that line are
  // its core, and an antialiased outer pixel covered three quarters (far
  // from fill and ground both where the stroke lies nearer the fill) is
  // not. Where the stroke is itself a mix of the two, the farthest from
  // both is.
  std::array<double, kLongestRun> off_line{};
  for (int i = 0; i < n; ++i) off_line[static_cast<std::size_t>(i)] = off_mix2(run[static_cast<std::size_t>(i)], colour, ground);
  // A stroke of the ground's brightness is told from it by its colour
  // alone, which a JPEG keeps at half resolution: beside the fill it
  // averages the fill's colour with the stroke's while brightness stays
  // sharp. The run's first pixel, whose brightness lies on the fill's side
  // of the way to such a stroke pixel farther out (fill and stroke clearly
  // apart in brightness; not a mere blend of the first pixel with the
  // ground, as a stroke's antialiased outer side is), is the fill's edge,
  // however far its colour lies off the line from fill to ground (the
  // average of opposite hues is a grey of neither). It is no core, nor of
  // the stroke's colour. Only the pixel beside the fill: a stroke's core
  // of the fill's own brightness spans the pixels past it.
  const double fill_luma_here = luma(colour);
  const double ground_luma_run = luma(ground);
  for (int i = 0; i < std::min(n, 1); ++i) {
    const double inner = luma(run[static_cast<std::size_t>(i)]) - fill_luma_here;
    for (int j = i + 1; j < n; ++j) {
      const double l = luma(run[static_cast<std::size_t>(j)]);
      const double outer = l - fill_luma_here;
      const std::uint8_t* p = run[static_cast<std::size_t>(i)];
      const double toward_ground = mix_share(run[static_cast<std::size_t>(j)], ground, Rgb{p[0], p[1], p[2]});
      if (std::abs(l - ground_luma_run) < kLumaNoise && std::abs(outer) >= kLumaClear && inner / outer >= -kShareSlack &&
          inner / outer < 0.5 && !(toward_ground > 0 && toward_ground < 1)) {
        off_line[static_cast<std::size_t>(i)] = -1;
        apart[static_cast<std::size_t>(i)] = -1;
        break;
      }
    }
  }
  farthest = *std::max_element(apart.begin(), apart.begin() + n);
  const auto off_most = std::max_element(off_line.begin(), off_line.begin() + n);
  const bool off_the_line = *off_most >= kSameColour;
  const auto farthest_at = off_the_line ? off_most - off_line.begin()
                                        : std::max_element(apart.begin(), apart.begin() + n) - apart.begin();
  const bool colour_only =
      std::abs(luma(run[static_cast<std::size_t>(farthest_at)]) - luma(ground)) < kLumaNoise;
  const int near_tenths = colour_only ? kColourCoreTenths : kCoreTenths;
  std::array<int, 3> sums{};
  int count = 0;
  // A stroke of another brightness than the ground's: a pixel of the
  // ground's brightness is the ground, tinted by the stroke's colour that
  // the JPEG smeared over it, not the stroke (the brightness stays sharp).
  const double ground_luma_here = luma(ground);
  // Each pixel is measured on its own side of the core, the fill's inward
  // and the ground's outward: an antialiased stroke's outer pixel, half
  // the stroke and half a ground far from it, stays far from the fill and
  // yet is no part of the stroke's colour.
  const std::uint8_t* core_pixel = run[static_cast<std::size_t>(farthest_at)];
  const int core_to_fill = distance2(core_pixel, colour);
  const int core_to_ground = distance2(core_pixel, ground);
  for (int i = 0; i < n; ++i) {
    if (off_the_line) {
      if (10 * off_line[static_cast<std::size_t>(i)] < kOffLineCoreTenths * *off_most) continue;
      for (std::size_t c = 0; c < 3; ++c) sums[c] += run[static_cast<std::size_t>(i)][c];
      ++count;
      continue;
    }
    if (10 * apart[static_cast<std::size_t>(i)] < near_tenths * farthest) continue;
    const std::uint8_t* p = run[static_cast<std::size_t>(i)];
    const bool fill_side = i <= farthest_at;
    if (10 * (fill_side ? distance2(p, colour) : distance2(p, ground)) <
        near_tenths * (fill_side ? core_to_fill : core_to_ground)) {
      continue;
    }
    if (!colour_only && std::abs(luma(run[static_cast<std::size_t>(i)]) - ground_luma_here) < kLumaNoise) continue;
    for (std::size_t c = 0; c < 3; ++c) sums[c] += run[static_cast<std::size_t>(i)][c];
    ++count;
  }
  const Rgb stroke{sums[0] / count, sums[1] / count, sums[2] / count};
  const double stroke_luma = luma(stroke);
  const double fill_luma = luma(colour);
  // Outward of the core the stroke blurs into the ground, inward into the
  // fill. Where two of them differ in brightness, which the JPEG keeps
  // sharp, that tells the share (the colour, kept at half resolution,
  // smears a stroke a pixel or two further than it is drawn); else the
  // colour does (seen_share).
  const double ground_luma = luma(ground);
  const bool luma_tells = std::abs(stroke_luma - ground_luma) >= kLumaNoise;
  auto outer_share = [&](const std::uint8_t* p) { return std::clamp(seen_share(p, ground, stroke), 0.0, 1.0); };
  const bool alike_fill = std::abs(stroke_luma - fill_luma) < kLumaNoise;
  double width = 0;
  double ground_share = 0;
  // The stroke's core, as its colour was taken.
  const int core = static_cast<int>(farthest_at);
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
      width += std::clamp(seen_share(p, colour, stroke), 0.0, 1.0);
    } else {
      const double s = outer_share(p);
      width += s;
      ground_share += 1 - s;
    }
  }
  // A blur moves a part of the stroke across its sides without changing
  // how much of it there is: an antialiased edge leaves a part in the
  // fill's last line, a JPEG smears its colour a line or two into the fill
  // (at half resolution), and the outer pixel covered less than half may
  // pass for the ground. The stroke's shares of the lines on either side
  // of the run count toward its width, unclamped, so that a JPEG's
  // ringing, which swings both ways, cancels out.
  const auto pixel_at = [&](int k) -> const std::uint8_t* {
    const std::int64_t qx = x + k * d[0];
    const std::int64_t qy = y + k * d[1];
    if (qx < 0 || qy < 0 || qx >= p_.width || qy >= p_.height) return nullptr;
    return at(qx, qy);
  };
  double inner_part = 0;
  double outer_part = 0;
  for (int k = 1; k <= kBlurReach; ++k) {
    if (const std::uint8_t* q = pixel_at(-k)) inner_part += std::clamp(seen_share(q, colour, stroke), -1.0, 1.0);
    if (const std::uint8_t* q = pixel_at(n - 1 + k); q != nullptr && ground_.is_ground(q)) {
      outer_part += std::clamp(seen_share(q, ground, stroke), -1.0, 1.0);
    }
  }
  // A single pixel between the run and the ground, a blend of the two
  // that the run left out (taken for a shadow's edge), is the stroke's
  // antialiased outer side: a shadow fades over more.
  if (const std::uint8_t* q = pixel_at(n); q != nullptr && !ground_.is_ground(q)) {
    const std::uint8_t* after = pixel_at(n + 1);
    if (after == nullptr || ground_.is_ground(after)) outer_part += std::clamp(seen_share(q, ground, stroke), 0.0, 1.0);
  }
  width += inner_part + outer_part;
  const int run_grow = std::min(kMaxGrow + 1, static_cast<int>(std::lround(n - ground_share)));
  if (width > kMaxGrow + 0.5) return {0, width, shade, run_grow};
  return {run_grow, width, shade, run_grow};
}

bool EdgeFinder::fill_edge_blurred(std::int64_t x, std::int64_t y, const std::array<int, 2>& d, const Rgb& colour) const {
  const std::uint8_t* a = step(x, y, d, 0);
  const std::uint8_t* b = step(x, y, d, 1);
  if (a == nullptr || b == nullptr || same(b, colour)) return false;
  const double s = mix_share(a, colour, Rgb{b[0], b[1], b[2]});
  return s > 0 && s < 1;
}

}  // namespace tarnis::ledmap::analysis
