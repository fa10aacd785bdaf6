// The NDI receiver: the pixel conversions byte for byte, what it asks the
// runtime for, what it makes of hostile frames, and the status it shows.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ndi_standin/standin.hpp"
#include "video/frame.hpp"
#include "video/ndi_abi.hpp"
#include "video/ndi_receiver.hpp"

namespace tarnis::video::ndi {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The published bytes of one frame, or nothing when it was not accepted.
std::optional<Bytes> convert(std::uint32_t fourcc, std::int32_t w, std::int32_t h, std::int32_t stride, Bytes src) {
  // Returns an empty optional when check_frame gives anything but Convert, so a test can tell a
  // refusal from wrong bytes. convert_frame is reached only after that verdict, because it reads
  // rows according to the sizes and stride the frame declares.
  abi::VideoFrameV2 frame{};
  frame.xres = w;
  frame.yres = h;
  frame.fourcc = fourcc;
  frame.line_stride_in_bytes = stride;
  // The frame only points into src. src is a by-value parameter and so lives until the return,
  // after the converted bytes have been copied out.
  frame.data = src.data();
  if (check_frame(frame) != FrameVerdict::Convert) return std::nullopt;
  FramePool pool;
  const VideoFrame out = convert_frame(frame, pool, 1);
  EXPECT_EQ(out.stride, out.width * 4);
  return Bytes(out.bytes().begin(), out.bytes().end());
}

TEST(NdiConvert, EachFormatBecomesPackedRgbaWithFullAlpha) {
  struct Case {
    const char* what;
    std::uint32_t fourcc;
    std::int32_t w, h, stride;
    Bytes src;
    Bytes expected;
  };
  // A UYVY pair is stored as U, Y0, V, Y1. For the red case, 1.164 × (63 − 16) is about 54.7; V −
  // 128 = 112 adds about 200.8 to red, which ends at 255, while green comes to about 0.6 and
  // rounds to 1. Blue lands just under 0 and is held at 0. In the stride 0 UYVY case a row of one
  // pixel still takes ((1 + 1) / 2) × 4 = 4 bytes, and its second luma, 99, must not show up.
  const std::vector<Case> cases{
      {"RGBA keeps its alpha", abi::kFourccRgba, 2, 1, 8, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"RGBX gets alpha 255", abi::kFourccRgbx, 2, 1, 8, {1, 2, 3, 0, 5, 6, 7, 9}, {1, 2, 3, 255, 5, 6, 7, 255}},
      {"BGRA swaps red and blue, alpha dropped", abi::kFourccBgra, 1, 1, 4, {10, 20, 30, 0}, {30, 20, 10, 255}},
      {"BGRX likewise", abi::kFourccBgrx, 1, 1, 4, {10, 20, 30, 7}, {30, 20, 10, 255}},
      {"UYVY black", abi::kFourccUyvy, 2, 1, 4, {128, 16, 128, 16}, {0, 0, 0, 255, 0, 0, 0, 255}},
      {"UYVY white", abi::kFourccUyvy, 2, 1, 4, {128, 235, 128, 235}, {255, 255, 255, 255, 255, 255, 255, 255}},
      // BT.709 red (Y 63, U 102, V 240): a swapped U/V or a BT.601 matrix
      // gives other bytes.
      {"UYVY red, both pixels share U and V", abi::kFourccUyvy, 2, 1, 4, {102, 63, 240, 63},
       {255, 1, 0, 255, 255, 1, 0, 255}},
      {"UYVY odd width: the last pixel is the first half of its pair", abi::kFourccUyvy, 3, 1, 8,
       {128, 16, 128, 16, 128, 235, 128, 16}, {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"UYVA reads only the first plane", abi::kFourccUyva, 2, 1, 0, {128, 235, 128, 16, 9, 9},
       {255, 255, 255, 255, 0, 0, 0, 255}},
      {"rows a stride apart, padding skipped", abi::kFourccRgba, 1, 2, 8, {1, 2, 3, 4, 99, 99, 99, 99, 5, 6, 7, 8},
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"stride 0 means packed rows", abi::kFourccBgra, 1, 2, 0, {1, 2, 3, 4, 5, 6, 7, 8},
       {3, 2, 1, 255, 7, 6, 5, 255}},
      {"UYVY stride 0 is ((w + 1) / 2) × 4", abi::kFourccUyvy, 1, 2, 0, {128, 16, 128, 99, 128, 235, 128, 99},
       {0, 0, 0, 255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    // An empty optional never equals a byte vector, so a frame that is wrongly refused fails here
    // under its case name.
    EXPECT_EQ(convert(c.fourcc, c.w, c.h, c.stride, c.src), c.expected) << c.what;
  }
}

TEST(NdiConvert, FullHdBgraWithAlphaZero) {
  const std::int32_t w = 1920;
  const std::int32_t h = 1080;
  Bytes src(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < src.size(); i += 4) {
    // Blue follows the pixel index and red changes at half that pace, so a swap of the two shows
    // up. Pixel 200 starts at i = 800 and gets blue 200 and red 100. The casts keep the low eight
    // bits.
    src[i] = static_cast<std::uint8_t>(i / 4);
    src[i + 1] = 7;
    src[i + 2] = static_cast<std::uint8_t>(i / 8);
    src[i + 3] = 0;
  }
  const auto out = convert(abi::kFourccBgra, w, h, 0, src);
  ASSERT_TRUE(out);
  // Mismatches are counted and checked once, so a broken conversion gives one failure line where a
  // check per pixel could give 2,073,600.
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < src.size(); i += 4) {
    if ((*out)[i] != src[i + 2] || (*out)[i + 1] != 7 || (*out)[i + 2] != src[i] || (*out)[i + 3] != 255) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(NdiConvert, FramesThatDoNotCoverTheirRowsAreRefused) {
  const std::int32_t max_int = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* what;
    std::uint32_t fourcc;
    std::int32_t w, h, stride;
    bool has_data;
    FrameVerdict expected;
  };
  // A row of four RGBA pixels needs 16 bytes, so a stride of 12 is too short. Three UYVY pixels
  // need two whole pairs, 8 bytes, since the last pixel takes its V from the second pair. 16384 ×
  // 16384 passes the limit on a side but not the one on the pixel count. The largest int32 sizes
  // would overflow if the row arithmetic were done in 32 bits.
  const std::vector<Case> cases{
      {"stride below a row", abi::kFourccRgba, 4, 1, 12, true, FrameVerdict::Malformed},
      {"negative stride", abi::kFourccRgba, 4, 1, -16, true, FrameVerdict::Malformed},
      {"UYVY odd width needs its pair's V", abi::kFourccUyvy, 3, 1, 4, true, FrameVerdict::Malformed},
      {"UYVY odd width, whole pair", abi::kFourccUyvy, 3, 1, 8, true, FrameVerdict::Convert},
      {"no data", abi::kFourccRgba, 4, 1, 16, false, FrameVerdict::Malformed},
      {"zero width", abi::kFourccRgba, 0, 1, 0, true, FrameVerdict::Malformed},
      {"negative height", abi::kFourccRgba, 4, -1, 16, true, FrameVerdict::Malformed},
      {"side beyond the bound", abi::kFourccRgba, 16385, 1, 0, true, FrameVerdict::Malformed},
      {"pixels beyond the bound", abi::kFourccRgba, 16384, 16384, 0, true, FrameVerdict::Malformed},
      {"huge size", abi::kFourccUyvy, max_int, max_int, max_int, true, FrameVerdict::Malformed},
      {"unknown FourCC", abi::fourcc('N', 'V', '1', '2'), 4, 4, 0, true, FrameVerdict::Unsupported},
  };
  // One real byte stands behind all the declared sizes, so check_frame has to reach its verdict
  // from the fields alone; reading pixels would run past it.
  std::uint8_t byte = 0;
  for (const Case& c : cases) {
    abi::VideoFrameV2 frame{};
    frame.xres = c.w;
    frame.yres = c.h;
    frame.fourcc = c.fourcc;
    frame.line_stride_in_bytes = c.stride;
    frame.data = c.has_data ? &byte : nullptr;
    EXPECT_EQ(check_frame(frame), c.expected) << c.what;
  }
}

// 30000 / 1001 is about 29.97003, inside the tolerance of 0.0001. A zero or negative denominator
// and a negative numerator give 0 rather than an infinite or negative rate.
TEST(NdiConvert, RateIsTheFractionOrZero) {
  EXPECT_NEAR(frame_rate(30000, 1001), 29.97f, 1e-4f);
  EXPECT_EQ(frame_rate(25, 1), 25.0f);
  EXPECT_EQ(frame_rate(30, 0), 0.0f);
  EXPECT_EQ(frame_rate(30, -1), 0.0f);
  EXPECT_EQ(frame_rate(-30, 1), 0.0f);
}

// A receiver run on the test's thread: its clock answers from a table of
// times (the start, then one after each capture) and sets the stop flag
// once the table is used up; the status is read at every clock call, so the
// test sees each status that was ever shown.
struct ScriptedRun {
  // Must hold at least one entry, because the clock reads times.back() when the table has run out.
  std::vector<double> times;  // seconds
  // A text equal to the one before it is not added again, so the list holds changes of status and
  // not one entry per clock call.
  std::vector<std::string> statuses;
  // Requested pauses are only recorded, so a run takes no real waiting time.
  std::vector<std::chrono::nanoseconds> sleeps;

  std::shared_ptr<FrameSlot> run(const std::shared_ptr<const NdiLib>& lib, const std::string& name,
                                 const std::optional<std::string>& url = std::nullopt) {
    auto slot = std::make_shared<FrameSlot>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::size_t calls = 0;
    // Table times are offsets from a point 1000 s after the clock's epoch, so an entry of 0.0 is
    // not the zero time_point.
    const auto origin = std::chrono::steady_clock::time_point{} + 1000s;
    // Both callbacks capture locals by reference. That holds because run_receiver works on this
    // thread and returns before slot, stop and calls go out of scope.
    TickerClock clock{[&] {
                        const std::string now = slot->status().text;
                        if (statuses.empty() || statuses.back() != now) statuses.push_back(now);
                        const double t = calls < times.size() ? times[calls] : times.back();
                        // The flag goes up during the call that hands out the last entry, so that
                        // time is still given to the receiver. With {0.0, 0.1} the second call
                        // returns 0.1 and sets the flag, which leaves room for one capture.
                        if (++calls >= times.size()) stop->store(true);
                        return origin + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::duration<double>(t));
                      },
                      [&](std::chrono::nanoseconds d) { sleeps.push_back(d); }};
    run_receiver(lib, name, url, slot, stop, clock);
    // A status set after the last clock call has not been seen by the clock callback, so it is
    // picked up here. The closing fps text of StatusFollowsTheSignal is such a case.
    if (statuses.empty() || statuses.back() != slot->status().text) statuses.push_back(slot->status().text);
    return slot;
  }
};

class NdiReceiver : public test::NdiStandInTest {
 protected:
  void SetUp() override { lib = test::load_ndi_standin(); }
  std::shared_ptr<const NdiLib> lib;
};

TEST_F(NdiReceiver, AsksForRgbxRgbaAtTheHighestBandwidthAndPassesOnlyAUsableAddress) {
  struct Case {
    std::optional<std::string> url;
    bool passed;
  };
  // The explicit length of 10 keeps the NUL and the x behind it in the string. As a C string it
  // would end at the NUL and name something other than what was given, so the receiver is expected
  // to pass no address at all.
  const std::vector<Case> cases{
      {std::nullopt, false},
      {std::string(), false},
      {std::string("10.0.0.9:5961"), true},
      {std::string("10.0.0.9\0x", 10), false},
  };
  for (const Case& c : cases) {
    standin.script_type("MEDIA (Comp 1)", abi::kFrameTypeNone);
    ScriptedRun run{{0.0, 0.1}};
    run.run(lib, "MEDIA (Comp 1)", c.url);
    TnRecvRecord record{};
    ASSERT_EQ(standin.last_recv(&record), 1);
    EXPECT_STREQ(record.name, "MEDIA (Comp 1)");
    EXPECT_EQ(record.color_format, 2);
    EXPECT_EQ(record.bandwidth, 100);
    EXPECT_FALSE(record.allow_video_fields);
    EXPECT_STREQ(record.recv_name, "VelmoraStage");
    EXPECT_EQ(!record.url_null, c.passed) << (c.url ? *c.url : "none");
    if (c.passed) {
      EXPECT_EQ(record.url, *c.url);
    }
  }
}

TEST_F(NdiReceiver, StatusFollowsTheSignal) {
  const Bytes pixel{1, 2, 3, 4};
  standin.script_type("S", abi::kFrameTypeNone);  // t = 1.0: nothing yet
  for (int i = 0; i < 3; ++i) standin.script_video("S", 1, 1, abi::kFourccRgba, 4, &pixel);  // 1.2, 1.4, 2.0
  standin.script_type("S", abi::kFrameTypeNone);   // 3.0: starved
  standin.script_type("S", abi::kFrameTypeNone);   // 3.1
  standin.script_type("S", abi::kFrameTypeError);  // 3.5: lost
  standin.script_video("S", 1, 1, abi::kFourccRgba, 4, &pixel);  // 4.0: resumed
  // Nine times serve eight scripted captures: 0.0 is the start, and each later entry is the time
  // after one capture. Three frames between 1.0 and 2.0 show as 3.0 fps, and one between 3.0 and
  // 4.0 as 1.0 fps. No rate is shown at 1.2 or 1.4, which is why the waiting text is followed
  // directly by 3.0. Adding a scripted step without a time, or the reverse, shifts the whole
  // sequence.
  ScriptedRun run{{0.0, 1.0, 1.2, 1.4, 2.0, 3.0, 3.1, 3.5, 4.0}};
  auto slot = run.run(lib, "S");
  EXPECT_EQ(run.statuses, (std::vector<std::string>{
                              "NDI: đang kết nối 'S'…",
                              "NDI: chờ tín hiệu từ 'S'…",
                              "NDI 'S': 3.0 fps nhận",
                              "NDI 'S': không có frame mới",
                              "NDI: mất kết nối với 'S'",
                              "NDI 'S': 1.0 fps nhận",
                          }));
  EXPECT_EQ(run.sleeps, (std::vector<std::chrono::nanoseconds>{200ms}));
  EXPECT_EQ(slot->published(), 4u);
  auto last = slot->take_frame();
  ASSERT_TRUE(last);
  // The sequence number goes on counting across the lost connection: the frame after it is number
  // 4, not a new number 1.
  EXPECT_EQ(last->frame.seq, 4u);
  // The rate carried by the frame is separate from the rate in the status, which counts arrivals
  // and ended at 1.0.
  EXPECT_EQ(last->frame.rate, 30.0f);
}

TEST_F(NdiReceiver, HostileFramesAreDroppedAndStillHandedBack) {
  const Bytes row4(16, 0x55);
  const Bytes tiny(4, 0x55);
  const Bytes uyvy3(8, 128);
  struct Case {
    std::int32_t w, h;
    std::uint32_t fourcc;
    std::int32_t stride;
    // Null makes a frame without data. Otherwise this points at one of the buffers above, which
    // outlive the run.
    const Bytes* bytes;
  };
  // Each buffer is exactly what the frame declares, or less where the frame
  // lies: any read past it is caught by the sanitizer tree.
  const std::vector<Case> cases{
      {4, 1, abi::kFourccRgba, 12, &row4},
      {4, 1, abi::kFourccRgba, -16, &row4},
      {4, 1, abi::kFourccRgba, 16, nullptr},
      {0, 1, abi::kFourccRgba, 16, &row4},
      {4, -3, abi::kFourccRgba, 16, &row4},
      {20000, 1, abi::kFourccRgba, 0, &tiny},
      {10000, 10000, abi::kFourccBgra, 0, &tiny},
      {std::numeric_limits<std::int32_t>::max(), 2, abi::kFourccUyvy, 0, &tiny},
      {3, 1, abi::kFourccUyvy, 4, &tiny},
      {3, 1, abi::kFourccUyvy, 0, &uyvy3},  // accepted
      {4, 1, abi::kFourccRgbx, 0, &row4},   // accepted
  };
  for (const Case& c : cases) standin.script_video("H", c.w, c.h, c.fourcc, c.stride, c.bytes);
  standin.script_type("H", 99);  // a frame type nobody knows
  // One time for the start, one for each scripted frame and one for the unknown frame type. All
  // are 0.0, so the clock stands still for the whole run.
  ScriptedRun run{std::vector<double>(cases.size() + 2, 0.0)};
  auto slot = run.run(lib, "H");
  EXPECT_EQ(slot->published(), 2u);
  EXPECT_EQ(standin.count("captured"), static_cast<long>(cases.size()));
  // With no time passing there is no span to measure a rate over, so the first status stays
  // although two frames were accepted. The malformed frames leave no text of their own either.
  EXPECT_EQ(run.statuses.back(), "NDI: đang kết nối 'H'…");
}

TEST_F(NdiReceiver, UnknownPixelFormatIsNamedInTheStatus) {
  const Bytes bytes(16, 0);
  standin.script_video("N", 2, 2, abi::fourcc('N', 'V', '1', '2'), 0, &bytes);
  ScriptedRun run{{0.0, 0.1}};
  auto slot = run.run(lib, "N");
  // The code is printed as one number with its first letter in the lowest byte: N is 4e, V is 56,
  // 1 is 31 and 2 is 32, which reads 0x3231564e.
  EXPECT_EQ(slot->status().text, "NDI: định dạng pixel chưa hỗ trợ (FourCC 0x3231564e)");
  EXPECT_EQ(slot->published(), 0u);
}

TEST_F(NdiReceiver, NoReceiverOrANameWithNulEndsTheThread) {
  standin.set("recv_create_fails", 1);
  ScriptedRun refused{{0.0}};
  auto slot = refused.run(lib, "Gone");
  EXPECT_EQ(slot->status().text, "NDI: không tạo được receiver cho 'Gone'");
  EXPECT_EQ(standin.count("captures"), 0);

  // The switch that makes creation fail has to be off again, or the second half could pass because
  // of it and not because of the name.
  standin.reset();
  ScriptedRun nul{{0.0}};
  slot = nul.run(lib, std::string("a\0b", 3));
  EXPECT_EQ(slot->status().text, "");
  TnRecvRecord record{};
  EXPECT_EQ(standin.last_recv(&record), 0) << "the runtime was asked for a receiver";
}

TEST_F(NdiReceiver, ARuntimeThatCannotSendStillReceives) {
  auto old = test::load_ndi_standin(TARNIS_NDI_STANDIN_NOSEND_DIR);
  ASSERT_TRUE(old);
  // This variant is loaded from its own directory, so it is scripted and counted through its own
  // handle; the fixture's standin drives the other one.
  test::NdiStandIn old_standin(TARNIS_NDI_STANDIN_NOSEND_DIR);
  const Bytes pixel{9, 8, 7, 6};
  old_standin.script_video("Old", 1, 1, abi::kFourccBgra, 0, &pixel);
  ScriptedRun run{{0.0, 0.1}};
  auto slot = run.run(old, "Old");
  auto frame = slot->take_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(Bytes(frame->frame.bytes().begin(), frame->frame.bytes().end()), (Bytes{7, 8, 9, 255}));
  // The published frame is still held here, so its pixels do not depend on the runtime's buffer,
  // which has already been handed back.
  EXPECT_EQ(old_standin.count("unfreed"), 0);
}

}  // namespace
}  // namespace tarnis::video::ndi
