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

double mix_share(const std::uint8_t* p, const Rgb& from, const Rgb& to) {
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

bool smeared_fill(std::span<const std::uint8_t* const> run, const Rgb& ground, const Rgb& fill) {
  const auto luma = [](const auto& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; };
  const auto chroma = [](const auto& c) {
    return std::array<double, 2>{-0.1687 * c[0] - 0.3313 * c[1] + 0.5 * c[2], 0.5 * c[0] - 0.4187 * c[1] - 0.0813 * c[2]};
  };
  const double ground_luma = luma(ground);
  if (std::abs(luma(fill) - ground_luma) < kLumaClear) return false;
  const auto g = chroma(ground);
  const auto f = chroma(fill);
  const std::array<double, 2> d{f[0] - g[0], f[1] - g[1]};
  const double length = d[0] * d[0] + d[1] * d[1];
  if (length < kChromaApart * kChromaApart) return false;
  for (const std::uint8_t* p : run) {
    if (std::abs(luma(p) - ground_luma) > kLumaSmear) return false;
    const auto c = chroma(p);
    const double t = ((c[0] - g[0]) * d[0] + (c[1] - g[1]) * d[1]) / length;
    const double off0 = c[0] - g[0] - t * d[0];
    const double off1 = c[1] - g[1] - t * d[1];
    if (t < -kShareSlack || t > 1 + kShareSlack || off0 * off0 + off1 * off1 > kChromaSmear * kChromaSmear) return false;
  }
  return true;
}

double off_mix2(const std::uint8_t* p, const Rgb& a, const Rgb& b) {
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

// The share of `to` in p taken as a mix of `from` and `to`, as a JPEG
// shows it: its brightness kept at full resolution, its colour at half
// and smeared a pixel or two. Brightness and colour are weighed by how
// far each sets the two apart, colour by kChromaTrust less, so that where
// brightness tells the two apart it measures the mix; colour does where
// it does not. Linear in p and unclamped: a blur moves shares between
// pixels without changing their sum.
double seen_share(const std::uint8_t* p, const Rgb& from, const Rgb& to) {
  const auto luma = [](double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; };
  const double dy = luma(to[0], to[1], to[2]) - luma(from[0], from[1], from[2]);
  const double py = luma(p[0], p[1], p[2]) - luma(from[0], from[1], from[2]);
  const std::array<double, 2> dc = chroma_apart(to, from);
  const std::array<double, 2> pc = chroma_apart(p, from);
  const double length = dy * dy + kChromaTrust * (dc[0] * dc[0] + dc[1] * dc[1]);
  if (length <= 0) return 0;
  return (py * dy + kChromaTrust * (pc[0] * dc[0] + pc[1] * dc[1])) / length;
}

}  // namespace tarnis::ledmap::analysis
