/*
 * Takes the exporter through its whole life: creation checks the size and opens the path, pushed
 * frames draw the sound along with them, and finishing consumes the exporter and hands back the
 * path. Each step is tried with input it accepts and input it refuses, and refusals are compared
 * by their error text. A last test drives the sound encoder alone, to fix the timestamps of its
 * packets. Files go into a temporary folder made by each test.
 */
#include "export/video_exporter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "export/aac_encoder.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::export_ {
namespace {

// Compared whole with the error's text, so a change to the wording has to be made here as well.
constexpr const char* kSizeMessage = "H.264: tối đa 3840×2160 — chọn cỡ nhỏ hơn hoặc xuất chuỗi ảnh PNG";

// Red counts up through 0 to 255 and wraps, while the other channels, alpha included, hold the
// level.
std::vector<std::uint8_t> grey_frame(std::uint32_t w, std::uint32_t h, std::uint8_t level) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, level);
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) rgba[i * 4] = static_cast<std::uint8_t>(i);  // some detail
  return rgba;
}

TEST(export_video, SizeLimitInEitherOrientation) {
  test::TempDir dir("tarnis-mp4");
  struct Case {
    std::uint32_t w, h;
    bool ok;
  };
  // The limit is on the longer and the shorter side, not on width and height: 2160 × 3840 passes.
  // 2200 × 2200 fails although it has fewer pixels than 3840 × 2160, because its shorter side is
  // over 2160.
  for (const Case c : {Case{3840, 2160, true}, Case{2160, 3840, true}, Case{3840, 2161, false},
                       Case{3841, 1000, false}, Case{2200, 2200, false}}) {
    auto made = VideoExporter::new_(dir / "size.mp4", c.w, c.h, 30, 8.0f, std::nullopt);
    EXPECT_EQ(made.ok(), c.ok) << c.w << "×" << c.h;
    if (!made.ok()) {
      EXPECT_EQ(made.error().text(), kSizeMessage);
    }
  }
}

// I420 keeps one chroma sample per 2 × 2 pixels, so both sides must be even. A rate of 0 becomes
// 1, which keeps the divisions by the rate valid.
TEST(export_video, OddSizesRoundDownAndFpsIsAtLeastOne) {
  test::TempDir dir("tarnis-mp4");
  auto made = VideoExporter::new_(dir / "odd.mp4", 1921, 1081, 0, 8.0f, std::nullopt);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made->width(), 1920u);
  EXPECT_EQ(made->height(), 1080u);
  EXPECT_EQ(made->fps(), 1u);
}

// After n frames the sound may reach n × 1600 × 2 samples, and a block of 2048 goes in only if it
// ends by then. 6400 has room for three blocks, 6144 samples, and the remaining 256 wait.
TEST(export_video, AudioFollowsTheVideoInWholeBlocks) {
  test::TempDir dir("tarnis-mp4");
  AudioInput audio{std::vector<std::int16_t>(48000 * 2, 100), 48000};
  auto made = VideoExporter::new_(dir / "a.mp4", 64, 48, 30, 2.0f, std::move(audio));
  ASSERT_TRUE(made.ok()) << made.error().text();
  VideoExporter exporter = std::move(made).value();
  const auto frame = grey_frame(64, 48, 90);
  ASSERT_TRUE(exporter.push_frame(64, frame).ok());
  EXPECT_EQ(exporter.audio_position(), 2048u);  // end 3200: one block
  ASSERT_TRUE(exporter.push_frame(64, frame).ok());
  EXPECT_EQ(exporter.audio_position(), 6144u);  // end 6400: two more
  // Finishing works on an rvalue, so the exporter is given up here and can't take another frame.
  auto done = std::move(exporter).finish();
  ASSERT_TRUE(done.ok()) << done.error().text();
  EXPECT_EQ(*done, dir / "a.mp4");
  EXPECT_GT(std::filesystem::file_size(*done), 1000u);
}

TEST(export_video, RefusedPicturesAndFinishAfterAFailure) {
  test::TempDir dir("tarnis-mp4");
  auto made = VideoExporter::new_(dir / "b.mp4", 64, 48, 25, 2.0f, std::nullopt);
  ASSERT_TRUE(made.ok());
  VideoExporter exporter = std::move(made).value();
  const auto frame = grey_frame(64, 48, 40);
  ASSERT_TRUE(exporter.push_frame(64, frame).ok());

  struct Case {
    std::uint32_t source_width;
    std::size_t bytes;
  };
  // Narrower than the picture; one byte short; a width whose byte count
  // overflows 32 bits.
  for (const Case c : {Case{62, frame.size()}, Case{64, frame.size() - 1}, Case{0xFFFFFFFFu, frame.size()}}) {
    // Width and byte count are checked together: the span must cover the rows at the stated width,
    // and that width may not be less than the picture's.
    auto pushed = exporter.push_frame(c.source_width, std::span(frame).first(c.bytes));
    ASSERT_FALSE(pushed.ok());
    EXPECT_EQ(pushed.error().text(), "bad picture size");
  }
  // A refused picture isn't counted and doesn't spoil the export: the one good frame can still be
  // finished into a file.
  EXPECT_EQ(exporter.frames(), 1u);
  auto done = std::move(exporter).finish();
  ASSERT_TRUE(done.ok()) << done.error().text();
}

TEST(export_video, FinishWithoutFramesAndUnwritablePaths) {
  test::TempDir dir("tarnis-mp4");
  auto made = VideoExporter::new_(dir / "none.mp4", 64, 48, 25, 2.0f, std::nullopt);
  ASSERT_TRUE(made.ok());
  // No frame was ever encoded, so there is nothing to describe the video by. Finishing must fail
  // and leave no file behind.
  auto done = std::move(made).value().finish();
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().text(), "no frames");
  EXPECT_FALSE(std::filesystem::exists(dir / "none.mp4")) << "an empty file named like a video";

  const auto missing = dir / "no such folder" / "x.mp4";
  // The missing folder is reported at creation, before any frame is encoded. The message is the
  // path alone, and the system's reason is its single cause.
  auto refused = VideoExporter::new_(missing, 64, 48, 25, 2.0f, std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), missing.string());
  ASSERT_EQ(refused.error().causes().size(), 1u);
  EXPECT_NE(refused.error().causes()[0].find("os error"), std::string::npos);
}

TEST(export_aac, RefusedRateAndPrimedTimestamps) {
  // 12345 Hz is not one of the sampling rates AAC defines. The check below only asks that the text
  // starts with the prefix, since the rest may differ.
  auto refused = AacEncoder::open(12345);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text().rfind("AAC: ", 0), 0u);

  auto aac = AacEncoder::open(44100);
  ASSERT_TRUE(aac.ok()) << aac.error().text();
  EXPECT_EQ(aac->priming(), 1024);
  std::vector<AacEncoder::Packet> packets;
  const std::vector<std::int16_t> block(AacEncoder::kBlockSamples, 0);
  for (int b = 0; b < 4; ++b) {
    // A span of fixed extent must be built from exactly that many samples. The time passed with it
    // counts sample frames, 1024 per block.
    auto got = aac->encode(std::span<const std::int16_t, AacEncoder::kBlockSamples>(block.data(), block.size()),
                           b * 1024);
    ASSERT_TRUE(got.ok());
    packets.insert(packets.end(), got->begin(), got->end());
  }
  // The encoder holds sound back, so the last packets come only from draining, after the last
  // block.
  auto rest = aac->drain();
  ASSERT_TRUE(rest.ok());
  packets.insert(packets.end(), rest->begin(), rest->end());
  // Four blocks and the priming: five packets, the first starting 1024 early.
  ASSERT_EQ(packets.size(), 5u);
  // The expected times are -1024, 0, 1024, 2048 and 3072. The first packet is the priming, placed
  // before zero so that the real sound starts at 0.
  for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i].pts, static_cast<std::int64_t>(i) * 1024 - 1024);
}

}  // namespace
}  // namespace tarnis::export_
