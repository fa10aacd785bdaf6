// The GPU frame timer: which slot a view takes, which measurements count,
// and the renderer's frames measured without the CPU waiting.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "shared_renderer.hpp"
#include "support/log_capture.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;

// Checks the frame timer in two layers. Tables first exercise the plain functions that choose a
// slot, turn ticks into milliseconds and word the watchdog's report; then GpuTimerTest drives the
// shared renderer and inspects the timer's slots. A slot goes from idle through a measured view to
// ready, and gpu_time_ms sums what counts and makes it idle again. The order therefore matters:
// wait for the GPU, look at the ready slots, and only then call gpu_time_ms.
TEST(GpuTimerSlots, TheFirstIdleSlotFromTheCursor) {
  using S = std::vector<std::uint8_t>;
  struct Case {
    S statuses;
    std::uint32_t cursor;
    std::optional<std::uint32_t> want;
  };
  // The search starts at the cursor itself and takes status 0 for idle; any other status is busy.
  // In the third case slots 3, 4 and 5 hold 1, 2 and 3, so 6 is chosen. With no idle slot there is
  // no answer, and the caller goes without one.
  const std::vector<Case> cases = {
      {S(8, 0), 0, 0},
      {S(8, 0), 5, 5},
      {{0, 0, 0, 1, 2, 3, 0, 0}, 3, 6},
      {{1, 1, 0, 1, 1, 1, 1, 1}, 4, 2},  // wraps round
      {S(8, 1), 2, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_timer_slot(c.statuses, c.cursor), c.want) << c.cursor;
}

TEST(GpuTimerSlots, MeasurementsThatCount) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::uint64_t start, end;
    double period;
    std::optional<float> want;
  };
  // A measurement counts when it is finite, above 0 and below 1000 ms. Ticks times the period give
  // nanoseconds: 2'501'000 - 1'000 = 2'500'000 ns is 2.5 ms. An end before the start is refused
  // and must not wrap round to a huge unsigned difference.
  const std::vector<Case> cases = {
      {1'000, 2'501'000, 1.0, 2.5f},      {0, 999'000'000, 1.0, 999.0f},
      {10, 10, 1.0, std::nullopt},         {20, 10, 1.0, std::nullopt},
      {0, 1'000'000'000, 1.0, std::nullopt}, {0, 600, 1e6, 600.0f},  // ticks of 1 ms
      {0, 1'000, 1e6, std::nullopt},
      {0, 100, kNan, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = timer_measurement_ms(c.start, c.end, c.period);
    // Both must agree on having a value before either is dereferenced below.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.start << " " << c.end;
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-4f);
    }
  }
}

// A ready slot of a view of 1280 x 720 whose passes end at `marks`
// (milliseconds after the start, 1 ms ticks) and which ends at `end`.
GpuTimer::Slot slot_of(std::vector<std::pair<std::string_view, std::uint64_t>> marks, std::uint64_t end) {
  GpuTimer::Slot s;
  s.status = GpuTimer::kReady;
  s.width = 1280;
  s.height = 720;
  // Starting at 100 rather than 0 means that only differences of ticks give the right times.
  s.start_ticks = 100;
  s.end_ticks = 100 + end;
  for (const auto& [pass, at] : marks) {
    // Name and tick share one index, so the count moves on only after both are stored.
    s.passes[s.mark_count] = pass;
    s.mark_ticks[s.mark_count++] = 100 + at;
  }
  // The last pass has a name but no mark, since it ends at end_ticks. A slot thus holds one more
  // name than marks.
  s.passes[s.mark_count] = "finish";
  return s;
}

TEST(GpuTimerWatchdog, NamesTheSlowestPassOfAViewOverTwoSeconds) {
  using Marks = std::vector<std::pair<std::string_view, std::uint64_t>>;
  struct Case {
    Marks marks;
    std::uint64_t end;
    std::optional<std::string> want;
  };
  // A pass lasts from the mark before it to its own. In the third case bloom takes 2500 - 10 =
  // 2490 ms, printed as 2.5 s; in the fourth, finish takes 3000 - 10 = 2990 ms, printed as 3.0 s.
  const std::vector<Case> cases = {
      {{{"main", 1500}, {"bloom", 1900}}, 2000, std::nullopt},  // 2 s exactly: no word
      {{{"main", 180'000}, {"bloom", 180'300}},
       180'320,
       "frame watchdog: a 1280x720 view took 180.3 s of GPU time, 180.0 s of it in the main pass"},
      {{{"main", 10}, {"bloom", 2500}},
       2600,
       "frame watchdog: a 1280x720 view took 2.6 s of GPU time, 2.5 s of it in the bloom pass"},
      {{{"main", 10}}, 3000, "frame watchdog: a 1280x720 view took 3.0 s of GPU time, 3.0 s of it in the finish pass"},
      // A mark out of order takes no time; the others keep theirs.
      {{{"main", 2400}, {"beams", 5}},
       2500,
       "frame watchdog: a 1280x720 view took 2.5 s of GPU time, 2.4 s of it in the main pass"},
      {{}, 0, std::nullopt},
  };
  // A period of 1e6 ns makes each tick one millisecond, the unit slot_of is written in.
  for (const Case& c : cases) EXPECT_EQ(slow_view_report(slot_of(c.marks, c.end), 1e6), c.want) << c.end;
  EXPECT_EQ(slow_view_report(slot_of({}, 3000), std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

// Gives each test the shared renderer with a plain look and an emptied timer. The timer outlives
// the test, so a test that leaves slots filled or takes the timer away affects the next one.
class GpuTimerTest : public SharedRendererTest {
 protected:
  void SetUp() override {
    SharedRendererTest::SetUp();
    // A skip or fatal failure in the base class returns only from its own SetUp, so it has to be
    // asked for here before r() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(r().device().has_timestamps()) << "the software rasteriser offers timestamp queries";
    ASSERT_NE(A::gpu_timer(r()), nullptr);
    project::RenderSettings rs;
    rs.view = project::ViewMode::SketchUp;
    rs.msaa = 1;
    r().settings() = rs;
    // Whatever earlier tests measured is collected first.
    wait_for_gpu();
    r().gpu_time_ms();
  }

  // The fence follows the commands issued so far, so once it is ready the timestamps of earlier
  // frames have been written.
  static void wait_for_gpu() { ASSERT_EQ(gpu::Fence().wait(std::chrono::seconds(30)), gpu::PollStatus::Ready); }

  // After a GPU wait: how many slots hold a finished pair, and how many of
  // those count. On a busy machine the software rasteriser can take a
  // second over a frame, which the timer rightly leaves out.
  std::pair<std::uint32_t, std::uint32_t> finished_and_counting() {
    GpuTimer& timer = *A::gpu_timer(r());
    // Brings finished results into the slots without freeing them. Calling gpu_time_ms first would
    // leave nothing ready to count.
    timer.on_timer_mapped();
    std::uint32_t finished = 0, counting = 0;
    for (const auto& s : timer.slots()) {
      if (s.status != GpuTimer::kReady) continue;
      ++finished;
      if (timer_measurement_ms(s.start_ticks, s.end_ticks, timer.period_ns())) ++counting;
    }
    return {finished, counting};
  }
  // A failed assertion here ends this helper, not the test that called it.
  void frame() { ASSERT_TRUE(r().render_frame(cam_, 32, 18, 0.0f)); }

  const project::Camera cam_ = project::Camera::look_at({0, -10, 2}, {0, 0, 2}, 50.0f);
};

TEST_F(GpuTimerTest, FramesAreMeasuredAndCollectedOnce) {
  for (int i = 0; i < 3; ++i) frame();
  wait_for_gpu();
  const auto [finished, counting] = finished_and_counting();
  EXPECT_EQ(finished, 3u);
  ASSERT_GT(counting, 0u);
  const auto t = r().gpu_time_ms();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->count, counting);
  EXPECT_TRUE(std::isfinite(t->sum_ms));
  EXPECT_GT(t->sum_ms, 0.0f);
  // A second call finds nothing new and returns a zero sum with count 0, which differs from the
  // empty optional given when there is no timer.
  EXPECT_EQ(r().gpu_time_ms(), (GpuTime{0.0f, 0}));

  // Three views of one interface frame each take their own slot.
  frame();
  ASSERT_TRUE(r().render_view(r().lease_view(1), cam_, 24, 12, 0.0f));
  ASSERT_TRUE(r().render_view(r().lease_view(2), cam_, 16, 10, 0.0f));
  wait_for_gpu();
  const auto [views, views_counting] = finished_and_counting();
  EXPECT_EQ(views, 3u);
  EXPECT_EQ(r().gpu_time_ms()->count, views_counting);
}

TEST_F(GpuTimerTest, AtMostEightInFlight) {
  // One frame more than there are slots, with no wait between them: the ninth still renders but
  // goes unmeasured.
  for (int i = 0; i < 9; ++i) frame();
  wait_for_gpu();
  const auto [finished, counting] = finished_and_counting();
  EXPECT_EQ(finished, 8u);
  EXPECT_EQ(r().gpu_time_ms()->count, counting);
  for (const auto& s : A::gpu_timer(r())->slots()) EXPECT_EQ(s.status, GpuTimer::kIdle);
}

TEST_F(GpuTimerTest, DiscardedPairsStillFreeTheirSlots) {
  auto& slots = A::gpu_timer(r())->slots();
  struct Injected {
    std::uint32_t slot;
    std::uint8_t status;
    std::uint64_t start, end;
  };
  // Writes results straight into the slots, so the outcome does not depend on how fast the machine
  // is. Of the four only slot 3 counts, yet the failed and the refused ones must come back idle as
  // well.
  for (const Injected i : {Injected{0, GpuTimer::kReady, 500, 500},        // end not after start
                           Injected{1, GpuTimer::kReady, 0, 1'000'000'000},  // 1000 ms
                           Injected{2, GpuTimer::kFailed, 0, 0},
                           Injected{3, GpuTimer::kReady, 0, 4'000'000}}) {   // 4 ms: counts
    slots[i.slot].status = i.status;
    slots[i.slot].start_ticks = i.start;
    slots[i.slot].end_ticks = i.end;
  }
  const auto t = r().gpu_time_ms();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->count, 1u);
  EXPECT_NEAR(t->sum_ms, 4.0f, 1e-4f);
  for (const auto& s : slots) EXPECT_EQ(s.status, GpuTimer::kIdle);
}

TEST_F(GpuTimerTest, EveryPassOfAFrameIsClosedInOrder) {
  frame();
  wait_for_gpu();
  A::gpu_timer(r())->on_timer_mapped();
  const GpuTimer::Slot* done = nullptr;
  // One frame was rendered into an emptied timer, so a single ready slot is expected.
  for (const auto& s : A::gpu_timer(r())->slots())
    if (s.status == GpuTimer::kReady) done = &s;
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->width, 32u);
  EXPECT_EQ(done->height, 18u);
  // The SketchUp look draws no beams.
  std::vector<std::string_view> passes(done->passes.begin(), done->passes.begin() + done->mark_count + 1);
  EXPECT_EQ(passes, (std::vector<std::string_view>{"main", "ao and haze", "atmosphere", "glare and bloom", "finish"}));
  // Each mark may equal the one before it but never precede it, and the end of the view closes the
  // chain.
  std::uint64_t last = done->start_ticks;
  for (std::uint32_t k = 0; k < done->mark_count; ++k) {
    EXPECT_GE(done->mark_ticks[k], last) << passes[k];
    last = done->mark_ticks[k];
  }
  EXPECT_GE(done->end_ticks, last);
  // Frees the slot, so that the next test starts with nothing ready.
  r().gpu_time_ms();
}

TEST_F(GpuTimerTest, TheWatchdogSpeaksOnce) {
  const test::LogCapture log("tarnis::render");
  GpuTimer& timer = *A::gpu_timer(r());
  // The watchdog's flag stays set for the life of the shared timer, so an earlier slow view may
  // already have used up the one message. Both outcomes are checked at the end.
  const bool fired_before = timer.watchdog_fired();
  auto& slots = timer.slots();
  // slot_of counts in milliseconds, while these slots are read with the timer's own period; the
  // factor of 1'000'000 turns the ticks into nanoseconds.
  const auto inject = [&](std::uint32_t k, std::uint64_t main_ms) {
    GpuTimer::Slot made = slot_of({{"main", main_ms}}, main_ms + 50);
    slots[k].status = made.status;
    slots[k].width = made.width;
    slots[k].height = made.height;
    slots[k].start_ticks = made.start_ticks * 1'000'000;
    slots[k].end_ticks = made.end_ticks * 1'000'000;
    slots[k].mark_count = made.mark_count;
    slots[k].mark_ticks = made.mark_ticks;
    for (auto& t : slots[k].mark_ticks) t *= 1'000'000;
    slots[k].passes = made.passes;
  };
  // Two slow views are collected by one call and a third by a later one, so the single message has
  // to hold both within a call and across calls. The first slot is the one reported.
  inject(0, 4000);
  inject(1, 9000);
  r().gpu_time_ms();
  inject(2, 6000);
  const auto t = r().gpu_time_ms();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->count, 0u) << "a view of a second or more never counts";
  std::vector<std::string> spoken;
  for (const std::string& m : log.messages())
    if (m.starts_with("frame watchdog:")) spoken.push_back(m);
  EXPECT_TRUE(timer.watchdog_fired());
  if (!fired_before) {
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0], "frame watchdog: a 1280x720 view took 4.0 s of GPU time, 4.0 s of it in the main pass");
  } else {
    EXPECT_TRUE(spoken.empty());
  }
}

TEST_F(GpuTimerTest, WithoutATimerFramesStillRender) {
  // Moving the timer out leaves the renderer with a null pointer. It is handed back at the end
  // because later tests share this renderer, and the checks between are non-fatal so that the
  // return is reached.
  std::unique_ptr<GpuTimer> kept = std::move(A::gpu_timer(r()));
  EXPECT_FALSE(r().gpu_time_ms());
  frame();
  EXPECT_FALSE(r().gpu_time_ms());
  A::gpu_timer(r()) = std::move(kept);
}

}  // namespace
}  // namespace tarnis::render
