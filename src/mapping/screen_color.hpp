#pragma once
// The one colour of each LED screen, wherever screens are told apart by
// colour (the detection window's swatches, the pixel map, the screen
// outlines): neighbouring indices get hues far apart, so adjacent screens
// never look alike.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnis::mapping {

// Straight sRGB, 0..255, alpha last.
using Rgba8 = std::array<std::uint8_t, 4>;

// Screen `index`'s colour: hue fract(index × 0.137 + 0.52), saturation 0.7,
// value 1, by the six-sector HSV rule, each channel × 255 with the fraction
// dropped; alpha 255.
Rgba8 screen_color(std::size_t index);

}  // namespace tarnis::mapping
