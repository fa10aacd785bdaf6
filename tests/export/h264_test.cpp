/*
 * Pins down the export's helper functions with small, hand-checkable inputs: the encoder settings,
 * the cutting of an encoded byte stream into units and MP4 records, the RGBA to I420 conversion,
 * and the amount of sound due by a given frame. The colour tests work in two steps: a few colours
 * are fixed by literal values, then larger pictures are compared byte for byte with a plain
 * reference written here. The tests share no state, and their random pictures come from fixed
 * seeds, so a failure repeats on the next run.
 */
#include "export/h264.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace tarnis::export_ {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The table fixes the range at 1 to 200 Mbit/s. NaN has to land on the lower bound, and since it
// compares false with every number, the order of the comparisons in a clamp decides whether it
// gets through.
TEST(export_h264, BitrateIsClampedMegabits) {
  struct Case {
    float mbps;
    std::uint32_t bits;
  };
  for (const Case c : {Case{0.5f, 1'000'000}, Case{250.0f, 200'000'000}, Case{8.0f, 8'000'000},
                       Case{std::nanf(""), 1'000'000}, Case{-3.0f, 1'000'000}}) {
    EXPECT_EQ(target_bitrate(c.mbps), c.bits) << c.mbps;
  }
}

TEST(export_h264, EncoderParamsFollowTheRateAndSize) {
  SEncParamExt defaults{};
  defaults.iNumRefFrame = 3;  // what the table leaves alone stays as the encoder set it
  const SEncParamExt p = encoder_params(defaults, 1280, 720, 25, 8'000'000);
  // Two seconds of pictures between key frames: 2 × 25 = 50.
  EXPECT_EQ(p.uiIntraPeriod, 50u);
  // A thousand ticks per frame at whole rates: 25 × 1000 ticks a second, so one frame lasts
  // exactly 1000.
  EXPECT_EQ(video_timescale(25), 25000u);
  EXPECT_EQ(p.fMaxFrameRate, 25.0f);
  EXPECT_EQ(p.iPicWidth, 1280);
  EXPECT_EQ(p.iPicHeight, 720);
  EXPECT_EQ(p.iRCMode, RC_BITRATE_MODE);
  // With skipping on, rate control may drop pictures, and the clip would then hold fewer frames
  // than were pushed.
  EXPECT_FALSE(p.bEnableFrameSkip);
  EXPECT_EQ(p.iNumRefFrame, 3);
  const SSpatialLayerConfig& layer = p.sSpatialLayers[0];
  EXPECT_EQ(layer.iVideoWidth, 1280);
  EXPECT_EQ(layer.iSpatialBitrate, 8'000'000);
  EXPECT_EQ(layer.iMaxSpatialBitrate, 8'000'000);
  EXPECT_EQ(layer.fFrameRate, 25.0f);
  EXPECT_EQ(layer.sSliceArgument.uiSliceMode, SM_SINGLE_SLICE);
  // These two flags tell a player how to undo the conversion. They have to agree with the BT.601
  // limited-range formulas tested below, or the colours shift on playback.
  EXPECT_FALSE(layer.bFullRange);
  EXPECT_EQ(layer.uiColorMatrix, CM_SMPTE170M);
}

// A unit begins after 00 00 01, and further zeros ahead of that belong to no unit. In the second
// case five zeros follow the 7: two are part of the start code and three are dropped. Input
// without a start code comes back whole as one unit, and a start code with nothing after it adds
// no empty unit.
TEST(export_h264, AnnexBSplit) {
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Bytes> units;
  };
  const std::vector<Case> cases = {
      {"three units",
       {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 4, 5},
       {{0x67, 1, 2}, {0x68, 3}, {0x65, 4, 5}}},
      {"zeros before a start code go, trailing zeros stay",
       {0, 0, 1, 0x67, 7, 0, 0, 0, 0, 0, 1, 0x65, 8, 0, 0},
       {{0x67, 7}, {0x65, 8, 0, 0}}},
      {"no start code", {0x65, 1, 2, 3}, {{0x65, 1, 2, 3}}},
      {"two bytes", {0, 0}, {{0, 0}}},
      {"empty", {}, {}},
      {"start code at the very end", {0, 0, 1, 0x09, 0x10, 0, 0, 1}, {{0x09, 0x10}}},
  };
  for (const Case& c : cases) {
    const auto spans = split_annex_b(c.stream);
    std::vector<Bytes> got;
    // The spans are copied into vectors because a span has no equality operator to compare with.
    for (const auto s : spans) got.emplace_back(s.begin(), s.end());
    EXPECT_EQ(got, c.units) << c.name;
  }
}

// Four units come out of the two buffers, in stream order: types 7, 8, 9 and 5. The type is the
// low five bits of a unit's first byte, so 0x67 gives 7 and 0x65 gives 5.
TEST(export_h264, CollectedUnitsSpanLayersAndSampleDropsParameterSets) {
  const Bytes layer1 = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1F, 0, 0, 0, 1, 0x68, 0xCE};
  const Bytes layer2 = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x65, 0x88, 0x84};
  const std::vector<std::span<const std::uint8_t>> ranges = {layer1, layer2};
  const auto units = collect_nal_units(ranges);
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(nal_type(units[0]), 7);
  EXPECT_EQ(nal_type(units[3]), 5);

  // Only the picture unit is left, behind its length 3 as four big-endian bytes. The parameter
  // sets travel in the avcC record instead, and the delimiter (type 9) goes too.
  EXPECT_EQ(length_prefixed_sample(units), (Bytes{0, 0, 0, 3, 0x65, 0x88, 0x84}));
  EXPECT_TRUE(length_prefixed_sample({units[0], units[1], units[2]}).empty());

  const auto avcc = avc_configuration(units[0], units[1]);
  ASSERT_TRUE(avcc.ok());
  // Version 1, then the three profile and level bytes copied from the parameter set. The low bits
  // of 0xFF say 4-byte lengths (3 + 1), matching the samples above, and those of 0xE1 say one
  // sequence set. Each set follows its 16-bit length.
  EXPECT_EQ(*avcc, (Bytes{1, 0x42, 0xC0, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 0x42, 0xC0, 0x1F, 1, 0, 2, 0x68, 0xCE}));
  // The record copies bytes 1 to 3 of the sequence set, so a two-byte set can't fill it.
  EXPECT_FALSE(avc_configuration(Bytes{0x67, 0x42}, units[1]).ok());
  EXPECT_FALSE(avc_configuration(units[0], Bytes{}).ok());
}

// One YUV triple per 2 × 2 block of a single colour.
struct Yuv {
  int y, u, v;
  bool operator==(const Yuv&) const = default;
};

// Six bytes come out: four luma, then one U at index 4 and one V at index 5. Reading only the
// first luma is enough for a block of one colour.
Yuv convert_block(const Bytes& rgba2x2) {
  Bytes i420(6);
  rgba_to_i420(rgba2x2.data(), 8, 2, 2, i420.data());
  return {i420[0], i420[4], i420[5]};
}

// Alpha stays at 77, neither clear nor opaque, so a conversion that mixed it in would miss the
// expected values.
Bytes solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Bytes px(16, 77);
  for (std::size_t i = 0; i < 16; i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
  }
  return px;
}

// Red, traced: luma is (66 × 255) >> 8 = 65, plus 16 = 81. U is (-38 × 255) >> 8 = -38, plus 128 =
// 90, because the shift rounds down. V is (112 × 255) >> 8 = 111, plus 128 = 239.
TEST(export_h264, Bt601LimitedRange) {
  EXPECT_EQ(convert_block(solid(255, 0, 0)), (Yuv{81, 90, 239}));
  EXPECT_EQ(convert_block(solid(255, 255, 255)), (Yuv{235, 128, 128}));
  EXPECT_EQ(convert_block(solid(0, 0, 0)), (Yuv{16, 128, 128}));
  EXPECT_EQ(convert_block(solid(0, 0, 255)), (Yuv{40, 239, 110}));

  // Red 0, 0, 0, 3 averages (3 + 2) >> 2 = 1, which shows in U; a plain
  // shift (0) would give 128.
  Bytes block = solid(0, 0, 0);
  // Byte 12 is the red of the bottom right pixel.
  block[12] = 3;
  Bytes i420(6);
  rgba_to_i420(block.data(), 8, 2, 2, i420.data());
  EXPECT_EQ(i420[4], 127);
  EXPECT_EQ(i420[3], 16);  // (66 × 3) >> 8 = 0
}

// The formulas written out plainly, pixel by pixel.
Bytes reference_i420(const Bytes& rgba, std::size_t row_bytes, std::uint32_t w, std::uint32_t h) {
  // Full-size luma and two quarter-size chroma planes make one and a half bytes a pixel, which
  // needs an even width and height.
  Bytes out(std::size_t{w} * h * 3 / 2);
  const auto at = [&](std::uint32_t x, std::uint32_t y, int c) { return int{rgba[y * row_bytes + x * 4 + c]}; };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      out[y * w + x] = static_cast<std::uint8_t>(((66 * at(x, y, 0) + 129 * at(x, y, 1) + 25 * at(x, y, 2)) >> 8) + 16);
    }
  }
  for (std::uint32_t y = 0; y < h / 2; ++y) {
    for (std::uint32_t x = 0; x < w / 2; ++x) {
      int avg[3];
      for (int c = 0; c < 3; ++c) {
        // Adding 2 before the shift rounds the average of the four pixels to the nearest value,
        // with halves going up.
        avg[c] = (at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) + at(2 * x + 1, 2 * y + 1, c) + 2) >> 2;
      }
      // U starts right after the w × h luma bytes, and V one quarter plane later.
      const std::size_t chroma = std::size_t{w} * h + y * (w / 2) + x;
      // The sum can be negative, and the right shift then rounds towards minus infinity, not
      // towards zero. The extremes are -112 and 111, so the result stays within 16 to 239 and fits
      // a byte.
      out[chroma] = static_cast<std::uint8_t>(((112 * avg[2] - 74 * avg[1] - 38 * avg[0]) >> 8) + 128);
      out[chroma + std::size_t{w / 2} * (h / 2)] =
          static_cast<std::uint8_t>(((112 * avg[0] - 94 * avg[1] - 18 * avg[2]) >> 8) + 128);
    }
  }
  return out;
}

TEST(export_h264, ConvertsTheCropAndAgreesWithTheFormulas) {
  // The top-left 70 × 34 of a 76 × 38 picture of random bytes, extremes
  // included; the rest is never read into the result. 70 columns give 35
  // blocks a row: whole groups of blocks and a remainder.
  constexpr std::uint32_t kSourceW = 76, kSourceH = 38, kW = 70, kH = 34;
  std::mt19937 rng(5);
  Bytes source(kSourceW * kSourceH * 4);
  for (auto& b : source) b = static_cast<std::uint8_t>(rng());
  // The first 16 pixels alternate between 255 and 0 in all four bytes.
  for (std::size_t i = 0; i < 64; ++i) source[i] = (i / 4) % 2 == 0 ? 255 : 0;
  const Bytes want = reference_i420(source, kSourceW * 4, kW, kH);

  // The extra byte is a guard: it must still hold 0xAB afterwards, and is removed before the
  // pictures are compared.
  Bytes serial(want.size() + 1, 0xAB), parallel(want.size());
  // The row step is the source's 304 bytes, not the 280 of the crop, so the converter has to skip
  // 24 bytes after each row.
  rgba_to_i420(source.data(), kSourceW * 4, kW, kH, serial.data());
  rgba_to_i420_parallel(source.data(), kSourceW * 4, kW, kH, parallel.data());
  EXPECT_EQ(serial.back(), 0xAB);  // nothing written past the picture
  serial.pop_back();
  EXPECT_EQ(serial, want);
  EXPECT_EQ(parallel, want);
}

TEST(export_h264, EveryBlockOfExtremesAgreesWithTheFormulas) {
  // Every 2 × 2 block whose twelve colour bytes are each 0 or 255 (the
  // largest sums and the most negative chroma terms), alpha varying, in one
  // row pair; then random pictures of every width remainder.
  constexpr std::uint32_t kBlocks = 4096, kW = 2 * kBlocks, kH = 2;
  Bytes source(std::size_t{kW} * kH * 4);
  for (std::uint32_t b = 0; b < kBlocks; ++b) {
    for (std::uint32_t pixel = 0; pixel < 4; ++pixel) {
      // Block b covers columns 2b and 2b + 1. The pixel number gives the row by its half and the
      // column by its remainder.
      std::uint8_t* p = &source[(std::size_t{pixel / 2} * kW + 2 * b + pixel % 2) * 4];
      // The twelve bits of b are the twelve colour bytes, hence 4096 blocks. For b = 8 only bit 3
      // is set, which is the red of pixel 1, top right.
      for (std::uint32_t channel = 0; channel < 3; ++channel) p[channel] = (b >> (3 * pixel + channel)) & 1 ? 255 : 0;
      p[3] = static_cast<std::uint8_t>(b * 37);
    }
  }
  Bytes got(std::size_t{kW} * kH * 3 / 2);
  rgba_to_i420(source.data(), kW * 4, kW, kH, got.data());
  EXPECT_EQ(got, reference_i420(source, kW * 4, kW, kH));

  std::mt19937 rng(77);
  for (std::uint32_t w = 2; w <= 40; w += 2) {
    SCOPED_TRACE(w);
    // The 12 spare bytes a row hold random values too, so stepping by the width instead of the row
    // size would show.
    const std::uint32_t h = 6, row_bytes = w * 4 + 12;
    Bytes picture(std::size_t{row_bytes} * h);
    for (auto& b : picture) b = static_cast<std::uint8_t>(rng());
    Bytes out(std::size_t{w} * h * 3 / 2);
    rgba_to_i420(picture.data(), row_bytes, w, h, out.data());
    EXPECT_EQ(out, reference_i420(picture, row_bytes, w, h));
  }
}

TEST(export_h264, AudioEnd) {
  // 48 kHz at 30 fps: 1600 sample frames per video frame.
  EXPECT_EQ(audio_end(48000, 1, 30, 1'000'000), 3200u);
  // The count is in interleaved samples, two per sample frame: 2 × 1600 × 2 = 6400. It stops at
  // the samples the song has, as in the next case.
  EXPECT_EQ(audio_end(48000, 2, 30, 1'000'000), 6400u);
  EXPECT_EQ(audio_end(48000, 2, 30, 5000), 5000u);
  EXPECT_EQ(audio_end(48000, 0, 30, 5000), 0u);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // The product of these arguments is far beyond 64 bits. The answer must be the total, not a
  // wrapped small number.
  EXPECT_EQ(audio_end(std::numeric_limits<std::uint32_t>::max(), kMax, 1, kMax), kMax);
}

}  // namespace
}  // namespace tarnis::export_
