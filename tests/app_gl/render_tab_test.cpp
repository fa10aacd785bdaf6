// The Render tab driven through the headless App: the LED brightness
// greyed while the exact colours are on, the anti-aliasing box over a
// stored sample count, the percent slider, the Resolume status line, values
// read from a file shown without being written back, and the reset.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "app/render_rules.hpp"
#include "app/work/resolume_link.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

using project::RenderSettings;

// These labels are also the keys the tests search and click by, so each must equal the tab's
// Vietnamese source text to the last character. With any other text the recorder finds no control
// and the test stops at its null check.
constexpr const char* kLedGain = "Độ sáng LED";
constexpr const char* kMovingLights = "Đèn moving 3D: thân, càng, đầu quay pan / tilt theo show";
constexpr const char* kMsaa = "Khử răng cưa (MSAA 4×)";
constexpr const char* kGpuShare = "GPU tối đa cho app khi nhường";

class RenderTabTest : public test::GlTest {
 protected:
  // The sample stage with the Render tab shown on a window tall enough for
  // the whole tab.
  static std::unique_ptr<test::AppHarness> open_tab() {
    auto h = test::load_sample_stage({.height = 1600.0f});
    // A null result passes the failed load on to the caller, so each test asserts the pointer
    // before it uses the App.
    if (!h) return nullptr;
    h->app().show_tab(LeftTab::Render);
    h->frame();
    return h;
  }

  // Presses at the slider's left end, drags to its right end, releases.
  static void drag_slider_to_end(test::AppHarness& h, const ui::RecordedItem& slider) {
    // The press lands 4 points inside the left edge and the release 20 points past the right one,
    // so the value ends at the slider's maximum whatever its range. The assertion returns from
    // this helper only: the calling test runs on after a failed drag.
    const float y = 0.5f * (slider.rect.y0 + slider.rect.y1);
    ASSERT_TRUE(h.drag({slider.rect.x0 + 4.0f, y}, {slider.rect.x1 + 20.0f, y}));
  }
};

TEST_F(RenderTabTest, LedBrightnessIsGreyedWhileTheExactColoursAreOn) {
  auto h = open_tab();
  ASSERT_TRUE(h);
  RenderSettings& r = h->app().session().project.render;
  // The greyed state checked below depends on this setting being on in the loaded stage.
  ASSERT_TRUE(r.led_exact);
  const ui::RecordedItem* slider = h->recorder().find(kLedGain, ui::ItemKind::Slider);
  ASSERT_NE(slider, nullptr);
  EXPECT_FALSE(slider->enabled);

  // A drag over the greyed slider moves nothing.
  const float before = r.led_gain;
  drag_slider_to_end(*h, *slider);
  EXPECT_EQ(r.led_gain, before);

  ASSERT_TRUE(h->click("🎨 LED đúng màu comp (y như output Resolume)"));
  EXPECT_FALSE(r.led_exact);
  h->frame();
  // The slider is looked up again because its enabled state is recorded per frame, and the click
  // changed it after the earlier lookup.
  slider = h->recorder().find(kLedGain, ui::ItemKind::Slider);
  ASSERT_NE(slider, nullptr);
  EXPECT_TRUE(slider->enabled);
  drag_slider_to_end(*h, *slider);
  // 6.0 is the top of the slider's range, reached because the drag ends beyond its right edge.
  EXPECT_FLOAT_EQ(r.led_gain, 6.0f);
  EXPECT_FALSE(h->app().documents().work().rebuild_requested) << "a look setting asked for a show build";
}

TEST_F(RenderTabTest, AntiAliasingBoxShowsEightSamplesTickedAndWritesFourOrOne) {
  auto h = open_tab();
  ASSERT_TRUE(h);
  RenderSettings& r = h->app().session().project.render;
  // Eight is a count the box itself does not write: a click takes 8 to 1, the next takes 1 to 4.
  // Two clicks therefore do not bring a stored 8 back.
  r.msaa = 8;
  h->frame();
  const ui::RecordedItem* box = h->recorder().find(kMsaa, ui::ItemKind::Checkbox);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->selected);
  EXPECT_EQ(r.msaa, 8u) << "shown, not lowered";

  ASSERT_TRUE(h->click(kMsaa));
  EXPECT_EQ(r.msaa, 1u);
  h->frame();
  ASSERT_TRUE(h->click(kMsaa));
  EXPECT_EQ(r.msaa, 4u);
  // The clicks left 4× sampling in the settings, so the quick ones are put back at the end.
  test::use_quick_render(h->app());
}

TEST_F(RenderTabTest, PercentSliderStoresItsValueOverAHundred) {
  auto h = open_tab();
  ASSERT_TRUE(h);
  RenderSettings& r = h->app().session().project.render;
  // 0.155 is 15.5 percent, between two whole percents: a slider that rounded and stored what it
  // shows would leave 0.15 or 0.16. The exact comparison after the frame would catch that.
  r.gpu_share = 0.155f;
  h->frame();
  EXPECT_EQ(r.gpu_share, 0.155f) << "showing the slider wrote the value back";
  const ui::RecordedItem* slider = h->recorder().find(kGpuShare, ui::ItemKind::Slider);
  ASSERT_NE(slider, nullptr);
  drag_slider_to_end(*h, *slider);
  // The slider works in percent and ends at 60, which is stored as 60 / 100 = 0.6.
  EXPECT_FLOAT_EQ(r.gpu_share, 0.6f);
}

TEST_F(RenderTabTest, ValuesReadFromAFileAreShownAsTheyAre) {
  auto h = open_tab();
  ASSERT_TRUE(h);
  App& app = h->app();
  RenderSettings& r = app.session().project.render;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // None of these can come from the controls: not a number, infinities, colour parts far above 1,
  // and frame rates that no button offers. Drawing them must neither clamp nor replace them.
  r.fog = std::numeric_limits<float>::quiet_NaN();
  r.gpu_share = kInf;
  r.exposure = -kInf;
  r.key_color = {std::numeric_limits<float>::quiet_NaN(), kInf, 7.0f};
  r.background = {-kInf, 0.5f, 1e30f};
  r.fps_cap = 7;
  r.saver_fps = 4'000'000'000u;
  h->frame();
  // The second frame draws from whatever the first one left, so a value changed by drawing would
  // show here too.
  h->frame();

  // NaN is unequal to itself, so an equality check would fail even on an untouched value.
  EXPECT_TRUE(std::isnan(r.fog));
  EXPECT_EQ(r.gpu_share, kInf);
  EXPECT_EQ(r.exposure, -kInf);
  EXPECT_TRUE(std::isnan(r.key_color.x));
  EXPECT_EQ(r.key_color.y, kInf);
  EXPECT_EQ(r.key_color.z, 7.0f);
  EXPECT_EQ(r.background.z, 1e30f);
  EXPECT_EQ(r.fps_cap, 7u);
  EXPECT_EQ(r.saver_fps, 4'000'000'000u);
  for (const char* choice : {"15", "24", "30", "45", "60", "Theo màn hình"}) {
    // All recorded items are scanned instead of taking one match, because the same text can appear
    // in both rows. Neither 7 nor 4,000,000,000 is a choice, so no button may be lit.
    for (const ui::RecordedItem& item : h->recorder().items) {
      if (item.kind == ui::ItemKind::Selectable && item.shown == choice) {
        EXPECT_FALSE(item.selected) << choice;
      }
    }
  }
  // A stored choice is shown selected, in both rows.
  r.fps_cap = 0;
  r.saver_fps = 24;
  h->frame();
  EXPECT_TRUE(h->recorder().find("Theo màn hình", ui::ItemKind::Selectable)->selected);
  EXPECT_TRUE(h->recorder().find("24", ui::ItemKind::Selectable)->selected);
}

TEST_F(RenderTabTest, ResolumeStatusFollowsTheWatcher) {
  auto h = open_tab();
  ASSERT_TRUE(h);
  App& app = h->app();
  // Our own flag, so the watcher thread's polls cannot change it.
  auto running = std::make_shared<std::atomic<bool>>(false);
  // The test keeps its own pointer to the shared flag, so a later store is seen by the link
  // without setting it again.
  app.resolume().set_running_flag(running);
  h->frame();
  EXPECT_TRUE(h->recorder().drew("○ Không thấy Resolume trên máy này"));
  // Both lines are checked in both states, since drawing the two together would satisfy a check of
  // one alone.
  EXPECT_FALSE(h->recorder().drew("● Resolume đang chạy trên máy này"));
  running->store(true);
  h->frame();
  EXPECT_TRUE(h->recorder().drew("● Resolume đang chạy trên máy này"));
  EXPECT_FALSE(h->recorder().drew("○ Không thấy Resolume trên máy này"));
  EXPECT_TRUE(h->shot(std::filesystem::path(::testing::TempDir()) / "render_tab_resolume.png"));
}

TEST_F(RenderTabTest, DefaultsRestoreTheBlockAndRebuildOnlyWhenTheMovingLightsFlip) {
  auto h = open_tab();
  ASSERT_TRUE(h);
  App& app = h->app();
  RenderSettings& r = app.session().project.render;
  EXPECT_TRUE(h->shot(std::filesystem::path(::testing::TempDir()) / "render_tab.png"));

  // The switch itself asks for a build.
  ASSERT_TRUE(h->click(kMovingLights));
  EXPECT_FALSE(r.animate_fixtures);
  EXPECT_TRUE(app.documents().work().rebuild_requested);

  // Each case edits the settings directly, then resets them. A build is expected only where the
  // reset changes animate_fixtures: false back to the default true in the first case, unchanged in
  // the second.
  struct Case {
    const char* name;
    std::function<void(RenderSettings&)> edit;
    bool rebuild;
  };
  const Case cases[] = {
      {"moving lights off and other edits",
       [](RenderSettings& edited) {
         edited.animate_fixtures = false;
         edited.exposure = 3.0f;
         edited.gpu_mode = project::GpuMode::Off;
       },
       true},
      {"other edits only",
       [](RenderSettings& edited) {
         edited.exposure = 3.0f;
         edited.led_exact = false;
         edited.glare_blades = 3;
       },
       false},
  };
  for (const Case& c : cases) {
    // The build asked for by the switch, or by the reset of the case before, has to finish first;
    // its pending request would otherwise be taken for one made by this reset.
    ASSERT_TRUE(h->run_until_loaded()) << c.name;
    test::use_quick_render(app);
    // The edits come after the quick settings, so that call cannot overwrite them.
    c.edit(r);
    h->frame();
    // Direct edits ask for no build, so a request seen after the click comes from the reset
    // itself.
    ASSERT_FALSE(app.documents().work().rebuild_requested) << c.name;
    ASSERT_TRUE(h->click("Mặc định")) << c.name;
    // The whole block is compared, so a setting the reset forgot fails here even if no case edits
    // it.
    EXPECT_EQ(r, RenderSettings{}) << c.name;
    EXPECT_EQ(app.documents().work().rebuild_requested, c.rebuild) << c.name;
  }
  test::use_quick_render(app);
}

}  // namespace
}  // namespace tarnis::app
