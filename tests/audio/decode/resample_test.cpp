#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/decoded_audio.hpp"

namespace tarnis::audio {
namespace {

// `frames` frames whose left is the frame index and right its negative, at
// `rate`. The storage behind the last frame holds NaN: a read past the input
// poisons the output.
DecodedAudio ramp(std::size_t frames, std::uint32_t rate) {
  DecodedAudio a;
  a.rate = rate;
  a.samples.assign(2 * frames + 8, std::numeric_limits<float>::quiet_NaN());
  for (std::size_t i = 0; i < frames; ++i) {
    a.samples[2 * i] = static_cast<float>(i);
    a.samples[2 * i + 1] = -static_cast<float>(i);
  }
  a.samples.resize(2 * frames);  // keeps the capacity and the NaN behind it
  return a;
}

TEST(Resample, InterpolatesLinearlyWithinTheInput) {
  const struct {
    std::uint32_t from, to;
    std::size_t frames, expected;
  } cases[] = {
      {44100, 48000, 44100, 48000},
      {48000, 44100, 48000, 44100},
      {22050, 48000, 1000, 2176},  // floor(1000 × 48000 / 22050)
      {44100, 48000, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " → " << c.to << ", " << c.frames << " frames");
    const DecodedAudio in = ramp(c.frames, c.from);
    const DecodedAudio out = resample(in, c.to);
    EXPECT_EQ(out.rate, c.to);
    ASSERT_EQ(out.frames(), c.expected);
    const double step = double(c.from) / c.to;
    for (std::size_t i = 0; i < out.frames(); ++i) {
      // On a ramp the interpolation is the position itself, held at the last
      // input frame once the position passes it.
      const double expected = std::min(double(i) * step, double(c.frames - 1));
      ASSERT_NEAR(out.samples[2 * i], expected, 1e-2) << "frame " << i;
      ASSERT_EQ(out.samples[2 * i + 1], -out.samples[2 * i]) << "frame " << i;
    }
  }
}

TEST(Resample, LastFramesInterpolateTowardsTheLastInputFrame) {
  const DecodedAudio out = resample(ramp(44100, 44100), 48000);
  ASSERT_EQ(out.frames(), 48000u);
  // Output 47999 sits at 44099.08: past the last frame, it holds it.
  EXPECT_EQ(out.samples[2 * 47999], 44099.0f);
  // Output 47998 sits at 44098.16: between the last two frames.
  EXPECT_NEAR(out.samples[2 * 47998], 44098.1625, 1e-2);
  EXPECT_GT(out.samples[2 * 47998], 44098.0f);
}

TEST(Resample, SameRateOrRateZeroCopies) {
  const DecodedAudio in = ramp(1000, 44100);
  for (const std::uint32_t to : {44100u, 0u}) {
    SCOPED_TRACE(to);
    const DecodedAudio out = resample(in, to);
    EXPECT_EQ(out.rate, 44100u);
    EXPECT_EQ(out.samples, in.samples);
  }
  const DecodedAudio empty = resample(DecodedAudio{{}, 44100}, 48000);
  EXPECT_EQ(empty.rate, 48000u);
  EXPECT_TRUE(empty.samples.empty());
}

}  // namespace
}  // namespace tarnis::audio
