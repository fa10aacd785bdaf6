// More of one frame of the show with a real renderer, read back from the
// renderer's own buffers: the end of a song, Look cues under a paused player,
// what a frame without a light engine clears, the order of the effect flashes
// among the spots, the Visual lightstick colours, the audience clock's wrap,
// the real people around an eye inside the crowd, and the off-screen jitter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/decoded_audio.hpp"
#include "crowd_layout/layout.hpp"
#include "lights/beams.hpp"
#include "lights/detect.hpp"
#include "lights/show_looks.hpp"
#include "people/textures.hpp"
#include "pyro/pyro.hpp"
#include "render/frame_values.hpp"
#include "render/gpu.hpp"
#include "render/records.hpp"
#include "render/renderer.hpp"
#include "render/shared_renderer.hpp"
#include "session/session.hpp"
#include "song/analyze.hpp"
#include "support/shared_session.hpp"

namespace tarnis::session {
namespace {

using render::RendererTestAccess;
using A = RendererTestAccess;

// Copies the start of a GPU buffer into a value of T, which must be trivially copyable and laid
// out as the buffer is. The copy is bounded by the bytes actually returned, so a short read leaves
// the rest of the value as T{} made it instead of reading past the vector.
template <typename T>
T read_block(const render::gpu::Buffer& b) {
  const std::vector<std::byte> bytes = b.read(0, sizeof(T));
  T out{};
  std::memcpy(&out, bytes.data(), std::min(bytes.size(), sizeof(T)));
  return out;
}

// `seconds` of stereo silence.
audio::DecodedAudio silence(float seconds) {
  audio::DecodedAudio a;
  a.rate = 48000;
  // Samples are interleaved, two per time step. The cast comes before the doubling, so the count
  // is even for any length: 2 s gives 96000 steps and 192000 floats.
  a.samples.assign(static_cast<std::size_t>(seconds * 48000.0f) * 2, 0.0f);
  return a;
}

// A scene of one group of `n` PAR cans hanging on a line above the deck.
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
    // The cans stand 2 m apart from x = -n upwards, so n = 4 puts them at -4, -2, 0 and 2, all at
    // height 6.
    f.centre = {2.0f * static_cast<float>(i) - static_cast<float>(n), 0.0f, 6.0f};
    f.half = glm::vec3(0.2f);
    det->fixtures.push_back(f);
  }
  sc.fixtures = det;
  sc.crowd = std::make_shared<crowd_layout::CrowdPlacement>();
  return sc;
}

// An audience placed in a frame at (1, 2) facing -y, with `members` men.
std::shared_ptr<crowd_layout::CrowdPlacement> placement(std::vector<render::CrowdInstance> members = {}) {
  auto p = std::make_shared<crowd_layout::CrowdPlacement>();
  // Tests that use this placement find these numbers again in the crowd header: the centre in
  // place.xy, the facing in place2.xy and the four ranges in range. Changing one here means
  // changing those expectations.
  p->frame_present = 1;
  p->frame.centre = {1.0f, 2.0f, 0.0f};
  p->frame.facing = {0.0f, -1.0f, 0.0f};
  p->frame.side = {1.0f, 0.0f, 0.0f};
  p->ranges = {-10.0f, 10.0f, 5.0f, 30.0f};
  // The members all go into the first of the placement's lists; the others stay empty.
  p->lists[0] = std::move(members);
  return p;
}

// The session outlives a single test, so SetUp puts back the state these tests depend on: project,
// engine, scene, effects, player, clocks and people counts. A test that starts to depend on
// another session field should have it reset there too.
class ShowFrameExtraTest : public test::SharedSessionTest {
 protected:
  void SetUp() override {
    test::SharedSessionTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that call alone, so it has to be
    // checked here before the session is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    s().project = project::Project{};
    s().project.lights.source = project::LightSource::Builtin;  // never a DMX listener
    // An empty show replaces whatever the previous test installed. It comes after the project is
    // reset, so that it is installed under the built-in light source, and the shadow jobs are
    // joined before the engine and scene are dropped.
    s().finish_show_build(scene::Scene{});
    s().join_shadow_jobs();
    s().engine.reset();
    s().scene.reset();
    s().pyro_state = pyro::PyroState({});
    s().player.unload();
    s().song_path.reset();
    s().song_time_override.reset();
    // Discards events still pending from an earlier test, so that a song_ended seen later comes
    // from the test's own frames.
    s().take_show_events();
    s().last_song_time = 0.0f;
    s().last_update_time = 0.0f;
    s().comp_light_grid.reset();
    s().lux_view = false;
    s().people_count = 0;
    s().near_people_count = 0;
  }

  // The rig of `n` PAR cans installed with a light engine.
  static void install_rig(std::size_t n) {
    s().finish_show_build(rig_scene(n));
    s().join_shadow_jobs();
  }

  static render::Renderer& r() { return s().renderer(); }
  // Returns a snapshot of the uploaded crowd header and grid; call it again after each frame,
  // since an earlier copy does not follow the buffer.
  static render::CrowdParams crowd_block() { return read_block<render::CrowdParams>(*A::crowd_params_buffer(r())); }
};

// Every case loads the song again, places the player, runs one frame and checks the flag, then
// clears it and runs a second frame at a position that has not grown.
TEST_F(ShowFrameExtraTest, SongEndedIsSetOnceWhenTheSongStopsAtItsEnd) {
  const std::filesystem::path a = "/music/a.mp3", b = "/music/b.mp3";
  for (const auto& path : {a, b}) {
    project::SongShow song;
    song.path = path;
    song.bpm = 120.0f;
    s().project.show.items.push_back(song);
  }
  struct Case {
    const char* name;
    bool playing;
    float from_end;  // seconds before the end the player is put
    bool ended;
  };
  // With a 2 s song the player stands at 2.0, 1.97, 1.9 and 1.0 s. The second and third positions
  // enclose the tolerance for the end: 0.03 s before it counts as ended, 0.1 s does not.
  const Case cases[] = {
      {"playing, seeked to the end", true, 0.0f, true},
      {"paused 0.03 s before the end", false, 0.03f, true},
      {"paused 0.1 s before the end", false, 0.1f, false},
      {"paused mid-song", false, 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s().load_song_audio(a, silence(2.0f), std::nullopt);
    // Loading must not raise the flag by itself, nor bring back the one from the previous case.
    ASSERT_FALSE(s().show_events().song_ended);
    if (c.playing) s().player.play();
    s().player.seek(s().player.duration() - c.from_end);
    s().update_show(1.0f);
    EXPECT_EQ(s().show_events().song_ended, c.ended);
    // The shell clears the flag; a position that no longer grows never sets
    // it again, so the shell plays the next song once.
    s().take_show_events();
    s().update_show(1.1f);
    EXPECT_FALSE(s().show_events().song_ended);
  }

  // Auto-next: the next song's load starts its clock afresh, so its own end
  // is noticed too, even though its position is below the last song's.
  s().load_song_audio(a, silence(3.0f), std::nullopt);
  // The first song ends at 3 s and the second at 2 s. If the load kept the old position, the
  // second song's end would look like a step backwards from 3 to 2 and would not be noticed.
  s().player.seek(3.0);
  s().update_show(2.0f);
  ASSERT_TRUE(s().show_events().song_ended);
  s().take_show_events();
  s().load_song_audio(b, silence(2.0f), std::nullopt);
  EXPECT_FLOAT_EQ(s().last_song_time, 0.0f);
  s().player.play();
  s().player.seek(2.0);
  s().update_show(2.1f);
  EXPECT_TRUE(s().show_events().song_ended);
}

// Checks the rule that picks a Look from the cue list at the player's position, together with two
// things a pause must do: hold back effect cues and keep the show clock tied to the song.
TEST_F(ShowFrameExtraTest, LookCuesApplyWhileThePlayerIsPaused) {
  install_rig(4);
  ASSERT_TRUE(s().engine);
  // One spark device is enough to tell whether the Pyro cue fired: its entry in until() stays at
  // -1 as long as it has not.
  s().pyro_state = pyro::PyroState({{{0.0f, 0.0f, 1.0f}, project::PyroKind::Spark, false}});
  constexpr std::uint8_t kLook = 5;
  using project::cue::AutoLooks;
  using project::cue::Look;
  struct Case {
    const char* name;
    std::vector<project::Cue> cues;
    bool held;  // Look kLook, else the automatic program
  };
  // The player stands at 3 s. Of the cues at or before that time, the last one in list order
  // decides. With Look at 2 and then AutoLooks at 1, both are due and AutoLooks wins although its
  // time is earlier; a Look at 3.5 is not due yet, and one at 3.0 is.
  const Case cases[] = {
      {"Look after AutoLooks", {{1.0f, AutoLooks{}}, {2.0f, Look{kLook}}}, true},
      {"AutoLooks after Look", {{1.0f, Look{kLook}}, {2.0f, AutoLooks{}}}, false},
      {"a Look still to come", {{1.0f, AutoLooks{}}, {3.5f, Look{kLook}}}, false},
      {"a Look at exactly the position", {{1.0f, AutoLooks{}}, {3.0f, Look{kLook}}}, true},
      {"list order wins over time", {{2.0f, Look{kLook}}, {1.0f, AutoLooks{}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s().project.show.items.clear();
    project::SongShow song;
    song.path = "/music/a.mp3";
    song.bpm = 128.0f;
    song.cues = c.cues;
    // This cue lies between the last song time of 2.5 s and the position of 3 s, so the frame
    // steps across it. That makes the missing fire below a result of the pause and not of the
    // timing.
    song.cues.push_back({2.8f, project::cue::Pyro{project::PyroKind::Spark}});
    s().project.show.items = {song};
    s().load_song_audio(song.path, silence(6.0f), std::nullopt);
    s().player.seek(3.0);  // paused at 3 s
    ASSERT_FALSE(s().player.is_playing());
    // Set after the load, because loading a song puts last_song_time back to 0.
    s().last_song_time = 2.5f;
    s().update_show(1.0f);

    EXPECT_FLOAT_EQ(s().last_song_time, 3.0f);
    EXPECT_EQ(s().pyro_state.until()[0], -1.0f) << "no cue fires while paused";
    EXPECT_FALSE(s().show_events().song_ended);
    // The show clock is the song position plus an offset that depends on the tempo: 245760 / 128 =
    // 1920, so 3 s into the song gives 1923.
    const float show_t = 3.0f + 245760.0f / 128.0f;
    EXPECT_FLOAT_EQ(s().engine->time, show_t) << "the paused song still clocks the show";
    // Works out which look the automatic program would show at the beat the engine has just
    // reached. The beat is read after the frame, so both names refer to the same moment.
    project::Effects automatic = s().project.lights.fx;
    automatic.program = project::FxAuto{};
    const std::string_view auto_name = lights::engine::current_look(automatic, s().engine->beat).current.name;
    const std::string_view held_name = lights::engine::SHOW_LOOKS[kLook].name;
    // If the automatic look happened to be the held one, the table could not tell its two outcomes
    // apart, so the test stops here.
    ASSERT_NE(auto_name, held_name) << "pick another look: this one is also the automatic one";
    EXPECT_EQ(s().engine->look_name, c.held ? held_name : auto_name);
  }
}

TEST_F(ShowFrameExtraTest, WithoutAnEngineTheFrameClearsBodiesBeamsAndLasersButShowsFlashes) {
  // Last frame's lists, as an engine left them.
  std::vector<render::FixtureBody> bodies(3);
  bodies[1].mesh = 2;
  r().lights().upload_fixtures(bodies);
  const render::BeamInstance beam{};
  r().lights().upload_lights({&beam, 1}, {}, render::LightScales{});
  const render::LaserInstance laser{};
  r().lights().upload_lasers({&laser, 1});
  // In light_counts, index 0 counts spots, 1 beams, 2 lasers and 3 effect sprites. The two asserts
  // make sure there is something to clear before the frame runs.
  ASSERT_EQ(A::light_counts(r())[1], 1u);
  ASSERT_EQ(A::light_counts(r())[2], 1u);

  // The CO2 device in the middle gives no flash, so the spark's spot follows the flame's directly:
  // the second spot is at x = 8, not 4.
  s().pyro_state = pyro::PyroState({{{0.0f, 0.0f, 1.0f}, project::PyroKind::Flame, false},
                                    {{4.0f, 0.0f, 1.0f}, project::PyroKind::Co2, false},
                                    {{8.0f, 0.0f, 1.0f}, project::PyroKind::Spark, false}});
  s().pyro_state.fire(pyro::kEveryKind);
  s().project.pyro.size = 2.0f;
  s().project.lights.haze = 0.3f;
  s().project.lights.beam_gain = 1.7f;
  s().update_show(0.05f);

  const auto counts = A::light_counts(r());
  EXPECT_EQ(counts[0], 2u) << "the flame's and the spark's flashes";
  EXPECT_EQ(counts[1], 0u) << "beams";
  EXPECT_EQ(counts[2], 0u) << "lasers";
  for (const render::InstanceRange& range : r().lights().fixture_instance_ranges()) EXPECT_EQ(range.count, 0u);
  const auto spots = read_block<render::Spots>(*A::spots_buffer(r()));
  // A flash sits 1.5 above its device, so a device at height 1 gives a spot at 2.5.
  EXPECT_EQ(spots.s[0].pos, glm::vec4(0.0f, 0.0f, 2.5f, -1.0f));
  EXPECT_EQ(spots.s[0].color, glm::vec4(1.2f, 0.54f, 0.12f, -0.9f));  // flame colour × size 2
  EXPECT_EQ(spots.s[1].pos, glm::vec4(8.0f, 0.0f, 2.5f, -1.0f));
  const render::LightScales& gains = A::light_scales(r());
  EXPECT_FLOAT_EQ(gains.haze, 0.3f);
  EXPECT_FLOAT_EQ(gains.beam_gain, 1.7f) << "no level correction without an engine";

  // Effects switched off: not even the flashes.
  s().project.pyro.enabled = false;
  // The effects fired above are still recent at this time, so the empty spot list comes from the
  // switch and not from flashes that have run out.
  s().update_show(0.1f);
  EXPECT_EQ(A::light_counts(r())[0], 0u);
}

TEST_F(ShowFrameExtraTest, EachFrameUploadsItsOwnSpritesAndNoneLeftFromEarlierFrames) {
  // The frame's sprites are written over the last frame's: the renderer gets
  // exactly this frame's, whether there are more or fewer than before, and
  // none once the effects stop.
  const auto uploaded = [] {
    // Reads back as many sprites as the renderer says it holds. A count left over from an earlier
    // frame would therefore show as a wrong length, and with no sprites the buffer is not read at
    // all.
    const std::uint32_t n = A::light_counts(r())[3];
    std::vector<render::ParticleInstance> out(n);
    if (n > 0) {
      const std::vector<std::byte> bytes = A::particles_buffer(r())->read(0, n * sizeof(render::ParticleInstance));
      std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size() * sizeof(render::ParticleInstance)));
    }
    return out;
  };
  // Compares lengths first, so that memcmp stays inside both lists; the sprites themselves must
  // agree byte for byte.
  const auto same = [](const std::vector<render::ParticleInstance>& a, const std::vector<render::ParticleInstance>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(render::ParticleInstance)) == 0);
  };
  s().pyro_state = pyro::PyroState({{{0.0f, 0.0f, 1.0f}, project::PyroKind::Spark, false},
                                    {{4.0f, 0.0f, 1.0f}, project::PyroKind::Confetti, false}});
  s().pyro_state.fire(pyro::kEveryKind);
  std::size_t most = 0;
  for (const float t : {0.05f, 0.1f, 0.15f, 0.2f}) {
    s().update_show(t);
    // Asked for after the frame, when the effects have already moved to time t, so this is the
    // list the frame should have uploaded.
    const std::vector<render::ParticleInstance> want = s().pyro_state.particle_instances(15'000);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(same(uploaded(), want)) << t;
    most = std::max(most, want.size());
  }
  // Fewer sprites than last frame's.
  s().pyro_state = pyro::PyroState({{{0.0f, 0.0f, 1.0f}, project::PyroKind::Flame, false}});
  s().pyro_state.fire(pyro::kEveryKind);
  s().update_show(0.25f);
  const std::vector<render::ParticleInstance> fewer = s().pyro_state.particle_instances(15'000);
  ASSERT_FALSE(fewer.empty());
  // Makes sure the list really shrank below the largest earlier one; otherwise the check after it
  // would not cover sprites left behind.
  ASSERT_LT(fewer.size(), most);
  EXPECT_TRUE(same(uploaded(), fewer));

  s().project.pyro.enabled = false;
  s().update_show(0.3f);
  EXPECT_EQ(A::light_counts(r())[3], 0u);
}

TEST_F(ShowFrameExtraTest, TwelveFlashesComeBeforeTheEnginesSpots) {
  install_rig(8);
  ASSERT_TRUE(s().engine);
  std::vector<pyro::EffectDevice> devices;
  // Twenty devices fire but twelve flashes are expected, the first twelve in device order. The x
  // coordinate equals the device index, which lets the loop below check that order.
  for (int i = 0; i < 20; ++i) devices.push_back({{static_cast<float>(i), -3.0f, 1.0f}, project::PyroKind::Spark, false});
  s().pyro_state = pyro::PyroState(devices);
  s().pyro_state.fire(pyro::kEveryKind);
  s().update_show(0.05f);

  // The engine has not moved since: its spots are the frame's.
  const std::vector<render::Spot> engine_spots = s().engine->beams_and_spots(s().project.lights).spots;
  ASSERT_FALSE(engine_spots.empty()) << "the rig lights nothing: the order is not shown";
  // The engine's spots fill what the flashes leave: 8 of them would make 20 in total, unless
  // MAX_SPOTS is lower, in which case the tail of the engine's list is cut.
  const std::size_t total = std::min<std::size_t>(12 + engine_spots.size(), render::MAX_SPOTS);
  EXPECT_EQ(A::light_counts(r())[0], total);
  const auto spots = read_block<render::Spots>(*A::spots_buffer(r()));
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(spots.s[i].pos, glm::vec4(static_cast<float>(i), -3.0f, 2.5f, -1.0f)) << "flash " << i;
    EXPECT_EQ(spots.s[i].dir, glm::vec4(0.0f, 0.0f, -1.0f, -0.999f)) << "flash " << i;
  }
  // Engine spots keep their own order, shifted by the twelve flashes, so slot 12 holds engine spot
  // 0.
  for (std::size_t i = 12; i < total; ++i) {
    const render::Spot& want = engine_spots[i - 12];
    EXPECT_EQ(spots.s[i].pos, want.pos) << "engine spot " << i - 12;
    EXPECT_EQ(spots.s[i].color, want.color) << "engine spot " << i - 12;
  }
}

TEST_F(ShowFrameExtraTest, VisualSticksSendTheirColourGridWithTheHeader) {
  s().scene = scene::Scene{};
  s().scene->crowd = placement();
  // A reference into the project, so the changes made to it below take effect in the next frame.
  project::CrowdSettings& crowd = s().project.crowd;
  crowd.stick_mode = project::StickMode::Visual;
  crowd.stick_color = {0.2f, 0.4f, 0.6f};
  crowd.stick_bright = 2.0f;
  const glm::vec4 stick(0.2f, 0.4f, 0.6f, 0.0f);

  // Red rises and blue falls from cell to cell, so no two cells are alike and a shifted or
  // reordered copy is caught. The size fields keep their defaults, which the first case relies on
  // as the matching size.
  lights::engine::ScreenLightGrid comp;
  for (std::size_t i = 0; i < render::kCrowdGridCells; ++i)
    comp.cells.push_back({static_cast<float>(i) / 576.0f, 0.5f, 1.0f - static_cast<float>(i) / 576.0f});
  lights::engine::ScreenLightGrid small;
  small.width = 16;
  small.height = 9;
  // All white, a colour no case expects, so cells taken from this grid in spite of its size would
  // be seen.
  small.cells.assign(16 * 9, glm::vec3(1.0f));

  struct Case {
    const char* name;
    std::optional<lights::engine::ScreenLightGrid> grid;
    std::array<float, 3> colour;
    bool from_comp;  // the comp's cells, else the stick colour everywhere
  };
  const Case cases[] = {
      {"the comp's 32 x 18 cells", comp, {0.2f, 0.4f, 0.6f}, true},
      {"no comp grid", std::nullopt, {0.2f, 0.4f, 0.6f}, false},
      {"a comp grid of another size", small, {0.2f, 0.4f, 0.6f}, false},
      {"a black stick colour writes black cells", std::nullopt, {0.0f, 0.0f, 0.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s().comp_light_grid = c.grid;
    crowd.stick_color = c.colour;
    s().update_show(1.0f);
    const render::CrowdParams got = crowd_block();
    const glm::vec4 colour(c.colour[0], c.colour[1], c.colour[2], 0.0f);
    // Mismatches are counted so that a wrong grid gives one failure line instead of up to 576.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < render::kCrowdGridCells; ++i) {
      const glm::vec4 want = c.from_comp ? glm::vec4(comp.cells[i], 0.0f) : colour;
      if (got.grid[i] != want) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << "cell 575 reads " << got.grid[575].x << " " << got.grid[575].y << " " << got.grid[575].z;
    // The header carries the stick colour even when the cells come from the comp.
    EXPECT_EQ(got.stick_col, colour);
  }

  // The header beside the grid: without an engine the energy is 0.35.
  crowd.stick_color = {0.2f, 0.4f, 0.6f};
  s().update_show(2.0f);
  const render::CrowdParams got = crowd_block();
  // The first number is 3 in Visual mode and 4 in Solid, as checked below. The second is the
  // brightness scaled by the energy: 2 × (0.75 + 0.25 × 0.35) = 1.675.
  EXPECT_EQ(got.stick, glm::vec4(3.0f, 2.0f * (0.75f + 0.25f * 0.35f), 0.0f, 0.0f));
  EXPECT_EQ(got.stick_col, stick);
  EXPECT_EQ(got.place, glm::vec4(1.0f, 2.0f, 1.0f, 0.0f));
  EXPECT_EQ(got.place2, glm::vec4(0.0f, -1.0f, 0.0f, 0.0f));
  EXPECT_EQ(got.range, glm::vec4(-10.0f, 10.0f, 5.0f, 30.0f));
  EXPECT_EQ(s().crowd_params[1], got.stick);

  // Another mode writes no grid: the last one stays.
  crowd.stick_mode = project::StickMode::Solid;
  // White differs from the colour in the last Visual grid, so a grid written in Solid mode would
  // show in cell 0.
  crowd.stick_color = {1.0f, 1.0f, 1.0f};
  s().update_show(3.0f);
  const render::CrowdParams solid = crowd_block();
  EXPECT_FLOAT_EQ(solid.stick.x, 4.0f);
  EXPECT_EQ(solid.grid[0], stick);
}

// An orbit camera whose eye stands at (3, 0, 1.6) looking along +y, and a
// crowd around it: `ahead` men 2, 3, ... m in front of the eye and ten
// behind it, nearest first. Only those in front are in view.
struct CrowdAroundEye {
  project::Camera camera;
  glm::vec3 eye{3.0f, 0.0f, 1.6f};
  std::vector<render::CrowdInstance> members;

  explicit CrowdAroundEye(int ahead) {
    // The target lies 10 m along +y from the wanted eye and the orbit distance is 10 m. This
    // relies on the camera's default angles, which the test checks through eye().
    camera.target = {3.0f, 10.0f, 1.6f};
    camera.distance = 10.0f;
    // These men stand at y = -2 to -11 and come first in the list. They are as close to the eye as
    // the ones in front, so a choice made by distance or list order alone would pick them.
    for (int k = 1; k <= 10; ++k) {
      render::CrowdInstance behind;
      behind.pos_yaw = {3.0f, -1.0f - static_cast<float>(k), 0.0f, 0.0f};
      members.push_back(behind);
    }
    // The men in front stand at y = 2, 3 and so on with their feet at height 0, so distances
    // include the eye's height: for k = 4, y is 6 and the distance is sqrt(36 + 2.56), about 6.21.
    for (int k = 0; k < ahead; ++k) {
      render::CrowdInstance front;
      front.pos_yaw = {3.0f, 2.0f + static_cast<float>(k), 0.0f, 3.14f};
      members.push_back(front);
    }
  }
  // Distance from the eye to the feet of the (k+1)-th man in front.
  float ahead_distance(int k) const { return glm::length(glm::vec3(3.0f, 2.0f + static_cast<float>(k), 0.0f) - eye); }
};

TEST_F(ShowFrameExtraTest, AnEyeInsideTheCrowdDrawsTheNearestAheadAndCutsAtTheNext) {
  ASSERT_NE(people::await_textures(), nullptr) << "the people pack does not load";
  const CrowdAroundEye around(60);
  s().scene = scene::Scene{};
  s().scene->crowd = placement(around.members);
  // The scene is assigned directly here instead of being installed, so the head count has to be
  // set by hand.
  s().people_count = static_cast<std::uint32_t>(around.members.size());
  ASSERT_NEAR(around.camera.eye().y, 0.0f, 1e-4f);

  struct Case {
    const char* name;
    std::uint32_t real_max;
    project::GpuMode gpu;
    bool real_people;
    std::uint32_t drawn;
    float cut;  // 0 when nobody is drawn
  };
  // The cut is the distance of the first man not drawn. With a limit of 4 that is index 4, the
  // fifth ahead; with 50 drawn it is index 50. When all 60 fit under the limit there is no such
  // man, and the cut is 140.
  const Case cases[] = {
      {"limit 4: the fifth nearest ahead is the cut", 4, project::GpuMode::Off, true, 4, around.ahead_distance(4)},
      {"yielding: 90 becomes 50", 90, project::GpuMode::Always, true, 50, around.ahead_distance(50)},
      {"every candidate drawn: the cut is the radius", 90, project::GpuMode::Off, true, 60, 140.0f},
      {"real people off", 90, project::GpuMode::Off, false, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s().project.crowd.real_max = c.real_max;
    s().project.crowd.real_people = c.real_people;
    s().project.render.gpu_mode = c.gpu;
    ASSERT_TRUE(s().update_and_render_view(around.camera, 64, 48, 5000.0f));
    EXPECT_EQ(s().near_people_count, c.drawn);
    const render::CrowdParams got = crowd_block();
    EXPECT_NEAR(got.stick.z, c.cut, 1e-4f);
    // With nobody drawn, the header holds a zero eye as well as a zero cut.
    const glm::vec3 eye = c.drawn > 0 ? around.eye : glm::vec3(0.0f);
    EXPECT_NEAR(got.stick.w, eye.x, 1e-4f);
    EXPECT_NEAR(got.place2.z, eye.y, 1e-4f);
    EXPECT_NEAR(got.place2.w, eye.z, 1e-4f);
    // Time and beats wrap into 0..4096 on the way to the shader; the
    // session keeps the unwrapped values.
    EXPECT_FLOAT_EQ(got.anim.x, 904.0f);
    EXPECT_FLOAT_EQ(got.anim.y, 1808.0f);  // no engine: 120 beats per minute
    EXPECT_FLOAT_EQ(s().crowd_params[0].x, 5000.0f);
    EXPECT_EQ(got.place, glm::vec4(1.0f, 2.0f, 1.0f, 0.0f)) << "the stored header around them";
  }
}

TEST_F(ShowFrameExtraTest, TheJitterLastsOneOffscreenDrawOnly) {
  const project::Camera cam = s().default_camera();
  // Reads the matrix of the latest drawn view, so it has to be called before the next view is
  // drawn.
  const auto view_proj = [] { return read_block<render::Frame>(*A::frame_buffer(r())).view_proj; };
  // Builds the matrix from the same camera and the 64 × 48 size used by the drawn pictures. The
  // comparison is exact, so a different size here would fail on aspect or jitter scale.
  const auto expected = [&](std::array<float, 2> jitter) {
    render::FrameInputs in;
    in.camera = cam;
    in.width = 64;
    in.height = 48;
    in.jitter = jitter;
    return render::jittered_view_proj(in);
  };
  struct Case {
    const char* name;
    std::uint32_t width, height;
    bool drawn;
  };
  // The second case returns without drawing. Its jitter must be dropped all the same, or the
  // window view that follows would pick it up.
  const Case cases[] = {{"a drawn picture", 64, 48, true}, {"a picture too small to draw", 1, 1, false}};
  const render::ViewLease offscreen = r().lease_view(9);
  const render::ViewLease outside = r().lease_view(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s().update_and_render_offscreen(offscreen, cam, c.width, c.height, 1.0f, {0.375f, -0.25f}), c.drawn);
    if (c.drawn) {
      EXPECT_EQ(view_proj(), expected({0.375f, -0.25f})) << "the off-screen picture is jittered";
    }
    ASSERT_TRUE(s().update_and_render_view(cam, 64, 48, 1.5f));
    EXPECT_EQ(view_proj(), expected({0.0f, 0.0f})) << "the window view after it is not";
    // Goes straight to the renderer and not through the session's update, so a jitter left in the
    // renderer itself would appear here.
    ASSERT_TRUE(r().render_view(outside, cam, 64, 48, 2.0f));
    EXPECT_EQ(view_proj(), expected({0.0f, 0.0f})) << "nor a view drawn outside the entry";
  }
}

}  // namespace
}  // namespace tarnis::session
