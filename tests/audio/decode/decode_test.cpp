#include "audio/decode.hpp"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/ffmpeg_runner.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::audio {
namespace {

namespace fs = std::filesystem;

// --- Hand-made WAV files: a few header bytes show what ffmpeg never writes ---

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

struct WavSpec {
  std::uint16_t tag = 1;  // 1 PCM, 3 IEEE float
  std::uint16_t channels = 1;
  std::uint32_t rate = 8000;
  std::uint16_t bits = 16;
  std::string data;
  // What the header claims the data chunk holds; the real size when unset.
  std::optional<std::uint32_t> declared_data;
};

std::string wav_bytes(const WavSpec& w) {
  const std::uint32_t declared = w.declared_data.value_or(static_cast<std::uint32_t>(w.data.size()));
  std::string out = "RIFF";
  put32(out, declared > 0xffffffffu - 36 ? 0xffffffffu : 36 + declared);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, w.tag);
  put16(out, w.channels);
  put32(out, w.rate);
  const std::uint16_t block = static_cast<std::uint16_t>(w.channels * w.bits / 8);
  put32(out, w.rate * block);
  put16(out, block);
  put16(out, w.bits);
  out += "data";
  put32(out, declared);
  return out + w.data;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `frames` frames of `channels` interleaved values, each channel its constant.
template <typename T>
std::string constant_frames(std::uint32_t frames, const std::vector<T>& per_channel) {
  std::string out;
  for (std::uint32_t i = 0; i < frames; ++i) {
    for (const T v : per_channel) out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  return out;
}

std::string message_of(const util::Result<DecodedAudio>& r) { return r.ok() ? "(decoded)" : r.error().message(); }

bool left_equals_right(const DecodedAudio& a) {
  for (std::size_t i = 0; i < a.samples.size(); i += 2) {
    if (std::memcmp(&a.samples[i], &a.samples[i + 1], sizeof(float)) != 0) return false;
  }
  return true;
}

class HandMadeWav : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const WavSpec& spec) {
    const fs::path p = dir_ / name;
    write_file(p, wav_bytes(spec));
    return p;
  }
  test::TempDir dir_{"tarnis-decode"};
};

// Six channels give the first two; one channel is both.
TEST_F(HandMadeWav, ChannelRule) {
  const struct {
    const char* name;
    WavSpec spec;
    float left, right;
  } cases[] = {
      {"f32.wav", {.tag = 3, .channels = 6, .rate = 22050, .bits = 32,
                   .data = constant_frames<float>(1000, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f})},
       0.1f, 0.2f},
      // Integer samples go through the format conversion.
      {"s16.wav", {.tag = 1, .channels = 6, .rate = 22050, .bits = 16,
                   .data = constant_frames<std::int16_t>(1000, {1000, -2000, 3000, 4000, 5000, 6000})},
       1000 / 32768.0f, -2000 / 32768.0f},
      {"mono_f32.wav", {.tag = 3, .channels = 1, .rate = 22050, .bits = 32,
                        .data = constant_frames<float>(1000, {-0.7f})},
       -0.7f, -0.7f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = decode_file(write(c.name, c.spec));
    ASSERT_TRUE(r.ok()) << message_of(r);
    EXPECT_EQ(r->rate, 22050u);
    ASSERT_EQ(r->frames(), 1000u);
    for (std::size_t i = 0; i < r->samples.size(); i += 2) {
      ASSERT_EQ(r->samples[i], c.left) << "frame " << i / 2;
      ASSERT_EQ(r->samples[i + 1], c.right) << "frame " << i / 2;
    }
  }
}

TEST_F(HandMadeWav, DamagedHeadersGiveTheirMessages) {
  const struct {
    const char* name;
    WavSpec spec;
    const char* message;
  } cases[] = {
      {"no_data.wav", {.data = ""}, "file nhạc rỗng"},
      {"tag_1234.wav", {.tag = 0x1234, .data = std::string(1600, '\x11')}, "không rõ định dạng tiếng"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_of(decode_file(write(c.name, c.spec))), c.message);
  }
}

TEST_F(HandMadeWav, HeaderClaimingFourGibDecodesWhatIsThere) {
  const std::string one_second = constant_frames<std::int16_t>(8000, {1234});
  const auto r = decode_file(write("huge.wav", {.data = one_second, .declared_data = 0xfffffff0u}));
  ASSERT_TRUE(r.ok()) << message_of(r);
  EXPECT_EQ(r->rate, 8000u);
  EXPECT_EQ(r->frames(), 8000u);
  EXPECT_EQ(r->samples.back(), 1234 / 32768.0f);
}

TEST_F(HandMadeWav, EmptyTextAndRandomFilesAreNotMusic) {
  write_file(dir_ / "empty.mp3", "");
  write_file(dir_ / "text.mp3", "These are the lyrics, not the song.\nSecond verse.\n");
  std::mt19937 random(16);
  std::string noise(64 * 1024, '\0');
  for (char& b : noise) b = static_cast<char>(random());
  write_file(dir_ / "noise.mp3", noise);
  for (const char* name : {"empty.mp3", "text.mp3", "noise.mp3"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(message_of(decode_file(dir_ / name)), "không phải file nhạc, hoặc file bị hỏng");
  }
}

// A version of a format the library does not implement (its "patches
// welcome") is said as a kind of file not supported, named, with none of
// the library's English words.
TEST_F(HandMadeWav, KindTheLibraryDoesNotImplementIsNamed) {
  std::string ape = "MAC ";
  ape += '\x04';  // version 4100 (16 bits, little-endian): past what the reader knows
  ape += '\x10';
  ape += std::string(200, '\0');
  for (const char* name : {"new.ape", "new.mp3"}) {
    SCOPED_TRACE(name);
    write_file(dir_ / name, ape);
    EXPECT_EQ(message_of(decode_file(dir_ / name)), "loại file nhạc này chưa được hỗ trợ: APE");
  }
}

// A 28 KB file at 1 Hz declaring two hours would be gigabytes at the
// output rate: rates outside 8 to 384 kHz are refused before decoding.
TEST_F(HandMadeWav, RatesOutsideEightTo384KilohertzAreRefused) {
  const struct {
    const char* name;
    std::uint32_t rate;
    std::uint32_t frames;
    bool plays;
  } cases[] = {
      {"one_hertz_two_hours.wav", 1, 7200, false},
      {"7999.wav", 7999, 7999, false},
      {"8000.wav", 8000, 8000, true},
      {"384000.wav", 384000, 3840, true},
      {"384001.wav", 384001, 3840, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = decode_file(
        write(c.name, {.channels = 2, .rate = c.rate, .data = constant_frames<std::int16_t>(c.frames, {100, -100})}));
    if (c.plays) {
      ASSERT_TRUE(r.ok()) << message_of(r);
      EXPECT_EQ(r->frames(), c.frames);
    } else {
      EXPECT_EQ(message_of(r), "tần số mẫu " + std::to_string(c.rate) + " Hz không phát được (chỉ 8000–384000 Hz)");
    }
  }
}

TEST_F(HandMadeWav, OnlyRegularFilesAreOpened) {
  fs::create_directory(dir_ / "folder.wav");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.wav").c_str(), 0600), 0);
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"folder.wav", "Is a directory (os error 21)"},
      {"missing.wav", "No such file or directory (os error 2)"},
      {"pipe.wav", "Invalid argument (os error 22)"},  // and no wait for a writer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_of(decode_file(dir_ / c.name)), c.message);
  }
}

TEST(ExtensionHint, IsTheTextAfterALastDotThatDoesNotStartTheName) {
  const struct {
    const char* path;
    std::optional<std::string> hint;
  } cases[] = {
      {"/music/song.mp3", "mp3"},     {"song.final.FLAC", "FLAC"}, {"/music/.mp3", std::nullopt},
      {"/music/song", std::nullopt},  {"..", std::nullopt},        {"/music/..m4a", "m4a"},
      {"/music/song.", ""},           {"/a.b/song", std::nullopt}, {"/music/song.\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(extension_hint(c.path), c.hint);
  }
}

// --- Files made by ffmpeg ---

class FfmpegFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::program_available("ffmpeg")) return;
    if (test::in_ci()) FAIL() << "ffmpeg is not installed";
    GTEST_SKIP() << "ffmpeg is not installed";
  }

  // ffmpeg `args` writing `name` in the test's folder.
  fs::path make(const std::string& name, std::vector<std::string> args) {
    const fs::path out = dir_ / name;
    args.push_back(out.string());
    EXPECT_EQ(test::run_ffmpeg(args), 0) << "ffmpeg could not make " << name;
    return out;
  }

  // A 440 Hz mono sine at 22,050 Hz (1/8 of full scale), 3 s unless told,
  // in the given codec; the container follows the name.
  static constexpr const char* kSine = "sine=frequency=440:sample_rate=22050:duration=3";
  fs::path sine(const std::string& name, const std::string& codec, int seconds = 3) {
    return make(name, {"-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=22050:duration=" + std::to_string(seconds), "-c:a", codec});
  }

  test::TempDir dir_{"tarnis-decode"};
};

TEST_F(FfmpegFiles, MonoSineGivesExactFramesInEveryFormat) {
  const struct {
    const char* name;
    const char* codec;
  } cases[] = {
      {"sine.wav", "pcm_s16le"}, {"sine.aiff", "pcm_s16be"}, {"sine.flac", "flac"},
      {"sine.mp3", "libmp3lame"}, {"sine.ogg", "libvorbis"}, {"sine.m4a", "aac"},
  };
  // One ffmpeg run writes every format, one more decodes each for comparison
  // (ffmpeg's decoding keeps the AAC padding past the declared end).
  std::vector<std::string> encode = {"-f", "lavfi", "-i", kSine};
  std::vector<std::string> decode;
  std::vector<std::string> outputs;
  for (const auto& c : cases) {
    encode.insert(encode.end(), {"-c:a", c.codec, (dir_ / c.name).string()});
    decode.insert(decode.end(), {"-i", (dir_ / c.name).string()});
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string raw = (dir_ / (std::string(cases[i].name) + ".f32")).string();
    decode.insert(decode.end(), {"-map", std::to_string(i) + ":a", "-ac", "1", "-f", "f32le", raw});
  }
  ASSERT_EQ(test::run_ffmpeg(encode), 0);
  ASSERT_EQ(test::run_ffmpeg(decode), 0);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = decode_file(dir_ / c.name);
    ASSERT_TRUE(r.ok()) << message_of(r);
    EXPECT_EQ(r->rate, 22050u);
    EXPECT_EQ(r->frames(), 66150u);
    EXPECT_TRUE(left_equals_right(*r));
    const std::string theirs = read_file(dir_ / (std::string(c.name) + ".f32"));
    ASSERT_GE(theirs.size(), r->frames() * sizeof(float));
    for (std::size_t i = 0; i < r->frames(); ++i) {
      float expected = 0;
      std::memcpy(&expected, theirs.data() + i * sizeof(float), sizeof expected);
      ASSERT_EQ(r->samples[2 * i], expected) << "frame " << i;
    }
  }
}

TEST_F(FfmpegFiles, PlanarFloatTakesTheFirstTwoChannels) {
  const auto r = decode_file(make("six.wv", {"-f", "lavfi", "-i", "aevalsrc=0.1|0.2|0.3|0.4|0.5|0.6:s=22050:d=1",
                                             "-c:a", "wavpack", "-sample_fmt", "fltp"}));
  ASSERT_TRUE(r.ok()) << message_of(r);
  ASSERT_EQ(r->frames(), 22050u);
  for (std::size_t i = 0; i < r->samples.size(); i += 2) {
    ASSERT_EQ(r->samples[i], 0.1f) << "frame " << i / 2;
    ASSERT_EQ(r->samples[i + 1], 0.2f) << "frame " << i / 2;
  }
}

TEST_F(FfmpegFiles, LengthLimitCountsTheKeptFrames) {
  const fs::path wav = sine("sine.wav", "pcm_s16le");
  const fs::path m4a = sine("sine.m4a", "aac");
  const struct {
    const char* what;
    fs::path file;
    DecodeLimits limits;
    bool fits;
  } cases[] = {
      {"exactly the frame cap", wav, {.max_frames = 66150}, true},
      {"one frame past the cap", wav, {.max_frames = 66149}, false},
      {"exactly three seconds", wav, {.max_seconds = 3.0}, true},
      {"past 2.9 s", wav, {.max_seconds = 2.9}, false},
      // The AAC padding past the declared duration is cut before counting.
      {"trimmed M4A at its cap", m4a, {.max_frames = 66150}, true},
      // The cap counts the frames the player will hold at its rate.
      {"twice the frames at twice the rate", wav, {.max_frames = 132300, .output_rate = 44100}, true},
      {"one output frame past the cap", wav, {.max_frames = 132299, .output_rate = 44100}, false},
      {"an output rate below the file's", wav, {.max_frames = 66150, .output_rate = 8000}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = decode_file(c.file, c.limits);
    if (c.fits) {
      ASSERT_TRUE(r.ok()) << message_of(r);
      EXPECT_EQ(r->frames(), 66150u);
    } else {
      EXPECT_EQ(message_of(r), "file nhạc quá dài");
    }
  }
  EXPECT_EQ(DecodeLimits{}.frames_at(48000), 2u * 60 * 60 * 48000);
  EXPECT_EQ(DecodeLimits{}.frames_at(96000), std::uint64_t{1} << 29);
  // Two hours at 48 kHz played at 192 kHz is past 4 GiB: a quarter of the cap.
  EXPECT_EQ(DecodeLimits{.output_rate = 192000}.frames_at(48000), std::uint64_t{1} << 27);
}

TEST_F(FfmpegFiles, TruncatedOrDamagedFilesDecodeWhatIsReadable) {
  const fs::path mp3 = sine("long.mp3", "libmp3lame", 10);
  const fs::path flac = sine("long.flac", "flac", 10);
  const std::string mp3_bytes = read_file(mp3);
  const std::string flac_bytes = read_file(flac);
  std::string mp3_damaged = mp3_bytes;
  std::string flac_damaged = flac_bytes;
  std::mt19937 random(7);
  for (std::size_t i = mp3_damaged.size() - 2000; i < mp3_damaged.size(); ++i) mp3_damaged[i] = char(random());
  for (std::size_t i = flac_damaged.size() - 4000; i < flac_damaged.size(); ++i) flac_damaged[i] = char(random());
  const struct {
    const char* name;
    std::string bytes;
    std::uint64_t at_least, at_most;
  } cases[] = {
      // Half of the bytes hold about half of the 220,500 frames.
      {"cut.mp3", mp3_bytes.substr(0, mp3_bytes.size() / 2), 88000, 121000},
      {"cut.flac", flac_bytes.substr(0, flac_bytes.size() / 2), 88000, 121000},
      {"damaged.mp3", mp3_damaged, 200000, 220500},
      {"damaged.flac", flac_damaged, 200000, 220500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir_ / c.name, c.bytes);
    const auto r = decode_file(dir_ / c.name);
    ASSERT_TRUE(r.ok()) << message_of(r);
    EXPECT_GE(r->frames(), c.at_least);
    EXPECT_LE(r->frames(), c.at_most);
  }
}

TEST_F(FfmpegFiles, FilesWithoutPlayableSoundSayWhy) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // the whole message, or its start where it ends in ": "
  } cases[] = {
      {"video.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4"},
       "file không có tiếng"},
      // Sonic's decoder is experimental: the library will not open it.
      {"sonic.nut", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "sonicls", "-strict", "-2"},
       "chưa hỗ trợ codec này: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = message_of(decode_file(make(c.name, c.args)));
    if (std::string_view(c.message).ends_with(": ")) {
      EXPECT_TRUE(message.starts_with(c.message)) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
}

// The container reader is told only "x." and the extension: G.722 has no
// content probe, so only the hint finds it.
TEST_F(FfmpegFiles, ExtensionHintFindsRawFormats) {
  const fs::path made = sine("made.g722", "g722");
  const std::string bytes = read_file(made);
  const struct {
    const char* name;
    bool found;
  } cases[] = {
      {"song.g722", true}, {"..g722", true}, {"song.G722", true}, {"song_g722", false}, {".g722", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir_ / c.name, bytes);
    const auto r = decode_file(dir_ / c.name);
    EXPECT_EQ(r.ok(), c.found);
  }
}

// Files opened inside a folder while `body` runs, by name.
template <typename Body>
std::set<std::string> opened_in(const fs::path& dir, Body body) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_GE(::inotify_add_watch(fd, dir.c_str(), IN_OPEN | IN_ACCESS), 0);
  body();
  std::set<std::string> names;
  alignas(inotify_event) char buf[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len > 0) names.insert(e->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::close(fd);
  return names;
}

// Changes the working folder for one scope, so that names relative to it
// point into the test's folder.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~WorkingFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST_F(FfmpegFiles, PlaylistsAndScriptsOpenNothingElse) {
  const fs::path wav = sine("a.wav", "pcm_s16le");
  ASSERT_TRUE(decode_file(wav).ok());
  write_file(dir_ / "list.m3u8",
             "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:0\n"
             "#EXTINF:3.0,\na.wav\n#EXTINF:3.0,\n" + wav.string() + "\n#EXT-X-ENDLIST\n");
  write_file(dir_ / "list.ffconcat", "ffconcat version 1.0\nfile 'a.wav'\n");
  // The concatenation reader refuses a full path or one that climbs by
  // itself (the system's "Operation not permitted"); under any name.
  write_file(dir_ / "full.ffconcat", "ffconcat version 1.0\nfile '" + wav.string() + "'\n");
  write_file(dir_ / "climbs.mp3", "ffconcat version 1.0\nfile '../a.wav'\n");
  write_file(dir_ / "stream.sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
                                  "m=audio 5004 RTP/AVP 0\n");
  write_file(dir_ / "words.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n");
  write_file(dir_ / "notes.txt", "Song list for the show\nIntro\nVerse\n");
  // A live playlist (no end mark), about 100 bytes, under either name: its
  // reader would wait for the list to grow before giving up.
  const std::string live = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:4.0,\nseg7.ts\n"
                           "#EXTINF:4.0,\nseg8.ts\n";
  write_file(dir_ / "live.m3u8", live);
  write_file(dir_ / "live.mp3", live);
  // A nested name is resolved against the working folder or taken as it is.
  const WorkingFolder here(dir_.path());
  for (const char* name : {"list.m3u8", "list.ffconcat", "full.ffconcat", "climbs.mp3", "stream.sdp", "words.srt",
                           "notes.txt", "live.m3u8", "live.mp3"}) {
    SCOPED_TRACE(name);
    util::Result<DecodedAudio> r = util::Error("not run");
    const auto started = std::chrono::steady_clock::now();
    const auto opened = opened_in(dir_.path(), [&] { r = decode_file(dir_ / name); });
    EXPECT_EQ(message_of(r), "không phải file nhạc, hoặc file bị hỏng");
    EXPECT_EQ(opened, std::set<std::string>{name});
    // Refused from its first bytes: no wait for a list that may grow (a
    // guard against the reader's reload wait of several seconds, far above
    // any load's noise).
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  }
  // Real music under a playlist's name is music.
  fs::copy_file(sine("song.mp3", "libmp3lame"), dir_ / "song.m3u8");
  EXPECT_TRUE(decode_file(dir_ / "song.m3u8").ok());
}

}  // namespace
}  // namespace tarnis::audio
