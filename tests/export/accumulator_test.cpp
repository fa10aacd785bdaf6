// The frame accumulator: means and maxima in linear light, the sRGB bytes
// it gives back, and the lookup encoder that stands in for the power
// function.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <tuple>
#include <vector>

#include "export/frame_accumulator.hpp"

namespace tarnis::export_ {
namespace {

// A w x h picture whose every R, G, B byte is `code(x, y, c)`, alpha 7.
template <typename Code>
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, Code code) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 7);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t c = 0; c < 3; ++c) px[(std::size_t{y} * w + x) * 4 + c] = code(x, y, c);
    }
  }
  return px;
}

std::vector<std::uint8_t> solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return {r, g, b, 0};
}

TEST(export_accumulator, TableDecodesSrgb) {
  const auto& table = FrameAccumulator::srgb_to_linear();
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_FLOAT_EQ(table[255], 1.0f);
  EXPECT_NEAR(table[10], 0.003035f, 1e-6f);  // the linear part
  EXPECT_NEAR(table[128], 0.2158605f, 1e-6f);
}

TEST(export_accumulator, MeanAndBrightestInLinearLight) {
  // One pixel, samples black and white in R only; G holds 128 twice.
  FrameAccumulator acc(1, 1);
  ASSERT_TRUE(acc.add_rgba8(solid(0, 128, 255)));
  ASSERT_TRUE(acc.add_rgba8(solid(255, 128, 255)));
  EXPECT_EQ(acc.count(), 2u);
  struct Case {
    float mix;
    std::uint8_t r;
  };
  for (const Case& c : {Case{0.0f, 188}, Case{1.0f, 255}, Case{0.5f, 225}}) {
    const auto out = acc.to_rgba8(c.mix);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{c.r, 128, 255, 255})) << "mix " << c.mix;
  }
}

TEST(export_accumulator, SamplesOfOnePictureGiveItBack) {
  // Every code in every channel, on a picture of odd size that the rows'
  // tasks split: one sample, then a second of the same picture, at any mix.
  const std::uint32_t w = 67, h = 53;
  const auto px = picture(w, h, [](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    return static_cast<std::uint8_t>((x * 3 + y * 11 + c * 85) % 256);
  });
  std::vector<std::uint8_t> expected = px;
  for (std::size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;

  FrameAccumulator acc(w, h);
  for (int samples = 1; samples <= 2; ++samples) {
    ASSERT_TRUE(acc.add_rgba8(px));
    for (const float mix : {0.0f, 0.5f, 1.0f}) {
      EXPECT_EQ(acc.to_rgba8(mix), expected) << samples << " samples, mix " << mix;
    }
  }
}

TEST(export_accumulator, MixedSamplesMatchTheFormulaPerPixel) {
  // Three different pictures: each output byte is the formula's for that
  // pixel's own sum and maximum (no row or channel mixed up).
  const std::uint32_t w = 41, h = 37;
  FrameAccumulator acc(w, h);
  for (std::uint32_t s = 0; s < 3; ++s) {
    ASSERT_TRUE(acc.add_rgba8(picture(w, h, [s](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
      return static_cast<std::uint8_t>((x * 7 + y * 13 + c * 29 + s * 101) * (s + 1) % 256);
    })));
  }
  const float mix = 0.3f;
  const auto out = acc.to_rgba8(mix);
  const float k = 1.0f / 3.0f;
  const std::vector<float> max = acc.max();
  for (std::size_t p = 0; p < std::size_t{w} * h; ++p) {
    for (std::size_t c = 0; c < 3; ++c) {
      const float a = acc.sum()[3 * p + c] * k;
      ASSERT_EQ(out[4 * p + c], linear_to_srgb8((max[3 * p + c] - a) * mix + a)) << p << "/" << c;
    }
    ASSERT_EQ(out[4 * p + 3], 255);
  }
}

TEST(export_accumulator, BatchesGiveTheBitsOfSamplesOneByOne) {
  // The maximum is kept as a code: exact only while the table grows with
  // the code.
  const auto& table = FrameAccumulator::srgb_to_linear();
  for (std::size_t i = 1; i < table.size(); ++i) ASSERT_LT(table[i - 1], table[i]) << i;

  // Seven pictures of random codes (sums whose rounding depends on the
  // order), added one by one and as batches of 1, 3 and 3 samples.
  const std::uint32_t w = 53, h = 29;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> code(0, 255);
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int s = 0; s < 7; ++s) {
    pictures.push_back(picture(w, h, [&](auto, auto, auto) { return static_cast<std::uint8_t>(code(rng)); }));
  }
  FrameAccumulator one_by_one(w, h), batched(w, h);
  std::vector<float> brightest(std::size_t{w} * h * 3, 0.0f);
  for (const auto& px : pictures) {
    ASSERT_TRUE(one_by_one.add_rgba8(px));
    for (std::size_t p = 0; p < std::size_t{w} * h; ++p) {
      for (std::size_t c = 0; c < 3; ++c) brightest[3 * p + c] = std::max(brightest[3 * p + c], table[px[4 * p + c]]);
    }
  }
  std::vector<std::span<const std::uint8_t>> spans(pictures.begin(), pictures.end());
  ASSERT_TRUE(batched.add_rgba8(std::span(spans).first(1)));
  ASSERT_TRUE(batched.add_rgba8(std::span(spans).subspan(1, 3)));
  ASSERT_TRUE(batched.add_rgba8(std::span(spans).subspan(4)));
  EXPECT_EQ(batched.count(), 7u);
  const auto same_bits = [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  };
  ASSERT_TRUE(std::equal(batched.sum().begin(), batched.sum().end(), one_by_one.sum().begin(), one_by_one.sum().end(),
                         same_bits));
  EXPECT_EQ(batched.max(), brightest);
  for (const float mix : {0.0f, 0.4f, 1.0f}) EXPECT_EQ(batched.to_rgba8(mix), one_by_one.to_rgba8(mix)) << mix;

  // A batch with one short picture adds nothing.
  spans[5] = spans[5].first(spans[5].size() - 4);
  EXPECT_FALSE(batched.add_rgba8(spans));
  EXPECT_EQ(batched.count(), 7u);
  EXPECT_EQ(batched.to_rgba8(0.0f), one_by_one.to_rgba8(0.0f));

  // Batches: up to 8 pictures within 256 MB, at least 1.
  for (const auto& [bw, bh, n] : std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>{
           {1920, 1080, 8}, {3840, 2160, 8}, {5000, 4000, 3}, {8192, 8192, 1}, {0, 0, 8}}) {
    EXPECT_EQ(FrameAccumulator::samples_per_batch(bw, bh), n) << bw << "x" << bh;
  }
}

TEST(export_accumulator, EmptyResetAndRefusedBuffers) {
  FrameAccumulator acc(3, 2);
  const std::vector<std::uint8_t> black = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
                                           0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  EXPECT_EQ(acc.to_rgba8(0.0f), black);
  EXPECT_EQ(acc.to_rgba8(1.0f), black);

  const auto white = picture(3, 2, [](auto, auto, auto) { return std::uint8_t{255}; });
  ASSERT_TRUE(acc.add_rgba8(white));
  acc.reset();
  EXPECT_EQ(acc.count(), 0u);
  EXPECT_EQ(acc.to_rgba8(1.0f), black);

  // A read-back of another size never reaches past the buffer.
  EXPECT_FALSE(acc.add_rgba8(std::span(white).first(white.size() - 1)));
  EXPECT_EQ(acc.count(), 0u);
  std::vector<std::uint8_t> small(white.size() - 4);
  EXPECT_FALSE(acc.to_rgba8(0.0f, small));
}

TEST(export_accumulator, LookupEncoderAgreesWithTheFormula) {
  const SrgbEncoder& encode = SrgbEncoder::get();
  const auto agree = [&](float v) {
    const std::uint8_t want = linear_to_srgb8(v), got = encode(v);
    if (want != got) ADD_FAILURE() << "value " << v << " (bits " << std::bit_cast<std::uint32_t>(v) << "): formula "
                                   << int{want} << ", lookup " << int{got};
    return want == got;
  };

  // Around every threshold, where a wrong table would show first.
  for (int b = 1; b < 256; ++b) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(encode.threshold(static_cast<std::uint8_t>(b)));
    for (std::uint32_t d = 0; d <= 4; ++d) ASSERT_TRUE(agree(std::bit_cast<float>(bits - 2 + d))) << "byte " << b;
    EXPECT_EQ(linear_to_srgb8(encode.threshold(static_cast<std::uint8_t>(b))), b);
  }

  // Values a mix can make: out of range, zeros, subnormals, NaN.
  constexpr float inf = std::numeric_limits<float>::infinity();
  for (const float v : {0.0f, -0.0f, -1e-30f, -1.0f, -inf, 1.0f, 1.0000001f, 2.0f, inf,
                        std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                        std::numeric_limits<float>::quiet_NaN(), 0.0031308f, 0.04045f}) {
    ASSERT_TRUE(agree(v));
  }

  // A million values: uniform in [-0.1, 1.1], and uniform bit patterns in
  // [0, 1] (which crowd towards the dark end as the table's buckets do).
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> uniform(-0.1f, 1.1f);
  std::uniform_int_distribution<std::uint32_t> bits(0, 0x3F800000u);
  for (int i = 0; i < 500000; ++i) {
    ASSERT_TRUE(agree(uniform(rng)));
    ASSERT_TRUE(agree(std::bit_cast<float>(bits(rng))));
  }
}

}  // namespace
}  // namespace tarnis::export_
