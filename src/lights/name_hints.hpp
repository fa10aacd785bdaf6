#pragma once
// Hints that a fixture's name gives about its type: a laser's colour
// ("Laser 532 nm", "Laser đỏ"), the power in watts ("Laser 500mW",
// "RGB 2,5W") and the cell grid of an LED matrix ("LED Matrix 5x5"). A new
// fixture type takes them from its group's name; none is ever required.

#include <cstdint>
#include <optional>
#include <string_view>

#include "project/fixture_types.hpp"

namespace tarnis::lights {

// The colour that the name's words give (colour names in English or
// Vietnamese, wavelengths in nanometres as a word of their own); Rgb when
// they give none or say "rgb", "full", "fullcolor" or "color".
project::LaserColor laser_color_from_name(std::string_view name);

// The first power in the name written as a number followed by "w" or "mw"
// (a decimal comma counts as a point), if it lies above 0.05 W and at most
// 100 W. Larger ratings are a lamp's, not a laser's output.
std::optional<float> power_from_name(std::string_view name);

// N of the first word "NxN" with N from 2 to 8.
std::optional<std::uint32_t> grid_from_name(std::string_view name);

}  // namespace tarnis::lights
