// Blends of two colours as the map analysis reads them: the share of one
// in a pixel that mixes two, whether a pixel lies on such a mix, and the
// fill's colour smeared by a JPEG. Declared in edges.hpp.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ledmap/edges.hpp"

namespace tarnis::ledmap::analysis {

namespace {

// Where p projects onto the line from `from` to `to` (the share of `to`,
// unclamped), and the squared length of that line.
struct Along {
  double share;
  double length;
};
Along along(const std::uint8_t* p, const Rgb& from, const Rgb& to) {
  double dot = 0;
  double length = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    dot += (p[c] - from[c]) * static_cast<double>(to[c] - from[c]);
    length += static_cast<double>(to[c] - from[c]) * (to[c] - from[c]);
  }
  return {length > 0 ? dot / length : 0.0, length};
}

// The squared distance of p from the mix of `from` and `to` at `share`.
double off_at(const std::uint8_t* p, const Rgb& from, const Rgb& to, double share) {
  double off = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    const double d = p[c] - from[c] - share * (to[c] - from[c]);
    off += d * d;
  }
  return off;
}

}  // namespace

double mix_share(const std::uint8_t* p, const Rgb& from, const Rgb& to) {
  const Along a = along(p, from, to);
  if (a.length < kSameColour) return -1;
  return off_at(p, from, to, a.share) < kSameColour ? a.share : -1;
}

bool smeared_fill(std::span<const std::uint8_t* const> run, const Rgb& ground, const Rgb& fill) {
  const double ground_luma = luma(ground);
  if (std::abs(luma(fill) - ground_luma) < kLumaClear) return false;
  const std::array<double, 2> d = chroma_apart(fill, ground);
  const double length = d[0] * d[0] + d[1] * d[1];
  if (length < kChromaApart * kChromaApart) return false;
  for (const std::uint8_t* p : run) {
    if (std::abs(luma(p) - ground_luma) > kLumaSmear) return false;
    const std::array<double, 2> c = chroma_apart(p, ground);
    const double t = (c[0] * d[0] + c[1] * d[1]) / length;
    const double off0 = c[0] - t * d[0];
    const double off1 = c[1] - t * d[1];
    if (t < -kShareSlack || t > 1 + kShareSlack || off0 * off0 + off1 * off1 > kChromaSmear * kChromaSmear) return false;
  }
  return true;
}

double off_mix2(const std::uint8_t* p, const Rgb& a, const Rgb& b) {
  const Along on = along(p, a, b);
  return off_at(p, a, b, on.length > 0 ? std::clamp(on.share, 0.0, 1.0) : 0.0);
}

bool no_fill_hue(const std::uint8_t* p, const Rgb& ground, const Rgb& fill) {
  const std::array<double, 2> f = chroma_apart(fill, ground);
  const std::array<double, 2> c = chroma_apart(p, ground);
  const double length2 = f[0] * f[0] + f[1] * f[1];
  return std::abs(c[0] * f[0] + c[1] * f[1]) < kStripHue * length2 &&
         std::abs(c[0] * f[1] - c[1] * f[0]) <= kChromaSmear * std::sqrt(length2);
}

// The share of `to` in p taken as a mix of `from` and `to`, as a JPEG
// shows it: its brightness kept at full resolution, its colour at half
// and smeared a pixel or two. Brightness and colour are weighed by how
// far each sets the two apart, colour by kChromaTrust less, so that where
// brightness tells the two apart it measures the mix; colour does where
// it does not. Linear in p and unclamped: a blur moves shares between
// pixels without changing their sum.
double seen_share(const std::uint8_t* p, const Rgb& from, const Rgb& to) {
  const double dy = luma(to) - luma(from);
  const double py = luma(p) - luma(from);
  const std::array<double, 2> dc = chroma_apart(to, from);
  const std::array<double, 2> pc = chroma_apart(p, from);
  const double length = dy * dy + kChromaTrust * (dc[0] * dc[0] + dc[1] * dc[1]);
  if (length <= 0) return 0;
  return (py * dy + kChromaTrust * (pc[0] * dc[0] + pc[1] * dc[1])) / length;
}

}  // namespace tarnis::ledmap::analysis
