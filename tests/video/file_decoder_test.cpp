#include "video/file_decoder.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "video/fixtures.hpp"
#include "video/wait_helpers.hpp"

namespace tarnis::video {
namespace {

namespace fs = std::filesystem;
using testing::wait_until;

constexpr const char* kNoSize = "Không đọc được kích thước video";
constexpr const char* kNoFrames = "ffmpeg không giải mã được file";
constexpr const char* kNeedFfmpeg = "Cần ffmpeg để phát file video (đặt ffmpeg cạnh app hoặc cài vào PATH)";

// Runs the decoder on its own thread, the way an input does, and stops and
// joins it at the end.
class Decoder {
 public:
  Decoder(fs::path file, DecoderSetup setup)
      : thread_([this, file = std::move(file), setup = std::move(setup)] {
          run_file_decoder(file, slot, stop, setup);
          ended.store(true);
        }) {}
  explicit Decoder(fs::path file) : Decoder(std::move(file), DecoderSetup{find_ffmpeg()}) {}
  ~Decoder() {
    stop->store(true);
    thread_.join();
  }
  bool wait_for_end() { return wait_until([this] { return ended.load(); }); }

  std::shared_ptr<FrameSlot> slot = std::make_shared<FrameSlot>();
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> ended{false};

 private:
  std::thread thread_;
};

// Synchronous run: the statuses that end the decoder before any playing.
std::string final_status(const fs::path& file, DecoderSetup setup = DecoderSetup{find_ffmpeg()}) {
  auto slot = std::make_shared<FrameSlot>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  run_file_decoder(file, slot, stop, setup);
  EXPECT_EQ(slot->published(), 0u);
  return slot->status().text;
}

TEST(FileDecoder, PlaysTheClipInALoopFrameForFrame) {
  TARNIS_NEED_FFMPEG();
  const testing::Clip& clip = testing::clip();
  ASSERT_EQ(clip.frames.size(), 10u);
  Decoder decoder(clip.mp4);
  std::vector<std::uint64_t> seqs;
  ASSERT_TRUE(wait_until([&] {
    if (auto taken = decoder.slot->take_frame()) {
      const VideoFrame& f = taken->frame;
      EXPECT_EQ(f.width, 320u);
      EXPECT_EQ(f.height, 240u);
      EXPECT_EQ(f.stride, 320u * 4);
      EXPECT_EQ(f.rate, 25.0f);
      // Each frame is, byte for byte, the frame ffmpeg decodes at that place.
      const auto& want = clip.frames[(f.seq - 1) % clip.frames.size()];
      EXPECT_TRUE(std::equal(want.begin(), want.end(), f.bytes().begin(), f.bytes().end())) << "seq " << f.seq;
      seqs.push_back(f.seq);
    }
    return seqs.size() >= 15 && seqs.back() > clip.frames.size();
  }));
  EXPECT_EQ(decoder.slot->status().text, "Video 320×240 @ 25.00 fps");
  for (std::size_t i = 1; i < seqs.size(); ++i) EXPECT_LT(seqs[i - 1], seqs[i]);
}

TEST(FileDecoder, FirstFrameIsWhatFfmpegDecodes) {
  TARNIS_NEED_FFMPEG();
  const testing::Clip& clip = testing::clip();
  // The decoder's own command line and reader; with the flag already set the
  // reader stops after one frame.
  platform::SpawnOptions options;
  options.out = platform::Stream::Pipe;
  auto child = platform::spawn(decode_command(*find_ffmpeg(), ffmpeg_input(clip.mp4)), options);
  ASSERT_TRUE(child);
  FrameSlot slot;
  FramePool pool;
  std::atomic<bool> stop{true};
  std::uint64_t seq = 0;
  const RunEnd end = read_frames(*child, Probe{320, 240, 25.0f}, slot, seq, stop, pool);
  EXPECT_EQ(end.frames, 1u);
  EXPECT_TRUE(end.stopped);
  auto first = slot.take_frame();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->frame.seq, 1u);
  // clip.frames[0] is `ffmpeg -i clip.mp4 -f rawvideo -pix_fmt rgba`'s first frame.
  EXPECT_TRUE(std::equal(clip.frames[0].begin(), clip.frames[0].end(), first->frame.bytes().begin(),
                         first->frame.bytes().end()));
}

// A dropped input's decoder is stopped while it waits on a quiet pipe, not
// after a next frame that may be long in coming: here one whole frame, then
// half of one and nothing more while the writer lives.
TEST(FileDecoder, StopEndsTheWaitOnAQuietPipe) {
  platform::SpawnOptions options;
  options.out = platform::Stream::Pipe;
  auto child = platform::spawn({"/bin/sh", "-c", "head -c 6144 /dev/zero; exec sleep 30"}, options);
  ASSERT_TRUE(child);
  FrameSlot slot;
  FramePool pool;
  std::atomic<bool> stop{false};
  std::uint64_t seq = 0;
  std::jthread stopper([&](std::stop_token done) {
    while (slot.published() < 1 && !done.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
  });
  const RunEnd end = read_frames(*child, Probe{32, 32, 25.0f}, slot, seq, stop, pool);
  stopper.request_stop();
  (void)child->kill();
  (void)child->wait();
  EXPECT_EQ(end.frames, 1u);
  EXPECT_TRUE(end.stopped);
}

// Frames arrive in pieces that follow no frame or cache-line boundary (dd
// writes 777 bytes at a time), of sizes below and above the reader's own
// read piece, into recycled buffers: every frame is counted, the last one is
// exactly the last frame written, and the half frame after it is not given.
TEST(FileDecoder, RaggedPipeWritesGiveWholeExactFrames) {
  struct Case {
    std::uint32_t width, height;
    int frames;
  };
  for (const Case c : {Case{37, 19, 9}, Case{301, 251, 4}, Case{512, 512, 3}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::size_t frame_bytes = std::size_t{c.width} * c.height * 4;
    std::string bytes(frame_bytes * static_cast<std::size_t>(c.frames) + frame_bytes / 2, '\0');
    std::uint32_t state = 0x9e3779b9u ^ c.width;
    for (char& b : bytes) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<char>(state >> 24);
    }
    test::TempDir dir;
    const fs::path stream = dir / "stream.raw";
    {
      std::ofstream out(stream, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    platform::SpawnOptions options;
    options.out = platform::Stream::Pipe;
    auto child = platform::spawn({"/bin/dd", "if=" + stream.string(), "bs=777", "status=none"}, options);
    ASSERT_TRUE(child);
    FrameSlot slot;
    FramePool pool;
    std::atomic<bool> stop{false};
    std::uint64_t seq = 0;
    const RunEnd end = read_frames(*child, Probe{c.width, c.height, 25.0f}, slot, seq, stop, pool);
    (void)child->wait();
    EXPECT_EQ(end.frames, static_cast<std::uint64_t>(c.frames));
    EXPECT_FALSE(end.stopped);
    EXPECT_EQ(seq, static_cast<std::uint64_t>(c.frames));
    auto last = slot.take_frame();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->frame.seq, static_cast<std::uint64_t>(c.frames));
    const auto got = last->frame.bytes();
    ASSERT_EQ(got.size(), frame_bytes);
    const std::size_t at = frame_bytes * static_cast<std::size_t>(c.frames - 1);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  }
}

TEST(FileDecoder, TitleThatReadsAsAStreamLineIsNotTheSize) {
  TARNIS_NEED_FFMPEG();
  // ffmpeg prints the title before the stream lines: it must not set the size.
  test::TempDir dir;
  const fs::path clip = dir / "spoofed.mp4";
  ASSERT_EQ(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=0.4", "-metadata",
                              "title=Stream #0:0: Video: h264, 16x16, 1 fps", "-pix_fmt", "yuv420p", clip.string()}),
            0);
  Decoder decoder(clip);
  ASSERT_TRUE(wait_until([&] {
    if (auto taken = decoder.slot->take_frame()) {
      EXPECT_EQ(taken->frame.width, 64u);
      EXPECT_EQ(taken->frame.height, 48u);
      return true;
    }
    return false;
  }));
  EXPECT_EQ(decoder.slot->status().text, "Video 64×48 @ 5.00 fps");
}

TEST(FileDecoder, ClipWithRotationDecodesUprightAtItsDisplayedSize) {
  TARNIS_NEED_FFMPEG();
  // A phone clip: 64 × 48 coded, shown turned a quarter turn.
  test::TempDir dir;
  const fs::path coded = dir / "coded.mp4";
  const fs::path turned = dir / "turned.mp4";
  ASSERT_EQ(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=0.4", "-pix_fmt", "yuv420p",
                              coded.string()}),
            0);
  ASSERT_EQ(test::run_ffmpeg({"-i", coded.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned.string()}), 0);
  // What ffmpeg itself gives for the first frame, upright.
  const fs::path raw = dir / "first.rgba";
  ASSERT_EQ(test::run_ffmpeg({"-i", turned.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba",
                              raw.string()}),
            0);
  const std::string want = testing::read_file(raw);
  ASSERT_EQ(want.size(), 48u * 64u * 4u);
  Decoder decoder(turned);
  ASSERT_TRUE(wait_until([&] {
    if (auto taken = decoder.slot->take_frame()) {
      EXPECT_EQ(taken->frame.width, 48u);
      EXPECT_EQ(taken->frame.height, 64u);
      if (taken->frame.seq == 1) {
        const auto bytes = taken->frame.bytes();
        EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.begin(), bytes.end(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
      }
      return true;
    }
    return false;
  }));
  EXPECT_EQ(decoder.slot->status().text, "Video 48×64 @ 5.00 fps");
}

// The first frame ffmpeg itself gives for `file`, with its size, as a PAM
// picture (a small text header, then the RGBA bytes).
struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba;
};
Decoded ffmpeg_first_frame(const fs::path& file, const fs::path& dir) {
  const fs::path pam = dir / "first.pam";
  EXPECT_EQ(test::run_ffmpeg({"-i", file.string(), "-frames:v", "1", "-pix_fmt", "rgba", "-c:v", "pam", "-f",
                              "image2", "-y", pam.string()}),
            0);
  const std::string bytes = testing::read_file(pam);
  Decoded d;
  const auto number = [&](const std::string& field) {
    const std::size_t at = bytes.find(field + " ");
    return at == std::string::npos ? 0u : static_cast<std::uint32_t>(std::stoul(bytes.substr(at + field.size() + 1)));
  };
  d.width = number("WIDTH");
  d.height = number("HEIGHT");
  const std::size_t end = bytes.find("ENDHDR\n");
  if (end != std::string::npos) d.rgba = bytes.substr(end + 7);
  return d;
}

TEST(FileDecoder, RotationTagsOfAnyAngleAreCutAsFfmpegDelivers) {
  TARNIS_NEED_FFMPEG();
  test::TempDir dir;
  const fs::path coded = dir / "coded.mp4";
  ASSERT_EQ(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=0.4", "-pix_fmt", "yuv420p",
                              coded.string()}),
            0);
  struct Case {
    const char* rotate;  // the container's rotation tag
    bool upright_turned;  // ffmpeg hands the frames over transposed (48 × 64)
  };
  // 89.5 and 90.5 are stored a hair off the half, on either side of it as
  // the number falls: the banner prints "89.50" or "90.50" for each, and
  // only ffmpeg's output tells whether it turned the frames.
  const Case cases[] = {{"-90", true},    {"270.4", true},   {"89.6", true},   {"110", false},
                        {"45", false},    {"89.4", false},   {"90.6", false},  {"89.5", true},
                        {"90.5", true},   {"89.4999", false}, {"90.5001", false}, {"-89.5", true}};
  for (const Case& c : cases) {
    const fs::path turned = dir / (std::string("turned_") + c.rotate + ".mp4");
    ASSERT_EQ(test::run_ffmpeg({"-i", coded.string(), "-c", "copy", "-metadata:s:v:0", std::string("rotate=") + c.rotate,
                                turned.string()}),
              0);
    const Decoded want = ffmpeg_first_frame(turned, dir.path());
    EXPECT_EQ(want.width, c.upright_turned ? 48u : 64u) << c.rotate;
    ASSERT_EQ(want.rgba.size(), std::size_t{want.width} * want.height * 4) << c.rotate;
    Decoder decoder(turned);
    ASSERT_TRUE(wait_until([&] {
      auto taken = decoder.slot->take_frame();
      if (!taken || taken->frame.seq != 1) return taken.has_value();
      EXPECT_EQ(taken->frame.width, want.width) << c.rotate;
      EXPECT_EQ(taken->frame.height, want.height) << c.rotate;
      const auto bytes = taken->frame.bytes();
      EXPECT_TRUE(std::equal(want.rgba.begin(), want.rgba.end(), bytes.begin(), bytes.end(),
                             [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
          << c.rotate;
      return true;
    })) << c.rotate;
  }
}

TEST(FileDecoder, PathThatReadsAsAnOptionPlays) {
  TARNIS_NEED_FFMPEG();
  test::TempDir dir;
  fs::copy_file(testing::clip().mp4, dir / "-i.mp4");
  testing::InFolder here(dir.path());
  Decoder decoder("-i.mp4");
  ASSERT_TRUE(wait_until([&] { return decoder.slot->published() > 0; }));
  EXPECT_EQ(decoder.slot->status().text, "Video 320×240 @ 25.00 fps");
}

TEST(FileDecoder, PathsNamingProtocolsOpenNothing) {
  TARNIS_NEED_FFMPEG();
  // A listening socket that must never see a connection.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/v.mp4";

  // The concatenation of two real clips in the working folder.
  test::TempDir dir;
  fs::copy_file(testing::clip().mp4, dir / "a.mp4");
  fs::copy_file(testing::clip().mp4, dir / "b.mp4");
  testing::InFolder here(dir.path());

  for (const std::string& path : {url, std::string("concat:a.mp4|b.mp4"), std::string("pipe:0")}) {
    EXPECT_EQ(final_status(path), kNoSize) << path;
  }
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
  ::close(listener);
}

TEST(FileDecoder, FilesThatGiveNoPicture) {
  TARNIS_NEED_FFMPEG();
  test::TempDir dir;
  testing::write_file(dir / "notes.mp4", "these are not the frames you are looking for\n");
  fs::create_directory(dir / "folder.mp4");
  ASSERT_EQ(::mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);
  EXPECT_EQ(final_status(dir / "notes.mp4"), kNoSize);
  EXPECT_EQ(final_status(dir / "folder.mp4"), kNoSize);
  EXPECT_EQ(final_status(dir / "fifo.mp4"), kNoSize);  // never opened: it would block the probe
  EXPECT_EQ(final_status(dir / "missing.mp4"), kNoSize);
  // A header with a size but no frame data behind it.
  EXPECT_EQ(final_status(testing::clip().faststart_cut), kNoFrames);
}

constexpr const char* kUnsupported = "Loại file video này chưa được hỗ trợ: ";

TEST(FileDecoder, KindFfmpegDoesNotImplementIsNamedSo) {
  TARNIS_NEED_FFMPEG();
  // Motion JPEG whose frames declare a sampling layout ffmpeg has no decoder
  // for: the container gives the size, every frame fails with ffmpeg's
  // "Not yet implemented in FFmpeg, patches welcome".
  test::TempDir dir;
  const fs::path good = dir / "good.avi";
  ASSERT_EQ(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=0.4", "-c:v", "mjpeg",
                              "-pix_fmt", "yuvj420p", good.string()}),
            0);
  std::string bytes = testing::read_file(good);
  int frames = 0;
  for (std::size_t at = bytes.find("\xFF\xC0"); at != std::string::npos; at = bytes.find("\xFF\xC0", at + 2)) {
    bytes[at + 11] = '\x34';  // the first component's sampling factors, 3 × 4
    ++frames;
  }
  ASSERT_GT(frames, 0);
  const fs::path odd = dir / "odd.avi";
  testing::write_file(odd, bytes);
  EXPECT_EQ(final_status(odd), std::string(kUnsupported) + "AVI, codec mjpeg");
}

TEST(FileDecoder, CodecFfmpegHasNoDecoderForIsNamed) {
  TARNIS_NEED_FFMPEG();
  // An AVI whose video carries a tag no decoder answers to: the container
  // gives the size, and ffmpeg says it has no decoder.
  test::TempDir dir;
  const fs::path good = dir / "good.avi";
  ASSERT_EQ(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=0.4", "-c:v", "mjpeg",
                              "-pix_fmt", "yuvj420p", good.string()}),
            0);
  std::string bytes = testing::read_file(good);
  int tags = 0;
  for (std::size_t at = bytes.find("MJPG"); at != std::string::npos; at = bytes.find("MJPG", at + 4)) {
    bytes.replace(at, 4, "QQZZ");
    ++tags;
  }
  ASSERT_GT(tags, 0);
  const fs::path odd = dir / "odd.avi";
  testing::write_file(odd, bytes);
  EXPECT_EQ(final_status(odd), std::string(kUnsupported) + "AVI, codec QQZZ");
}

TEST(FileDecoder, UnsupportedKindIsNamedWithoutFfmpegsWords) {
  test::TempDir dir;
  const fs::path video = dir / "v.mp4";
  testing::write_file(video, "x");
  struct Case {
    const char* what;
    std::string script;
    std::string want;
  };
  const std::string banner = "if [ \"$1\" = -hide_banner ]; then\n"
                             "  echo '  Stream #0:0: Video: hevc, yuv420p, 16x16, 25 fps' >&2\n"
                             "  exit 1\n"
                             "fi\n";
  const Case cases[] = {
      {"the decoding run says it", banner + "echo 'Error while decoding stream #0:0: Not yet implemented in FFmpeg, "
                                            "patches welcome' >&2\nexit 1\n",
       std::string(kUnsupported) + "MP4, codec hevc"},
      // Nothing but the words: the file's extension names the kind.
      {"the probe says it", "echo 'file:v.mp4: Not yet implemented in FFmpeg, patches welcome  ' >&2\nexit 1\n",
       std::string(kUnsupported) + "MP4"},
      {"the probe has no decoder",
       "echo \"Input #0, avi, from 'file:v.mp4':\" >&2\n"
       "echo '  Stream #0:0: Video: none (QQZZ / 0x5A5A5151), none, 32x32, 5 fps' >&2\n"
       "echo 'Decoder (codec none) not found for input stream #0:0' >&2\nexit 1\n",
       std::string(kUnsupported) + "AVI, codec QQZZ"},
      {"of a family, the member the extension names",
       "echo \"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:v.mp4':\" >&2\n"
       "echo '  Stream #0:0[0x1](und): Video: prores (apco / 0x6F637061), 16x16, 25 fps' >&2\n"
       "echo 'Error while decoding stream #0:0: Not yet implemented in FFmpeg, patches welcome' >&2\nexit 1\n",
       std::string(kUnsupported) + "MP4, codec prores"},
      {"other words are no kind", banner + "echo 'Invalid data found when processing input' >&2\nexit 1\n", kNoFrames},
      {"the probe finds nothing else", "echo 'Invalid data found when processing input' >&2\nexit 1\n", kNoSize},
  };
  for (const Case& c : cases) {
    const fs::path ffmpeg = testing::write_script(dir.path(), "ffmpeg", c.script);
    EXPECT_EQ(final_status(video, DecoderSetup{ffmpeg}), c.want) << c.what;
  }
}

TEST(FileDecoder, NoFfmpegFound) {
  const auto here = platform::self_exe();
  ASSERT_TRUE(here);
  const auto found = find_ffmpeg_in(here->parent_path(), std::string(), {});
  EXPECT_FALSE(found);
  EXPECT_EQ(final_status("whatever.mp4", DecoderSetup{found}), kNeedFfmpeg);
}

TEST(FindFfmpeg, OnlyExecutableFilesInAbsoluteFoldersCount) {
  test::TempDir dir;
  const fs::path exe_dir = dir / "app";
  fs::create_directories(exe_dir);
  fs::create_directories(dir / "folder" / "ffmpeg");  // a folder named ffmpeg
  fs::create_directories(dir / "plain");
  testing::write_file(dir / "plain" / "ffmpeg", "not executable");
  fs::create_directories(dir / "bin");
  testing::write_script(dir / "bin", "ffmpeg", "");
  fs::create_directories(dir / "rel");
  testing::write_script(dir / "rel", "ffmpeg", "");
  const fs::path fixed = testing::write_script(dir.path(), "fixed_ffmpeg", "");
  const std::vector<fs::path> fixed_list = {dir / "nowhere", fixed};

  testing::InFolder here(dir.path());  // "rel" and "" would name this folder
  const std::string folders = (dir / "folder").string() + ":" + (dir / "plain").string();
  struct Case {
    const char* what;
    std::string path;
    fs::path want;
  };
  const std::vector<Case> cases = {
      {"folders, plain files, empty and relative entries skipped", folders + "::rel:" + (dir / "bin").string(),
       dir / "bin" / "ffmpeg"},
      {"none on PATH: the fixed places", folders + ":rel:", fixed},
      {"empty PATH", "", fixed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_ffmpeg_in(exe_dir, c.path, fixed_list), c.want) << c.what;
  }
  EXPECT_EQ(find_ffmpeg_in(exe_dir, std::nullopt, {}), std::nullopt);
  // Beside the program comes first.
  testing::write_script(exe_dir, "ffmpeg", "");
  EXPECT_EQ(find_ffmpeg_in(exe_dir, (dir / "bin").string(), fixed_list), exe_dir / "ffmpeg");
}

// --- Stand-in ffmpeg scripts: what the pipe carries is chosen byte by byte.

// A 16 × 16 RGBA banner; the decoding runs write what `decode` writes. The
// script counts its decoding runs in the file "runs" beside it.
fs::path fake_ffmpeg(const fs::path& dir, const std::string& decode) {
  return testing::write_script(dir, "ffmpeg",
                               "dir=$(dirname \"$0\")\n"
                               "if [ \"$1\" = -hide_banner ]; then\n"
                               "  echo '  Stream #0:0: Video: rawvideo (RGBA / 0x41424752), rgba, 16x16, 25 fps' >&2\n"
                               "  exit 1\n"
                               "fi\n"
                               "echo run >> \"$dir/runs\"\n"
                               "n=$(wc -l < \"$dir/runs\")\n" +
                                   decode);
}

TEST(FileDecoder, PipeEndingMidFrameLoopsAfterTheLastWholeFrame) {
  test::TempDir dir;
  const fs::path video = dir / "v.mp4";
  testing::write_file(video, "x");
  // Runs 1 and 2 give two and a half frames; run 3 gives none, which ends it.
  DecoderSetup setup{fake_ffmpeg(dir.path(), "if [ \"$n\" -le 2 ]; then head -c 2560 /dev/zero; fi\n")};
  auto slot = std::make_shared<FrameSlot>();
  run_file_decoder(video, slot, std::make_shared<std::atomic<bool>>(false), setup);
  EXPECT_EQ(slot->published(), 4u);  // the halves are never published
  EXPECT_EQ(slot->status().text, kNoFrames);
  EXPECT_EQ(testing::read_file(dir / "runs"), "run\nrun\nrun\n");
  auto last = slot->take_frame();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->frame.seq, 4u);  // counted across the runs
  EXPECT_EQ(last->frame.bytes().size(), 16u * 16u * 4u);
}

TEST(FileDecoder, StopFlagIsSeenAfterTheNextFrame) {
  test::TempDir dir;
  const fs::path video = dir / "v.mp4";
  testing::write_file(video, "x");
  // An endless stream of frames.
  Decoder decoder(video, DecoderSetup{fake_ffmpeg(dir.path(), "exec cat /dev/zero\n")});
  ASSERT_TRUE(wait_until([&] { return decoder.slot->published() > 3; }));
  decoder.stop->store(true);
  ASSERT_TRUE(decoder.wait_for_end());
  EXPECT_EQ(testing::read_file(dir / "runs"), "run\n");
  EXPECT_TRUE(testing::child_processes().empty());
}

TEST(FileDecoder, DecoderThatCannotStart) {
  test::TempDir dir;
  const fs::path video = dir / "v.mp4";
  testing::write_file(video, "x");
  // The probe answers, then the program is gone.
  const fs::path ffmpeg = testing::write_script(
      dir.path(), "ffmpeg", "echo 'Stream #0:0: Video: rawvideo, 16x16, 25 fps' >&2\nrm -- \"$0\"\nexit 1\n");
  const std::string status = final_status(video, DecoderSetup{ffmpeg});
  EXPECT_EQ(status.rfind("Lỗi chạy ffmpeg: ", 0), 0u) << status;
  EXPECT_GT(status.size(), std::string("Lỗi chạy ffmpeg: ").size());
}

TEST(FileDecoder, ProbeIsBoundedInTimeAndOutput) {
  test::TempDir dir;
  const fs::path video = dir / "v.mp4";
  testing::write_file(video, "x");
  DecoderSetup hangs{testing::write_script(dir.path(), "hang", "exec sleep 60\n")};
  hangs.probe_timeout = std::chrono::milliseconds(200);
  // Said as what it was: no answer in time, not a file without a size.
  EXPECT_EQ(final_status(video, hangs), "ffmpeg không trả lời trong 0.2 s khi đọc video");
  EXPECT_TRUE(testing::child_processes().empty());

  // Dropped while the probe waits: it ends at once, with no word and no child.
  hangs.probe_timeout = std::chrono::minutes(10);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto dropped = std::make_shared<FrameSlot>();
  std::jthread drop([stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop->store(true);
  });
  run_file_decoder(video, dropped, stop, hangs);
  EXPECT_EQ(dropped->status().text, "");
  EXPECT_TRUE(testing::child_processes().empty());

  // A banner followed by endless chatter: read up to the limit, then ended.
  // The decoding runs of this script give nothing.
  DecoderSetup chatty{testing::write_script(
      dir.path(), "chatty",
      "if [ \"$1\" = -hide_banner ]; then\n"
      "  echo 'Stream #0:0: Video: rawvideo, 32x16, 50 fps' >&2\n"
      "  exec yes 'more and more' >&2\n"
      "fi\n")};
  chatty.probe_output_limit = 4096;
  auto slot = std::make_shared<FrameSlot>();
  run_file_decoder(video, slot, std::make_shared<std::atomic<bool>>(false), chatty);
  EXPECT_EQ(slot->status().text, kNoFrames);  // the size was read: the decoding ran
  EXPECT_TRUE(testing::child_processes().empty());
}

TEST(FileDecoder, ChattyStandardErrorNeverStallsTheFrames) {
  // 4 MB of complaints before the frames: more than any pipe holds, so a
  // reader that left the errors undrained would wait on both ends forever.
  test::TempDir dir;
  const fs::path video = dir / "v.mp4";
  testing::write_file(video, "x");
  DecoderSetup setup{fake_ffmpeg(dir.path(), "if [ \"$n\" -le 1 ]; then\n"
                                             "  head -c 4000000 /dev/zero | tr '\\0' e >&2\n"
                                             "  head -c 3072 /dev/zero\n"
                                             "fi\n")};
  auto slot = std::make_shared<FrameSlot>();
  run_file_decoder(video, slot, std::make_shared<std::atomic<bool>>(false), setup);
  EXPECT_EQ(slot->published(), 3u);
  EXPECT_EQ(slot->status().text, kNoFrames);  // the second run gave nothing
  EXPECT_TRUE(testing::child_processes().empty());
}

}  // namespace
}  // namespace tarnis::video
