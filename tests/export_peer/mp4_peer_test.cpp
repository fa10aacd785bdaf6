// ffprobe and ffmpeg read what the exporter writes: the streams, the
// picture against what was fed in, and the sound's timing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "export/h264.hpp"
#include "export/video_exporter.hpp"
#include "platform/process.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::export_ {
namespace {

namespace fs = std::filesystem;

using test::PeerRun;

// ffmpeg takes the text before a colon as a protocol name. The prefix makes it read the rest as a
// plain path, even one with a colon in it.
std::string input(const fs::path& p) { return "file:" + p.string(); }

// key=value lines of ffprobe's default writer.
std::map<std::string, std::string> probe(const fs::path& clip, const std::vector<std::string>& what) {
  std::vector<std::string> args = {"-v", "error"};
  args.insert(args.end(), what.begin(), what.end());
  args.insert(args.end(), {"-of", "default=noprint_wrappers=1", input(clip)});
  const PeerRun r = test::run_peer("ffprobe", args);
  // A failure here doesn't stop the caller. It goes on with what was read, and looking up a
  // missing key gives an empty string, which then fails its own comparison.
  EXPECT_EQ(r.code, 0) << r.err;
  std::map<std::string, std::string> values;
  std::stringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    // The split is at the first equals sign, so a value may contain more of them. If a key is
    // printed twice, the first value is kept.
    if (eq != std::string::npos) values.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return values;
}

// The moving test picture: a gradient under sharp-edged bars that move
// 8 pixels a frame.
std::vector<std::uint8_t> bars_frame(std::uint32_t w, std::uint32_t h, std::uint32_t frame) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
      // Bars are 16 pixels wide and repeat every 96. Adding the frame number to x moves them to
      // the left.
      const bool bar = ((x + frame * 8) / 16) % 6 == 0;
      // The 300 leaves room for the drift: at 1280 wide, frame 74 reaches (1279 + 296) × 255 /
      // 1580 = 254, still inside a byte.
      p[0] = bar ? 250 : static_cast<std::uint8_t>((x + frame * 4) * 255 / (w + 300));
      p[1] = bar ? 250 : static_cast<std::uint8_t>(y * 255 / h);
      p[2] = bar ? 20 : static_cast<std::uint8_t>(128 + (x % 64));
      p[3] = 255;
    }
  }
  return rgba;
}

constexpr std::uint32_t kRate = 48000;

// Silence with a 1 kHz tone from 1.000 s to 1.500 s, stereo.
std::vector<std::int16_t> burst(double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<std::int16_t> samples(frames * 2, 0);
  // The range is cut to the length asked for, so a sound of less than one second is silence
  // throughout.
  for (std::size_t i = kRate; i < std::min<std::size_t>(frames, kRate * 3 / 2); ++i) {
    // The phase counts from the start of the burst, so the tone begins at a zero crossing. One
    // period is 48 sample frames.
    const auto v = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * 1000.0 * (i - kRate) / kRate)));
    samples[2 * i] = v;
    samples[2 * i + 1] = v;
  }
  return samples;
}

struct Clip {
  fs::path path;
  fs::path reference_yuv;  // the I420 the encoder was fed
};

// Writes `frames` bars frames (and the same pictures as I420 when asked).
util::Result<fs::path> export_clip(const fs::path& path, std::uint32_t w, std::uint32_t h, std::uint32_t fps,
                                   float mbps, std::uint32_t frames, std::optional<AudioInput> audio,
                                   const fs::path& yuv = {}) {
  auto made = VideoExporter::new_(path, w, h, fps, mbps, std::move(audio));
  if (!made) return std::move(made).error();
  VideoExporter exporter = std::move(made).value();
  std::ofstream reference;
  if (!yuv.empty()) reference.open(yuv, std::ios::binary);
  // Sized by the exporter's own dimensions, which may be one less than those asked for.
  std::vector<std::uint8_t> i420(std::size_t{exporter.width()} * exporter.height() * 3 / 2);
  for (std::uint32_t f = 0; f < frames; ++f) {
    const auto rgba = bars_frame(w, h, f);
    // The source width stays the requested one even when the exporter rounded it down: a
    // 1921-pixel row is still 7684 bytes, and its last pixel is left out.
    if (auto pushed = exporter.push_frame(w, rgba); !pushed) return std::move(pushed).error();
    if (reference.is_open()) {
      rgba_to_i420(rgba.data(), std::size_t{w} * 4, exporter.width(), exporter.height(), i420.data());
      // Pictures follow one another without headers, which is what ffmpeg's rawvideo reader
      // expects.
      reference.write(reinterpret_cast<const char*>(i420.data()), static_cast<std::streamsize>(i420.size()));
    }
  }
  // The reference stream closes on return, so its file is complete by the time a caller reads it.
  return std::move(exporter).finish();
}

// The clip is encoded once for the whole suite, and the tests only read it. They may run in any
// order, but a test that changed the clip would affect the others.
class export_mp4_clip : public ::testing::Test {
 protected:
  // The clip of the checks: 1280 × 720, 25 fps, 3 s, 8 Mbit/s, 48 kHz stereo.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir("tarnis-mp4-peer");
    clip_ = *dir_ / "clip.mp4";
    // 75 frames at 25 a second last as long as the 3 s of sound. The I420 copy beside the clip is
    // what the picture test compares with.
    auto done = export_clip(clip_, 1280, 720, 25, 8.0f, 75, AudioInput{burst(3.0), kRate}, *dir_ / "fed.yuv");
    ASSERT_TRUE(done.ok()) << done.error().text();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static test::TempDir* dir_;
  static fs::path clip_;
};

test::TempDir* export_mp4_clip::dir_ = nullptr;
fs::path export_mp4_clip::clip_;

TEST_F(export_mp4_clip, StreamsAndBrands) {
  // Counting frames makes ffprobe decode the stream, so the 75 below are pictures that were
  // decoded and not a number taken from the file's tables.
  auto video = probe(clip_, {"-select_streams", "v:0", "-count_frames", "-show_entries",
                             "stream=codec_name,width,height,r_frame_rate,time_base,nb_read_frames"});
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["width"], "1280");
  EXPECT_EQ(video["height"], "720");
  EXPECT_EQ(video["r_frame_rate"], "25/1");
  // The timescale of the video track, 25 × 1000 ticks a second.
  EXPECT_EQ(video["time_base"], "1/25000");
  EXPECT_EQ(video["nb_read_frames"], "75");

  auto audio = probe(clip_, {"-select_streams", "a:0", "-show_entries", "stream=codec_name,profile,sample_rate,channels"});
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["profile"], "LC");
  EXPECT_EQ(audio["sample_rate"], "48000");
  EXPECT_EQ(audio["channels"], "2");

  auto format = probe(clip_, {"-show_entries", "format_tags=major_brand,minor_version,compatible_brands"});
  EXPECT_EQ(format["TAG:major_brand"], "isom");
  EXPECT_EQ(format["TAG:minor_version"], "512");
  // Four brands of four characters each, printed without separators: isom, iso2, avc1, mp41.
  EXPECT_EQ(format["TAG:compatible_brands"], "isomiso2avc1mp41");

  // Decodes both streams and throws the result away. At this log level only errors are printed, so
  // an empty error output means the decoder had no complaint.
  const PeerRun clean = test::run_peer("ffmpeg", {"-nostdin", "-v", "error", "-i", input(clip_), "-f", "null", "-"});
  EXPECT_EQ(clean.code, 0);
  EXPECT_EQ(clean.err, "");
}

TEST_F(export_mp4_clip, KeyFramesAndTheFirstSample) {
  const PeerRun flags = test::run_peer("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags", "-of",
                                    "csv=p=0", input(clip_)});
  ASSERT_EQ(flags.code, 0) << flags.err;
  std::vector<int> keys;
  std::stringstream lines(flags.out);
  int index = 0;
  for (std::string line; std::getline(lines, line); ++index) {
    // ffprobe prints one line of flags per packet, and a leading K marks a key frame.
    if (!line.empty() && line[0] == 'K') keys.push_back(index);
  }
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), 0);
  // The packet count is added as an end mark, so the stretch after the last key frame is checked
  // too. With keys at 0 and 50 the gaps are 50 and 25.
  keys.push_back(index);
  for (std::size_t k = 1; k < keys.size(); ++k) EXPECT_LE(keys[k] - keys[k - 1], 50) << "after packet " << keys[k - 1];

  // The first sample's bytes, from ffprobe's hex dump, as 4-byte-length units.
  const PeerRun first = test::run_peer("ffprobe", {"-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#1",
                                    "-show_packets", "-show_data", input(clip_)});
  ASSERT_EQ(first.code, 0) << first.err;
  std::vector<std::uint8_t> bytes;
  std::stringstream dump(first.out);
  for (std::string line; std::getline(dump, line);) {
    // Dump lines start with an eight-digit offset and a colon. The packet's other fields have no
    // colon at that place and are skipped.
    if (line.size() < 10 || line[8] != ':') continue;
    // "00000000: 0000 0abc 6588 ...  text": 8 groups of 4 hex digits at most.
    std::stringstream groups(line.substr(10, 40));
    for (std::string g; groups >> g;) {
      // Two hex digits make a byte. An odd byte count ends in a group of two digits, which this
      // loop handles as well.
      for (std::size_t i = 0; i + 1 < g.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(g.substr(i, 2), nullptr, 16)));
    }
  }
  std::vector<int> types;
  // Walks from unit to unit by their big-endian lengths. For 00 00 00 03 65 88 84 the length is 3,
  // the type is 0x65 & 0x1F = 5, and the next position is 7, the end.
  for (std::size_t at = 0; at + 4 < bytes.size();) {
    const std::size_t length = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) |
                               (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
    types.push_back(bytes[at + 4] & 0x1F);
    at += 4 + length;
    // A length that is too large puts the position past the end, which also stops the loop.
    if (at > bytes.size()) ADD_FAILURE() << "a unit runs past the sample";
  }
  // The first sample must hold a key picture (5) but no parameter sets (7 and 8), since those
  // belong in the track's avcC record.
  EXPECT_NE(std::find(types.begin(), types.end(), 5), types.end());
  EXPECT_EQ(std::find(types.begin(), types.end(), 7), types.end());
  EXPECT_EQ(std::find(types.begin(), types.end(), 8), types.end());
}

TEST_F(export_mp4_clip, PictureMatchesWhatWasFed) {
  // The psnr filter writes one line per picture pair to this file. The raw input carries no size
  // or timing of its own, so both are given to match the clip and the pictures pair up in order.
  const fs::path stats = *dir_ / "psnr.log";
  const PeerRun r = test::run_peer("ffmpeg", {"-nostdin", "-v", "error", "-i", input(clip_), "-f", "rawvideo", "-pix_fmt", "yuv420p",
                               "-video_size", "1280x720", "-framerate", "25", "-i", input(*dir_ / "fed.yuv"), "-lavfi",
                               "[0:v][1:v]psnr=stats_file=" + stats.string(), "-f", "null", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream in(stats);
  std::vector<double> luma;
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find("psnr_y:");
    // Seven is the length of the label, and the number ends at the next space.
    if (at != std::string::npos) luma.push_back(std::stod(line.substr(at + 7)));
  }
  // A line for every frame shows that no picture was lost on the way.
  ASSERT_EQ(luma.size(), 75u);
  double sum = 0;
  for (const double db : luma) sum += db;
  EXPECT_GE(sum / static_cast<double>(luma.size()), 38.0);
  // The average alone could hide a few bad pictures, so the worst one has its own, lower limit.
  EXPECT_GE(*std::min_element(luma.begin(), luma.end()), 32.0);
}

// Decoded sound as interleaved 16-bit stereo at 48 kHz.
std::vector<std::int16_t> decoded_sound(const fs::path& clip) {
  const PeerRun r = test::run_peer("ffmpeg", {"-nostdin", "-v", "error", "-i", input(clip), "-map", "0:a", "-f", "s16le", "-ac", "2",
                               "-ar", "48000", "-"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The output arrives as raw bytes, two per sample. Copying them into 16-bit storage avoids
  // reading through a misaligned pointer.
  std::vector<std::int16_t> samples(r.out.size() / 2);
  std::memcpy(samples.data(), r.out.data(), samples.size() * 2);
  return samples;
}

TEST_F(export_mp4_clip, SoundKeepsItsPlace) {
  const auto sound = decoded_sound(clip_);
  const std::size_t frames = sound.size() / 2;
  // Within 1024 sample frames of the video's 3 s.
  EXPECT_LE(std::abs(static_cast<long>(frames) - 3 * static_cast<long>(kRate)), 1024) << frames;

  // Only the left channel is measured, as the tone is the same in both.
  int peak = 0;
  for (std::size_t i = 0; i < frames; ++i) peak = std::max(peak, std::abs(int{sound[2 * i]}));
  ASSERT_GT(peak, 6000);
  // The onset is the first sample above half the peak. A sine gets there after a twelfth of a
  // period, 4 sample frames or under 0.1 ms, so this adds little to the 2 ms allowed below.
  // Priming left in the sound would move it by 1024 frames, about 21 ms, and fail.
  std::size_t onset = 0;
  while (onset < frames && std::abs(int{sound[2 * onset]}) <= peak / 2) ++onset;
  EXPECT_NEAR(static_cast<double>(onset) / kRate, 1.000, 0.002);

  // Rising zero crossings over the tone's middle 0.4 s.
  const std::size_t from = kRate + kRate / 20, to = from + kRate * 2 / 5;
  std::vector<double> rises;
  for (std::size_t i = from; i + 1 < to; ++i) {
    const int a = sound[2 * i], b = sound[2 * i + 2];
    // The crossing is placed between the two samples by a straight line: -300 followed by 900
    // gives i + 0.25. The divisor can't be zero, as one value is negative and the other is not.
    if (a < 0 && b >= 0) rises.push_back(static_cast<double>(i) + static_cast<double>(-a) / (b - a));
  }
  // About 400 crossings are expected in 0.4 s. The check also keeps the next line from using an
  // empty list.
  ASSERT_GE(rises.size(), 100u);
  // n crossings enclose n - 1 periods.
  const double hz = kRate * static_cast<double>(rises.size() - 1) / (rises.back() - rises.front());
  EXPECT_NEAR(hz, 1000.0, 10.0);
}

TEST(export_mp4_peer, ShortSongEndsAndTheVideoGoesOn) {
  test::TempDir dir("tarnis-mp4-peer");
  const fs::path clip = dir / "short.mp4";
  // 0.7 s of song (a remainder of less than a block at its end) under 2 s of picture.
  auto done = export_clip(clip, 320, 240, 25, 2.0f, 50, AudioInput{burst(0.7), kRate});
  ASSERT_TRUE(done.ok()) << done.error().text();
  const auto sound = decoded_sound(clip);
  const long frames = static_cast<long>(sound.size() / 2);
  // 0.7 s is 33600 sample frames: 32 whole blocks of 1024 and 832 more. The lower bound shows that
  // the remainder was kept, and the upper one allows two blocks of padding.
  EXPECT_GE(frames, static_cast<long>(kRate * 7 / 10));
  EXPECT_LE(frames, static_cast<long>(kRate * 7 / 10) + 2048);
  auto video = probe(clip, {"-select_streams", "v:0", "-count_frames", "-show_entries", "stream=nb_read_frames"});
  // The video must not end with the song: 2 s at 25 fps is 50 frames.
  EXPECT_EQ(video["nb_read_frames"], "50");
}

// One flat colour leaves the encoder almost nothing to lose, so an error seen here comes from the
// planes or the colour flags. Swapped chroma planes or a full-range reading would miss red by more
// than the 4 levels allowed.
TEST(export_mp4_peer, SolidColourKeepsItsPlanesAndRange) {
  test::TempDir dir("tarnis-mp4-peer");
  const fs::path clip = dir / "solid.mp4";
  {
    auto made = VideoExporter::new_(clip, 320, 240, 25, 4.0f, std::nullopt);
    ASSERT_TRUE(made.ok());
    VideoExporter exporter = std::move(made).value();
    std::vector<std::uint8_t> rgba(320 * 240 * 4, 255);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = 200;
      rgba[i + 1] = 40;
      rgba[i + 2] = 40;
    }
    for (int f = 0; f < 5; ++f) ASSERT_TRUE(exporter.push_frame(320, rgba).ok());
    ASSERT_TRUE(std::move(exporter).finish().ok());
  }
  const PeerRun r = test::run_peer("ffmpeg", {"-nostdin", "-v", "error", "-i", input(clip), "-frames:v", "1", "-f", "rawvideo",
                               "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Checked first, because the loop below reads three bytes at a time without a bound of its own.
  ASSERT_EQ(r.out.size(), 320u * 240 * 3);
  int worst = 0;
  for (std::size_t i = 0; i < r.out.size(); i += 3) {
    const int want[3] = {200, 40, 40};
    // The output is held as chars, which may be signed. Without the cast a 200 could be read as
    // -56.
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(static_cast<std::uint8_t>(r.out[i + c]) - want[c]));
  }
  EXPECT_LE(worst, 4);
}

TEST(export_mp4_peer, EdgeSizesAndRates) {
  test::TempDir dir("tarnis-mp4-peer");
  struct Case {
    std::uint32_t w, h, fps;
    const char* want_w;
    const char* want_h;
    const char* time_base;
  };
  // An odd size that is rounded down, the largest portrait size, and a low frame rate. Three
  // frames are enough to check the size, the timescale and a decode without errors.
  for (const Case c : {Case{1921, 1081, 25, "1920", "1080", "1/25000"}, Case{2160, 3840, 25, "2160", "3840", "1/25000"},
                       Case{320, 240, 5, "320", "240", "1/5000"}}) {
    const fs::path clip = dir / (std::to_string(c.w) + "x" + std::to_string(c.h) + ".mp4");
    auto done = export_clip(clip, c.w, c.h, c.fps, 8.0f, 3, std::nullopt);
    ASSERT_TRUE(done.ok()) << done.error().text();
    auto video = probe(clip, {"-select_streams", "v:0", "-count_frames", "-show_entries",
                              "stream=width,height,time_base,nb_read_frames"});
    EXPECT_EQ(video["width"], c.want_w);
    EXPECT_EQ(video["height"], c.want_h);
    EXPECT_EQ(video["time_base"], c.time_base);
    EXPECT_EQ(video["nb_read_frames"], "3");
    const PeerRun clean = test::run_peer("ffmpeg", {"-nostdin", "-v", "error", "-i", input(clip), "-f", "null", "-"});
    EXPECT_EQ(clean.err, "") << c.w << "×" << c.h;
  }
}

#ifndef _WIN32
// To ffmpeg this name means standard output. The exporter has to treat it as an ordinary file
// name, so the test watches both the real output and the folder.
TEST(export_mp4_peer, PipeNameIsAFile) {
  test::TempDir dir("tarnis-mp4-peer");
  const fs::path before = fs::current_path();
  // The name is used without a folder, so it resolves against the current one, which is moved into
  // the temporary folder for the export.
  fs::current_path(dir.path());
  // Standard output goes to a file while the export runs: nothing may reach it.
  std::fflush(stdout);
  // Keeps the real standard output so it can be put back. The flush before this sends text that is
  // already buffered there and not into the sink.
  const int saved = ::dup(1);
  const int sink = ::open((dir / "stdout.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(sink, 0);
  ::dup2(sink, 1);
  auto done = export_clip("pipe:1", 160, 120, 25, 1.0f, 5, AudioInput{burst(0.2), kRate});
  // Flushed while the sink is still in place, so anything the export left in the buffer lands in
  // the sink and is counted.
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(sink);
  // The output and the folder are both restored before the checks, since a failed ASSERT leaves
  // the test at once.
  fs::current_path(before);
  ASSERT_TRUE(done.ok()) << done.error().text();
  EXPECT_EQ(fs::file_size(dir / "stdout.bin"), 0u);
  ASSERT_TRUE(fs::is_regular_file(dir / "pipe:1"));
  auto video = probe(dir / "pipe:1", {"-select_streams", "v:0", "-count_frames", "-show_entries", "stream=nb_read_frames"});
  EXPECT_EQ(video["nb_read_frames"], "5");
}
#endif

}  // namespace
}  // namespace tarnis::export_
