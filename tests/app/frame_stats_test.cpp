#include "app/frame_stats.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnis::app {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Feeds frames of whole milliseconds on a clock of its own.
struct Driver {
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  FrameStats stats = FrameStats::started_at(now);
  FrameParams params;  // 60 fps: budget 16.7 ms, slow above 20 ms, quick below 17.7 ms
  bool adaptive = true;

  void frame(int ms, std::optional<float> gpu_ms = std::nullopt) {
    now += milliseconds(ms);
    frame_stats(stats, static_cast<float>(ms) / 1000.0f, gpu_ms, adaptive, params, now);
  }
  // Frames of `ms` until a measuring window closes.
  void window(int ms, std::optional<float> gpu_ms = std::nullopt) {
    do frame(ms, gpu_ms);
    while (stats.frame_count != 0);
  }
  void windows(int count, int ms) {
    for (int i = 0; i < count; ++i) window(ms);
  }
};

TEST(FrameStats, SlowWindowsLowerTheScaleAndQuickOnesRaiseItUnderTheCeiling) {
  Driver d;
  d.window(40);
  EXPECT_EQ(d.stats.res_scale, 1.0f) << "one slow window is not enough";
  d.window(40);
  // f = 0.93 * 16.67 / 40 = 0.39; its root 0.62 is held to the 20 % step.
  EXPECT_FLOAT_EQ(d.stats.res_scale, 0.8f);
  EXPECT_FLOAT_EQ(d.stats.scale_ceiling, 0.96f);
  const Clock::time_point dropped = d.now;
  EXPECT_EQ(d.stats.cooldown_until, dropped + seconds(20));

  d.windows(2, 10);
  EXPECT_FLOAT_EQ(d.stats.res_scale, 0.8f);
  d.window(10);
  EXPECT_FLOAT_EQ(d.stats.res_scale, 0.88f);
  d.windows(3, 10);
  EXPECT_FLOAT_EQ(d.stats.res_scale, 0.96f);
  d.windows(6, 10);
  EXPECT_FLOAT_EQ(d.stats.res_scale, 0.96f) << "held below the ceiling while cooling down";

  while (d.now < dropped + seconds(20)) d.window(10);
  d.windows(3, 10);
  EXPECT_EQ(d.stats.res_scale, 1.0f);
  EXPECT_EQ(d.stats.scale_ceiling, 1.0f);
}

TEST(FrameStats, AnInterruptedRunOfSlowWindowsStartsCountingAgain) {
  struct Case {
    const char* name;
    int first_ms;  // of the window between two slow ones
    int rest_ms;
  };
  const Case cases[] = {
      // A 500 ms stall (a load) is not the render's fault: the window is ignored.
      {"stall", 500, 40},
      {"neutral", 18, 18},  // between the quick and the slow limit
  };
  for (const Case& c : cases) {
    Driver d;
    d.window(40);
    d.frame(c.first_ms);
    d.window(c.rest_ms);
    EXPECT_EQ(d.stats.over_count, 0u) << c.name;
    d.window(40);
    EXPECT_EQ(d.stats.res_scale, 1.0f) << c.name;
    d.window(40);
    EXPECT_FLOAT_EQ(d.stats.res_scale, 0.8f) << c.name;
  }
}

TEST(FrameStats, EveryFrameSlowIsASlowRenderNotAStall) {
  // The software rasteriser on two cores: every frame takes longer than a
  // load's stall. Such windows must still lower the scale, down to its floor.
  for (const int ms : {700, 1500}) {
    Driver d;
    d.window(ms);
    EXPECT_EQ(d.stats.res_scale, 1.0f) << ms << ": one slow window is not enough";
    d.window(ms);
    EXPECT_FLOAT_EQ(d.stats.res_scale, 0.8f) << ms;
    for (int i = 0; i < 20; ++i) d.window(ms);
    // 0.8 of 0.512 is held to 0.4, and the last 0.0096 is too small a drop.
    EXPECT_FLOAT_EQ(d.stats.res_scale, 0.4096f) << ms;
  }
}

TEST(FrameStats, NothingAdaptsDuringTheHoldAfterAWake) {
  Driver d;
  d.window(40);
  wake_stats(d.stats, d.now);
  EXPECT_EQ(d.stats.over_count, 0u);
  EXPECT_EQ(d.stats.hold_until, d.now + seconds(6));
  d.windows(5, 40);
  EXPECT_EQ(d.stats.res_scale, 1.0f);
  EXPECT_EQ(d.stats.over_count, 0u);
  d.windows(2, 40);  // the hold is over: two slow windows count again
  EXPECT_FLOAT_EQ(d.stats.res_scale, 0.8f);
}

TEST(FrameStats, WithoutAdaptiveModeTheScaleIsFullInEveryFrame) {
  Driver d;
  d.adaptive = false;
  d.stats.res_scale = 0.6f;
  for (int i = 0; i < 100; ++i) {
    d.frame(40);
    ASSERT_EQ(d.stats.res_scale, 1.0f) << "frame " << i;
  }
  EXPECT_EQ(d.stats.over_count, 0u);
}

TEST(FrameStats, SharedGpuBusierThanItsShareLowersTheScale) {
  // Quick 10 ms frames with 6 ms of GPU each: a GPU load of 0.6.
  const struct {
    float share;
    bool with_gpu_time;
    float scale;
  } cases[] = {
      // Over 1.15 x 0.5: f = 0.92 x 0.5 / 0.6.
      {0.5f, true, std::sqrt(0.92f * 0.5f / 0.6f)},
      {0.99f, true, 1.0f},  // not shared: quick frames, no drop
      {1.0f, true, 1.0f},
      {0.5f, false, 1.0f},  // no GPU timings: judged by the frame time alone
  };
  for (const auto& c : cases) {
    Driver d;
    d.params.gpu_share = c.share;
    const std::optional<float> gpu = c.with_gpu_time ? std::optional(6.0f) : std::nullopt;
    d.window(10, gpu);
    EXPECT_EQ(d.stats.gpu_valid, c.with_gpu_time);
    EXPECT_NEAR(d.stats.gpu_load, c.with_gpu_time ? 0.6f : 0.0f, 1e-6f);
    d.window(10, gpu);
    EXPECT_NEAR(d.stats.res_scale, c.scale, 1e-6f) << c.share << " " << c.with_gpu_time;
  }
}

TEST(FrameStats, SharedGpuWellInsideItsShareLetsTheScaleRise) {
  // Quick frames raise the scale only while the GPU stays below 0.65 x share.
  for (const auto& [gpu_ms, rises] : {std::pair{3.0f, true}, {4.0f, false}}) {
    Driver d;
    d.params.gpu_share = 0.5f;
    d.stats.res_scale = 0.7f;
    for (int i = 0; i < 3; ++i) d.window(10, gpu_ms);
    EXPECT_FLOAT_EQ(d.stats.res_scale, rises ? 0.78f : 0.7f) << gpu_ms;
  }
}

}  // namespace
}  // namespace tarnis::app
