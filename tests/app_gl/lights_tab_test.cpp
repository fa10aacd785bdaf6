// The Lights tab driven through the headless App on the sample stage: the
// status and receive lines for the source and switches, the automatic-rig
// row, the one-shot reveal, and a fixture type dropped as not a light
// disappearing from the next build.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/local_addresses.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "lights/dmx/store.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

// The clock stands still while a worker runs, and a loaded machine gives
// the frames and the worker the processor in any ratio: a count of frames
// is no measure of the worker's time, so only the wall-clock limit (far
// past any load) bounds a wait for it.
constexpr int kFramesForAWorker = 1'000'000;


constexpr std::string_view kSpot = "Spot 350W";

bool has_group(const App& app, std::string_view key) {
  const auto& engine = app.session().engine;
  if (!engine) return false;
  return std::any_of(engine->groups.begin(), engine->groups.end(),
                     [&](const lights::detect::FixtureGroup& g) { return g.key == key; });
}

// The section header of the type whose display name is `name`.
const ui::RecordedItem* header_of(const ui::Recorder& recorder, std::string_view name) {
  for (const ui::RecordedItem& item : recorder.items) {
    if (item.kind == ui::ItemKind::Header && item.shown.starts_with(std::string(name) + " ×")) return &item;
  }
  return nullptr;
}

class LightsTabTest : public test::GlTest {
 protected:
  void TearDown() override {
    i18n::set_language("vi");
    reset_local_addresses();
  }

  // The sample stage with the Lights tab shown, tall enough for the tab.
  static std::unique_ptr<test::AppHarness> open() {
    auto h = test::load_sample_stage({.height = 1600.0f});
    if (!h) return nullptr;
    h->app().show_tab(LeftTab::Lights);
    h->frame();
    return h;
  }
  // Frames with time passing, so the view draws and its show update hands
  // the settings to the light engine; the last one draws the tab after it.
  static void settle(test::AppHarness& h) {
    for (int i = 0; i < 3; ++i) {
      h.advance(0.1);
      h.frame();
    }
  }
};

TEST_F(LightsTabTest, StatusAndReceiveLinesFollowSourceAndSwitches) {
  auto h = open();
  ASSERT_TRUE(h);
  project::LightsConfig& lights = h->app().session().project.lights;

  struct Case {
    const char* what;
    bool enabled;
    project::LightSource source;
    bool artnet;
    bool sacn;
    std::string_view status;
  };
  const Case cases[] = {
      {"DMX only, both protocols off", true, project::LightSource::Dmx, false, false, "Chờ tín hiệu Art-Net / sACN…"},
      {"lights off, DMX source", false, project::LightSource::Dmx, true, true, "Đèn đang tắt"},
      {"built-in", true, project::LightSource::Builtin, true, true, "Đang tự chạy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lights.enabled = c.enabled;
    lights.source = c.source;
    lights.artnet = c.artnet;
    lights.sacn = c.sacn;
    settle(*h);
    EXPECT_TRUE(h->recorder().drew(c.status));
    EXPECT_TRUE(h->recorder().drew("Art-Net/sACN: không nghe")) << "no listener runs in any of these";
  }
}

TEST_F(LightsTabTest, ConsoleDataTurnsTheStatusToFollowing) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::LightsConfig& lights = app.session().project.lights;
  lights.source = project::LightSource::Auto;
  lights.artnet = false;  // sACN alone: no port clash with anything else on this machine
  settle(*h);
  auto& engine = app.session().engine;
  ASSERT_TRUE(engine && engine->dmx);
  const std::vector<std::uint16_t> wanted = engine->wanted_universes(lights);
  ASSERT_FALSE(wanted.empty());

  const std::array<std::uint8_t, 2> data{255, 128};
  engine->dmx->store().store(wanted.front(), data, "10.77.0.1", lights::dmx::kSacnLabel, 100);
  h->frame();
  EXPECT_TRUE(h->recorder().drew("Đang chạy theo bàn đèn (Art-Net / sACN)"));
  const auto& texts = h->recorder().texts;
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
    return t.find(" · đang nhận 1 universe (") != std::string::npos && t.ends_with("từ sACN 10.77.0.1");
  })) << "the receive line names the sender";
}

TEST_F(LightsTabTest, RigDragShowsOnlyWhileTheRigIsOnAndTheCheckboxRebuilds) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::PyroSettings& pyro = app.session().project.pyro;
  pyro.rig_auto = true;
  h->frame();
  EXPECT_NE(h->recorder().find_id("rigmax"), nullptr);

  const std::uint64_t generation = app.documents().work().rebuild_generation;
  ASSERT_TRUE(h->click("Tự treo giàn đèn khi model không có đèn"));
  EXPECT_FALSE(pyro.rig_auto);
  EXPECT_GT(app.documents().work().rebuild_generation, generation);
  h->frame();
  EXPECT_EQ(h->recorder().find_id("rigmax"), nullptr);
}

// Values a project file may hold outside the controls' ranges are drawn
// as they are and left alone until the user changes them.
TEST_F(LightsTabTest, OutOfRangeValuesAreShownAndKept) {
  auto h = open();
  ASSERT_TRUE(h);
  project::Project& p = h->app().session().project;
  p.pyro.rig_auto = true;
  p.pyro.rig_max = 4'000'000'000u;
  p.lights.max_surface = 4'000'000'000u;
  p.lights.source = static_cast<project::LightSource>(200);
  h->frame();
  EXPECT_NE(h->recorder().find_id("rigmax"), nullptr);
  EXPECT_EQ(p.pyro.rig_max, 4'000'000'000u);
  EXPECT_EQ(p.lights.max_surface, 4'000'000'000u);
  EXPECT_EQ(static_cast<int>(p.lights.source), 200);
  EXPECT_TRUE(h->recorder().drew("Đang tự chạy")) << "an unknown source is no console";
}

TEST_F(LightsTabTest, WithoutAModelOnlyTheRigRowAndThePrompt) {
  test::AppHarness h({.args = {"/nonexistent/folder/missing.skp"}});
  ASSERT_TRUE(h.ok()) << h.error();
  App& app = h.app();
  ASSERT_TRUE(h.run_until([&] { return !app.documents().work().pending_load; }));
  ASSERT_EQ(app.session().model, nullptr);
  test::staged_reveal(app) = "SPOT";
  app.show_tab(LeftTab::Lights);
  h.frame();
  EXPECT_TRUE(h.recorder().drew("Mở file SketchUp (.skp) có đèn để bắt đầu."));
  EXPECT_NE(h.recorder().find_id("rigauto"), nullptr);
  EXPECT_EQ(h.recorder().find_id("lenabled"), nullptr);
  EXPECT_EQ(h.recorder().find_id("lnet"), nullptr);
  EXPECT_EQ(test::staged_reveal(app), "SPOT") << "kept until a light engine exists";
}

TEST_F(LightsTabTest, RevealOpensTheTypeOnceAndIsTakenOnce) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  const ui::RecordedItem* header = header_of(h->recorder(), kSpot);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(h->recorder().find("Mặc định"), nullptr) << "every type starts closed";

  test::staged_reveal(app) = std::string(kSpot);
  h->frame();
  EXPECT_FALSE(test::staged_reveal(app));
  EXPECT_NE(h->recorder().find("Mặc định"), nullptr);
}

TEST_F(LightsTabTest, OverlapWarningAndTheNetworkSection) {
  set_address_probe(
      [](platform::Ipv4Endpoint target) -> std::optional<std::string> {
        if (target.address == platform::ipv4(2, 0, 0, 1)) return "192.168.1.20";
        return "10.0.0.5";
      },
      [] { return std::chrono::steady_clock::time_point{}; });
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  auto& types = app.session().project.lights.types;
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(h->recorder().find_id("artnet"), nullptr) << "the network section starts closed";

  // Two types on the same channels.
  types[1].universe = types[0].universe;
  types[1].address = types[0].address;
  types[1].patch.clear();
  types[0].patch.clear();
  test::staged_reveal(app) = types[1].key;
  h->frame();
  EXPECT_TRUE(h->recorder().drew(
      "⚠ Trùng kênh DMX giữa 2 loại đèn — sửa Universe/Địa chỉ hoặc bấm Tự patch lại"));

  ASSERT_TRUE(h->click("Mạng Art-Net / sACN"));
  h->frame();
  EXPECT_NE(h->recorder().find_id("artnet"), nullptr);
  EXPECT_TRUE(h->recorder().drew("Bàn đèn gửi tới IP máy này: 10.0.0.5, 192.168.1.20"));

  if (const char* out = std::getenv("TARNIS_SHOT_DIR")) {
    EXPECT_TRUE(h->shot(std::filesystem::path(out) / "lights_tab.png"));
  }
}

TEST_F(LightsTabTest, NotALightToastsAndTheNextBuildDropsTheType) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  ASSERT_TRUE(has_group(app, kSpot));
  test::staged_reveal(app) = std::string(kSpot);
  h->frame();

  ASSERT_TRUE(h->click("✖ Không phải đèn"));
  ASSERT_TRUE(app.notifier().toast());
  EXPECT_EQ(app.notifier().toast()->shown(), "\"Spot 350W\" không còn là đèn (đang dựng lại)");
  const auto& not_lights = app.session().project.lights.not_lights;
  EXPECT_EQ(std::count(not_lights.begin(), not_lights.end(), kSpot), 1);

  ASSERT_TRUE(h->run_until(
      [&] { return !app.documents().work().rebuild_requested && !app.documents().work().rebuild_running && !has_group(app, kSpot); },
      kFramesForAWorker));
  h->frame();
  EXPECT_EQ(header_of(h->recorder(), kSpot), nullptr);
}

}  // namespace
}  // namespace tarnis::app
