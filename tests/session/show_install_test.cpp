// Installing built shows into a session with a real renderer: summary
// lines, the light engine and its DMX input across installations, the
// shadow-map job and its generations, the stage reference, the audience
// re-layout, songs, and the screens' light colours.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <stb_image_write.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/decoded_audio.hpp"
#include "crowd_layout/layout.hpp"
#include "edits/edits.hpp"
#include "lights/detect.hpp"
#include "occlusion/grid.hpp"
#include "occlusion/shadow_cubes.hpp"
#include "render/gpu.hpp"
#include "render/mask_plan.hpp"
#include "render/renderer.hpp"
#include "render/screen_plan.hpp"
#include "resolume/mask_grid.hpp"
#include "scene/sample_stage.hpp"
#include "session/session.hpp"
#include "song/analyze.hpp"
#include "stage/detect_screens.hpp"
#include "support/shared_session.hpp"
#include "util/log.hpp"

namespace tarnis::session {
namespace {

class ShowInstallTest : public test::SharedSessionTest {
 protected:
  void SetUp() override {
    test::SharedSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Every test starts from an empty show.
    s().project = project::Project{};
    s().finish_show_build(scene::Scene{});
    s().join_shadow_jobs();
    s().scene.reset();
    s().status_log.clear();
    s().screen_lights.clear();
    s().main_frame.reset();
    s().comp_inputs.clear();
  }
};

// A scene with one fixture group of `zs.size()` fixtures at (x, 0, z),
// x = 0, 2, 4 ..., and, with `grid`, a small empty occlusion grid.
scene::Scene rig_scene(const std::vector<float>& zs, bool grid) {
  scene::Scene sc;
  auto det = std::make_shared<lights::detect::DetectionResult>();
  det->groups.push_back({});
  det->groups[0].key = "PAR";
  det->groups[0].name = "PAR";
  det->groups[0].count = zs.size();
  det->groups[0].kind = lights::detect::kind_code::kPar;
  for (std::size_t i = 0; i < zs.size(); ++i) {
    lights::detect::DetectedFixture f;
    f.id = 100 + i;
    f.path = {f.id};
    f.centre = {2.0F * static_cast<float>(i), 0.0F, zs[i]};
    f.half = glm::vec3(0.2F);
    det->fixtures.push_back(f);
  }
  sc.fixtures = det;
  sc.crowd = std::make_shared<crowd_layout::CrowdPlacement>();
  if (grid) sc.occlusion = std::make_shared<occlusion::OcclusionGrid>(glm::vec3(-8.0F), 1.0F, 16, 16, 16);
  return sc;
}

std::vector<std::string> capture(const std::function<void()>& body) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  auto log = util::logger("tarnis::session");
  log->sinks().push_back(sink);
  body();
  log->sinks().pop_back();
  return sink->last_formatted();
}

std::size_t count_containing(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

TEST_F(ShowInstallTest, SampleStageGoesLiveWithItsSummary) {
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  stage::detect_screens(s().project, model);
  scene::Scene built = build_show(model, s().project);
  const std::size_t crowd = built.crowd->lists[0].size() + built.crowd->lists[1].size() + built.crowd->lists[2].size();
  const glm::vec3 singer = built.performers.at(0);
  const std::uint64_t generation = s().shadow_generation;

  s().finish_show_build(std::move(built));

  const auto& log = s().status_log;
  const auto has = [&](const std::string& prefix, const std::string& part) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) {
      return l.starts_with(prefix) && l.find(part) != std::string::npos;
    });
  };
  EXPECT_TRUE(has("Đèn: tìm thấy 50 đèn, 8 loại (đã tự patch DMX)", ""));
  EXPECT_TRUE(has("Hàng rào phía trước: khán giả đứng sau rào (", " người)"));
  EXPECT_TRUE(has("Scene: ", " 7 màn LED ("));
  EXPECT_TRUE(s().scene->fixtures->fixtures.empty()) << "the engine took the fixtures";
  ASSERT_TRUE(s().engine);
  EXPECT_EQ(s().engine->fixtures.size(), 50U);
  EXPECT_EQ(s().shadow_generation, generation + 1);
  EXPECT_EQ(s().people_count, crowd);
  EXPECT_EQ(s().engine->stage_centre, singer + glm::vec3(0.0F, 0.0F, 1.5F));
  EXPECT_EQ(s().screen_lights.size(), 0U) << "no frame yet: no colours";

  s().join_shadow_jobs();
  ASSERT_TRUE(s().poll_shadow_maps());
  ASSERT_TRUE(s().engine->shadows);
  EXPECT_EQ(s().engine->shadows->count(), 50U);
}

TEST_F(ShowInstallTest, OnlyTheLatestShadowJobIsTaken) {
  const std::uint64_t g0 = s().shadow_generation;
  std::vector<std::string> lines = capture([&] {
    s().finish_show_build(rig_scene({6.0F, 7.0F}, true));
    s().finish_show_build(rig_scene({6.0F, 7.0F, 8.0F}, true));
    s().join_shadow_jobs();
  });
  // The first job was asked to stop when the second show came: it ends
  // early without a line, or, had it finished by then, its send found no
  // receiver.
  EXPECT_LE(count_containing(lines, "shadow maps for 2 fixtures in "), 1U);
  EXPECT_EQ(count_containing(lines, "shadow maps for 3 fixtures in "), 1U);
  EXPECT_EQ(s().shadow_generation, g0 + 2);
  ASSERT_TRUE(s().poll_shadow_maps());
  ASSERT_TRUE(s().engine->shadows);
  EXPECT_EQ(s().engine->shadows->count(), 3U);
  EXPECT_FALSE(s().shadow_rx) << "one result per job";
  EXPECT_FALSE(s().poll_shadow_maps());
}

// Shadow maps are made for lights that show: a show installed with its
// lights off starts no job until a frame shows them (switched on, or a type
// under test), and a newer show's grid replaces the waiting one.
TEST_F(ShowInstallTest, ShadowMapsWaitForTheLightsToShow) {
  struct Case {
    const char* name;
    std::function<void(Session&)> show_lights;
  };
  const std::vector<Case> cases = {
      {"lights on", [](Session& s) { s.project.lights.enabled = true; }},
      {"type under test", [](Session& s) { s.engine->test_key = "PAR"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s().project.lights.enabled = false;
    s().finish_show_build(rig_scene({6.0F, 7.0F}, true));
    s().finish_show_build(rig_scene({6.0F, 7.0F, 8.0F}, true));
    EXPECT_TRUE(s().shadow_maps_waiting());
    EXPECT_FALSE(s().shadow_rx);
    s().update_show(1.0F);
    EXPECT_EQ(s().shadow_jobs_running(), 0U) << "lights off: no job";
    EXPECT_FALSE(s().shadow_rx);

    c.show_lights(s());
    s().update_show(1.1F);
    EXPECT_FALSE(s().shadow_maps_waiting());
    ASSERT_TRUE(s().shadow_rx);
    s().join_shadow_jobs();
    ASSERT_TRUE(s().poll_shadow_maps());
    ASSERT_TRUE(s().engine->shadows);
    EXPECT_EQ(s().engine->shadows->count(), 3U) << "the newer show's maps";
    s().update_show(1.2F);
    EXPECT_FALSE(s().shadow_rx) << "started once";
    s().engine->test_key.reset();
  }
  // A show without fixtures leaves nothing waiting.
  s().project.lights.enabled = false;
  s().finish_show_build(rig_scene({6.0F}, true));
  EXPECT_TRUE(s().shadow_maps_waiting());
  s().finish_show_build(scene::Scene{});
  EXPECT_FALSE(s().shadow_maps_waiting());
}

TEST_F(ShowInstallTest, FixturesWithoutAGridStartNoJob) {
  const std::uint64_t g0 = s().shadow_generation;
  s().finish_show_build(rig_scene({5.0F}, false));
  EXPECT_TRUE(s().engine);
  EXPECT_EQ(s().shadow_generation, g0 + 1);
  EXPECT_FALSE(s().shadow_rx);
  EXPECT_EQ(s().shadow_jobs_running(), 0U);
}

TEST_F(ShowInstallTest, RigHeightsAndStageReference) {
  struct Case {
    std::vector<float> zs;
    float low, high, span;
  };
  // Fixtures at x = 0, 2, 4 ...; without screens the stage point sits over
  // the bounds' centre (0, 0).
  const Case cases[] = {
      {{6.0F}, 0.0F, 10.0F, 1.0F},
      {{6.0F, 6.0F, 6.0F}, 0.0F, 10.0F, 4.0F},
      {{4.0F, 9.0F}, 4.0F, 9.0F, 2.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zs.size());
    s().finish_show_build(rig_scene(c.zs, false));
    ASSERT_TRUE(s().engine);
    const auto& e = *s().engine;
    EXPECT_EQ(e.fixture_z_min, c.low);
    EXPECT_EQ(e.fixture_z_max, c.high);
    EXPECT_FLOAT_EQ(e.half_width, c.span);
    EXPECT_EQ(e.stage_centre, glm::vec3(0.0F, 0.0F, 2.0F));
    EXPECT_EQ(e.audience_point, glm::vec3(0.0F, -25.0F, 2.0F));
    EXPECT_EQ(e.stage_forward, glm::vec3(0.0F, -1.0F, 0.0F));
  }
  s().project.audience_point = std::array<float, 3>{1.0F, -30.0F, 1.7F};
  s().update_engine_stage();
  EXPECT_EQ(s().engine->audience_point, glm::vec3(1.0F, -30.0F, 1.7F));
}

// The machine's network stays untouched: the DMX listeners bind in a
// namespace of their own (this thread and the threads it starts).
bool enter_private_network() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq req{};
  std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &req) == 0;
  req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
  up = up && ioctl(fd, SIOCSIFFLAGS, &req) == 0;
  close(fd);
  return up;
}

// Whether a socket without address reuse can take the UDP port: no
// listener holds it.
bool port_free(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

TEST_F(ShowInstallTest, DmxInputMovesToTheNextEngineAndStopsWithoutFixtures) {
  if (!enter_private_network()) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && *ci != '\0') FAIL() << "no private network namespace";
    GTEST_SKIP() << "no private network namespace";
  }
  s().project.lights.source = project::LightSource::Dmx;
  s().project.lights.artnet = true;
  s().project.lights.sacn = false;

  s().finish_show_build(rig_scene({6.0F}, false));
  ASSERT_TRUE(s().engine && s().engine->dmx);
  const lights::dmx::DmxStore* store = &s().engine->dmx->store();
  // The listener binds on its own thread and then says so. Probing the port
  // before that would race with its bind.
  const auto said = [store] {
    bool any = false;
    store->read([&](const lights::dmx::DmxStoreContents& c, lights::dmx::Instant) { any = !c.artnet_status.empty(); });
    return any;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!said() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_FALSE(port_free(6454));

  s().finish_show_build(rig_scene({6.0F, 7.0F}, false));
  ASSERT_TRUE(s().engine && s().engine->dmx);
  EXPECT_EQ(&s().engine->dmx->store(), store) << "the listeners survive a new show";

  s().finish_show_build(rig_scene({}, false));
  EXPECT_FALSE(s().engine);
  EXPECT_TRUE(port_free(6454)) << "the listeners stopped with the engine";
}

TEST_F(ShowInstallTest, RebuildCrowdPlacesPerformersAgain) {
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  stage::detect_screens(s().project, model);
  s().finish_show_build(build_show(model, s().project));
  const std::uint32_t with = s().people_count;
  ASSERT_EQ(s().scene->performers.size(), 1U);

  s().project.performers.enabled = false;
  s().rebuild_crowd();
  EXPECT_TRUE(s().scene->performers.empty());
  EXPECT_EQ(s().people_count, with - 5);

  s().project.performers.enabled = true;
  s().project.performers.singers = 2;
  s().rebuild_crowd();
  EXPECT_EQ(s().scene->performers.size(), 2U);
  EXPECT_EQ(s().people_count, with + 1);
  EXPECT_EQ(s().engine->stage_centre, s().scene->performers[0] + glm::vec3(0.0F, 0.0F, 1.5F));
}

TEST_F(ShowInstallTest, SongAudioFillsItsEntryAndThePlayer) {
  project::SongShow cued;
  cued.path = "songs/a.wav";
  cued.cues.push_back(project::Cue{});
  project::SongShow fresh;
  fresh.path = "songs/b.wav";
  s().project.show.items = {cued, fresh};
  s().project.show.volume = 2.0F;
  s().finish_show_build(rig_scene({}, false));

  audio::DecodedAudio audio;
  audio.rate = 48000;
  audio.samples.assign(2 * 96000, 0.0F);
  song::SongAnalysis analysis;
  analysis.bpm = 128.0F;
  analysis.offset = 0.25F;
  analysis.duration = 2.0F;
  analysis.sections.push_back(project::Section{});
  analysis.sections[0].end = 2.0F;
  analysis.energy = {0.5F};

  s().load_song_audio("songs/a.wav", audio, analysis);
  const auto& a = s().project.show.items[0];
  EXPECT_EQ(a.cues, cued.cues) << "cues the song had stay";
  EXPECT_EQ(a.bpm, 128.0F);
  EXPECT_TRUE(a.analyzed);
  EXPECT_FLOAT_EQ(a.duration, 2.0F);
  EXPECT_EQ(s().player.volume(), 1.5F);
  EXPECT_EQ(s().song_path, std::filesystem::path("songs/a.wav"));

  s().load_song_audio("songs/b.wav", audio, analysis);
  EXPECT_FALSE(s().project.show.items[1].cues.empty()) << "a song without cues gets the automatic ones";

  s().load_song_audio("elsewhere.wav", audio, std::nullopt);
  EXPECT_EQ(s().song_path, std::filesystem::path("elsewhere.wav"));
  EXPECT_EQ(s().project.show.items[1].bpm, 128.0F);
}

TEST_F(ShowInstallTest, ScreenLightsFollowTheirComp) {
  s().project.screens.resize(3);
  s().project.screens[0].input = 0;
  s().project.screens[1].input = 1;
  s().project.screens[2].input = 1;
  for (auto& sc : s().project.screens) sc.rect = {0.0F, 0.0F, 4.0F, 2.0F};

  video::VideoFrame red;
  red.width = 4;
  red.height = 2;
  red.stride = 16;
  std::shared_ptr<std::uint8_t[]> px(new std::uint8_t[32]);
  for (int i = 0; i < 8; ++i) {
    px[4 * i] = 255;
    px[4 * i + 1] = 0;
    px[4 * i + 2] = 0;
    px[4 * i + 3] = 255;
  }
  red.pixels = px;

  s().update_comp_screen_lights(1, red);
  ASSERT_EQ(s().screen_lights.size(), 3U);
  EXPECT_EQ(s().screen_lights[0], (std::array<float, 3>{0.0F, 0.0F, 0.0F}));
  for (std::size_t i : {1U, 2U}) {
    EXPECT_NEAR(s().screen_lights[i][0], 1.0F, 1e-3F) << i;
    EXPECT_EQ(s().screen_lights[i][1], 0.0F) << i;
  }

  // A mask reaches the renderer through the one screen path.
  project::Mask cut;
  cut.contours = {{{0.0F, 0.0F}, {0.5F, 0.0F}, {0.5F, 0.5F}}};
  s().project.screens[1].masks = {cut};
  const std::uint64_t want = render::plan_masks(s().project.screens).hash;
  ASSERT_NE(want, 0U);
  s().send_screens();
  EXPECT_EQ(s().renderer().composition().mask_hash(), want);
}

// A screen's colour is sampled again only where its rectangle, its comp or
// the picture changed; after any mix of edits every colour equals a fresh
// sampling of all screens from the same picture.
TEST_F(ShowInstallTest, ScreenLightsAfterEditsEqualAFreshSampling) {
  std::mt19937 rng(20261216);
  const auto pick = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  const auto picture = [&](std::uint32_t w, std::uint32_t h) {
    video::VideoFrame f;
    f.width = w;
    f.height = h;
    f.stride = 4 * w;
    std::vector<std::uint8_t> bytes(std::size_t{4} * w * h);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    f.pixels = video::share_pixels(std::move(bytes));
    return f;
  };
  const auto random_rect = [&] {
    return std::array<float, 4>{pick(-20.0F, 150.0F), pick(-20.0F, 70.0F), pick(1.0F, 90.0F), pick(1.0F, 50.0F)};
  };
  for (int history = 0; history < 30; ++history) {
    s().project.screens.assign(40, {});
    for (auto& sc : s().project.screens) {
      sc.input = rng() % 3 == 0 ? 0 : 1;
      sc.rect = random_rect();
    }
    video::VideoFrame frame = picture(128, 64);
    s().update_comp_screen_lights(1, frame);
    for (int step = 0; step < 40; ++step) {
      std::vector<project::ScreenConfig>& screens = s().project.screens;
      switch (rng() % 5) {
        case 0: screens[rng() % screens.size()].rect = random_rect(); break;
        case 1: screens[rng() % screens.size()].input ^= 1U; break;
        case 2: screens.erase(screens.begin() + static_cast<std::ptrdiff_t>(rng() % screens.size())); break;
        case 3: {
          project::ScreenConfig added;
          added.input = 1;
          added.rect = random_rect();
          screens.insert(screens.begin() + static_cast<std::ptrdiff_t>(rng() % screens.size()), added);
          break;
        }
        default: frame = picture(96 + rng() % 64, 48 + rng() % 32); break;
      }
      if (screens.empty()) screens.emplace_back().input = 1;
      s().screen_lights.assign(screens.size(), {-1.0F, -1.0F, -1.0F});
      s().update_comp_screen_lights(1, frame);
      const auto fresh = render::screen_light_colors(frame.width, frame.height, frame.stride, frame.bytes(), screens);
      ASSERT_EQ(s().screen_lights.size(), screens.size());
      for (std::size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].input != 1) continue;
        ASSERT_EQ(s().screen_lights[i], fresh[i]) << "history " << history << ", step " << step << ", screen " << i;
      }
    }
  }
}

// A change of one screen fills the grid of that screen's tile alone; every
// other tile keeps its grid. Over random edits (sizes, places, masks, screens
// added and removed, twins), each grid sent matches one filled anew.
TEST_F(ShowInstallTest, MaskGridsKeptForUnchangedTilesEqualFreshOnes) {
  std::mt19937 random(11);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const auto masked = [&](int seed) {
    project::ScreenConfig sc;
    sc.rect = {static_cast<float>(seed % 7) * 40.0F, 0.0F, static_cast<float>(20 + seed % 5 * 8), 24.0F};
    project::Mask cut;
    cut.keep_inside = seed % 2 == 0;
    cut.contours = {{{0.1F, 0.1F}, {0.1F * static_cast<float>(2 + seed % 7), 0.2F}, {0.4F, 0.9F}}};
    sc.masks = {cut};
    return sc;
  };
  for (int i = 0; i < 12; ++i) s().project.screens.push_back(masked(i));
  for (int step = 0; step < 150; ++step) {
    std::vector<project::ScreenConfig>& screens = s().project.screens;
    const auto at = static_cast<std::size_t>(pick(0, static_cast<int>(screens.size()) - 1));
    switch (pick(0, 5)) {
      case 0: screens[at].rect[2] += static_cast<float>(pick(-3, 3)); break;
      case 1: screens[at].rect[0] += static_cast<float>(pick(-5, 5)); break;
      case 2: screens[at].masks[0].contours[0][0][1] = 0.05F * static_cast<float>(pick(0, 10)); break;
      case 3: screens.insert(screens.begin() + static_cast<std::ptrdiff_t>(at), masked(pick(0, 50))); break;
      case 4:
        if (screens.size() > 2) screens.erase(screens.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      default: screens[at] = screens[(at + 1) % screens.size()]; break;  // a twin
    }
    s().send_screens();
    const render::MaskPlan plan = render::plan_masks(screens);
    ASSERT_EQ(s().renderer().composition().mask_hash(), plan.hash) << step;
    ASSERT_EQ(s().mask_tiles.size(), plan.tiles.size()) << step;
    // A plan of the same hash is not sent again (a screen moved in the comp
    // keeps its grid): the tiles held are those of the last plan sent.
    for (std::size_t k = 0; k < plan.tiles.size(); ++k) {
      const render::MaskTile& sent = s().mask_tiles[k];
      const render::MaskTile& want = plan.tiles[k];
      // A screen that only moved or changed size keeps its grid: what the
      // grid shows is relative to the screen's rect, so a fresh one differs
      // only where rounding tips a sample line.
      const std::vector<std::uint8_t> fresh = resolume::mask_grid(sent.masks, sent.map, sent.width, sent.height);
      ASSERT_EQ(sent.grid.size(), fresh.size()) << "step " << step << " tile " << k;
      double off = 0.0;
      for (std::size_t b = 0; b < fresh.size(); ++b) off += std::abs(int{sent.grid[b]} - int{fresh[b]});
      EXPECT_LT(off / static_cast<double>(std::max<std::size_t>(fresh.size(), 1)), 0.5)
          << "step " << step << " tile " << k;
      EXPECT_EQ(sent.screen, want.screen) << "step " << step << " tile " << k;
      EXPECT_EQ(sent.width, want.width) << "step " << step << " tile " << k;
      EXPECT_EQ(sent.height, want.height) << "step " << step << " tile " << k;
    }
  }
}

// The sample stage with `count` copies of its trusses, barriers and
// speakers in rows behind it.
project::Edits prop_copies(const skp::SkpModel& model, int count) {
  std::vector<const skp::SkpInstance*> props;
  for (const skp::SkpInstance& inst : model.definition(model.root).instances) {
    if (inst.name == "Tower" || inst.name == "Span" || inst.name == "Rao" || inst.name.starts_with("Loa")) {
      props.push_back(&inst);
    }
  }
  project::Edits out;
  for (int i = 0; i < count && !props.empty(); ++i) {
    const skp::SkpInstance& inst = *props[static_cast<std::size_t>(i) % props.size()];
    const glm::dvec3 shift(0.0, 600.0 * (1 + i / static_cast<int>(props.size())), 0.0);  // inches
    glm::dmat4 m = inst.transform;
    m[3] += glm::dvec4(shift, 0.0);
    out.duplicates.push_back({{inst.id}, project::kFirstDuplicateId + static_cast<std::uint64_t>(i),
                              edits::to_edit_transform(m)});
  }
  return out;
}

// A built show to install again: installing takes the fixture lists out of
// the scene, which a plain copy shares.
scene::Scene copy_of(const scene::Scene& built) {
  scene::Scene out = built;
  if (built.fixtures) out.fixtures = std::make_shared<lights::detect::DetectionResult>(*built.fixtures);
  return out;
}

// On a clock that stands still, so that two pictures of one show at one
// time are the same bytes.
class SteppedInstallTest : public test::SharedSessionTest {
 protected:
  SteppedInstallTest() : SharedSessionTest([] { return std::chrono::steady_clock::time_point{}; }) {}
};

TEST_F(SteppedInstallTest, ShowInstalledInStepsDrawsAsOneInstalledAtOnce) {
  const auto sample = std::make_shared<const skp::SkpModel>(scene::StageModelBuilder::demo_stage());
  project::Project& p = s().project;
  p.lights.source = project::LightSource::Builtin;
  p.crowd.enabled = false;  // its phones twinkle from one frame to the next
  stage::detect_screens(p, *sample);
  s().load_model(sample, "sample.skp");
  const scene::Scene base = build_show(*sample, p);
  p.edits = prop_copies(*sample, 60);
  const std::shared_ptr<const skp::SkpModel> edited = edits::apply(sample, p.edits);
  const scene::Scene built = build_show(*edited, p);
  ASSERT_GT(built.instances.size(), base.instances.size() + 50);

  const auto install_base = [&] {
    s().set_model(sample);
    s().finish_show_build(copy_of(base));
  };
  install_base();
  const project::Camera camera = s().default_camera();
  const auto picture = [&] {
    s().join_shadow_jobs();
    s().poll_shadow_maps();
    s().settle_show(3.0f);
    EXPECT_TRUE(s().update_and_render_view(camera, 320, 180, 3.0f));
    return s().renderer().capture_view().value_or(render::Picture{});
  };
  const render::Picture before = picture();
  s().set_model(edited);
  s().finish_show_build(copy_of(built));
  const render::Picture at_once = picture();
  ASSERT_FALSE(at_once.bytes.empty());
  ASSERT_NE(at_once, before) << "the copies should show";
  struct Case {
    const char* name;
    std::size_t chunk_limit;
    bool stale_table;  // prepared for another material table than the model's
  };
  for (const Case& c : {Case{"one buffer a step", 4096, false}, Case{"table changed since", 1 << 20, true}}) {
    SCOPED_TRACE(c.name);
    install_base();
    auto prepared = std::make_shared<render::PreparedScene>(
        c.stale_table ? render::prepare_scene(built, {}, c.chunk_limit)
                      : prepare_show_upload(*edited, p, built, c.chunk_limit));
    int lives = 0;
    s().install_bytes_per_frame = 1;
    s().install_show(edited, copy_of(built), prepared, [&] { ++lives; });
    ASSERT_TRUE(s().show_install_pending());
    // Until the last buffer is up the old show is drawn, whole.
    EXPECT_EQ(s().model, sample);
    EXPECT_EQ(s().scene->instances.size(), base.instances.size());
    EXPECT_TRUE(picture() == before);
    int steps = 1;
    while (s().show_install_pending() && steps < 1000) {
      s().advance_show_install();
      ++steps;
    }
    EXPECT_GE(steps, 3);
    EXPECT_EQ(lives, 1);
    EXPECT_EQ(s().model, edited);
    const render::Picture stepped = picture();
    EXPECT_TRUE(stepped == at_once);
    const std::string png = ::testing::TempDir() + "/show_installed_in_steps.png";
    stbi_write_png(png.c_str(), static_cast<int>(stepped.width), static_cast<int>(stepped.height), 4,
                   stepped.bytes.data(), static_cast<int>(stepped.width) * 4);
  }

  // A newer installation drops the one in progress, whichever way it comes.
  install_base();
  int dropped = 0;
  s().install_show(edited, copy_of(built), nullptr, [&] { ++dropped; });
  ASSERT_TRUE(s().show_install_pending());
  s().finish_show_build(copy_of(base));
  EXPECT_FALSE(s().show_install_pending());
  EXPECT_FALSE(s().advance_show_install());
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(s().model, sample);
  EXPECT_TRUE(picture() == before);
  s().install_bytes_per_frame = Session::kInstallBytesPerFrame;
}

}  // namespace
}  // namespace tarnis::session
