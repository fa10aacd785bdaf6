// The NDI sender: what it hands the runtime, how it names itself, how it
// fails, the one-place hand-over, and a picture's whole road from a sender
// through the runtime into an NDI input.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ndi_standin/standin.hpp"
#include "platform/worker.hpp"
#include "project/sources.hpp"
#include "video/input.hpp"
#include "video/ndi_abi.hpp"
#include "video/ndi_sender.hpp"
#include "video/pattern.hpp"
#include "video/wait_helpers.hpp"

namespace tarnis::video::ndi_out {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

// Fills all four channels, alpha included, with the same value. Widening w first keeps the product
// out of 32-bit arithmetic, and a zero side gives an empty buffer.
OutFrame solid(std::uint32_t w, std::uint32_t h, std::uint8_t value = 100) {
  return {std::vector<std::uint8_t>(std::size_t{w} * h * 4, value), w, h};
}

TEST(NdiSendRate, RatesBecomeTheRuntimesFractions) {
  struct Case {
    float rate;
    std::int32_t n, d;
  };
  // The broadcast rates are decimal roundings, 29.97 for 30000/1001 = 29.97003, so they have to be
  // matched by nearness. Other rates become a whole number over 1, as 24.4 becomes 24, held
  // between 1 and 240: 0.5 gives 1, and 500 and infinity give 240. NaN gives 1.
  const std::vector<Case> cases{
      {29.97f, 30000, 1001}, {23.976f, 24000, 1001}, {59.94f, 60000, 1001}, {30.0f, 30, 1},
      {0.5f, 1, 1},          {500.0f, 240, 1},       {24.4f, 24, 1},        {-3.0f, 1, 1},
      {std::numeric_limits<float>::quiet_NaN(), 1, 1}, {std::numeric_limits<float>::infinity(), 240, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(send_rate(c.rate), std::make_pair(c.n, c.d)) << c.rate;
  }
}

class NdiSenderTest : public test::NdiStandInTest {
 protected:
  void SetUp() override { lib = test::load_ndi_standin(); }
  // Runs after the test body, whose own senders have been dropped by then. The limit of 1 leaves
  // room for the fixture's share. The check is an EXPECT, so the base teardown still runs when the
  // wait times out.
  void TearDown() override {
    // A sender's thread holds a share of the runtime until it ends. None may
    // outlive its test: it would run on into the process's exit, after the
    // runtime's state is gone.
    EXPECT_TRUE(wait_until([&] { return lib.use_count() <= 1; }));
    test::NdiStandInTest::TearDown();
  }
  std::shared_ptr<const ndi::NdiLib> lib;
};

TEST_F(NdiSenderTest, HandsTheRuntimeAnRgbxFrameItTimesItself) {
  auto sender = NdiSender::start(lib, "Fields", 29.97f);
  ASSERT_TRUE(sender.ok()) << sender.error().text();
  sender->offer(solid(4, 2));
  // The sent count goes up only after the runtime's send call has returned, so the record read
  // next belongs to a finished call.
  ASSERT_TRUE(wait_until([&] { return sender->stats()->sent.load() == 1; }));
  TnSentRecord sent{};
  ASSERT_EQ(standin.last_sent(&sent), 1);
  EXPECT_STREQ(sent.sender, "Fields");
  EXPECT_EQ(sent.xres, 4);
  EXPECT_EQ(sent.yres, 2);
  EXPECT_EQ(sent.fourcc, ndi::abi::kFourccRgbx);
  EXPECT_EQ(sent.rate_n, 30000);
  EXPECT_EQ(sent.rate_d, 1001);
  EXPECT_EQ(sent.aspect, 2.0f);
  EXPECT_EQ(sent.format_type, 1);
  EXPECT_EQ(sent.timecode, std::numeric_limits<std::int64_t>::max());
  // Four pixels of four bytes: rows are handed over packed, and the aspect above is likewise just
  // 4 / 2.
  EXPECT_EQ(sent.stride, 16);
  EXPECT_TRUE(sent.metadata_null);
  EXPECT_EQ(sent.timestamp, 0);
  EXPECT_FALSE(sent.clock_video);
  EXPECT_FALSE(sent.clock_audio);
  EXPECT_TRUE(sent.groups_null);
}

TEST_F(NdiSenderTest, UnusableFramesAreNeverSent) {
  auto sender = NdiSender::start(lib, "Odd", 30.0f);
  ASSERT_TRUE(sender.ok());
  OutFrame short_pixels = solid(4, 4);
  // A 4 × 4 frame needs 64 bytes, so this one is a single byte short.
  short_pixels.pixels.resize(63);
  for (OutFrame frame : {solid(0, 4), solid(4, 0), short_pixels}) {
    sender->offer(std::move(frame));
    // The hand-over has one place. Without this wait the next offer could replace the frame before
    // the thread had looked at it, and that also counts as dropped, so the total of 3 would prove
    // nothing.
    ASSERT_TRUE(wait_until([&] { return !sender->waiting(); }));
  }
  // A good frame after the bad ones shows that the thread is still working. Frames are taken in
  // order, so once this one is sent the drop count is final.
  sender->offer(solid(2, 2));
  ASSERT_TRUE(wait_until([&] { return sender->stats()->sent.load() == 1; }));
  EXPECT_EQ(sender->stats()->dropped.load(), 3u);
  EXPECT_EQ(standin.count("send_calls"), 1);
}

TEST_F(NdiSenderTest, NamesOnTheNetwork) {
  // The explicit length of 9 keeps the NUL inside the name, and it reaches the network as a space.
  auto nul = NdiSender::start(lib, std::string("Main\0View", 9), 30.0f);
  ASSERT_TRUE(nul.ok());
  EXPECT_EQ(standin.sender_names(), (std::vector<std::string>{"Main View"}));

  auto first = NdiSender::start(lib, "Stage", 30.0f);
  auto second = NdiSender::start(lib, "Stage", 30.0f);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_EQ(standin.sender_names(), (std::vector<std::string>{"Main View", "Stage", "Stage 2"}));

  // Both earlier senders are still alive and hold "Stage" and "Stage 2". A third one is refused
  // instead of being given a further number.
  auto third = NdiSender::start(lib, "Stage", 30.0f);
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().text(), "NDI: không tạo được nguồn gửi");
}

// Outputs restart together: a sender dropped while its runtime is still
// busy must not push its successor of the same name to "NAME 2".
TEST_F(NdiSenderTest, ARestartedSenderKeepsItsNameWhileTheOldOneStops) {
  auto old = NdiSender::start(lib, "Stage", 30.0f);
  ASSERT_TRUE(old.ok());
  standin.set("block_send", 1);
  old->offer(solid(8, 8));
  // The old thread must be inside the send call before its sender is dropped. Otherwise it could
  // end at once and the name would be free without any waiting.
  ASSERT_TRUE(wait_until([&] { return standin.count("send_calls") == 1; }));
  old = util::Error(std::string("dropped"));  // stops; its thread is still in the runtime

  // The release comes from a second thread because start, called below on this one, has to wait
  // for the old sender to give up its name.
  std::thread unblock([&] {
    std::this_thread::sleep_for(200ms);
    standin.set("block_send", 0);
  });
  auto renewed = NdiSender::start(lib, "Stage", 30.0f);
  // Joined before the assertion, since a failed ASSERT leaves the function and destroying a thread
  // that is still joinable ends the process.
  unblock.join();
  ASSERT_TRUE(renewed.ok()) << renewed.error().text();
  EXPECT_TRUE(wait_until([&] { return standin.sender_names() == std::vector<std::string>{"Stage"}; }));
}

TEST_F(NdiSenderTest, ARuntimeThatNeverAnswersIsGivenUpOn) {
  standin.set("hang_send_create", 1);
  // The last argument limits the wait for the runtime's answer to 20 ms, so the test does not sit
  // through the default.
  auto sender = NdiSender::start(lib, "Hang", 30.0f, 20ms);
  ASSERT_FALSE(sender.ok());
  EXPECT_EQ(sender.error().text(), "NDI không trả lời khi tạo nguồn gửi");
  // Once the runtime answers after all, the abandoned thread lets its
  // instance go by itself (the fixture checks that none is left).
  ASSERT_TRUE(wait_until([&] { return standin.count("send_creates") == 1; }));
  // Lets the abandoned thread out of the create call. TearDown then waits for it to give back its
  // share of the runtime.
  standin.set("hang_send_create", 0);
}

TEST_F(NdiSenderTest, ABurstNeverBlocksAndEveryFrameIsAccountedFor) {
  auto sender = NdiSender::start(lib, "Burst", 60.0f);
  ASSERT_TRUE(sender.ok());
  // The runtime is stuck in the first send while the burst goes on.
  standin.set("block_send", 1);
  sender->offer(solid(8, 8));
  // The first frame has to have left the hand-over before the burst starts; otherwise it could be
  // replaced as well and the counts below would be off by one.
  ASSERT_TRUE(wait_until([&] { return standin.count("send_calls") == 1; }));
  // The 99 offers meet an occupied runtime: the first fills the free place and each of the other
  // 98 pushes out the one waiting. That gives 98 dropped, and frame 99 is left waiting.
  for (int i = 1; i < 100; ++i) sender->offer(solid(8, 8, static_cast<std::uint8_t>(i)));
  const auto& stats = *sender->stats();
  EXPECT_EQ(stats.sent.load(), 0u);
  EXPECT_EQ(stats.dropped.load(), 98u);
  EXPECT_TRUE(sender->waiting());

  standin.set("block_send", 0);
  ASSERT_TRUE(wait_until([&] { return stats.sent.load() == 2 && !sender->waiting(); }));
  // The stuck frame and the last one of the burst are sent, and 2 + 98 accounts for all 100
  // offers.
  EXPECT_EQ(stats.sent.load() + stats.dropped.load(), 100u);
}

TEST_F(NdiSenderTest, ConnectionsAreCountedWhereTheRuntimeCanCount) {
  struct Case {
    const char* dir;
    std::uint32_t expected;
  };
  for (const Case& c : {Case{TARNIS_NDI_STANDIN_DIR, 1}, Case{TARNIS_NDI_STANDIN_NOCONN_DIR, 0}}) {
    test::NdiStandIn runtime(c.dir);
    auto variant = test::load_ndi_standin(c.dir);
    ASSERT_TRUE(variant);
    auto input = VideoInput::start(project::NdiStream{"Watched"}, variant, std::nullopt, {});
    // The receiver exists before the sender starts, so a connection is there to be counted in both
    // variants.
    ASSERT_TRUE(wait_until([&] { return runtime.count("receivers") == 1; }));
    auto sender = NdiSender::start(variant, "Watched", 30.0f);
    ASSERT_TRUE(sender.ok());
    sender->offer(solid(2, 2));
    ASSERT_TRUE(wait_until([&] { return sender->stats()->sent.load() == 1; }));
    // Only the variant that can count has a change worth waiting for. For the other, the check
    // below expects 0 although a receiver is running.
    if (c.expected > 0) {
      ASSERT_TRUE(wait_until([&] { return sender->connections() == c.expected; }));
    }
    EXPECT_EQ(sender->connections(), c.expected) << c.dir;
    // Taken before the input is moved away, and weak so that the test itself does not keep the
    // slot alive while it waits for the receiver to end.
    std::weak_ptr<FrameSlot> slot = input.slot();
    { auto done = std::move(input); }
    ASSERT_TRUE(testing::receiver_ended(slot));
    { auto done = std::move(sender).value(); }
    // TearDown watches only the fixture's lib, so the end of this variant's sender has to be
    // awaited here, before runtime and variant go out of scope.
    ASSERT_TRUE(wait_until([&] { return runtime.count("senders") == 0; }));
    EXPECT_EQ(runtime.count("unfreed"), 0);
  }
}

TEST_F(NdiSenderTest, DroppingTheSenderDestroysItsInstance) {
  auto sender = NdiSender::start(lib, "Short", 30.0f);
  ASSERT_TRUE(sender.ok());
  EXPECT_EQ(standin.count("senders"), 1);
  { auto done = std::move(sender).value(); }
  // Closing the hand-over wakes the thread at once; without that it would
  // still end after its 250 ms wait.
  EXPECT_TRUE(wait_until([&] { return standin.count("senders") == 0; }, 5s));
}

// A runtime that holds the send call: dropping the sender still returns,
// and its thread is joined once the runtime lets it go.
TEST_F(NdiSenderTest, DroppingASenderStuckInTheRuntimeReturnsAndItsThreadIsJoinedLater) {
  auto sender = NdiSender::start(lib, "Held", 30.0f);
  ASSERT_TRUE(sender.ok());
  standin.set("block_send", 1);
  sender->offer(solid(8, 8));
  ASSERT_TRUE(wait_until([&] { return standin.count("send_calls") == 1; }));
  { auto done = std::move(sender).value(); }
  EXPECT_EQ(standin.count("senders"), 1) << "the thread is still in the runtime";
  // A lower bound, because this count covers the process's workers and not just this sender's.
  EXPECT_GE(platform::unreaped_workers(), 1u);
  // Must come before the reaping, which would otherwise spend its 20 s on a thread that cannot
  // leave the send call.
  standin.set("block_send", 0);
  EXPECT_TRUE(platform::reap_workers(20s));
  EXPECT_EQ(standin.count("senders"), 0);
  // Checked without polling: after a successful reap the thread has already ended, so only the
  // fixture's share may be left.
  EXPECT_EQ(lib.use_count(), 1) << "the joined thread let the runtime go";
}

TEST_F(NdiSenderTest, TestPatternArrivesInAnNdiInputByteForByte) {
  PatternSpec spec;
  spec.width = 96;
  spec.height = 64;
  spec.outlines = {{"LED", {8, 8, 64, 40}}};
  const pattern::Picture base = pattern::draw_pattern(spec);

  auto input = VideoInput::start(project::NdiStream{"Velmora Stage (Loop)"}, lib, std::nullopt, spec);
  ASSERT_TRUE(wait_until([&] { return standin.count("receivers") == 1; }));
  auto sender = NdiSender::start(lib, "Velmora Stage (Loop)", 29.97f);
  ASSERT_TRUE(sender.ok()) << sender.error().text();

  // Each picture is offered only after the one before has arrived, so none is replaced in a
  // one-place hand-over and each comparison is with the right moment of the pattern.
  for (float t : {0.0f, 1.3f, 2.6f}) {
    std::vector<std::uint8_t> picture(base.rgba.size());
    pattern::draw_live_frame(base, spec, t, picture);
    // The braces copy picture into the offered frame, which keeps the original for the comparison
    // below.
    sender->offer({picture, base.width, base.height});
    std::optional<FrameSlot::Arrival> got;
    // Taking a frame empties the slot, so the arrival is stored in got by the same call that tests
    // for it.
    ASSERT_TRUE(wait_until([&] { return (got = input.slot()->take_frame()).has_value(); }));
    const VideoFrame& frame = got->frame;
    EXPECT_EQ(frame.width, base.width);
    EXPECT_EQ(frame.height, base.height);
    EXPECT_NEAR(frame.rate, 29.97f, 1e-3f);
    const std::vector<std::uint8_t> received(frame.bytes().begin(), frame.bytes().end());
    EXPECT_EQ(received, picture) << "t = " << t;
    bool opaque = true;
    // Alpha is the fourth byte of each pixel. This check stands apart from the comparison above,
    // which would also pass if both sides held the same other alpha.
    for (std::size_t i = 3; i < received.size(); i += 4) opaque = opaque && received[i] == 255;
    EXPECT_TRUE(opaque);
  }
  std::weak_ptr<FrameSlot> slot = input.slot();
  { auto done = std::move(input); }
  EXPECT_TRUE(testing::receiver_ended(slot));
}

}  // namespace
}  // namespace tarnis::video::ndi_out
