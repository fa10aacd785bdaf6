#include "video/frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/alloc_counter.hpp"
#include "video/pattern.hpp"

namespace tarnis::video {
namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

VideoFrame frame_of(std::uint64_t seq, std::uint8_t fill) {
  return {share_pixels(std::vector<std::uint8_t>(16 * 16 * 4, fill)), seq, 16, 16, 64, 25.0f};
}

TEST(FrameSlot, KeepsOnlyTheNewestFrameAndCountsEveryPublication) {
  FrameSlot slot;
  EXPECT_FALSE(slot.take_frame());
  EXPECT_EQ(slot.published(), 0u);

  const auto before = FrameSlot::Clock::now();
  slot.publish(frame_of(1, 10));
  slot.publish(frame_of(2, 20));
  EXPECT_EQ(slot.published(), 2u);
  auto taken = slot.take_frame();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->frame.seq, 2u);
  EXPECT_EQ(taken->frame.bytes()[0], 20);
  EXPECT_EQ(taken->frame.bytes().size(), 16u * 64u);
  EXPECT_GE(taken->at, before);

  // Taken: the slot is empty until the next publication, the count stays.
  EXPECT_FALSE(slot.take_frame());
  EXPECT_EQ(slot.published(), 2u);
  slot.set_status(i18n::Deferred{{}, "x"});
  EXPECT_EQ(slot.status().shown(), "x");
}

// A caller showing the status every frame copies it once per change: never
// while it stays (nor when the same text is set again), always after a
// change, and always when it turns to another slot.
TEST(FrameSlot, StatusIsCopiedOnlyWhenItChanged) {
  FrameSlot slot;
  std::uint64_t seen = 0;
  i18n::Deferred kept;
  ASSERT_TRUE(slot.status_since(seen, kept));  // the empty status, once
  EXPECT_EQ(kept, i18n::Deferred{});
  EXPECT_FALSE(slot.status_since(seen, kept));

  const i18n::Deferred long_status = i18n::deferred(i18n::key("Đang nhận {name}"),
                                                    i18n::arg("name", std::string(64, 'n')));
  slot.set_status(long_status);
  ASSERT_TRUE(slot.status_since(seen, kept));
  EXPECT_EQ(kept, long_status);
  slot.set_status(long_status);
  const std::uint64_t before = test::thread_allocation_calls();
  for (int frame = 0; frame < 10; ++frame) EXPECT_FALSE(slot.status_since(seen, kept));
  EXPECT_EQ(test::thread_allocation_calls() - before, 0u);
  EXPECT_EQ(kept, long_status);

  slot.set_status(i18n::Deferred{{}, "x"});
  ASSERT_TRUE(slot.status_since(seen, kept));
  EXPECT_EQ(kept.shown(), "x");

  // Another slot with the very same text: still copied, the number is its own.
  FrameSlot other;
  other.set_status(i18n::Deferred{{}, "x"});
  EXPECT_TRUE(other.status_since(seen, kept));
  FrameSlot fresh;
  EXPECT_TRUE(fresh.status_since(seen, kept));
  EXPECT_EQ(kept, i18n::Deferred{});
}

// The receiver sets statuses while the interface polls: every copy is one of
// the texts set, whole, and the last one set is seen in the end.
TEST(FrameSlot, StatusPolledWhileSetFromAnotherThread) {
  FrameSlot slot;
  std::vector<std::string> texts;
  for (int k = 0; k < 8; ++k) texts.push_back(std::string(static_cast<std::size_t>(20 + k), static_cast<char>('a' + k)));
  std::atomic<bool> done{false};
  std::thread receiver([&] {
    for (int round = 0; round < 2000; ++round) slot.set_status(i18n::Deferred{{}, texts[round % texts.size()]});
    done = true;
  });
  std::uint64_t seen = 0;
  i18n::Deferred kept;
  while (!done) {
    if (slot.status_since(seen, kept) && !kept.text.empty()) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), kept.text), texts.end()) << kept.text;
    }
  }
  receiver.join();
  slot.status_since(seen, kept);
  EXPECT_EQ(kept.text, texts[1999 % texts.size()]);
}

TEST(FrameSlot, DroppedFrameReleasesItsPixels) {
  FrameSlot slot;
  VideoFrame first = frame_of(1, 1);
  std::weak_ptr<const std::uint8_t[]> first_pixels = first.pixels;
  slot.publish(std::move(first));
  slot.publish(frame_of(2, 2));
  EXPECT_TRUE(first_pixels.expired());
}

// Every length and every placement of both ends against the cache lines:
// the copy is exact and writes nothing past its length.
TEST(CopyToFrame, CopiesExactlyAtAnyLengthAndAlignment) {
  std::uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  std::vector<std::uint8_t> source(70000);
  for (auto& b : source) b = static_cast<std::uint8_t>(next());
  std::vector<std::size_t> lengths = {0, 1, 15, 16, 63, 64, 65, 127, 128, 129, 4096 + 13};
  for (int i = 0; i < 300; ++i) lengths.push_back(next() % 66000);
  std::vector<std::uint8_t> target(source.size() + 128);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const std::size_t length = lengths[i];
    const std::size_t to_at = i % 64;
    const std::size_t from_at = (i * 7 + 3) % 64;
    std::fill(target.begin(), target.end(), std::uint8_t{0xA5});
    copy_to_frame(std::span(target).subspan(to_at, length), std::span(source).subspan(from_at, length));
    ASSERT_TRUE(std::equal(source.begin() + static_cast<std::ptrdiff_t>(from_at),
                           source.begin() + static_cast<std::ptrdiff_t>(from_at + length),
                           target.begin() + static_cast<std::ptrdiff_t>(to_at)))
        << "length " << length << " at " << to_at << " from " << from_at;
    const auto untouched = [](std::uint8_t b) { return b == 0xA5; };
    ASSERT_TRUE(std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(to_at), untouched));
    ASSERT_TRUE(std::all_of(target.begin() + static_cast<std::ptrdiff_t>(to_at + length), target.end(), untouched))
        << "length " << length << " at " << to_at;
  }
}

// A clock that only moves when told to, or when the ticker sleeps.
struct FakeClock {
  Instant now{std::chrono::seconds(1000)};
  std::vector<std::chrono::nanoseconds> sleeps;
  TickerClock ticker_clock() {
    return {[this] { return now; }, [this](std::chrono::nanoseconds d) {
              sleeps.push_back(d);
              now += d;
            }};
  }
};

TEST(FrameTicker, SleepsToEachDeadlineAndSkipsAheadAfterAStall) {
  FakeClock clock;
  const auto period = pattern::kFramePeriod;
  EXPECT_EQ(period.count(), 39'999'999);
  FrameTicker ticker(period, clock.ticker_clock());
  const Instant start = clock.now;
  EXPECT_EQ(ticker.next(), start);

  ticker.wait();  // at the deadline: no sleep
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(ticker.next(), start + period);

  clock.now += 10ms;  // work took 10 ms: sleep the rest of the period
  ticker.wait();
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(clock.sleeps[0], period - 10ms);
  EXPECT_EQ(ticker.next(), start + 2 * period);

  // A stall of three periods: back at once, next deadline one period on.
  clock.now += 3 * period;
  const Instant stalled = clock.now;
  ticker.wait();
  EXPECT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(ticker.next(), stalled + period);
}

TEST(FramePool, NeverHandsOutABufferAFrameStillHolds) {
  FramePool pool;
  auto a = pool.acquire(64);
  const Pixels held = share_pixels(a);
  const std::uint8_t* held_data = held.get();
  a.reset();
  auto b = pool.acquire(64);
  EXPECT_NE(b->data(), held_data);  // the frame still holds the first buffer
  b.reset();
  auto c = pool.acquire(128);
  EXPECT_EQ(c.use_count(), 2);  // the pool and us: nothing else
  EXPECT_EQ(c->size(), 128u);
}

}  // namespace
}  // namespace tarnis::video
