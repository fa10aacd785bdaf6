// The "🎬 Render" tab driven through the headless App: the quality row, the
// glare shapes of stored blade counts, the greyed rows, the percent slider
// and the ready-made look buttons.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app/look_presets.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

// Checks the render tab in both directions: a setting written into the project must show up in the
// drawn widgets, and a click or drag on a widget must end up in the setting. Each test gets its
// own stage from open(), keeps a reference into the project and looks widgets up in the recorder
// by their Vietnamese text. A value written directly needs a frame() before the recorder can show
// it. TearDown sets the language back to the one these texts are in.
class CinematicTabTest : public test::GlTest {
 protected:
  void TearDown() override { i18n::set_language("vi"); }

  // The sample stage with the tab shown on a window tall enough for all of it.
  static std::unique_ptr<test::AppHarness> open() {
    auto h = test::load_sample_stage({.height = 1800.0f});
    if (h) {
      h->app().show_tab(LeftTab::Cinematic);
      h->frame();
    }
    return h;
  }

  static const ui::RecordedItem* find(test::AppHarness& h, std::string_view shown, ui::ItemKind kind) {
    return h.recorder().find(shown, kind);
  }
};

TEST_F(CinematicTabTest, QualityRowWritesTheClickedValue) {
  auto h = open();
  ASSERT_TRUE(h);
  project::RenderSettings& rs = h->app().session().project.render;
  const struct {
    const char* label;
    project::RenderQuality value;
  } cases[] = {{"Cao", project::RenderQuality::High},
               {"Render (đẹp nhất)", project::RenderQuality::Ultra},
               {"Cân bằng", project::RenderQuality::Balanced},
               {"Nhanh", project::RenderQuality::Fast}};
  for (const auto& c : cases) {
    ASSERT_TRUE(h->click(c.label)) << c.label;
    EXPECT_EQ(rs.quality, c.value) << c.label;
    h->frame();
    for (const auto& other : cases) {
      const ui::RecordedItem* item = find(*h, other.label, ui::ItemKind::Selectable);
      ASSERT_NE(item, nullptr) << other.label;
      // The row behaves like radio buttons: the flag must be true for the clicked value and false
      // for the other three.
      EXPECT_EQ(item->selected, other.value == c.value) << c.label << " / " << other.label;
    }
  }
  EXPECT_FALSE(h->app().documents().work().rebuild_requested);
}

TEST_F(CinematicTabTest, GlareShapesOfStoredCountsAndGreyedRows) {
  auto h = open();
  ASSERT_TRUE(h);
  project::RenderSettings& rs = h->app().session().project.render;
  const std::vector<std::string> shapes{"4 tia", "6 tia", "8 tia", "10 tia (5 lá)", "14 tia (7 lá)"};
  // Returns the labels drawn as selected. A missing label is reported with ADD_FAILURE because
  // ASSERT macros return void and cannot stand in a lambda that returns a value.
  const auto selected_shapes = [&] {
    std::vector<std::string> out;
    for (const std::string& shape : shapes) {
      const ui::RecordedItem* item = find(*h, shape, ui::ItemKind::Selectable);
      if (item == nullptr) ADD_FAILURE() << shape << " not drawn";
      if (item != nullptr && item->selected) out.push_back(shape);
    }
    return out;
  };

  // A count no label offers selects none and stays as stored.
  rs.glare_blades = 3;
  h->frame();
  EXPECT_TRUE(selected_shapes().empty());
  EXPECT_EQ(rs.glare_blades, 3u);
  rs.glare_blades = 5;
  h->frame();
  // An odd blade count gives twice as many rays, so the stored 5 is the shape labelled with 10;
  // the click below stores 7 for 14 rays.
  EXPECT_EQ(selected_shapes(), std::vector<std::string>{"10 tia (5 lá)"});
  ASSERT_TRUE(h->click("14 tia (7 lá)"));
  EXPECT_EQ(rs.glare_blades, 7u);

  // Rows greyed by a switch are still drawn, and greyed only while it says so.
  struct Case {
    const char* shown;
    ui::ItemKind kind;
    // Returns a reference so the loop can write the switch itself, whichever setting the row
    // depends on.
    std::function<bool&()> flag;
    bool enabled_when_on;
  };
  const Case cases[] = {
      {"8 tia", ui::ItemKind::Selectable, [&]() -> bool& { return rs.glare; }, true},
      {"Cường độ sao", ui::ItemKind::Slider, [&]() -> bool& { return rs.glare; }, true},
      {"Ngưỡng sao", ui::ItemKind::Slider, [&]() -> bool& { return rs.glare; }, true},
      {"Bán kính AO", ui::ItemKind::Slider, [&]() -> bool& { return rs.ao; }, true},
      {"Độ đậm AO", ui::ItemKind::Slider, [&]() -> bool& { return rs.ao; }, true},
      {"Độ sáng LED", ui::ItemKind::Slider, [&]() -> bool& { return rs.led_exact; }, false},
  };
  for (const Case& c : cases) {
    for (const bool on : {true, false}) {
      c.flag() = on;
      h->frame();
      const ui::RecordedItem* item = find(*h, c.shown, c.kind);
      ASSERT_NE(item, nullptr) << c.shown << " " << on;
      // With led_exact on, true == false expects the LED slider greyed; with it off, false ==
      // false expects it enabled. The other rows go the opposite way.
      EXPECT_EQ(item->enabled, on == c.enabled_when_on) << c.shown << " " << on;
    }
  }

  // A greyed shape cannot be picked.
  rs.glare = false;
  h->frame();
  // The click itself still reports success, so the unchanged 7 is what proves the row ignored it.
  ASSERT_TRUE(h->click("4 tia"));
  EXPECT_EQ(rs.glare_blades, 7u);
}

TEST_F(CinematicTabTest, SpectrumSliderShowsPercentAndStoresAFraction) {
  auto h = open();
  ASSERT_TRUE(h);
  project::RenderSettings& rs = h->app().session().project.render;
  // Out of range in a file: shown, never written back by being shown.
  rs.spectrum = 4.0f;
  h->frame();
  h->frame();
  EXPECT_EQ(rs.spectrum, 4.0f);

  const ui::RecordedItem* slider = find(*h, "Spectrum", ui::ItemKind::Slider);
  ASSERT_NE(slider, nullptr);
  const float y = 0.5f * (slider->rect.y0 + slider->rect.y1);
  // The drag ends 40 units beyond the right edge, so the value must stop at the slider's maximum,
  // which is stored as 1.0 and not 100. The second drag does the same on the left for 0.
  ASSERT_TRUE(h->drag({slider->rect.x0 + 20.0f, y}, {slider->rect.x1 + 40.0f, y}));
  EXPECT_FLOAT_EQ(rs.spectrum, 1.0f);
  ASSERT_TRUE(h->drag({slider->rect.x1 - 20.0f, y}, {slider->rect.x0 - 40.0f, y}));
  EXPECT_FLOAT_EQ(rs.spectrum, 0.0f);
  EXPECT_FALSE(h->app().documents().work().rebuild_requested);
}

TEST_F(CinematicTabTest, LookButtonsWriteTheirLookAndNothingElse) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Project& p = app.session().project;
  // Dirt and blade count are values the cinematic look replaces (1.4 becomes 0.7, 3 becomes 6),
  // while exposure and haze must survive each click.
  p.render.exposure = 2.5f;
  p.render.led_gain = 4.0f;
  p.render.laser_intensity = 2.0f;
  p.render.dirt = 1.4f;
  p.render.glare_blades = 3;
  p.lights.haze = 0.9f;
  h->frame();

  // The cinematic look comes round again before the last button, so going back to the standard
  // look has something to undo.
  const struct {
    const char* button;
    std::uint32_t look;
  } cases[] = {{"Điện ảnh", kCinematicLook}, {"Sạch", kCleanLook}, {"Chuẩn", kStandardLook},
               {"Điện ảnh", kCinematicLook}, {"↺ Về kiểu chuẩn", kStandardLook}};
  for (const auto& c : cases) {
    // Starts from the settings just before the click, so equality also proves that fields outside
    // the look were left alone.
    project::RenderSettings want = p.render;
    apply_look(want, c.look);
    ASSERT_TRUE(h->click(c.button)) << c.button;
    EXPECT_EQ(p.render, want) << c.button;
    EXPECT_EQ(p.render.exposure, 2.5f) << c.button;
    EXPECT_EQ(p.lights.haze, 0.9f) << c.button;
    EXPECT_FALSE(app.documents().work().rebuild_requested) << c.button;
    if (c.look == kCinematicLook) {
      EXPECT_EQ(p.render.dirt, 0.7f);
      EXPECT_EQ(p.render.glare_blades, 6u);
    }
  }

  ASSERT_TRUE(h->click("Laser"));
  h->frame();
  EXPECT_NE(find(*h, "Độ sáng tia laser", ui::ItemKind::Slider), nullptr);
  const std::filesystem::path shot = std::filesystem::path(::testing::TempDir()) / "cinematic_tab.png";
  EXPECT_TRUE(h->shot(shot));
  std::cout << "picture of the tab: " << shot.string() << "\n";
}

}  // namespace
}  // namespace tarnis::app
