// The quick toolbar drawn by the real App on the harness, in a window of
// the test's own across the top (the panels are hidden, so no other copy of
// the row is drawn): the switches write the project and the App, the song
// controls follow the player, and the row wraps in a narrow window.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/quick_toolbar.hpp"
#include "app/ui.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "audio/decoded_audio.hpp"
#include "i18n/i18n.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

using namespace std::chrono_literals;

class QuickToolbarTest : public test::GlTest {
 protected:
  // The sample stage, loaded, with the toolbar across the top.
  static std::unique_ptr<test::AppHarness> loaded() {
    auto h = test::load_sample_stage();  // cheaply rendered: the audience is off
    if (!h) return nullptr;
    h->app().session().project.render.render_scale = 0.25f;
    h->app().panels().panels_visible = false;
    show_toolbar(*h, 1280.0f);
    h->frame();
    return h;
  }

  // From the next frame on, the toolbar in a window `width` points wide at
  // the top of the window.
  static void show_toolbar(test::AppHarness& h, float width) {
    App* app = &h.app();
    h.extra_ui = [app, width] {
      ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
      ImGui::SetNextWindowSize(ImVec2(width, 160.0f));
      constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings;
      if (ImGui::Begin("toolbar_under_test", nullptr, kFlags)) app->quick_toolbar().draw();
      ImGui::End();
    };
  }

  static bool selected(test::AppHarness& h, std::string_view shown) {
    const ui::RecordedItem* item = h.item(shown);
    EXPECT_NE(item, nullptr) << shown;
    return item != nullptr && item->selected;
  }
};

TEST_F(QuickToolbarTest, ViewAndLightsSwitches) {
  auto h = loaded();
  ASSERT_TRUE(h);
  session::Session& s = h->app().session();
  project::LightsConfig& lights = s.project.lights;

  ASSERT_TRUE(h->click("📐 Như SketchUp"));
  EXPECT_EQ(s.project.render.view, project::ViewMode::SketchUp);
  ASSERT_TRUE(h->click("🎭 Sân khấu"));
  EXPECT_EQ(s.project.render.view, project::ViewMode::Stage);

  ASSERT_TRUE(h->click("Theo bàn đèn"));
  EXPECT_TRUE(lights.enabled);
  EXPECT_EQ(lights.source, project::LightSource::Dmx);
  ASSERT_TRUE(h->click("Tắt"));
  EXPECT_FALSE(lights.enabled);
  EXPECT_EQ(lights.source, project::LightSource::Off);
  ASSERT_TRUE(h->click("Tự chạy"));
  EXPECT_TRUE(lights.enabled);
  EXPECT_EQ(lights.source, project::LightSource::Builtin);

  // Enabled with source Off reads as off.
  ASSERT_TRUE(s.engine) << "the sample stage has lights";
  lights.source = project::LightSource::Off;
  h->frame();
  EXPECT_TRUE(selected(*h, "Tắt"));
  EXPECT_FALSE(selected(*h, "Tự chạy"));
  EXPECT_TRUE(h->recorder().drew("· tắt"));

  // The built-in show runs: its look name follows the status.
  lights.source = project::LightSource::Builtin;
  ASSERT_TRUE(h->run_until([&] { return !s.engine->look_name.empty(); }, 200, 30s, 0.1));
  h->frame();
  EXPECT_TRUE(h->recorder().drew("· đang tự chạy"));
  EXPECT_TRUE(h->recorder().drew("(" + std::string(i18n::tr(s.engine->look_name)) + ")"));

  // Before any show is built there is no status, but the modes still work.
  s.engine.reset();
  h->frame();
  EXPECT_FALSE(h->recorder().drew("· đang tự chạy"));
  ASSERT_TRUE(h->click("Tự động"));
  EXPECT_EQ(lights.source, project::LightSource::Auto);
}

TEST_F(QuickToolbarTest, AudienceSwitchesRebuildTheCrowd) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  project::CrowdSettings& crowd = s.project.crowd;
  ASSERT_FALSE(crowd.enabled);
  s.rebuild_crowd();  // the audience of the first build goes
  const std::uint32_t without_audience = s.people_count;

  // The dance alone leaves the audience off and the toggle unselected.
  const bool dance = crowd.dance;
  ASSERT_TRUE(h->click("Nhảy"));
  EXPECT_EQ(crowd.dance, !dance);
  EXPECT_FALSE(crowd.enabled);
  h->frame();
  EXPECT_FALSE(selected(*h, "Nhảy"));

  // With a built scene the crowd is made at once.
  ASSERT_TRUE(h->click("Nam"));
  EXPECT_TRUE(crowd.enabled);
  EXPECT_EQ(crowd.mix, project::GenderMix::Men);
  EXPECT_FALSE(app.documents().work().rebuild_requested);
  EXPECT_GT(s.people_count, without_audience) << "the crowd was rebuilt";
  h->frame();
  EXPECT_TRUE(selected(*h, "Nam"));
  EXPECT_FALSE(selected(*h, "Ngẫu nhiên"));

  // Without one, the whole show is asked for.
  s.scene.reset();
  const bool singers = s.project.performers.enabled;
  ASSERT_TRUE(h->click("🎤 Ca sĩ"));
  EXPECT_EQ(s.project.performers.enabled, !singers);
  EXPECT_TRUE(app.documents().work().rebuild_requested);
}

TEST_F(QuickToolbarTest, GpuSaverCyclesAndHoldsTheBudgetControl) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::RenderSettings& render = app.session().project.render;
  ASSERT_EQ(render.gpu_mode, project::GpuMode::Auto);
  h->advance(30.0);
  h->frame();
  ASSERT_TRUE(h->click("⚡ Nhường GPU: tự động"));
  EXPECT_EQ(render.gpu_mode, project::GpuMode::Always);
  EXPECT_EQ(app.driver().stats.hold_until, h->now() + 6s);
  h->frame();
  EXPECT_TRUE(selected(*h, "⚡ Nhường GPU: luôn")) << "always yielding";
  ASSERT_TRUE(h->click("⚡ Nhường GPU: luôn"));
  EXPECT_EQ(render.gpu_mode, project::GpuMode::Off);
}

TEST_F(QuickToolbarTest, SongControlsFollowThePlayer) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  EXPECT_EQ(h->item("▶"), nullptr) << "no song, no play button";

  audio::DecodedAudio silence;
  silence.rate = 8000;
  silence.samples.assign(2 * 8000 * 70, 0.0f);
  s.player.load(silence);
  s.song_path = "/show/songs/encore.mp3";
  s.project.show.items.resize(1);
  s.project.show.items[0].path = "/show/songs/encore.mp3";
  s.project.show.items[0].title = "Một bài hát có tên dài ba mươi";  // 30 characters
  s.player.seek(65.3);
  h->frame();
  const std::string label = "🎵 Một bài hát có tên dài 1:05.3";
  ASSERT_NE(h->item(label), nullptr);

  app.panels().left_tab = LeftTab::Objects;
  ASSERT_TRUE(h->click(label));
  EXPECT_EQ(app.panels().left_tab, LeftTab::Songs);
  EXPECT_TRUE(app.panels().panels_visible);
  EXPECT_TRUE(app.panels().window<LeftPanel>().open);
  app.panels().panels_visible = false;

  ASSERT_TRUE(h->click("▶"));
  EXPECT_TRUE(s.player.is_playing());
  h->frame();
  ASSERT_TRUE(h->click("⏸"));
  EXPECT_FALSE(s.player.is_playing());

  // A song that is not in the play list: no title, the two blanks meet.
  s.project.show.items.clear();
  s.player.seek(65.3);
  h->frame();
  EXPECT_NE(h->item("🎵  1:05.3"), nullptr);
}

TEST_F(QuickToolbarTest, CurtainWifiAndEffects) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  std::vector<project::ScreenConfig>& screens = s.project.screens;
  const std::vector<std::size_t> curtains = session::drop_target_screens(screens);
  ASSERT_FALSE(curtains.empty()) << "the sample stage has fabric screens";
  std::vector<project::ScreenKind> kinds;
  for (project::ScreenConfig& screen : screens) kinds.push_back(std::exchange(screen.kind, project::ScreenKind::Led));
  h->frame();
  EXPECT_EQ(h->item("⬇ Thả màn gauze/kabuki"), nullptr) << "all LED: no curtain button";

  for (std::size_t i = 0; i < screens.size(); ++i) screens[i].kind = kinds[i];
  h->frame();
  ASSERT_TRUE(h->click("⬇ Thả màn gauze/kabuki"));
  for (const std::size_t i : curtains) EXPECT_TRUE(screens[i].dropped) << i;
  h->frame();
  EXPECT_NE(h->item("⬆ Kéo màn gauze/kabuki"), nullptr);

  // In the interface's language. Its click starts the viewer, so it is
  // tried in a private network namespace with the viewer's tests.
  {
    struct English {
      English() { i18n::set_language("en"); }
      ~English() { i18n::set_language("vi"); }
    } english;
    h->frame();
    EXPECT_NE(h->item("📱 View over WiFi"), nullptr);
  }
  h->frame();

  ASSERT_FALSE(s.pyro_state.devices().empty()) << "the sample stage has effect devices";
  ASSERT_TRUE(h->click("💥 Bắn pháo"));
  EXPECT_TRUE(std::all_of(s.pyro_state.until().begin(), s.pyro_state.until().end(), [](float t) { return t > 0.0f; }))
      << "every device fires";
  ASSERT_TRUE(h->click("🎆"));
  EXPECT_FALSE(ImGui::GetCurrentContext()->OpenPopupStack.empty()) << "the kinds menu opened";

  s.project.pyro.enabled = false;
  h->frame();
  EXPECT_EQ(h->item("💥 Bắn pháo"), nullptr);
}

// The row keeps its texts between frames: a language switched to and back
// reaches every control's text at once, whichever it was.
TEST_F(QuickToolbarTest, EveryTextFollowsTheLanguage) {
  auto h = loaded();
  ASSERT_TRUE(h);
  h->frame();
  std::vector<ui::RecordedItem> source;
  for (const ui::RecordedItem& item : h->recorder().items)
    if (!item.shown.empty()) source.push_back(item);
  ASSERT_GT(source.size(), 10u);
  for (const std::string_view code : {"en", "de", "vi"}) {
    i18n::set_language(code);
    h->frame();
    for (const ui::RecordedItem& item : source) {
      if (item.id.empty()) {
        // A plain text: the lights' status, and the look in parentheses.
        const std::string_view inner = std::string_view(item.shown).substr(1, item.shown.size() - 2);
        const std::string expected = item.shown.front() == '(' && item.shown.back() == ')'
                                         ? "(" + std::string(i18n::tr(inner)) + ")"
                                         : std::string(i18n::tr(item.shown));
        EXPECT_TRUE(h->recorder().drew(expected)) << code << " " << expected;
        continue;
      }
      const ui::RecordedItem* now = h->recorder().find_id(item.id);
      ASSERT_NE(now, nullptr) << code << " " << item.id;
      EXPECT_EQ(now->shown, i18n::tr(item.shown)) << code << " " << item.id;
    }
  }
}

TEST_F(QuickToolbarTest, RowWrapsInANarrowWindow) {
  auto h = loaded();
  ASSERT_TRUE(h);
  for (const float width : {1280.0f, 420.0f}) {
    show_toolbar(*h, width);
    h->frame();
    const ui::RecordedItem* first = h->item("🎭 Sân khấu");
    const ui::RecordedItem* last = h->item("⚡ Nhường GPU: tự động");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_LE(last->rect.x1, width) << width;
    if (width < 1000.0f) {
      EXPECT_GT(last->rect.y0, first->rect.y1) << "the row wrapped";
    }
    const std::string name = "quick_toolbar_" + std::to_string(static_cast<int>(width)) + ".png";
    ASSERT_TRUE(h->shot(std::filesystem::path(::testing::TempDir()) / name));
  }
}

}  // namespace
}  // namespace tarnis::app
