// The export planner: ranges, bounds, frame counts, sample times and
// jitter, the preview, the progress numbers and the preview pictures,
// with the values a project file can carry (NaN, ±inf, 1e30, sizes of 0
// and 2^32 − 1).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "export/export_pictures.hpp"
#include "export/export_plan.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::export_ {
namespace {

// NaN fails every ordered comparison, so a clamp written with < and > may let it through. The
// tests therefore feed it to each field apart from the infinities and the huge finite values.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Only the time is set, because the ranges below depend on when keys lie and not on what they
// hold.
project::CamKey key_at(float t) {
  project::CamKey key;
  key.t = t;
  return key;
}

// Each case runs two steps: span() picks the start and end from the loop, the set length, the keys
// or the song, then plan_video() turns that range into frames. With 30 frames a second, a last key
// at 12.5 s gives 12.5 * 30 = 375.
TEST(export_plan, VideoRangeFromTheTimeline) {
  struct Case {
    const char* name;
    project::Timeline timeline;
    bool song;
    float song_seconds;
    float start, end;
    std::uint32_t frames_at_30;
  };
  project::Timeline empty;
  project::Timeline keyed;
  keyed.keys = {key_at(0.0f), key_at(12.5f)};
  project::Timeline long_song;
  // The ends are in the right order and inside the show, so the loop can only be turned down for
  // its length. The range then falls back to the default 0 to 10 s.
  project::Timeline loop_short;
  loop_short.loop_on = true;
  loop_short.loop_in = 2.0f;
  loop_short.loop_out = 2.05f;
  // Neither 0.1 nor 1.1 is exact as a float, and the two lie slightly more than 1 s apart. Plain
  // rounding up would count 31 frames where 30 are wanted.
  project::Timeline loop;
  loop.loop_on = true;
  loop.loop_in = 0.1f;
  loop.loop_out = 1.1f;
  // The copy keeps loop_on set. With no keys, song or length the show lasts 10 s, so the end at 40
  // is cut to 10 and leaves 2 s, or 60 frames.
  project::Timeline loop_past_end = loop;
  loop_past_end.loop_in = 8.0f;
  loop_past_end.loop_out = 40.0f;
  project::Timeline set_length;
  set_length.length = 1.0f;
  set_length.keys = {key_at(0.0f), key_at(5.0f)};
  // Both sources of a length are NaN here, so each has to be passed over for the 10 s default to
  // be reached.
  project::Timeline nan_length;
  nan_length.length = kNaN;
  nan_length.keys = {key_at(kNaN)};
  const std::vector<Case> cases = {
      {"nothing set: 0 to 10 s", empty, false, 0.0f, 0.0f, 10.0f, 300},
      {"the last key", keyed, false, 0.0f, 0.0f, 12.5f, 375},
      {"the song", long_song, true, 20.0f, 0.0f, 20.0f, 600},
      {"a loop of 0.05 s is ignored", loop_short, false, 0.0f, 0.0f, 10.0f, 300},
      {"a loop in float noise", loop, false, 0.0f, 0.1f, 1.1f, 30},
      {"a loop held within the show", loop_past_end, false, 0.0f, 8.0f, 10.0f, 60},
      {"length wins over the keys", set_length, false, 0.0f, 0.0f, 1.0f, 30},
      {"NaN length and key", nan_length, false, 0.0f, 0.0f, 10.0f, 300},
  };
  for (const Case& c : cases) {
    const project::PlayRange range = c.timeline.span(c.song, c.song_seconds);
    EXPECT_FLOAT_EQ(range.start, c.start) << c.name;
    EXPECT_FLOAT_EQ(range.end, c.end) << c.name;
    project::ExportSettings settings;
    // Set explicitly so that the expected counts don't hang on the default rate.
    settings.fps = 30;
    EXPECT_EQ(plan_video(settings, range).frames, c.frames_at_30) << c.name;
  }
}

// A started frame counts as a whole one: 1.01 s at 30 is 30.3 frames and gives 31, while an excess
// of mere float noise is dropped. A reversed range or a NaN end gives 0, and anything too large
// for 32 bits stops at the largest value, since converting such a double to an integer is
// undefined in C++.
TEST(export_plan, FrameCountSaturates) {
  struct Case {
    double start, end, fps;
    std::uint32_t frames;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : std::vector<Case>{{0.0, 10.0, 30, 300},
                                         {0.1f, 1.1f, 30, 30},  // f32 ends: 30.0000012 frames
                                         {0.0, 1.01, 30, 31},
                                         {5.0, 2.0, 30, 0},
                                         {0.0, nan, 30, 0},
                                         {nan, 1.0, 30, 0},
                                         {0.0, inf, 30, kU32Max},
                                         {0.0, 1e30, 240, kU32Max},
                                         {-inf, 0.0, 30, kU32Max}}) {
    EXPECT_EQ(frame_count(c.start, c.end, c.fps), c.frames) << c.start << ".." << c.end;
  }
  // A run always has a frame, whatever the range.
  project::ExportSettings settings;
  // frame_count() may return 0, as for the reversed and NaN ranges above, but the plan raises that
  // to 1. The upper limit passes through unchanged.
  EXPECT_EQ(plan_video(settings, {3.0f, 3.0f}).frames, 1u);
  EXPECT_EQ(plan_video(settings, {kNaN, kNaN}).frames, 1u);
  EXPECT_EQ(plan_video(settings, {0.0f, 1e30f}).frames, kU32Max);
}

// Odd sides go down to the next even number, so 641 x 359 becomes 640 x 358, and are held to
// 16..7680 by 16..4320. The rate is held to 1..240 and the samples to 1..512. The largest 32-bit
// inputs would expose any arithmetic that wraps before the limit is applied.
TEST(export_plan, VideoBounds) {
  struct Case {
    std::uint32_t width, height, fps, samples;
    std::uint32_t out_width, out_height, out_fps, out_samples;
  };
  for (const Case& c : std::vector<Case>{{1281, 721, 30, 8, 1280, 720, 30, 8},
                                         {0, 0, 0, 0, 16, 16, 1, 1},
                                         // Below the window's fields: as asked, the aspect kept.
                                         {320, 180, 30, 8, 320, 180, 30, 8},
                                         {17, 15, 30, 8, 16, 16, 30, 8},
                                         {kU32Max, kU32Max, kU32Max, kU32Max, 7680, 4320, 240, 512},
                                         {7681, 4321, 241, 513, 7680, 4320, 240, 512},
                                         {641, 359, 25, 4'000'000'000u, 640, 358, 25, 512}}) {
    project::ExportSettings settings;
    settings.width = c.width;
    settings.height = c.height;
    settings.fps = c.fps;
    settings.samples = c.samples;
    const ExportPlan plan = plan_video(settings, {0.0f, 1.0f});
    EXPECT_EQ(plan.width, c.out_width) << c.width;
    EXPECT_EQ(plan.height, c.out_height) << c.height;
    EXPECT_EQ(plan.fps, c.out_fps) << c.fps;
    EXPECT_EQ(plan.samples, c.out_samples) << c.samples;
  }
}

// The shutter is the angle as a share of a full turn, held to 0..1: 180 / 360 = 0.5, 720 gives 2
// and is cut to 1, and -90 is raised to 0.
TEST(export_plan, VideoShutterStartAndRate) {
  project::ExportSettings settings;
  settings.mbps = 24.0f;
  for (const auto& [degrees, shutter] : std::vector<std::pair<float, float>>{
           {180.0f, 0.5f}, {360.0f, 1.0f}, {720.0f, 1.0f}, {-90.0f, 0.0f}}) {
    settings.shutter_deg = degrees;
    const ExportPlan plan = plan_video(settings, {2.0f, 4.0f});
    EXPECT_FLOAT_EQ(plan.shutter, shutter) << degrees;
    EXPECT_FLOAT_EQ(plan.start, 2.0f);
    EXPECT_FLOAT_EQ(plan.mbps, 24.0f);
    // The still's fields stay empty: no field means one thing for a still
    // and another for a video.
    EXPECT_EQ(plan.trail, 0.0f) << degrees;
    EXPECT_EQ(plan.exposure_time, 0.0f) << degrees;
    EXPECT_EQ(finish_mix(plan), 0.0f) << "video frames are the plain mean";
  }
  // A NaN angle counts as a closed shutter, so samples of a frame share one time.
  settings.shutter_deg = kNaN;
  EXPECT_EQ(plan_video(settings, {0.0f, 1.0f}).shutter, 0.0f);
}

// A long exposure takes at least 60 samples a second: 2 s needs 120, which replaces the 16 asked
// for, while 200 asked for over 1 s stays 200. The total stops at 512. Exposures below 0.05 s are
// raised to it, and infinity is treated like NaN, not like a very long exposure: 1e30 s is kept as
// it is.
TEST(export_plan, StillsAndLongExposures) {
  struct Case {
    const char* name;
    StillRequest request;
    std::uint32_t width, height, samples;
    float exposure;
  };
  // The requests are filled by position: width, height, samples, exposure, trail, long exposure,
  // playhead. Reordering the fields of StillRequest would silently change what these rows test.
  const std::vector<Case> cases = {
      {"a still of 8 becomes 16", {8, 8, 16, 2.0f, 0.6f, false, 0.0f}, 16, 16, 16, 2.0f},
      {"sides held to 8192", {kU32Max, 9000, 16, 2.0f, 0.6f, false, 0.0f}, 8192, 8192, 16, 2.0f},
      {"0 samples as 1", {320, 240, 0, 2.0f, 0.6f, false, 0.0f}, 320, 240, 1, 2.0f},
      {"2 s exposure: 120 samples", {320, 240, 16, 2.0f, 0.6f, true, 0.0f}, 320, 240, 120, 2.0f},
      {"0.01 s: 16 samples over 0.05 s", {320, 240, 16, 0.01f, 0.6f, true, 0.0f}, 320, 240, 16, 0.05f},
      {"samples above the exposure's", {320, 240, 200, 1.0f, 0.6f, true, 0.0f}, 320, 240, 200, 1.0f},
      {"1e30 s: 512 samples", {320, 240, 16, 1e30f, 0.6f, true, 0.0f}, 320, 240, 512, 1e30f},
      {"4e9 samples: 512", {320, 240, 4'000'000'000u, 2.0f, 0.6f, true, 0.0f}, 320, 240, 512, 2.0f},
      {"NaN exposure: the shortest", {320, 240, 16, kNaN, 0.6f, true, 0.0f}, 320, 240, 16, 0.05f},
      {"inf exposure: the shortest", {320, 240, 16, kInf, 0.6f, true, 0.0f}, 320, 240, 16, 0.05f},
  };
  for (const Case& c : cases) {
    const ExportPlan plan = plan_still(c.request);
    EXPECT_EQ(plan.width, c.width) << c.name;
    EXPECT_EQ(plan.height, c.height) << c.name;
    EXPECT_EQ(plan.samples, c.samples) << c.name;
    EXPECT_FLOAT_EQ(plan.exposure_time, c.exposure) << c.name;
    EXPECT_EQ(plan.frames, 1u) << c.name;
    EXPECT_EQ(plan.fps, 30u) << c.name;
    EXPECT_EQ(plan.shutter, 0.0f) << c.name;
    EXPECT_EQ(plan.mbps, 0.0f) << c.name;
  }
  // The trail counts only for a long exposure. The same 0.6 gives a mix of 0 until the flag is
  // set, and a NaN trail falls back to 0, the plain mean.
  StillRequest plain{320, 240, 16, 2.0f, 0.6f, false, 7.5f};
  EXPECT_EQ(finish_mix(plan_still(plain)), 0.0f);
  plain.long_exposure = true;
  EXPECT_FLOAT_EQ(finish_mix(plan_still(plain)), 0.6f);
  plain.trail = kNaN;
  EXPECT_EQ(finish_mix(plan_still(plain)), 0.0f);
  plain.playhead = kInf;
  EXPECT_EQ(plan_still(plain).start, 0.0f);
}

// A sample sits in the middle of its slice of the open shutter. With 2 samples and shutter 0.5,
// sample 0 is (0 + 0.5) / 2 * 0.5 = 0.125 of a frame after the frame's start and sample 1 is
// 0.375. With shutter 0 they fall on the start itself.
TEST(export_plan, SampleTimes) {
  ExportPlan video;
  video.fps = 30;
  video.samples = 2;
  video.shutter = 0.5f;
  video.start = 4.0f;
  EXPECT_DOUBLE_EQ(sample_time(video, 10, 0), 4.0 + (10 + 0.125) / 30);
  EXPECT_DOUBLE_EQ(sample_time(video, 10, 1), 4.0 + (10 + 0.375) / 30);
  video.shutter = 0.0f;
  EXPECT_DOUBLE_EQ(sample_time(video, 3, 1), 4.0 + 3.0 / 30);
  video.samples = 0;  // as 1
  video.shutter = 1.0f;
  EXPECT_DOUBLE_EQ(sample_time(video, 0, 0), 4.0 + 0.5 / 30);

  // Without the long exposure flag the 2 s are ignored and the samples all show the playhead's
  // moment.
  const ExportPlan still = plan_still({320, 240, 8, 2.0f, 0.6f, false, 7.5f});
  for (std::uint32_t j = 0; j < still.samples; ++j) EXPECT_DOUBLE_EQ(sample_time(still, 0, j), 7.5) << j;
  // The 4 samples asked for become 60, so each slice is 1/60 s. The count is asserted first
  // because index 59 below is meant to be the last one.
  const ExportPlan long_still = plan_still({320, 240, 4, 1.0f, 0.6f, true, 7.5f});
  ASSERT_EQ(long_still.samples, 60u);
  EXPECT_DOUBLE_EQ(sample_time(long_still, 0, 0), 7.5 + 0.5 / 60);
  EXPECT_DOUBLE_EQ(sample_time(long_still, 0, 59), 7.5 + 59.5 / 60);
}

// Sample j uses Halton index j + 1 in bases 2 and 3, less 0.5 to centre it on the pixel: sample 0
// gives 1/2 - 0.5 = 0 and 1/3 - 0.5 = -0.1667. With one sample or none there is no offset, so a
// single-sample picture isn't shifted.
TEST(export_plan, HaltonJitter) {
  EXPECT_EQ(sample_jitter(0, 0), (std::array<float, 2>{0.0f, 0.0f}));
  EXPECT_EQ(sample_jitter(0, 1), (std::array<float, 2>{0.0f, 0.0f}));
  const auto first = sample_jitter(0, 8);
  EXPECT_FLOAT_EQ(first[0], 0.0f);
  EXPECT_NEAR(first[1], -0.16667f, 1e-4f);
  const auto second = sample_jitter(1, 8);  // index 2: 0.25, 2/3
  EXPECT_FLOAT_EQ(second[0], -0.25f);
  EXPECT_NEAR(second[1], 0.16667f, 1e-4f);
  // The digits are mirrored about the point: 6 is 110 in base 2, giving 0.011 = 0.375, and 5 is 12
  // in base 3, giving 0.21 = 2/3 + 1/9.
  EXPECT_DOUBLE_EQ(radical_inverse(6, 2), 0.375);
  EXPECT_NEAR(radical_inverse(5, 3), 7.0 / 9.0, 1e-12);
  // Every offset stays within half a pixel, the last index included.
  for (std::uint32_t j : {0u, 511u, kU32Max}) {
    for (float v : sample_jitter(j, 512)) {
      EXPECT_GE(v, -0.5f);
      EXPECT_LE(v, 0.5f);
    }
  }
}

// The preview is at most 480 wide, is never enlarged and keeps the aspect: 640 x 360 becomes 480 x
// 270. A height that would round to 0 is held at 1, but an empty picture stays 0 x 0. The largest
// sizes need more than 32 bits in the scaling product.
TEST(export_plan, PreviewAndProgress) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(preview_size(1000, 1), Size(480, 1));
  EXPECT_EQ(preview_size(640, 360), Size(480, 270));
  EXPECT_EQ(preview_size(320, 240), Size(320, 240));
  EXPECT_EQ(preview_size(7680, 4321), Size(480, 270));
  EXPECT_EQ(preview_size(0, 100), Size(0, 0));
  EXPECT_EQ(preview_size(kU32Max, kU32Max), Size(480, 480));

  std::vector<std::uint32_t> previews, logs;
  // preview_due() takes the index of a frame, from 0, while progress_log_due() takes the number of
  // frames done, hence the f + 1.
  for (std::uint32_t f = 0; f < 10; ++f) {
    if (preview_due(f, 10)) previews.push_back(f);
    if (progress_log_due(f + 1, 10)) logs.push_back(f + 1);
  }
  EXPECT_EQ(previews, (std::vector<std::uint32_t>{0, 4, 8}));
  EXPECT_EQ(logs.size(), 10u) << "ten frames log after every frame";
  EXPECT_TRUE(preview_due(0, 1));
  EXPECT_TRUE(progress_log_due(30, 300));
  EXPECT_FALSE(progress_log_due(31, 300));
  // 301 isn't a multiple of 30, yet it logs because it is the last frame.
  EXPECT_TRUE(progress_log_due(301, 301));

  EXPECT_EQ(progress_fraction(0, 30), 0.0f);
  EXPECT_FLOAT_EQ(progress_fraction(15, 30), 0.5f);
  EXPECT_EQ(progress_fraction(40, 30), 1.0f);
  // With no frame done there is no pace to go by, so the answer is 0 and not a division by zero.
  // Below, 10 frames in 5 s leave 20 at 0.5 s each, or 10 s.
  EXPECT_EQ(remaining_seconds(5.0, 0, 30), 0.0);
  EXPECT_DOUBLE_EQ(remaining_seconds(5.0, 10, 30), 10.0);
}

TEST(export_pictures, PreviewScaleAndRefusedSizes) {
  // Two columns, black and white: a 1-pixel preview is their mean.
  const std::vector<std::uint8_t> two = {0, 0, 0, 255, 255, 255, 255, 255};
  // The mean is taken on the sRGB bytes, 127.5 rounded to 128. The frame accumulator, which
  // averages in linear light, gives 188 for the same pair.
  EXPECT_EQ(scale_rgba(two, 2, 1, 1, 1), (std::vector<std::uint8_t>{128, 128, 128, 255}));
  EXPECT_EQ(scale_rgba(two, 2, 1, 2, 1), two);
  EXPECT_TRUE(scale_rgba(two, 4, 1, 1, 1).empty()) << "a short picture";
  EXPECT_TRUE(scale_rgba(two, 2, 1, 0, 1).empty());

  test::TempDir dir;
  // The buffer holds 8 bytes, two pixels, while 4 x 1 needs 16, so the size must be checked before
  // the encoder reads the data.
  EXPECT_FALSE(save_png(dir.path() / "a.png", 4, 1, two));
  EXPECT_FALSE(save_jpeg(dir.path() / "a.jpg", 0, 1, two));
  // A folder that does not exist: the path is in the message.
  const auto missing = save_png(dir.path() / "no" / "a.png", 2, 1, two);
  // This has to stop the test on a surprise success, because the next line reads the error.
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("a.png"), std::string::npos) << missing.error().text();
  ASSERT_TRUE(save_png(dir.path() / "a.png", 2, 1, two));
  ASSERT_TRUE(save_jpeg(dir.path() / "a.jpg", 2, 1, two));
  // The size only shows that a real amount of data was written; the picture isn't decoded again.
  EXPECT_GT(std::filesystem::file_size(dir.path() / "a.jpg"), 100u);
}

}  // namespace
}  // namespace tarnis::export_
