/*
 * Checks the decisions behind the quick toolbar's buttons and labels without drawing a toolbar.
 * Some rules change state in place: a GPU saver click edits the render settings together with the
 * frame statistics, and a lights click edits the lights block. The others turn settings into text
 * or a tab, and an empty optional means there is nothing to show. Most tests walk a table of
 * inputs and expected results, with the Vietnamese labels compared byte for byte.
 */
#include "app/quick_toolbar_rules.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/frame_stats.hpp"
#include "app/panel.hpp"

namespace tarnis::app {
namespace {

using project::GpuMode;
using project::LightSource;
using namespace std::chrono_literals;

TEST(QuickToolbarRules, GpuSaverCyclesAndEveryClickRenewsTheHold) {
  project::RenderSettings render;
  ASSERT_EQ(render.gpu_mode, GpuMode::Auto);
  FrameStats stats = FrameStats::started_at({});
  auto now = std::chrono::steady_clock::time_point{} + 100s;
  // Starting from Auto, the clicks go Always, Off, Auto and then Always again, so the last step
  // shows that the cycle wraps.
  for (const GpuMode expected : {GpuMode::Always, GpuMode::Off, GpuMode::Auto, GpuMode::Always}) {
    stats.over_count = 1;  // a slow window counted under the old mode
    // Each turn begins with an expired hold and a leftover count, so the values checked below can
    // only come from this click: the hold ends six seconds after it and the count is back to zero.
    stats.hold_until = now - 1s;
    cycle_gpu_saver(render, stats, now);
    EXPECT_EQ(render.gpu_mode, expected);
    EXPECT_EQ(stats.hold_until, now + 6s);
    EXPECT_EQ(stats.over_count, 0u);
    now += 2s;
  }
}

TEST(QuickToolbarRules, GpuSaverLabels) {
  const struct {
    GpuMode mode;
    bool yielding, here;
    std::string_view label;
  } cases[] = {
      {GpuMode::Off, false, false, "⚡ Nhường GPU: tắt"},
      {GpuMode::Always, true, true, "⚡ Nhường GPU: luôn"},
      {GpuMode::Auto, true, true, "⚡ Đang nhường GPU cho Resolume"},
      {GpuMode::Auto, true, false, "⚡ Nhường GPU: tự động (đang nhường)"},
      {GpuMode::Auto, false, true, "⚡ Nhường GPU: tự động"},
  };
  for (const auto& c : cases) EXPECT_EQ(gpu_saver_label(c.mode, c.yielding, c.here), c.label) << c.label;
}

TEST(QuickToolbarRules, LightsModeAndStatus) {
  const struct {
    bool enabled;
    LightSource source;
    bool engine, following;
    std::string_view look;
    LightSource mode;
    std::string_view status;  // empty: none shown
    bool with_look;
  } cases[] = {
      // Enabled with source Off still reads as off.
      {true, LightSource::Off, true, false, "Fan", LightSource::Off, "· tắt", false},
      {false, LightSource::Dmx, true, true, "Fan", LightSource::Off, "· tắt", false},
      // No show built: no status, the mode still shows.
      {true, LightSource::Builtin, false, false, "Fan", LightSource::Builtin, "", false},
      // DMX arriving: following the console, no look name.
      {true, LightSource::Auto, true, true, "Fan", LightSource::Auto, "· đang theo bàn", false},
      {true, LightSource::Auto, true, false, "Fan", LightSource::Auto, "· đang tự chạy", true},
      {true, LightSource::Builtin, true, false, "", LightSource::Builtin, "· đang tự chạy", false},
  };
  for (const auto& c : cases) {
    project::LightsConfig lights;
    lights.enabled = c.enabled;
    lights.source = c.source;
    EXPECT_EQ(lights_mode(lights), c.mode);
    // The look name is asked for only when the lights run by themselves and a look exists: the two
    // self-running rows differ in with_look because one has "Fan" and the other an empty name.
    const std::optional<LightsStatus> status = lights_status(lights, c.engine, c.following, c.look);
    // An empty string in the table stands for no status at all. Leaving the turn here keeps the
    // dereferences below away from an empty optional.
    if (c.status.empty()) {
      EXPECT_FALSE(status);
      continue;
    }
    ASSERT_TRUE(status) << c.status;
    EXPECT_EQ(status->text, c.status);
    EXPECT_EQ(status->with_look, c.with_look) << c.status;
  }
}

TEST(QuickToolbarRules, ModeClicksSetBothFields) {
  project::LightsConfig lights;
  // Off is stored in the enabled flag, and picking a source has to set the flag again; if only the
  // source changed, lights_mode would go on reading Off.
  set_lights_mode(lights, LightSource::Off);
  EXPECT_FALSE(lights.enabled);
  EXPECT_EQ(lights_mode(lights), LightSource::Off);
  set_lights_mode(lights, LightSource::Dmx);
  EXPECT_TRUE(lights.enabled);
  EXPECT_EQ(lights.source, LightSource::Dmx);
}

TEST(QuickToolbarRules, CurtainLabelByTheEnabledFabricScreens) {
  const auto screen = [](project::ScreenKind kind, bool enabled, bool dropped) {
    project::ScreenConfig s;
    s.kind = kind;
    s.enabled = enabled;
    s.dropped = dropped;
    return s;
  };
  using K = project::ScreenKind;
  // Only enabled gauze and kabuki screens count. LED screens never do, even when marked dropped,
  // so neither of these two lists has a curtain to label.
  EXPECT_FALSE(curtain_label({screen(K::Led, true, false), screen(K::Led, true, true)}));
  EXPECT_FALSE(curtain_label({screen(K::Gauze, false, false)}));
  // One enabled curtain still up is enough for the button to offer the drop; it offers the raise
  // once each enabled curtain is down. The LED screen that is not dropped in the next list changes
  // nothing.
  EXPECT_EQ(curtain_label({screen(K::Gauze, true, true), screen(K::Kabuki, true, false)}), "⬇ Thả màn gauze/kabuki");
  EXPECT_EQ(curtain_label({screen(K::Gauze, true, true), screen(K::Kabuki, true, true), screen(K::Led, true, false)}),
            "⬆ Kéo màn gauze/kabuki");
  // A disabled curtain does not hold the others up.
  EXPECT_EQ(curtain_label({screen(K::Gauze, false, false), screen(K::Kabuki, true, true)}), "⬆ Kéo màn gauze/kabuki");
}

TEST(QuickToolbarRules, SongTitleAndLabel) {
  project::SongList list;
  list.items.resize(3);
  list.items[0].path = "/show/intro.mp3";
  list.items[0].title = "Intro";
  list.items[1].path = "/show/b.mp3";
  list.items[1].title = "Bài B";
  list.items[2].path = "/show/b.mp3";
  list.items[2].title = "Bài B lần hai";
  // Two entries share this path, and the doubled slash does not matter because
  // std::filesystem::path compares component by component.
  EXPECT_EQ(song_title(list, std::filesystem::path("/show//b.mp3")), "Bài B");  // the first match, by components
  EXPECT_EQ(song_title(list, std::filesystem::path("/show/c.mp3")), "");
  EXPECT_EQ(song_title(list, std::nullopt), "");

  // 30 characters, most of them two or three bytes long: 22 are kept.
  const std::string title = "Hồng nhan bạc phận ầầầ ỗỗỗ ẩẩẩ";
  // Cutting by bytes could split a character, so the limit counts characters. 65.3 seconds is one
  // minute and 5.3 seconds, with the seconds padded to two digits.
  EXPECT_EQ(song_label(title, 65.3), "🎵 Hồng nhan bạc phận ầầầ 1:05.3");
  EXPECT_EQ(song_label("", 65.3), "🎵  1:05.3");
  // Rounding to tenths happens before the split into minutes: 59.96 becomes 60.0 and carries over
  // to 1:00.0 instead of showing 0:60.0.
  EXPECT_EQ(song_label("Bài B", 59.96), "🎵 Bài B 1:00.0");
}

TEST(QuickToolbarRules, TabLabelsSelectTheirTabs) {
  // The shown label and the tab's name in code do not line up: "Ánh sáng" opens Render and "🎬
  // Render" opens Cinematic. The match takes the whole label, so a bare "Render" finds no tab.
  EXPECT_EQ(tab_for_label("Ánh sáng"), LeftTab::Render);
  EXPECT_EQ(tab_for_label("🎬 Render"), LeftTab::Cinematic);
  EXPECT_EQ(tab_for_label("Góc nhìn"), LeftTab::Cameras);
  EXPECT_EQ(tab_for_label("Tag"), LeftTab::Tag);
  EXPECT_FALSE(tab_for_label("Render"));
}

}  // namespace
}  // namespace tarnis::app
