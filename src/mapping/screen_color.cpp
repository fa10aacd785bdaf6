#include "mapping/screen_color.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnis::mapping {

namespace {

constexpr double kHueStep = 0.137;
constexpr double kHueStart = 0.52;
constexpr double kSaturation = 0.7;
constexpr double kValue = 1.0;

std::uint8_t channel(double c) { return static_cast<std::uint8_t>(std::clamp(c * 255.0, 0.0, 255.0)); }

}  // namespace

Rgba8 screen_color(std::size_t index) {
  // In double, so that large indices still keep a hue fraction.
  const double turns = static_cast<double>(index) * kHueStep + kHueStart;
  const double h = turns - std::floor(turns);
  const double scaled = h * 6.0;
  // A hue a rounding away from 1 would land in a seventh sector.
  const int sector = std::min(static_cast<int>(scaled), 5);
  const double f = scaled - static_cast<double>(sector);
  const double v = kValue;
  const double p = v * (1.0 - kSaturation);
  const double q = v * (1.0 - kSaturation * f);
  const double t = v * (1.0 - kSaturation * (1.0 - f));
  const std::array<std::array<double, 3>, 6> sectors{{
      {v, t, p},
      {q, v, p},
      {p, v, t},
      {p, q, v},
      {t, p, v},
      {v, p, q},
  }};
  const std::array<double, 3>& rgb = sectors[static_cast<std::size_t>(sector)];
  return {channel(rgb[0]), channel(rgb[1]), channel(rgb[2]), 255};
}

}  // namespace tarnis::mapping
