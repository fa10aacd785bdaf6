#pragma once
// Textures computed in code when the renderer is built: the gobo wheel, the
// haze-cloud volume and the dirty-lens picture. Fixed formulas and fixed
// seeds: every run, and every number of worker threads, gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnis::render::textures {

// One square single-channel picture per level, level 0 the full picture,
// each next level half the side (rounded down), ending at 1 x 1.
using MipChain = std::vector<std::vector<std::uint8_t>>;

constexpr int kGoboTypes = 16;
constexpr int kHazeSide = 64;
constexpr int kLensDirtSide = 512;

// Light let through gobo `type` at the point (x, y) of the gobo, both in
// -1..1: 0 blocked, 1 passes; type 14 gives grey values. Types past 15 give
// the grid of type 15.
float gobo_shape(std::uint32_t type, float x, float y);

// One mip chain per type in [first, last): `size` x `size` pictures, each
// pixel the mean of `supersampling`^2 samples. An empty range gives no chain.
std::vector<MipChain> gobo_images(int size, int supersampling, std::uint32_t first, std::uint32_t last);

// The mip chain of a `size` x `size` picture (2 x 2 box filter, rounded).
MipChain gobo_mips(std::span<const std::uint8_t> image, int size);

// Fractal value noise, four octaves, in 0..1.
float value_noise(float x, float y, std::uint32_t seed);

// The 64 x 64 x 64 haze volume, byte (x, y, z) at z * 4096 + y * 64 + x; it
// tiles seamlessly in all three directions.
std::vector<std::uint8_t> haze_noise();

// The 512 x 512 RGBA dirty-lens picture: grey, alpha 255.
std::vector<std::uint8_t> lens_dirt();

}  // namespace tarnis::render::textures
