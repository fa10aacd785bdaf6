/*
 * Checks what reaches a FrameSlot from different kinds of video source and when the work behind it
 * ends. Two tests call run_feeder directly with a clock whose sleep callback inspects the frame
 * just published, moves time on and finally sets the stop flag, so they need no real waiting. The
 * VideoInput tests start real receivers, so they wait with wait_until or receiver_ended before
 * checking a result. Statuses are compared both as stored text and as shown in a chosen language.
 */
#include "video/input.hpp"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "i18n/shown.hpp"
#include "support/temp_dir.hpp"
#include "video/fixtures.hpp"
#include "video/pattern.hpp"
#include "video/wait_helpers.hpp"

namespace tarnis::video {
namespace {

namespace fs = std::filesystem;
using testing::receiver_ended;
using testing::wait_until;

// One outline inset by 8 on each side: 200 × 64 gives {8, 8, 184, 48}. At 16 × 16 its extent falls
// to zero, and smaller sizes would make it negative.
PatternSpec small_spec(std::uint32_t w, std::uint32_t h) {
  PatternSpec spec;
  spec.width = w;
  spec.height = h;
  spec.outlines = {{"Màn giữa", {8, 8, static_cast<float>(w) - 16, static_cast<float>(h) - 16}}};
  return spec;
}

TEST(PatternFeeder, PublishesEveryPeriodWithTheBandMoving) {
  const PatternSpec spec = small_spec(200, 64);
  const pattern::Picture base = pattern::draw_pattern(spec);
  auto slot = std::make_shared<FrameSlot>();
  auto stop = std::make_shared<std::atomic<bool>>(false);

  // A clock that moves only when the feeder sleeps. Before each sleep the
  // frame just published is checked against the live frame of its time.
  using Instant = std::chrono::steady_clock::time_point;
  const Instant start{std::chrono::seconds(50)};
  Instant now = start;
  std::uint64_t published_at_1s = 0;
  std::vector<std::uint64_t> seqs;
  int band_moves = 0;
  std::vector<std::uint8_t> previous;
  TickerClock clock{[&] { return now; },
                    [&](std::chrono::nanoseconds d) {
                      auto taken = slot->take_frame();
                      if (taken) {
                        const VideoFrame& f = taken->frame;
                        EXPECT_EQ(f.rate, 25.0f);
                        EXPECT_EQ(f.width, 200u);
                        EXPECT_EQ(f.stride, 800u);
                        // The clock stands still between drawing and this sleep, so now is still
                        // the time the frame was drawn for, and the expected picture can be
                        // rebuilt exactly.
                        const float t = std::chrono::duration<float>(now - start).count();
                        std::vector<std::uint8_t> want(base.rgba.size());
                        pattern::draw_live_frame(base, spec, t, want);
                        EXPECT_TRUE(std::equal(want.begin(), want.end(), f.bytes().begin())) << "t = " << t;
                        // The first frame has nothing to compare with. Since the base picture
                        // stays the same, a difference between neighbours comes from the live
                        // part.
                        if (!previous.empty() && !std::equal(previous.begin(), previous.end(), f.bytes().begin())) {
                          ++band_moves;
                        }
                        previous.assign(f.bytes().begin(), f.bytes().end());
                        seqs.push_back(f.seq);
                      }
                      now += d;
                      // Read after the step and before the next frame. The period is 39,999,999
                      // ns, so 25 sleeps fall just short of a second and the 26th crosses it with
                      // 26 frames published; the 51st crosses two seconds with 51, which leaves
                      // the 25 expected below.
                      if (now - start >= std::chrono::seconds(1) && published_at_1s == 0) {
                        published_at_1s = slot->published();
                      }
                      // Set inside the sleep, so the feeder must end without publishing once more,
                      // or the count would be 26.
                      if (now - start >= std::chrono::seconds(2)) stop->store(true);
                    }};
  pattern::run_feeder(spec, slot, stop, clock);

  EXPECT_EQ(slot->status().text, "Test pattern 200×64");
  // One frame per period: 25 in the second second.
  EXPECT_EQ(slot->published() - published_at_1s, 25u);
  for (std::size_t i = 1; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], seqs[i - 1] + 1);
  // Of about 50 comparisons more than 40 must differ, which leaves room for neighbours that come
  // out with the same pixels.
  EXPECT_GT(band_moves, 40);
}

// A spec handed over while the feeder runs is drawn from the next frame on,
// in the same slot; one that draws the same picture is not handed over.
TEST(PatternFeeder, DrawsTheNewestSpecHandedOverWithoutARestart) {
  const PatternSpec first = small_spec(200, 64);
  PatternSpec wider = first;
  // Only the outline grows; the frame stays 200 × 64, so the change shows in the pixels and not in
  // the status.
  wider.outlines[0].rect[2] += 1.0f;
  PatternSpec resized = small_spec(120, 80);
  auto box = std::make_shared<pattern::SpecBox>(first);
  auto slot = std::make_shared<FrameSlot>();
  auto stop = std::make_shared<std::atomic<bool>>(false);

  using Instant = std::chrono::steady_clock::time_point;
  const Instant start{std::chrono::seconds(7)};
  Instant now = start;
  int frame = 0;
  // What each frame should show, by the spec handed over before it.
  std::vector<const PatternSpec*> shown = {&first, &first, &wider, &wider, &resized, &resized};
  std::vector<std::string> statuses;
  TickerClock clock{[&] { return now; },
                    [&](std::chrono::nanoseconds d) {
                      auto taken = slot->take_frame();
                      ASSERT_TRUE(taken);
                      const PatternSpec& spec = *shown[static_cast<std::size_t>(frame)];
                      const pattern::Picture base = pattern::draw_pattern(spec);
                      const float t = std::chrono::duration<float>(now - start).count();
                      std::vector<std::uint8_t> want(base.rgba.size());
                      pattern::draw_live_frame(base, spec, t, want);
                      EXPECT_EQ(taken->frame.width, base.width) << "frame " << frame;
                      EXPECT_TRUE(std::equal(want.begin(), want.end(), taken->frame.bytes().begin(),
                                             taken->frame.bytes().end()))
                          << "frame " << frame;
                      statuses.push_back(slot->status().text);
                      // From here frame is the index of the next one to be drawn: wider, handed
                      // over at 2, is what shown[2] expects.
                      ++frame;
                      // Handed over between frames, as the session does.
                      if (frame == 1) {
                        EXPECT_FALSE(box->replace(first)) << "the same picture";
                      }
                      if (frame == 2) {
                        EXPECT_TRUE(box->replace(wider));
                      }
                      // Compared with the newest spec, not with the one the feeder began with,
                      // wider is now the same picture.
                      if (frame == 3) {
                        EXPECT_FALSE(box->replace(wider));
                      }
                      if (frame == 4) {
                        // Two in one period: only the newest is drawn.
                        EXPECT_TRUE(box->replace(small_spec(64, 64)));
                        EXPECT_TRUE(box->replace(resized));
                      }
                      now += d;
                      // Stops with the sixth frame checked, before shown would be read past its
                      // end.
                      if (frame == static_cast<int>(shown.size())) stop->store(true);
                    }};
  pattern::run_feeder(box, slot, stop, clock);
  EXPECT_EQ(frame, static_cast<int>(shown.size()));
  ASSERT_EQ(statuses.size(), shown.size());
  EXPECT_EQ(statuses[3], "Test pattern 200×64");
  EXPECT_EQ(statuses[4], "Test pattern 120×80");
}

TEST(PatternFeeder, SamePictureComparesEveryFieldBitForBit) {
  const PatternSpec base = small_spec(100, 50);
  const auto changed = [&](auto&& edit) {
    PatternSpec s = base;
    edit(s);
    return s;
  };
  // NaN is unequal to itself under ==, so comparing the floats by value would call this spec
  // changed each time it is offered.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const PatternSpec with_nan = changed([&](PatternSpec& s) { s.outlines[0].rect[1] = nan; });
  EXPECT_TRUE(pattern::same_picture(base, base));
  EXPECT_TRUE(pattern::same_picture(with_nan, with_nan)) << "a NaN rectangle is handed over once, not every frame";
  const std::vector<PatternSpec> others = {
      with_nan,
      changed([](PatternSpec& s) { s.width = 101; }),
      changed([](PatternSpec& s) { s.height = 51; }),
      changed([](PatternSpec& s) { s.syphon_flip = true; }),
      changed([](PatternSpec& s) { s.outlines[0].name = "Màn trái"; }),
      changed([](PatternSpec& s) { s.outlines[0].rect[3] += 0.5f; }),
      changed([](PatternSpec& s) { s.outlines.push_back({"B", {0, 0, 10, 10}}); }),
      changed([](PatternSpec& s) { s.outlines.clear(); }),
  };
  // Both orders, since a comparison that walks just the first spec's outlines would miss one added
  // to the second.
  for (std::size_t i = 0; i < others.size(); ++i) {
    EXPECT_FALSE(pattern::same_picture(base, others[i])) << i;
    EXPECT_FALSE(pattern::same_picture(others[i], base)) << i;
  }
}

TEST(VideoInput, RunningPatternTakesANewSpecInTheSameSlot) {
  VideoInput input = VideoInput::start(project::TestPattern{}, nullptr, std::nullopt, small_spec(64, 48));
  const std::shared_ptr<FrameSlot> slot = input.slot();
  ASSERT_TRUE(wait_until([&] { return slot->published() >= 1; }));
  ASSERT_TRUE(input.redraw_pattern(small_spec(96, 40)));
  // take_frame empties the slot, so each poll throws away a frame still drawn at 64 × 48 until one
  // at the new size turns up.
  ASSERT_TRUE(wait_until([&] {
    auto taken = slot->take_frame();
    return taken && taken->frame.width == 96u && taken->frame.height == 40u;
  }));
  EXPECT_EQ(input.slot(), slot);
  EXPECT_EQ(slot->status().text, "Test pattern 96×40");

  VideoInput none = VideoInput::new_(project::TestPattern{});
  EXPECT_FALSE(none.redraw_pattern(small_spec(96, 40))) << "no feeder runs to take it";
  VideoInput picture = VideoInput::new_(project::NoSignal{});
  EXPECT_FALSE(picture.redraw_pattern(small_spec(96, 40)));
}

TEST(VideoInput, TestPatternRunsUntilDropped) {
  std::weak_ptr<FrameSlot> weak;
  {
    VideoInput input = VideoInput::start(project::TestPattern{}, nullptr, std::nullopt, small_spec(64, 48));
    // Weak, so the test does not keep the slot alive itself after the input is dropped.
    weak = input.slot();
    ASSERT_TRUE(wait_until([&] { return input.slot()->published() >= 3; }));
    EXPECT_EQ(input.slot()->status().text, "Test pattern 64×48");
    auto taken = input.slot()->take_frame();
    ASSERT_TRUE(taken);
    EXPECT_GE(taken->frame.seq, 3u);
    EXPECT_EQ(taken->frame.rate, 25.0f);
  }
  EXPECT_TRUE(receiver_ended(weak));
}

TEST(VideoInput, ReplacingAnInputStopsTheOldReceiver) {
  VideoInput input = VideoInput::start(project::TestPattern{}, nullptr, std::nullopt, small_spec(32, 32));
  // Taken before the assignment, after which input.slot() is the new input's slot.
  std::weak_ptr<FrameSlot> old = input.slot();
  input = VideoInput::new_(project::NoSignal{});
  EXPECT_TRUE(receiver_ended(old));
  EXPECT_TRUE(std::holds_alternative<project::NoSignal>(input.source()));
}

// Encodes RGBA rows of w × 4 bytes into a PNG in memory. The writer hands its output to the
// callback, which appends to out, so it does not matter in how many pieces it comes.
std::string png_of(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
  std::string out;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
      },
      &out, static_cast<int>(w), static_cast<int>(h), 4, rgba.data(), static_cast<int>(w * 4));
  return out;
}

TEST(VideoInput, PicturePublishesOneFrame) {
  test::TempDir dir;
  std::vector<std::uint8_t> rgba(64 * 32 * 4);
  // A row is 256 bytes and 7 × 256 wraps to 0 in a byte, so i * 7 alone would repeat in every row;
  // i / 256 adds the row number. Bytes 0 and 256 become 0 and 1, and a swapped or repeated row
  // fails the comparison.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  testing::write_file(dir / "still.png", png_of(64, 32, rgba));

  VideoInput input = VideoInput::start(project::ImageFile{dir / "still.png"}, nullptr, std::nullopt, {});
  // The picture's receiver ends by itself while the input still lives, so from here the counts can
  // no longer change.
  ASSERT_TRUE(receiver_ended(input.slot()));
  EXPECT_EQ(input.slot()->status().text, "Ảnh 64×32");
  EXPECT_EQ(input.slot()->published(), 1u);
  auto taken = input.slot()->take_frame();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->frame.seq, 1u);
  EXPECT_EQ(taken->frame.rate, 0.0f);
  EXPECT_EQ(taken->frame.width, 64u);
  EXPECT_EQ(taken->frame.height, 32u);
  EXPECT_EQ(taken->frame.stride, 256u);
  EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), taken->frame.bytes().begin(), taken->frame.bytes().end()));
  EXPECT_FALSE(input.slot()->take_frame());
}

// Overwrites four bytes in place, highest first, so at + 4 must lie within bytes. 10000 is 0x2710
// and becomes 00 00 27 10.
void put_be32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

TEST(VideoInput, BrokenPicturesOnlySetTheStatus) {
  test::TempDir dir;
  std::vector<std::uint8_t> rgba(64 * 32 * 4, 200);
  for (std::size_t i = 0; i < rgba.size(); i += 13) rgba[i] = static_cast<std::uint8_t>(i);
  const std::string png = png_of(64, 32, rgba);
  // IHDR sizes beyond the frame bound (the decoder itself would take them).
  std::string huge = png;
  // A PNG has an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type, which puts
  // the width at byte 16 and the height at 20. The chunk's checksum keeps its old value, so the
  // size messages expected below need a reader that goes on in spite of it.
  put_be32(huge, 16, 10000);
  put_be32(huge, 20, 10000);
  std::string wide = png;
  // Just 16385 × 16 = 262,160 pixels but one very long side, where huge has 100 million pixels
  // with shorter sides.
  put_be32(wide, 16, 16385);
  put_be32(wide, 20, 16);
  std::string taller = png;
  put_be32(taller, 20, 3000);  // rows the data does not hold

  struct Case {
    const char* name;
    std::string bytes;
    std::string exact;  // the whole status, when it is ours
  };
  const std::vector<Case> cases = {
      {"truncated.png", png.substr(0, png.size() / 2), ""},
      {"huge.png", huge, "Lỗi mở ảnh: kích thước 10000×10000 vượt quá giới hạn"},
      {"wide.png", wide, "Lỗi mở ảnh: kích thước 16385×16 vượt quá giới hạn"},
      {"taller.png", taller, ""},
      {"notes.png", "plain text, no picture", ""},
      {"empty.png", "", ""},
  };
  for (const Case& c : cases) testing::write_file(dir / c.name, c.bytes);
  std::vector<Case> all = cases;
  // Added after the files are written, so this one does not exist on disk.
  all.push_back({"missing.png", "", ""});
  for (const Case& c : all) {
    VideoInput input = VideoInput::start(project::ImageFile{dir / c.name}, nullptr, std::nullopt, {});
    ASSERT_TRUE(receiver_ended(input.slot()));
    const std::string status = input.slot()->status().text;
    // rfind with position 0 matches at the start or not at all. The length check after it demands
    // a reason behind the prefix, also for messages whose wording is not fixed here.
    EXPECT_EQ(status.rfind("Lỗi mở ảnh: ", 0), 0u) << c.name << ": " << status;
    EXPECT_GT(status.size(), std::string("Lỗi mở ảnh: ").size()) << c.name;
    if (!c.exact.empty()) {
      EXPECT_EQ(status, c.exact);
    }
    EXPECT_EQ(input.slot()->published(), 0u) << c.name;
  }
}

TEST(VideoInput, SourcesWithoutPictures) {
  struct Case {
    project::CompSource source;
    std::string status;
    bool thread;
  };
  const std::vector<Case> cases = {
      {project::NoSignal{}, "", false},
      {project::NdiStream{"STUDIO (Arena)"}, "Chưa có NDI Runtime", false},
      {project::SyphonStream{"Arena"}, "Syphon chỉ có trên macOS — dùng NDI để nhận từ máy khác", true},
  };
  for (const Case& c : cases) {
    VideoInput input = VideoInput::start(c.source, nullptr, std::string("192.168.1.20:5961"), small_spec(16, 16));
    // Only the absence of a thread can be checked: one that was started may have set its status
    // and ended by now, with the count back at 1.
    if (!c.thread) {
      EXPECT_EQ(input.slot().use_count(), 1);  // nothing else holds the slot: no thread
    }
    ASSERT_TRUE(receiver_ended(input.slot()));
    EXPECT_EQ(input.slot()->status().text, c.status);
    EXPECT_EQ(input.slot()->published(), 0u);
    EXPECT_FALSE(input.slot()->take_frame());
  }
  const VideoInput unstarted = VideoInput::new_(project::TestPattern{});
  EXPECT_EQ(unstarted.slot().use_count(), 1);
  EXPECT_EQ(unstarted.slot()->status().text, "");
}

// A receiver sets its status once, in the source language; a language
// switch afterwards reaches it where it is shown.
TEST(VideoInput, StatusesFollowALanguageSwitch) {
  test::TempDir dir;
  const std::string png = png_of(64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 90));
  testing::write_file(dir / "still.png", png);
  // A failure's reason is the decoder's own message: it follows too.
  std::string huge = png;
  put_be32(huge, 16, 10000);
  put_be32(huge, 20, 10000);
  testing::write_file(dir / "huge.png", huge);
  testing::write_file(dir / "notes.png", "plain text, no picture");
  struct Case {
    project::CompSource source;
    std::string vi;
    std::string en;
    std::string de;
  };
  const std::vector<Case> cases = {
      {project::ImageFile{dir / "still.png"}, "Ảnh 64×32", "Image 64×32", "Bild 64×32"},
      {project::ImageFile{dir / "huge.png"}, "Lỗi mở ảnh: kích thước 10000×10000 vượt quá giới hạn",
       "Could not open the image: size 10000×10000 is over the limit",
       "Fehler beim Öffnen des Bilds: Größe 10000×10000 überschreitet das Limit"},
      {project::ImageFile{dir / "notes.png"}, "Lỗi mở ảnh: định dạng ảnh không được hỗ trợ",
       "Could not open the image: picture format not supported",
       "Fehler beim Öffnen des Bilds: Bildformat wird nicht unterstützt"},
      {project::NdiStream{"STUDIO (Arena)"}, "Chưa có NDI Runtime", "No NDI Runtime yet", "NDI Runtime fehlt"},
      {project::SyphonStream{"Arena"}, "Syphon chỉ có trên macOS — dùng NDI để nhận từ máy khác",
       "Syphon is only available on macOS — use NDI to receive from another machine",
       "Syphon gibt es nur unter macOS — für den Empfang von einem anderen Rechner NDI verwenden"},
  };
  for (const Case& c : cases) {
    i18n::set_language("en");
    VideoInput input = VideoInput::start(c.source, nullptr, std::nullopt, small_spec(16, 16));
    ASSERT_TRUE(receiver_ended(input.slot()));
    // A copy taken while the language is en. shown() follows the language set at the time of the
    // call, so the same object reads differently after each set_language, with no receiver left to
    // set it again.
    const i18n::Deferred status = input.slot()->status();
    EXPECT_EQ(status.shown(), c.en);
    i18n::set_language("de");
    EXPECT_EQ(status.shown(), c.de);
    EXPECT_EQ(input.slot()->status().shown(), c.de);
    i18n::set_language("vi");
    EXPECT_EQ(status.shown(), c.vi);
  }
  // A running test pattern, read while it keeps publishing.
  i18n::set_language("de");
  VideoInput pattern = VideoInput::start(project::TestPattern{}, nullptr, std::nullopt, small_spec(64, 48));
  ASSERT_TRUE(wait_until([&] { return pattern.slot()->published() >= 1; }));
  i18n::set_language("en");
  EXPECT_EQ(pattern.slot()->status().shown(), "Test pattern 64×48");
  i18n::set_language("de");
  EXPECT_EQ(pattern.slot()->status().shown(), "Testbild 64×48");
  i18n::set_language("vi");
}

// The id of our one running ffmpeg child, or 0.
int ffmpeg_child() {
  // The kernel ends comm with a newline, hence the one in the comparison. A child that vanishes
  // after the listing reads as an empty string and is passed over.
  for (const int pid : testing::child_processes()) {
    if (testing::read_file("/proc/" + std::to_string(pid) + "/comm") == "ffmpeg\n") return pid;
  }
  return 0;
}

TEST(VideoInput, DroppingAPlayingVideoNeverWaitsAndLeavesNoChild) {
  TARNIS_NEED_FFMPEG();
  std::weak_ptr<FrameSlot> weak;
  int pid = 0;
  {
    // clip() is done with its own ffmpeg runs before the input starts, so the child found below is
    // the receiver's.
    VideoInput input = VideoInput::start(project::VideoFile{testing::clip().mp4}, nullptr, std::nullopt, {});
    weak = input.slot();
    ASSERT_TRUE(wait_until([&] { return input.slot()->published() > 0; }));
    pid = ffmpeg_child();
    // Needed before the kill: with pid 0 the signal would go to the test's whole process group,
    // itself included.
    ASSERT_NE(pid, 0);
    // A stopped ffmpeg holds the receiver in its read (once the frames
    // already in the pipe are read): the drop must return all the same.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  }
  ::kill(pid, SIGCONT);  // gone already when the pipe still held a frame
  // The child list is read only after the receiver has ended, since until then the child could
  // still be waiting to be reaped.
  ASSERT_TRUE(receiver_ended(weak));
  EXPECT_TRUE(testing::child_processes().empty());  // killed and reaped: no zombie either
}

}  // namespace
}  // namespace tarnis::video
