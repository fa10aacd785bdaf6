#pragma once
// Pictures embedded at build time, drawn by a generator of our own.

#include <cstdint>
#include <span>

namespace tarnis::app {

// The window icon: a 256 × 256 PNG.
std::span<const std::uint8_t> icon_png();
// The top bar's logo: a 96 × 96 PNG.
std::span<const std::uint8_t> logo_png();

}  // namespace tarnis::app
