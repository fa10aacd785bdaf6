// The resizer against a plain tent filter in double precision, over a
// seeded family of shrinks and enlargements, rows at any stride, both
// output layouts and both lights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "picture/resize.hpp"

namespace tarnis::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One output sample of the tent: centred at (i + 0.5) × in / out - 0.5,
// reaching max(in / out, 1) samples either side, edges clamped.
std::vector<std::pair<std::uint32_t, double>> tent(std::uint32_t in, std::uint32_t out, std::uint32_t i) {
  const double scale = static_cast<double>(in) / out;
  const double reach = std::max(scale, 1.0);
  const double centre = (i + 0.5) * scale - 0.5;
  std::vector<std::pair<std::uint32_t, double>> taps;
  double sum = 0;
  for (auto j = static_cast<std::int64_t>(std::floor(centre - reach));
       j <= static_cast<std::int64_t>(std::ceil(centre + reach)); ++j) {
    const double w = 1.0 - std::abs(static_cast<double>(j) - centre) / reach;
    if (w <= 0) continue;
    taps.emplace_back(static_cast<std::uint32_t>(std::clamp<std::int64_t>(j, 0, in - 1)), w);
    sum += w;
  }
  for (auto& tap : taps) tap.second /= sum;
  return taps;
}

// Each channel averaged as a number, rows `stride` bytes apart.
std::vector<double> reference(const Bytes& px, std::uint32_t w, std::uint32_t h, std::size_t stride,
                              std::uint32_t ow, std::uint32_t oh) {
  std::vector<double> across(std::size_t{h} * ow * 4, 0.0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < ow; ++x) {
      for (const auto& [at, wt] : tent(w, ow, x)) {
        for (int c = 0; c < 4; ++c) across[(std::size_t{y} * ow + x) * 4 + c] += wt * px[y * stride + at * 4 + c];
      }
    }
  }
  std::vector<double> out(std::size_t{oh} * ow * 4, 0.0);
  for (std::uint32_t y = 0; y < oh; ++y) {
    for (const auto& [at, wt] : tent(h, oh, y)) {
      for (std::size_t i = 0; i < std::size_t{ow} * 4; ++i) out[y * ow * 4 + i] += wt * across[at * ow * 4 + i];
    }
  }
  return out;
}

TEST(PictureResize, BytesFollowThePlainTentAtAnyRatioStrideAndLayout) {
  std::mt19937 rng(4417);
  const auto pick = [&](std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
  };
  for (int n = 0; n < 300; ++n) {
    // Shrinks steep and mild, enlargements, one row or column, single pixels.
    const std::uint32_t w = pick(1, n % 3 == 0 ? 8 : 160);
    const std::uint32_t h = pick(1, n % 5 == 0 ? 3 : 90);
    const std::uint32_t ow = pick(1, n % 2 == 0 ? std::max(w, 2U) : 3 * w + 2);
    const std::uint32_t oh = pick(1, n % 4 == 0 ? std::max(h, 2U) : 2 * h + 3);
    const std::size_t stride = std::size_t{w} * 4 + (n % 3 == 1 ? pick(1, 23) : 0);
    // The padding differs from every pixel, so reading it shows; the
    // buffer ends where the last row's pixels end.
    Bytes rows(std::size_t{h - 1} * stride + std::size_t{w} * 4, 0x5A);
    Bytes packed(std::size_t{w} * h * 4);
    const bool extremes = n % 2 == 1;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t i = 0; i < w * 4; ++i) {
        const auto v = static_cast<std::uint8_t>(extremes ? (pick(0, 1) != 0 ? 255 : 0) : pick(0, 255));
        rows[y * stride + i] = v;
        packed[std::size_t{y} * w * 4 + i] = v;
      }
    }
    SCOPED_TRACE(::testing::Message() << w << "x" << h << " stride " << stride << " to " << ow << "x" << oh);
    const RgbaRows in{rows.data(), w, h, stride};

    Bytes rgba(std::size_t{ow} * oh * 4);
    resize_into(in, rgba, ow, oh, Light::kBytes);
    const std::vector<double> want = reference(rows, w, h, stride, ow, oh);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      ASSERT_NEAR(rgba[i], want[i], 1.0) << "byte " << i;
    }
    // Packed rows and the three-byte layout give the same bytes.
    ASSERT_EQ(resize(packed, w, h, ow, oh, Light::kBytes), rgba);
    const Bytes rgb = resize(packed, w, h, ow, oh, Light::kBytes, 3);
    ASSERT_EQ(rgb.size(), std::size_t{ow} * oh * 3);
    for (std::size_t p = 0; p < std::size_t{ow} * oh; ++p) {
      ASSERT_TRUE(std::equal(rgb.begin() + p * 3, rgb.begin() + p * 3 + 3, rgba.begin() + p * 4)) << "pixel " << p;
    }
    Bytes linear(std::size_t{ow} * oh * 4);
    resize_into(in, linear, ow, oh, Light::kSrgbAlpha);
    ASSERT_EQ(resize(packed, w, h, ow, oh, Light::kSrgbAlpha), linear);
  }
}

TEST(PictureResize, NothingIsWrittenForRowsOrBuffersThatDoNotFit) {
  const Bytes px(8 * 4 * 4, 200);
  struct Case {
    const char* what;
    RgbaRows in;
    std::size_t out_bytes;
  };
  const Case cases[] = {
      {"no pixels", {nullptr, 8, 4, 32}, 4 * 2 * 4},
      {"width 0", {px.data(), 0, 4, 32}, 4 * 2 * 4},
      {"stride shorter than a row", {px.data(), 8, 4, 28}, 4 * 2 * 4},
      {"output buffer short by a byte", {px.data(), 8, 4, 32}, 4 * 2 * 4 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out(c.out_bytes, 7);
    resize_into(c.in, out, 4, 2, Light::kBytes);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 7; }));
  }
}

}  // namespace
}  // namespace tarnis::picture
