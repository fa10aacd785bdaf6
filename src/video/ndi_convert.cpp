#include "video/ndi_convert.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "util/simd.hpp"
#include "video/ndi_abi.hpp"

namespace tarnis::video::ndi {

// Pixels are moved as 32-bit words whose lowest byte is the first in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

void copy_row(const std::uint8_t* src, std::uint32_t width, std::uint8_t* dst) {
  std::memcpy(dst, src, std::size_t{width} * 4);
}

// Indices are std::size_t so that the compiler sees plain strides and
// vectorises the loops (a 32-bit index may wrap, which hides them).
void rgbx_row(const std::uint8_t* src, std::uint32_t width, std::uint8_t* dst) {
  for (std::size_t x = 0; x < width; ++x) store32(dst + 4 * x, load32(src + 4 * x) | 0xFF000000u);
}

void bgra_row(const std::uint8_t* src, std::uint32_t width, std::uint8_t* dst) {
  std::size_t x = 0;
#if TARNIS_SSE2
  // Four pixels at a time: swapping the 16-bit halves of each pixel brings
  // R to byte 0 and B to byte 2; G and the full alpha are merged back in.
  // The compiler's own vectorisation of the loop below needs twice the
  // instructions (it has no 16-bit shuffle for it).
  const __m128i red_blue = _mm_set1_epi32(0x00FF00FF);
  const __m128i green = _mm_set1_epi32(0x0000FF00);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; x + 4 <= width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    const __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    const __m128i out =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(swapped, red_blue), _mm_and_si128(v, green)), alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), out);
  }
#endif
  for (; x < width; ++x) {
    const std::uint32_t v = load32(src + 4 * x);
    store32(dst + 4 * x, ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | 0xFF000000u);
  }
}

// The BT.709 terms per 8-bit value, so that a pixel costs additions only:
//   R = (298 (Y − 16) + 459 (V − 128) + 128) >> 8
//   G = (298 (Y − 16) − 55 (U − 128) − 136 (V − 128) + 128) >> 8
//   B = (298 (Y − 16) + 541 (U − 128) + 128) >> 8
// each clamped to 0..255.
struct YuvTables {
  std::array<std::int32_t, 256> y{};  // 298 (Y − 16) + 128, the rounding folded in
  std::array<std::int32_t, 256> rv{};
  std::array<std::int32_t, 256> gu{};
  std::array<std::int32_t, 256> gv{};
  std::array<std::int32_t, 256> bu{};
};

constexpr YuvTables make_tables() {
  YuvTables t;
  for (int i = 0; i < 256; ++i) {
    t.y[i] = 298 * (i - 16) + 128;
    t.rv[i] = 459 * (i - 128);
    t.gu[i] = -55 * (i - 128);
    t.gv[i] = -136 * (i - 128);
    t.bu[i] = 541 * (i - 128);
  }
  return t;
}
constexpr YuvTables kYuv = make_tables();

std::uint32_t clamp8(std::int32_t v) { return static_cast<std::uint32_t>(std::clamp(v >> 8, 0, 255)); }

std::uint32_t yuv_pixel(std::int32_t y, std::int32_t r, std::int32_t g, std::int32_t b) {
  return clamp8(y + r) | clamp8(y + g) << 8 | clamp8(y + b) << 16 | 0xFF000000u;
}

void uyvy_row(const std::uint8_t* src, std::uint32_t width, std::uint8_t* dst) {
  const std::size_t pairs = width / 2;
  for (std::size_t p = 0; p < pairs; ++p) {
    const std::uint8_t* s = src + 4 * p;
    const std::int32_t r = kYuv.rv[s[2]];
    const std::int32_t g = kYuv.gu[s[0]] + kYuv.gv[s[2]];
    const std::int32_t b = kYuv.bu[s[0]];
    store32(dst + 8 * p, yuv_pixel(kYuv.y[s[1]], r, g, b));
    store32(dst + 8 * p + 4, yuv_pixel(kYuv.y[s[3]], r, g, b));
  }
  if (width % 2 != 0) {
    // The last pixel is the first half of a pair whose V still follows it.
    const std::uint8_t* s = src + 4 * pairs;
    store32(dst + 8 * pairs,
            yuv_pixel(kYuv.y[s[1]], kYuv.rv[s[2]], kYuv.gu[s[0]] + kYuv.gv[s[2]], kYuv.bu[s[0]]));
  }
}

}  // namespace

std::optional<std::size_t> min_row_bytes(std::uint32_t fourcc, std::uint32_t width) {
  switch (fourcc) {
    case abi::kFourccRgba:
    case abi::kFourccRgbx:
    case abi::kFourccBgra:
    case abi::kFourccBgrx:
      return std::size_t{width} * 4;
    case abi::kFourccUyvy:
    case abi::kFourccUyva:
      return (std::size_t{width} + 1) / 2 * 4;
    default:
      return std::nullopt;
  }
}

void convert_to_rgba(std::uint32_t fourcc, const std::uint8_t* src, std::size_t stride, std::uint32_t width,
                     std::uint32_t height, std::uint8_t* dst) {
  void (*row)(const std::uint8_t*, std::uint32_t, std::uint8_t*) = nullptr;
  switch (fourcc) {
    case abi::kFourccRgba: row = copy_row; break;
    case abi::kFourccRgbx: row = rgbx_row; break;
    case abi::kFourccBgra:
    case abi::kFourccBgrx: row = bgra_row; break;
    case abi::kFourccUyvy:
    case abi::kFourccUyva: row = uyvy_row; break;
    default: return;
  }
  const std::size_t out_row = std::size_t{width} * 4;
  auto rows = [&](std::uint32_t begin, std::uint32_t end) {
    for (std::uint32_t y = begin; y < end; ++y) row(src + y * stride, width, dst + y * out_row);
  };
  // A full-HD frame is split over the data-parallel pool in bands of at
  // least 64k pixels; a small one is not worth the hand-off.
  const std::uint32_t band = std::max<std::uint32_t>(1, (1u << 16) / std::max<std::uint32_t>(width, 1));
  if (height <= band) {
    rows(0, height);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, height, band),
                    [&](const tbb::blocked_range<std::uint32_t>& r) { rows(r.begin(), r.end()); });
}

}  // namespace tarnis::video::ndi
