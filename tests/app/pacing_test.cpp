/*
 * Checks the pacing functions against worked tables: frame and repaint timing, output rate, comp
 * size limits, the lights key and the window title. The timing functions take the last render and
 * the current time as arguments, so the tests pick exact gaps from a fixed start and need no
 * sleeping. A cap of 0 stands for no cap: a visible window then renders every frame, while a
 * hidden one falls to 15 a second.
 */
#include "app/pacing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/product.hpp"

namespace tarnis::app {
namespace {

using namespace std::chrono_literals;
using project::LightSource;

const SteadyTime kT0 = SteadyTime{} + 1h;

project::RenderSettings settings(std::uint32_t fps_cap, std::uint32_t saver_fps = 30, float gpu_share = 0.15f) {
  project::RenderSettings s;
  s.fps_cap = fps_cap;
  s.saver_fps = saver_fps;
  s.gpu_share = gpu_share;
  return s;
}

TEST(Pacing, FrameParamsFollowTheCapOrTheSaverRateWhileYielding) {
  struct Case {
    std::uint32_t fps_cap, saver_fps;
    float gpu_share;
    bool yield;
    float cap, target, share;
  };
  // Without yielding, saver rate and share are ignored. While yielding, the lower of the cap and
  // the held saver rate applies: 45 is within 10..60, but a cap of 30 wins. A cap of 0 must not
  // join that comparison as a number, or it would win each time. A NaN share has to come out
  // usable, here as the upper limit.
  const Case cases[] = {
      {0, 30, 0.15f, false, 0.0f, 60.0f, 1.0f},   // no cap: the display paces
      {30, 30, 0.15f, false, 30.0f, 30.0f, 1.0f},
      {0, 5, 0.15f, true, 10.0f, 10.0f, 0.15f},   // saver rate held to 10..60
      {0, 90, 0.15f, true, 60.0f, 60.0f, 0.15f},
      {30, 45, 0.15f, true, 30.0f, 30.0f, 0.15f},  // a lower cap still wins
      {0, 30, 0.01f, true, 30.0f, 30.0f, 0.05f},   // share held to 0.05..0.9
      {0, 30, 0.99f, true, 30.0f, 30.0f, 0.9f},
      {0, 30, std::numeric_limits<float>::quiet_NaN(), true, 30.0f, 30.0f, 0.9f},
  };
  for (const Case& c : cases) {
    const FrameParams p = frame_params(settings(c.fps_cap, c.saver_fps, c.gpu_share), c.yield);
    SCOPED_TRACE(testing::Message() << "cap " << c.fps_cap << " saver " << c.saver_fps << " yield " << c.yield);
    EXPECT_EQ(p.cap, c.cap);
    EXPECT_EQ(p.target_rate, c.target);
    EXPECT_FLOAT_EQ(p.gpu_share, c.share);
  }
}

TEST(Pacing, RenderIsDueSlightlyBeforeOneFrameOfTheCap) {
  struct Case {
    float cap;
    double since_render;
    bool due;
  };
  // A render is due once 1/cap less 6 ms has passed, but not before half a frame. At 150 fps a
  // frame is 6.67 ms, so 6 ms early would leave 0.67 ms; half a frame, 3.33 ms, applies instead.
  // Reaching the threshold counts as due, as in the 0.0940 row.
  const Case cases[] = {
      {0.0f, 0.0, true},        // no cap: every frame
      {60.0f, 0.0100, false},   // 1/60 - 0.006 = 0.01067
      {60.0f, 0.0107, true},
      {10.0f, 0.0930, false},   // 0.1 - 0.006
      {10.0f, 0.0940, true},
      {150.0f, 0.0030, false},  // fast caps: half a frame wins over 6 ms early
      {150.0f, 0.0034, true},
  };
  for (const Case& c : cases) {
    const SteadyTime now = kT0 + std::chrono::duration_cast<SteadyTime::duration>(Seconds(c.since_render));
    EXPECT_EQ(render_due(c.cap, kT0, now), c.due) << "cap " << c.cap << " after " << c.since_render;
  }
}

TEST(Pacing, OutputRateTakesTheFastestEnabledOutputWithinOneTo120) {
  EXPECT_EQ(output_rate({}), std::nullopt);
  const float at_120[] = {120.0f};
  const float slow[] = {0.0f};
  const float fast[] = {500.0f, 30.0f};
  // NaN comes first because a running maximum that took it over would keep it: comparisons with
  // NaN are false.
  const float mixed[] = {std::numeric_limits<float>::quiet_NaN(), 25.0f, -3.0f};
  EXPECT_EQ(output_rate(at_120), 120.0f);
  EXPECT_EQ(output_rate(slow), 1.0f);
  EXPECT_EQ(output_rate(fast), 120.0f);
  EXPECT_EQ(output_rate(mixed), 25.0f);

  project::NdiOutputs outputs;
  outputs.outputs.resize(3);
  outputs.outputs[0].fps = 50.0f;
  // The fastest output is the disabled one, so a missed enabled check shows as 120 in the list.
  outputs.outputs[1].fps = 120.0f;
  outputs.outputs[1].enabled = false;
  outputs.outputs[2].fps = 24.0f;
  EXPECT_EQ(enabled_output_fps(outputs), (std::vector<float>{50.0f, 24.0f}));
}

TEST(Pacing, RepaintDelayWaitsForTheNextDueRenderUnlessOutputsNeedMore) {
  struct Case {
    float cap;
    double since_render;
    std::optional<float> outputs;
    double delay;
  };
  // The delay is what is left of 1/cap, never below 0, or 0.9/outputs if that is shorter. At 30
  // fps a 120 fps output makes it 7.5 ms instead of 33.3 ms; with a 1 fps output 0.9 s is longer
  // and the cap decides.
  const Case cases[] = {
      {0.0f, 0.0, std::nullopt, 0.0},             // continuous
      {0.0f, 0.0, 120.0f, 0.0},                   // outputs do not slow an uncapped window
      {30.0f, 0.0, std::nullopt, 1.0 / 30.0},     // about 33 ms after the last render
      {30.0f, 0.010, std::nullopt, 1.0 / 30.0 - 0.010},
      {30.0f, 0.050, std::nullopt, 0.0},          // already late: at once
      {30.0f, 0.0, 120.0f, 0.9 / 120.0},          // a 120 fps output shortens it
      {30.0f, 0.0, 1.0f, 1.0 / 30.0},             // a slow output does not lengthen it
      {200.0f, 0.0, std::nullopt, 0.0},           // 200 and above count as no cap
      {199.0f, 0.0, std::nullopt, 1.0 / 199.0},
  };
  for (const Case& c : cases) {
    const SteadyTime now = kT0 + std::chrono::duration_cast<SteadyTime::duration>(Seconds(c.since_render));
    EXPECT_NEAR(repaint_delay(c.cap, kT0, now, c.outputs).count(), c.delay, 1e-6)
        << "cap " << c.cap << " after " << c.since_render;
  }
}

// The rate is the highest of 15, the cap and the output rate, and 0.92 of a frame at that rate
// must pass before a render is due.
TEST(Pacing, HiddenWindowRendersAtLeast15TimesASecond) {
  EXPECT_EQ(hidden_rate(0.0f, std::nullopt), 15.0f);
  EXPECT_EQ(hidden_rate(30.0f, std::nullopt), 30.0f);
  EXPECT_EQ(hidden_rate(30.0f, 60.0f), 60.0f);
  EXPECT_FALSE(hidden_render_due(0.0f, kT0, kT0 + 60ms));  // 0.92 / 15 = 61.3 ms
  EXPECT_TRUE(hidden_render_due(0.0f, kT0, kT0 + 62ms));
  EXPECT_TRUE(hidden_render_due(60.0f, kT0, kT0 + 16ms));  // 0.92 / 60 = 15.3 ms
}

TEST(Pacing, ReceivedCompSizeIsHeldTo16Through16384) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(clamp_comp_size({1920, 1080}), (Size{1920, 1080}));
  EXPECT_EQ(clamp_comp_size({0, 1}), (Size{16, 16}));
  // Each side is held by itself, so the shape is not kept, and the largest 32-bit value must not
  // wrap on the way.
  EXPECT_EQ(clamp_comp_size({100000, 4294967295u}), (Size{16384, 16384}));
  EXPECT_EQ(clamp_comp_size({16, 16384}), (Size{16, 16384}));
}

TEST(Pacing, LightsKeyCyclesThroughTheModes) {
  struct Case {
    LightsMode from, to;
    std::string_view label;
  };
  // The cycle is Auto, Dmx, Builtin, Off and round again. Lights count as off if either field says
  // so: {false, Dmx} and {true, Off} both go on to Auto. The label names the mode switched to.
  const Case cases[] = {
      {{true, LightSource::Auto}, {true, LightSource::Dmx}, "Chỉ Art-Net / sACN"},
      {{true, LightSource::Dmx}, {true, LightSource::Builtin}, "Tự chạy (không cần bàn)"},
      {{true, LightSource::Builtin}, {false, LightSource::Off}, "Tắt đèn"},
      {{true, LightSource::Off}, {true, LightSource::Auto}, "Tự động (có bàn đèn thì theo bàn)"},
      {{false, LightSource::Dmx}, {true, LightSource::Auto}, "Tự động (có bàn đèn thì theo bàn)"},
      {{false, LightSource::Off}, {true, LightSource::Auto}, "Tự động (có bàn đèn thì theo bàn)"},
  };
  for (const Case& c : cases) {
    const LightsStep step = next_lights_mode(c.from);
    EXPECT_EQ(step.next, c.to) << c.label;
    EXPECT_EQ(step.label, c.label);
  }
}

TEST(WindowTitle, NamesTheProjectFileElseTheModel) {
  using std::filesystem::path;
  EXPECT_EQ(window_title(std::nullopt, std::nullopt), "Velmora Stage");
  EXPECT_EQ(window_title(std::nullopt, path("/shows/Hà Nội.skp")), "Velmora Stage — Hà Nội.skp");
  // With both given the project file wins, and only the last part of its path is shown.
  EXPECT_EQ(window_title(path("/shows/tour.tarnis.json"), path("/shows/Hà Nội.skp")),
            "Velmora Stage — tour.tarnis.json");
  // A file name that is not UTF-8 is shown with replacement characters.
  EXPECT_EQ(window_title(path("/x/a\xff.json"), std::nullopt), "Velmora Stage — a\xEF\xBF\xBD.json");
}

}  // namespace
}  // namespace tarnis::app
