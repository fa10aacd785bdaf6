// ffprobe and ffmpeg, independent JPEG decoders, read the frames the encoder
// threads store: the size, the sampling and the colours that were fed in.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "remote/jpeg_encoder.hpp"
#include "remote/planning.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::remote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Four flat quadrants (red, green, blue, grey) over a faint gradient, or
// noise: a render-like picture and one no encoder can make small.
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, bool noisy) {
  std::vector<std::uint8_t> px(std::size_t{4} * w * h);
  // The fixed seed gives the same noise on every run.
  std::mt19937 rng(11);
  static constexpr std::uint8_t kQuadrant[4][3] = {{220, 30, 30}, {30, 200, 40}, {30, 40, 210}, {128, 128, 128}};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      // Bit 0 is the right half and bit 1 the bottom half, so red is top left, green top right,
      // blue bottom left and grey bottom right.
      const int q = (x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0);
      for (int c = 0; c < 3; ++c) {
        // x * 8 / w runs from 0 to 7, so the brightest channel reaches 220 + 7 = 227 and the cast
        // never wraps.
        p[c] = noisy ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>(kQuadrant[q][c] + (x * 8 / w));
      }
      p[3] = 255;
    }
  }
  return px;
}

TEST(remote_planning_jpeg_peer, StoredFramesDecodeToTheSubmittedPicture) {
  struct Case {
    std::uint32_t w, h;
    std::uint8_t quality;
    bool noisy;
  };
  const Case cases[] = {
      {854, 480, 62, false}, {590, 1280, 74, false}, {101, 57, 74, false},
      {2, 2, 82, false},     {1920, 1080, 82, true},  // bigger than the 512 KiB starting buffer
  };
  test::TempDir dir("tarnis-jpeg");
  RemoteShared shared;
  shared.clients.emplace(1, RemoteClient::registered(1, "127.0.0.1", "", {}));
  FrameQueue queue;
  std::atomic<bool> stop{false};
  std::thread encoder([&] { jpeg_encoder_loop(queue, shared, stop); });

  std::uint64_t seq = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " q" << int(c.quality));
    RemoteFrameJob job;
    job.target = FrameTarget::mirror();
    job.width = c.w;
    job.height = c.h;
    job.quality = c.quality;
    job.pixels = picture(c.w, c.h, c.noisy);
    // Raised before the push: the encoder thread could otherwise finish first, and a flag set
    // after that would stay up until the wait below ran out.
    shared.mirror_pending = true;
    queue.push(std::move(job));
    for (int i = 0; i < 5000 && shared.mirror_pending.load(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(shared.mirror_pending.load());
    FramePtr frame;
    {
      std::lock_guard lock(shared.clients_mutex);
      frame = shared.clients.at(1).frame;
    }
    ASSERT_TRUE(frame);
    // The number must rise with each case, which shows that this is a new frame and not the one
    // left from the case before.
    ASSERT_GT(frame->seq, seq);
    seq = frame->seq;
    if (c.noisy) {
      EXPECT_GT(frame->bytes.size(), 512u * 1024u);
    }

    const fs::path file = dir / ("frame_" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".jpg");
    {
      std::ofstream out(file, std::ios::binary);
      // The stored bytes start with a header of kFrameHeaderSize, which is no part of the JPEG.
      // The enclosing block closes the stream, so the file is complete before ffprobe opens it.
      out.write(reinterpret_cast<const char*>(frame->bytes.data()) + kFrameHeaderSize,
                static_cast<std::streamsize>(frame->bytes.size() - kFrameHeaderSize));
    }
    // -count_frames makes ffprobe decode the stream, which fills nb_read_frames. The file: prefix
    // keeps a colon in the path from being read as a protocol.
    const test::PeerRun probe =
        test::run_peer("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                   "stream=codec_name,width,height,pix_fmt,nb_read_frames", "-of",
                                   "default=noprint_wrappers=1", "file:" + file.string()});
    ASSERT_EQ(probe.code, 0) << probe.err;
    EXPECT_EQ(probe.err, "");
    std::map<std::string, std::string> values;
    std::stringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) values.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    // A key that ffprobe did not print reads as an empty string here and fails the comparison.
    EXPECT_EQ(values["codec_name"], "mjpeg");
    EXPECT_EQ(values["width"], std::to_string(c.w));
    EXPECT_EQ(values["height"], std::to_string(c.h));
    EXPECT_EQ(values["pix_fmt"], "yuvj420p");
    EXPECT_EQ(values["nb_read_frames"], "1");

    // Noise has no flat areas to sample, and in the 2 x 2 picture all four quadrants share one
    // chroma sample under 4:2:0.
    if (c.noisy || c.w < 16) continue;
    // The colours come back in their places (RGBA read as RGBA, rows top
    // to bottom).
    const test::PeerRun raw = test::run_peer(
        "ffmpeg", {"-v", "error", "-i", "file:" + file.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    ASSERT_EQ(raw.code, 0) << raw.err;
    ASSERT_EQ(raw.out.size(), std::size_t{3} * c.w * c.h);
    const std::vector<std::uint8_t> source = picture(c.w, c.h, false);
    // Samples the middle of each quadrant, away from the borders where chroma blends: for 854 x
    // 480 these are x 213 and 640, y 120 and 360.
    for (const auto& [fx, fy] : {std::pair{0.25, 0.25}, std::pair{0.75, 0.25}, std::pair{0.25, 0.75}, std::pair{0.75, 0.75}}) {
      const auto x = static_cast<std::size_t>(fx * c.w);
      const auto y = static_cast<std::size_t>(fy * c.h);
      for (int ch = 0; ch < 3; ++ch) {
        // The output is held as char, so without the cast a value of 200 would read as -56 where
        // char is signed. Decoded pixels take 3 bytes, source pixels 4.
        const int got = static_cast<std::uint8_t>(raw.out[(y * c.w + x) * 3 + static_cast<std::size_t>(ch)]);
        const int want = source[(y * c.w + x) * 4 + static_cast<std::size_t>(ch)];
        EXPECT_NEAR(got, want, 12) << "at " << x << "," << y << " channel " << ch;
      }
    }
  }
  stop = true;
  queue.close();
  // The thread holds references to queue, shared and stop, so it has to end before these locals
  // are destroyed.
  encoder.join();
}

}  // namespace
}  // namespace tarnis::remote
