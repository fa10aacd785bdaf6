#pragma once
// Edges: each screen's rectangle found again on the full-size picture,
// where its fill's colour ends, then grown over the outline stroke drawn
// round it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ledmap/map_model.hpp"
#include "ledmap/picture.hpp"

namespace tarnis::ledmap::analysis {

// Edges as integers: left, top, right, bottom (right and bottom exclusive).
using Edges = std::array<std::int64_t, 4>;


  // The share of `to` in p taken as a mix of `from` and `to`; -1 where p
  // lies off the line between them by the same-colour distance or more.
double mix_share(const std::uint8_t* p, const Rgb& from, const Rgb& to);

  // Whether every pixel of `run` is the fill's colour smeared over the
  // ground: a JPEG keeps brightness at full resolution but colour at half,
  // so beside a fill clearly brighter or darker than the ground a pixel or
  // two of the ground's brightness, tinted toward the fill's colour, is
  // the fill's edge blurred, not a stroke (in RGB they are no mix of the two).
bool smeared_fill(std::span<const std::uint8_t* const> run, const Rgb& ground, const Rgb& fill);

// The colour (the two chroma channels of a JPEG) of `p` apart from that
// of `from`.
template <typename P>
inline std::array<double, 2> chroma_apart(const P& p, const Rgb& from) {
  const auto cb = [](double r, double g, double b) { return -0.1687 * r - 0.3313 * g + 0.5 * b; };
  const auto cr = [](double r, double g, double b) { return 0.5 * r - 0.4187 * g - 0.0813 * b; };
  return {cb(p[0], p[1], p[2]) - cb(from[0], from[1], from[2]), cr(p[0], p[1], p[2]) - cr(from[0], from[1], from[2])};
}

// The share of `to` in p taken as a mix of `from` and `to` as a JPEG shows
// it: by brightness where that sets the two apart, else by colour;
// unclamped.
double seen_share(const std::uint8_t* p, const Rgb& from, const Rgb& to);

// The squared distance of p from the nearest mix of `a` and `b`.
double off_mix2(const std::uint8_t* p, const Rgb& a, const Rgb& b);

// Whether p holds none of the fill's hue: its colour (the two chroma
// channels) off the ground's by less than kStripHue of the fill's along
// the fill's hue, either way, and by at most kChromaSmear across it. The
// paper shaded, or a grey stroke; never the fill blurred into the ground,
// which keeps a part of its hue. Only for a fill of a hue of its own.
bool no_fill_hue(const std::uint8_t* p, const Rgb& ground, const Rgb& fill);

// Step 5: the rectangle's edges found again on the full-size picture, where
// the region's colour ends, then grown over outline strokes drawn around it.
class EdgeFinder {
 public:
  EdgeFinder(const Picture& picture, std::uint32_t margin, const Ground& ground)
      : p_(picture), m_(static_cast<std::int64_t>(margin)), ground_(ground) {}

  // The colour the full-size picture shows inside `box` (x, y, w, h): the
  // commonest, by bins of kColourBinBits on each channel, at a 24 × 24 grid of points
  // that are not background. Panel lines and labels pull the working
  // copy's mean away from the panels' colour, which is the one whose end
  // is the screen's edge. `mean` when every point is background.
  Rgb fill_colour(const std::array<std::int64_t, 4>& box, const Rgb& mean) const;

  // The edges of `box` (x, y, w, h) where the colour ends, looked for within
  // the margin of each edge at 24 sample lines across it; an edge without
  // a match keeps its place. `textured`: the box is that of a patch of ink
  // (add_textured), blur around it included.
  Edges exact(const std::array<std::int64_t, 4>& box, const Rgb& colour, const Edges& limit, bool textured) const;

  // How far each edge grows over an outline stroke drawn around the fill:
  // the stroke's width where, at half the sample lines or more, a run of
  // at most kMaxGrow pixels that are neither ground nor the fill lies just
  // outside the edge with the ground (or the picture's edge) on its far
  // side. The stroke may be of any colour, white on a dark ground too. Open
  // ground, a touching box and a wider stroke do not grow the edge.
  Edges growth(const Edges& e, const Rgb& colour) const;

 private:
  using Samples = std::array<std::int64_t, kEdgeSamples>;

  // A panel grid whose step divides the samples' spacing may put every
  // sample on a grid line, where the colour is met nowhere along the
  // edges. The samples (`rows` when `are_rows`, else columns, over [from,
  // to)) are moved two pixels along when, at the 24 × 24 points inside the
  // box `e`, the colour is met there more than twice as often.
  Samples off_grid_lines(const Samples& s, std::int64_t from, std::int64_t to, std::int64_t size, bool are_rows,
                         const Edges& e, const Rgb& colour) const;

  // 24 lines spread evenly over [from, to), clamped into the picture.
  static Samples samples(std::int64_t from, std::int64_t to, std::int64_t size) {
    Samples out{};
    for (int k = 0; k < kEdgeSamples; ++k) {
      out[static_cast<std::size_t>(k)] = std::clamp<std::int64_t>(from + (to - from) * (2 * k + 1) / 48, 0, size - 1);
    }
    return out;
  }

  static bool same(const std::uint8_t* p, const Rgb& colour) { return distance2(p, colour) < kSameColour; }

  static constexpr int kBinLevels = 256 >> kColourBinBits;  // bins a channel
  static constexpr std::size_t kBins = std::size_t{1} << (3 * (8 - kColourBinBits));
  static std::size_t bin(const std::uint8_t* p) {
    constexpr int k = kColourBinBits;
    return (std::size_t{p[0]} >> k) << (2 * (8 - k)) | (std::size_t{p[1]} >> k) << (8 - k) | std::size_t{p[2]} >> k;
  }

  // What a line of samples outside an edge shows of an outline stroke: how
  // far the edge grows over it (0: not at all), and the stroke's measured
  // width (below 0 where there is no stroke, also when it is too wide to
  // grow over).
  struct Stroke {
    int grow = 0;
    double width = -1;
    bool shade = false;  // the paper darkened from the edge out, fading (a shadow's look)
    int run = 0;  // how far the edge would grow were the stroke an outline, too wide or not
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
  Stroke stroke_width(std::int64_t x, std::int64_t y, const std::array<int, 2>& d, const Rgb& colour) const;

  // This fill's share of a band of outlines it shares with another fill
  // drawn edge to edge, the band starting at (x, y) and running in
  // direction d; 0 where the band ends at the ground, or at no fill
  // within kSharedBand pixels.
  int band_share(std::int64_t x, std::int64_t y, const std::array<int, 2>& d, const Rgb& colour) const;

  // Whether the mark starting at (x, y) and running in direction d is
  // another screen's outline, drawn beyond a line of ground from this
  // fill's own: no wider than an outline, with a fill of its own (neither
  // `colour` nor the ground) right beyond it. Two boxes outlined in one
  // colour a line or so apart each keep their own outline.
  bool neighbour_outline(std::int64_t x, std::int64_t y, const std::array<int, 2>& d, const Rgb& colour) const;

  // Whether the pixel at (x, y) is the fill's edge blurred into the pixel
  // beyond it in direction d: a mix of the two, holding some of each (a
  // smoothed re-export, antialiasing or a JPEG lays one there).
  bool fill_edge_blurred(std::int64_t x, std::int64_t y, const std::array<int, 2>& d, const Rgb& colour) const;

  const std::uint8_t* at(std::int64_t x, std::int64_t y) const {
    return &p_.rgba[(static_cast<std::size_t>(y) * p_.width + static_cast<std::size_t>(x)) * 4];
  }

  // The pixel n steps from (x, y) in direction d; none past the picture.
  const std::uint8_t* step(std::int64_t x, std::int64_t y, const std::array<int, 2>& d, int n) const {
    const std::int64_t px = x + n * d[0];
    const std::int64_t py = y + n * d[1];
    if (px < 0 || py < 0 || px >= p_.width || py >= p_.height) return nullptr;
    return at(px, py);
  }

  const Picture& p_;
  std::int64_t m_;
  Ground ground_;
};

}  // namespace tarnis::ledmap::analysis
