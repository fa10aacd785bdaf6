#pragma once
// The one picture resizer of the program: 8-bit RGBA in, a triangle (tent)
// filter as wide as the shrink asks (one input pixel when enlarging), taps
// beyond the edges clamped to the edge pixels, weights normalised. Any ratio
// of any size works, unlike stb_image_resize 0.96, which aborts on an
// assertion for ordinary ratios such as 5760 to 4096.
//
// Two lights, one filter: kBytes runs in 14-bit fixed point (SSE2 where the
// processor has it, the same bytes either way) and is fast enough for a
// video frame on the interface thread; kSrgbAlpha runs in float, since
// linear light needs more than 8 bits between the passes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnis::picture {

enum class Light : std::uint8_t {
  // The bytes averaged as they are, alpha as a fourth channel.
  kBytes,
  // sRGB bytes averaged in linear light, colours weighted by alpha so that
  // clear pixels do not darken their neighbours.
  kSrgbAlpha,
};

// A picture in memory: `height` rows of `width` RGBA pixels, each row
// `stride` bytes after the one before (at least width × 4; the bytes past a
// row's pixels are never read).
struct RgbaRows {
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
};

// Resizes `rgba` (`width` × `height`, 4 bytes a pixel, rows packed) to
// `out_width` × `out_height`. `out_channels` is 4 (RGBA) or 3 (RGB, alpha
// dropped; only with kBytes). Every size is at least 1.
std::vector<std::uint8_t> resize(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t out_width, std::uint32_t out_height, Light light,
                                 std::uint32_t out_channels = 4);

// The same resize into the caller's buffer, which holds `out_width` ×
// `out_height` pixels of `out_channels` bytes, rows packed. Nothing is
// written when a size is 0, the rows are shorter than their pixels or
// `out` is too small.
void resize_into(const RgbaRows& in, std::span<std::uint8_t> out, std::uint32_t out_width, std::uint32_t out_height,
                 Light light, std::uint32_t out_channels = 4);

// sRGB byte to linear light, and linear light (0..1) to the nearest sRGB byte.
float srgb_to_linear(std::uint8_t byte);
std::uint8_t linear_to_srgb(float linear);

}  // namespace tarnis::picture
