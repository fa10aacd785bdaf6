// The outputs against a session without a renderer, an App or a GL context:
// the timeline clock reads the session's injected clock and moves the view
// camera it was handed; an export is refused before it touches the GPU.
#include "app/work/outputs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <random>

#include "app/timeline_ui/timeline_state.hpp"
#include "app_gl/support/service_access.hpp"
#include "render/renderer.hpp"
#include "timeline/timeline_view.hpp"

namespace tarnis::app {
namespace {

using std::chrono::steady_clock;

// A session with no renderer on a clock the test moves, and the outputs
// made with the view camera and flight the test holds.
struct Rig {
  steady_clock::time_point now = steady_clock::time_point{} + std::chrono::hours(1);
  session::Session session{std::unique_ptr<render::Renderer>{}, [this] { return now; }};
  Notifier notifier;
  project::Camera camera;
  std::optional<CameraFlight> flight;
  FrameDriver driver;
  Outputs outputs{session, notifier, camera, flight, driver};
};

project::CamKey key_at(float t, float x) {
  project::CamKey key;
  key.t = t;
  key.eye = {x, -20.0f, 5.0f};
  key.target = {x * 0.5f, 0.0f, 2.0f};
  return key;
}

// Hundreds of ticks of seeded gaps over seeded key lists, loops and seeks:
// a playing tick advances by the session clock's gap (capped as the clock
// rule caps it) or wraps into the loop; a stopped one changes nothing; the
// view follows the keys exactly when the playhead moved and ends a flight.
TEST(OutputsTimelineClock, RunsOnTheSessionClockAndMovesTheViewItWasGiven) {
  std::mt19937 rng(9201);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Rig rig;  // one session for every run: its player starts a thread
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE(run);
    project::Timeline& timeline = rig.session.project.timeline;
    timeline = project::Timeline{};
    rig.outputs.reset_timeline();
    rig.camera = project::Camera{};
    const int keys = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < keys; ++k) {
      timeline.keys.push_back(key_at(static_cast<float>(k) * (1.0f + 3.0f * unit(rng)), 10.0f * unit(rng)));
    }
    timeline.sort_keys();
    timeline.follow = rng() % 4 != 0;
    timeline.loop_on = rng() % 3 == 0;
    timeline.loop_in = 0.5f;
    timeline.loop_out = 2.0f + 2.0f * unit(rng);
    const float length = rig.outputs.timeline_length();
    ASSERT_EQ(length, timeline::show_length(timeline, 0.0));
    CameraTimelineState& playhead = OutputsTestAccess::camera_timeline(rig.outputs);
    playhead.playing = true;

    for (int tick = 0; tick < 60; ++tick) {
      if (rng() % 15 == 0) {
        const float to = (unit(rng) * 1.4f - 0.2f) * length;  // also before 0 and past the end
        rig.outputs.timeline_seek(to);
        EXPECT_EQ(playhead.time, timeline::seek_time(to, length));
        playhead.playing = true;
      }
      const project::Camera before = rig.camera;
      rig.flight = CameraFlight{before, before, 0.5f};
      const float time_before = playhead.time;
      const bool playing_before = playhead.playing;
      const bool first = !playhead.last_tick.has_value();
      const double gap = rng() % 10 == 0 ? 0.0 : 0.4 * unit(rng);
      rig.now += std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(gap));

      rig.outputs.timeline_clock_step();

      ASSERT_EQ(playhead.last_tick, rig.now);
      if (!playing_before) {
        EXPECT_EQ(playhead.time, time_before);
        EXPECT_EQ(rig.camera, before);
        EXPECT_TRUE(rig.flight.has_value());
        continue;
      }
      const float advanced = time_before + static_cast<float>(first ? 0.0 : timeline::clock_dt(gap));
      const bool wrapped =
          timeline.loop_on && timeline::loop_valid(timeline) && std::clamp(timeline.loop_out, 0.0f, length) <= advanced;
      if (wrapped) {
        EXPECT_EQ(playhead.time, std::clamp(timeline.loop_in, 0.0f, length));
      } else {
        EXPECT_FLOAT_EQ(playhead.time, advanced);
      }
      if (!playhead.playing) {
        // Ran off the end without a loop: it stops there, the view stays.
        EXPECT_FALSE(timeline.loop_on);
        EXPECT_GE(advanced, length);
        EXPECT_EQ(rig.camera, before);
        playhead.playing = rng() % 2 == 0;
        if (playhead.playing) rig.outputs.timeline_seek(0.0f);
        continue;
      }
      if (timeline.follow) {
        EXPECT_EQ(rig.camera, *timeline.evaluate(playhead.time));
        EXPECT_FALSE(rig.flight.has_value());
      } else {
        EXPECT_EQ(rig.camera, before);
        EXPECT_TRUE(rig.flight.has_value());
      }
    }
  }
}

// Without a model nothing is planned: no job, no view leased (there is no
// renderer to lease from), the playhead untouched.
TEST(OutputsExport, IsRefusedWithoutAModelBeforeAnyGpuStep) {
  Rig rig;
  OutputsTestAccess::camera_timeline(rig.outputs).playing = true;
  const std::optional<std::string> refused = rig.outputs.start_export(true, 0, "/tmp/still.png");
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->empty());
  EXPECT_EQ(rig.outputs.export_job(), nullptr);
  EXPECT_TRUE(rig.outputs.camera_timeline().playing);
  rig.outputs.export_frame_step();  // nothing runs: no job
  rig.outputs.cancel_export();
  EXPECT_FALSE(rig.notifier.toast().has_value());
}

}  // namespace
}  // namespace tarnis::app
