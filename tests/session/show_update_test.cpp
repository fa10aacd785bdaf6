// One frame of the show with a real renderer: the song's cues fire only
// inside the play window, seeks fire nothing, following can be switched off,
// and the audience parameters follow the frame's clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crowd_layout/layout.hpp"
#include "lights/detect.hpp"
#include "pyro/pyro.hpp"
#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "session/session.hpp"
#include "support/shared_session.hpp"

namespace tarnis::session {
namespace {

constexpr float kNoFire = -1.0f;

class ShowUpdateTest : public test::SharedSessionTest {
 protected:
  void SetUp() override {
    test::SharedSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    reset();
  }

  // An empty show with two effect devices and one song of three cues.
  static void reset() {
    s().project = project::Project{};
    s().finish_show_build(scene::Scene{});
    s().join_shadow_jobs();
    s().engine.reset();
    s().scene.reset();
    // Device 0 a spark fountain, device 1 a flame projector.
    s().pyro_state = pyro::PyroState({{{0.0f, 0.0f, 1.0f}, project::PyroKind::Spark, false},
                                      {{2.0f, 0.0f, 1.0f}, project::PyroKind::Flame, false}});
    project::SongShow song;
    song.path = "/music/a.mp3";
    song.bpm = 128.0f;
    song.cues = {{10.0f, project::cue::Pyro{project::PyroKind::Spark}},
                 {10.5f, project::cue::Pyro{project::PyroKind::Flame}},
                 {20.0f, project::cue::Fabric{}}};
    s().project.show.items = {song};
    s().song_path = std::filesystem::path("/music/../music/a.mp3").lexically_normal();
    s().take_show_events();
    s().last_song_time = 0.0f;
    s().last_update_time = 0.0f;
  }

  // One frame with the song forced to `pos`.
  void frame_at(float pos, float now_t = 1.0f) {
    s().song_time_override = pos;
    s().update_show(now_t);
  }
  static bool fired(std::size_t device) { return s().pyro_state.until()[device] != kNoFire; }
};

TEST_F(ShowUpdateTest, CuesFireOnlyForForwardStepsOfAtMostASecond) {
  struct Case {
    const char* name;
    float from, to;
    bool spark, flame, fabric;
  };
  const Case cases[] = {
      {"both crossed in one frame", 9.98f, 10.52f, true, true, false},
      {"cue at the new position fires", 9.5f, 10.0f, true, false, false},
      {"cue at the old position does not", 10.0f, 10.4f, false, false, false},
      {"forward seek of 30 s", 10.0f, 40.0f, false, false, false},
      {"backward seek", 40.0f, 10.0f, false, false, false},
      {"just one second", 19.5f, 20.5f, false, false, true},
      {"just over one second", 18.9f, 20.0f, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    frame_at(c.from);
    ASSERT_FALSE(fired(0) || fired(1) || s().show_events().curtain);
    frame_at(c.to);
    EXPECT_EQ(fired(0), c.spark);
    EXPECT_EQ(fired(1), c.flame);
    EXPECT_EQ(s().show_events().curtain, c.fabric);
    EXPECT_FLOAT_EQ(s().last_song_time, c.to);
  }
}

TEST_F(ShowUpdateTest, NothingFiresWithoutAPlayingSongOrFollowing) {
  // Player stopped (no override): the position is followed but nothing fires.
  s().song_time_override.reset();
  s().last_song_time = -0.5f;
  s().update_show(1.0f);
  EXPECT_FALSE(fired(0));
  EXPECT_FALSE(s().show_events().song_ended);  // nothing loaded: no duration to reach

  // Following off: nothing fires and the frame runs on the wall clock.
  reset();
  s().project.show.follow = false;
  frame_at(9.98f, 3.0f);
  frame_at(10.52f, 3.5f);
  EXPECT_FALSE(fired(0));
  EXPECT_FALSE(fired(1));
  EXPECT_FLOAT_EQ(s().last_song_time, 10.52f);
  EXPECT_FLOAT_EQ(s().crowd_params[0].x, 3.5f);
  EXPECT_FLOAT_EQ(s().crowd_params[0].y, 7.0f);  // no engine: 120 beats per minute

  // A file that is not in the song list drives nothing.
  reset();
  s().song_path = "/music/other.mp3";
  frame_at(9.98f);
  frame_at(10.52f);
  EXPECT_FALSE(fired(0));
  EXPECT_FLOAT_EQ(s().last_song_time, 0.0f);
}

TEST_F(ShowUpdateTest, WithoutEngineTheAudienceRunsOnTheWallClock) {
  s().song_path.reset();
  s().project.crowd.dance_amount = 0.7f;
  s().update_show(12.0f);
  EXPECT_EQ(s().crowd_params[0], glm::vec4(12.0f, 24.0f, 0.35f, 0.7f));
  s().project.crowd.dance = false;
  s().update_show(12.5f);
  EXPECT_FLOAT_EQ(s().crowd_params[0].w, 0.0f);
  EXPECT_FLOAT_EQ(s().last_update_time, 12.5f);
}

TEST_F(ShowUpdateTest, FireEffectFiresTheKindOrEveryDevice) {
  s().fire_effect(static_cast<std::uint8_t>(project::PyroKind::Flame));
  EXPECT_FALSE(fired(0));
  EXPECT_TRUE(fired(1));
  s().fire_effect(pyro::kEveryKind);
  EXPECT_TRUE(fired(0));
}

// A scene of one group of `n` PAR cans on a line, with an empty audience.
scene::Scene rig_scene(std::size_t n) {
  scene::Scene sc;
  auto det = std::make_shared<lights::detect::DetectionResult>();
  det->groups.push_back({});
  det->groups[0].key = "PAR";
  det->groups[0].name = "PAR";
  det->groups[0].count = n;
  det->groups[0].kind = lights::detect::kind_code::kPar;
  for (std::size_t i = 0; i < n; ++i) {
    lights::detect::DetectedFixture f;
    f.id = 100 + i;
    f.path = {f.id};
    f.centre = {2.0f * static_cast<float>(i), 0.0f, 6.0f};
    f.half = glm::vec3(0.2f);
    det->fixtures.push_back(f);
  }
  sc.fixtures = det;
  sc.crowd = std::make_shared<crowd_layout::CrowdPlacement>();
  return sc;
}

TEST_F(ShowUpdateTest, FollowedSongClocksTheEngineOnItsBeatGrid) {
  struct Case {
    float bpm;
    float engine_bpm;  // what the engine's input carries
    float beat_bpm;    // the clock of effects and audience
  };
  const Case cases[] = {{300.0f, 300.0f, 220.0f}, {128.0f, 128.0f, 128.0f}, {0.0f, 1.0f, 40.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpm);
    reset();
    s().project.lights.source = project::LightSource::Builtin;  // no DMX listener
    s().finish_show_build(rig_scene(2));
    s().join_shadow_jobs();
    ASSERT_TRUE(s().engine);
    s().project.show.items[0].bpm = c.bpm;
    s().project.show.items[0].offset = 1.0f;
    frame_at(42.0f, 5.0f);
    const float show_t = 42.0f - 1.0f + 245760.0f / std::max(c.bpm, 1.0f);
    EXPECT_FLOAT_EQ(s().engine->time, show_t);
    EXPECT_FLOAT_EQ(s().engine->beat, show_t * c.engine_bpm / 60.0f);
    EXPECT_FLOAT_EQ(s().crowd_params[0].y, show_t * c.beat_bpm / 60.0f);
    EXPECT_FLOAT_EQ(s().crowd_params[0].x, 5.0f);
  }
  // Lights off: the beat clock falls back to 124 and the audience energy to
  // the quiet level.
  s().project.lights.enabled = false;
  frame_at(42.5f, 5.5f);
  EXPECT_FLOAT_EQ(s().crowd_params[0].y, s().engine->time * 124.0f / 60.0f);
  EXPECT_FLOAT_EQ(s().crowd_params[0].z, 0.12f);
}

TEST(EffectSpots, AreShadowlessDownwardWideSpotsScaledBySize) {
  const std::vector<pyro::EffectLight> lights = {{{1.0f, 2.0f, 3.0f}, {1.0f, 0.5f, 0.25f}},
                                                 {{-1.0f, 0.0f, 4.0f}, {0.0f, 0.0f, 2.0f}}};
  const std::vector<render::Spot> spots = effect_spots(lights, 2.0f);
  ASSERT_EQ(spots.size(), 2u);
  EXPECT_EQ(spots[0].pos, glm::vec4(1.0f, 2.0f, 3.0f, -1.0f));
  EXPECT_EQ(spots[0].dir, glm::vec4(0.0f, 0.0f, -1.0f, -0.999f));
  EXPECT_EQ(spots[0].color, glm::vec4(2.0f, 1.0f, 0.5f, -0.9f));
  EXPECT_EQ(spots[1].color, glm::vec4(0.0f, 0.0f, 4.0f, -0.9f));
  EXPECT_TRUE(effect_spots({}, 1.0f).empty());
}

}  // namespace
}  // namespace tarnis::session
