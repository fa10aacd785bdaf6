// The detection window on the sample stage: the screens' swatches and
// lines, the light types with their drop buttons, the hand corrections and
// their restore, and what it shows without a light engine or a show.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/detection_window.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "mapping/screen_color.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

constexpr float kWidth = 1280.0f;
constexpr float kHeight = 1000.0f;

using lights::detect::FixtureGroup;

FixtureGroup group(std::string key, std::string name, std::uint64_t count, std::uint8_t kind) {
  FixtureGroup g;
  g.key = std::move(key);
  g.name = std::move(name);
  g.count = count;
  g.kind = kind;
  return g;
}

// The control drawn right after the text `shown` on its row (nullptr: the
// row has none).
const ui::RecordedItem* button_after(const ui::Recorder& recorder, std::string_view shown) {
  const auto& items = recorder.items;
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    if (items[i].kind == ui::ItemKind::Text && items[i].shown == shown) {
      const ui::RecordedItem& next = items[i + 1];
      const bool same_row = next.rect.y0 < items[i].rect.y1 && next.rect.y1 > items[i].rect.y0;
      return next.kind == ui::ItemKind::Button && same_row ? &next : nullptr;
    }
  }
  return nullptr;
}

glm::vec2 centre(const ui::RecordedItem& item) {
  return {(item.rect.x0 + item.rect.x1) * 0.5f, (item.rect.y0 + item.rect.y1) * 0.5f};
}

bool drew_starting(const ui::Recorder& recorder, std::string_view prefix) {
  return std::any_of(recorder.texts.begin(), recorder.texts.end(),
                     [&](const std::string& t) { return t.starts_with(prefix); });
}

// Whether some pixel inside `item`'s rectangle of the last frame's picture
// passes `test` (r, g, b).
template <typename Test>
bool has_pixel(const Screenshot& picture, const ui::RecordedItem& item, const Test& test) {
  const auto x0 = static_cast<std::uint32_t>(std::max(item.rect.x0, 0.0f));
  const auto y0 = static_cast<std::uint32_t>(std::max(item.rect.y0, 0.0f));
  const auto x1 = std::min(static_cast<std::uint32_t>(item.rect.x1), picture.width);
  const auto y1 = std::min(static_cast<std::uint32_t>(item.rect.y1), picture.height);
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::uint8_t* p = &picture.rgba[(std::size_t{y} * picture.width + x) * 4];
      if (test(p[0], p[1], p[2])) return true;
    }
  }
  return false;
}

class DetectionWindowTest : public test::GlTest {
 protected:
  // The sample stage with the window open and laid out.
  static std::unique_ptr<test::AppHarness> open() {
    auto h = test::load_sample_stage({.width = kWidth, .height = kHeight});
    if (!h) return nullptr;
    h->app().panels().window<DetectionWindow>().open = true;
    h->frame();
    h->frame();
    return h;
  }
  // A light engine holding `groups` and no fixture, so the window shows
  // exactly these types.
  static void use_groups(App& app, std::vector<FixtureGroup> groups) {
    app.session().engine.emplace(lights::detect::DetectionResult{std::move(groups), {}});
  }
  static void shot(test::AppHarness& h, const char* name) {
    const std::filesystem::path png = std::filesystem::path(::testing::TempDir()) / name;
    EXPECT_TRUE(h.shot(png));
    std::cout << "detection window shot: " << png << '\n';
  }
};

TEST_F(DetectionWindowTest, ScreenSwatchesLinesAndTheScreenResult) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  // Three screens over two surfaces: the third has no area to show.
  ASSERT_GE(s.scene->screens.size(), 2u);
  s.scene->screens.resize(2);
  while (s.project.screens.size() < 3)
    s.project.screens.push_back(project::ScreenConfig::new_("Màn thêm", project::InstanceRule{1}, 1920, 1080));
  s.project.screens.resize(3);
  s.project.screens[2].name = "Màn {} %s";
  app.show_tab(LeftTab::Tag);
  // The window's height follows its contents a frame or two late.
  for (int i = 0; i < 3; ++i) h->frame();

  const ui::Recorder& rec = h->recorder();
  EXPECT_TRUE(rec.drew("🖥 Màn hình: 3"));
  std::vector<const ui::RecordedItem*> swatches;
  for (const ui::RecordedItem& item : rec.items)
    if (item.shown == "■") swatches.push_back(&item);
  ASSERT_EQ(swatches.size(), 3u);
  const Screenshot picture = test::draw_imgui_picture(static_cast<std::uint32_t>(kWidth),
                                                      static_cast<std::uint32_t>(kHeight));
  const std::uint8_t want[3][3] = {{76, 233, 255}, {76, 86, 255}, {212, 76, 255}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const mapping::Rgba8 rule = mapping::screen_color(i);
    EXPECT_TRUE(std::equal(want[i], want[i] + 3, rule.begin()));
    EXPECT_TRUE(has_pixel(picture, *swatches[i], [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
      return r == want[i][0] && g == want[i][1] && b == want[i][2];
    }));
  }
  const ui::RecordedItem* third = rec.find("Màn {} %s · LED · 0 m²", ui::ItemKind::Selectable);
  ASSERT_NE(third, nullptr) << "the third screen's line, its name verbatim, with 0 m²";
  shot(*h, "detection_window.png");

  // A click on the line opens that screen in the LED Screens tab.
  ASSERT_TRUE(h->click_at(centre(*third)));
  EXPECT_EQ(app.screen_map().selected_screen, std::optional<std::size_t>(2));
  EXPECT_EQ(app.panels().left_tab, LeftTab::LedScreens);
  EXPECT_TRUE(app.panels().panels_visible);
  EXPECT_TRUE(app.panels().window<LeftPanel>().open);
}

TEST_F(DetectionWindowTest, TypesDropAndTheProgramsOwnHaveNoDrop) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::LightsConfig& lights = app.session().project.lights;
  lights.not_lights.clear();
  lights.forced = {{"SPOT", project::FixtureKind::Beam}};
  use_groups(app, {group("SPOT#2", "SPOT", 3, 0), group("__vlm_rig_beam", "Beam", 8, 1),
                   group("Laser 10W RGB", "Laser 10W RGB", 2, 9)});
  h->frame();

  const ui::Recorder& rec = h->recorder();
  EXPECT_TRUE(rec.drew("💡 Đèn: 11 cái + 2 laser, 2 loại")) << "the count the status bar gives, lasers named";
  EXPECT_TRUE(rec.drew("Laser: 2"));
  EXPECT_FALSE(rec.drew("Laser 10W RGB ×2 · Laser")) << "lasers have no row";
  EXPECT_TRUE(rec.drew("Beam ×8 · Beam"));
  EXPECT_EQ(button_after(rec, "Beam ×8 · Beam"), nullptr) << "the program's own rig cannot be dropped";
  const ui::RecordedItem* drop = button_after(rec, "SPOT ×3 · Spot");
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->shown, "✖");

  const std::uint64_t generation = app.documents().work().rebuild_generation;
  ASSERT_TRUE(h->click_at(centre(*drop)));
  EXPECT_EQ(lights.not_lights, std::vector<std::string>{"SPOT"}) << "the key without its \"#2\"";
  EXPECT_TRUE(lights.forced.empty());
  ASSERT_TRUE(app.notifier().toast());
  EXPECT_EQ(app.notifier().toast()->shown(), "\"SPOT\" không còn là đèn (đang dựng lại)");
  EXPECT_TRUE(app.documents().work().rebuild_requested || app.documents().work().rebuild_generation > generation);
}

// Dropping a type keeps its row where it stood, dimmed, with a "↺" where
// its "✖" was: the next type's "✖" never slides under the pointer, before
// the show is built again and after; a second click at the same point takes
// the type back, and the list is as it was.
TEST_F(DetectionWindowTest, ADroppedTypeKeepsItsRowSoNothingSlidesUnderThePointer) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::LightsConfig& lights = app.session().project.lights;
  lights.not_lights.clear();
  h->frame();
  // The rectangles of the controls with `id`, top to bottom.
  const auto controls = [&](std::string_view id) {
    std::vector<ui::Rect> out;
    for (const ui::RecordedItem& item : h->recorder().items)
      if (item.id == id) out.push_back(item.rect);
    return out;
  };
  const auto same = [](const ui::Rect& a, const ui::Rect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
  };
  const std::vector<ui::Rect> before = controls("drop");
  ASSERT_GE(before.size(), 2u) << "the sample stage has two types to drop";
  const glm::vec2 at((before[0].x0 + before[0].x1) * 0.5f, (before[0].y0 + before[0].y1) * 0.5f);
  ASSERT_TRUE(h->click_at(at));
  ASSERT_EQ(lights.not_lights.size(), 1u);

  for (const char* moment : {"before the rebuild", "after the rebuild"}) {
    SCOPED_TRACE(moment);
    if (std::string_view(moment) == "after the rebuild") {
      ASSERT_TRUE(h->run_until_loaded());
    }
    h->frame();
    const std::vector<ui::Rect> undrop = controls("undrop");
    ASSERT_EQ(undrop.size(), 1u);
    EXPECT_EQ(undrop[0].y0, before[0].y0) << "the dropped row stays in its place";
    EXPECT_LE(undrop[0].x0, at.x);
    EXPECT_GE(undrop[0].x1, at.x) << "its ↺ is under the pointer";
    const std::vector<ui::Rect> drops = controls("drop");
    ASSERT_EQ(drops.size(), before.size() - 1);
    for (std::size_t i = 0; i < drops.size(); ++i)
      EXPECT_TRUE(same(drops[i], before[i + 1])) << "the ✖ of row " << i + 1 << " moved";
  }

  ASSERT_TRUE(h->click_at(at));
  EXPECT_TRUE(lights.not_lights.empty());
  ASSERT_TRUE(h->run_until_loaded());
  h->frame();
  h->frame();
  EXPECT_TRUE(controls("undrop").empty());
  const std::vector<ui::Rect> after = controls("drop");
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(same(after[i], before[i])) << "row " << i;
}

TEST_F(DetectionWindowTest, OneRestoreUndoesBothCorrectionsOfAName) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::LightsConfig& lights = app.session().project.lights;
  lights.not_lights = {"Beam 230W 7R", "Khói"};
  lights.forced = {{"Beam 230W 7R", project::FixtureKind::Beam}};
  h->frame();

  const ui::Recorder& rec = h->recorder();
  EXPECT_TRUE(rec.drew("Đã sửa tay:"));
  EXPECT_NE(button_after(rec, "✖ Beam 230W 7R (không phải đèn)"), nullptr);
  const ui::RecordedItem* restore = button_after(rec, "💡 Beam 230W 7R → Beam");
  ASSERT_NE(restore, nullptr);
  EXPECT_EQ(restore->shown, "↺");
  const std::uint64_t generation = app.documents().work().rebuild_generation;
  ASSERT_TRUE(h->click_at(centre(*restore)));
  EXPECT_EQ(lights.not_lights, std::vector<std::string>{"Khói"});
  EXPECT_TRUE(lights.forced.empty());
  EXPECT_TRUE(app.documents().work().rebuild_requested || app.documents().work().rebuild_generation > generation);
}

TEST_F(DetectionWindowTest, LasersOnlyAndNoEngine) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  s.project.lights.not_lights = {"Bàn"};
  s.project.lights.forced.clear();

  // Only lasers: no light, the laser count right under the title.
  use_groups(app, {group("Laser A", "Laser A", 4, 9), group("Laser B", "Laser B", 1, 9)});
  h->frame();
  {
    const auto& texts = h->recorder().texts;
    const auto title = std::find(texts.begin(), texts.end(), "💡 Đèn: 0 cái + 5 laser, 0 loại");
    ASSERT_NE(title, texts.end());
    ASSERT_NE(title + 1, texts.end());
    EXPECT_EQ(*(title + 1), "Laser: 5") << "the laser count follows the title directly";
  }

  // No engine: the orange notice, no laser line, the corrections still
  // listed.
  s.engine.reset();
  for (int i = 0; i < 3; ++i) h->frame();
  const ui::Recorder& rec = h->recorder();
  const ui::RecordedItem* notice = rec.find("💡 Không thấy đèn trong model");
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(drew_starting(rec, "Laser:"));
  EXPECT_TRUE(rec.drew("✖ Bàn (không phải đèn)"));
  const Screenshot picture = test::draw_imgui_picture(static_cast<std::uint32_t>(kWidth),
                                                      static_cast<std::uint32_t>(kHeight));
  // Glyph edges blend into the background, so the orange is looked for by
  // its hue: red well above green, green well above blue.
  EXPECT_TRUE(has_pixel(picture, *notice, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return r > 180 && g > 90 && g < 160 && b < 70;
  })) << "the notice is a title, in orange";
  shot(*h, "detection_window_no_engine.png");
}

TEST_F(DetectionWindowTest, WithoutAShowOnlyTheNotice) {
  auto h = open();
  ASSERT_TRUE(h);
  session::Session& s = h->app().session();
  s.scene.reset();
  h->frame();
  const ui::Recorder& rec = h->recorder();
  EXPECT_TRUE(rec.drew("Chưa mở file SKP."));
  EXPECT_FALSE(drew_starting(rec, "🖥 Màn hình:"));
  EXPECT_FALSE(drew_starting(rec, "Cảnh:"));
}

// A file can hold thousands of types: the scroll area stays at its cap and
// only the rows in view are drawn.
TEST_F(DetectionWindowTest, LongTypeListDrawsOnlyTheRowsInView) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  std::vector<FixtureGroup> groups;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = std::to_string(i);
    groups.push_back(group(name, name, 1, 2));
  }
  use_groups(app, std::move(groups));
  for (int i = 0; i < 3; ++i) h->frame();
  const ui::Recorder& rec = h->recorder();
  EXPECT_TRUE(rec.drew("💡 Đèn: 3000 cái, 3000 loại"));
  const auto rows = std::count_if(rec.items.begin(), rec.items.end(),
                                  [](const ui::RecordedItem& item) { return item.shown.ends_with(" ×1 · Wash"); });
  EXPECT_GT(rows, 5);
  EXPECT_LT(rows, 100) << "rows past the scroll area are not submitted";
  EXPECT_LE(app.detection_window().state().height, 560.0f + 100.0f) << "the scroll area holds the list at its cap";
}

// The width is the user's to change; the height follows the contents.
TEST_F(DetectionWindowTest, ResizedWidthStaysAndHeightFollowsTheContents) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  // The height settles a frame after the contents were first measured.
  for (int i = 0; i < 3; ++i) h->frame();
  const ImGuiWindow* window = ImGui::FindWindowByName("###detection");
  ASSERT_NE(window, nullptr);
  EXPECT_FLOAT_EQ(window->Size.x, 440.0f);
  const float full_height = window->Size.y;

  const glm::vec2 grip{window->Pos.x + window->Size.x - 3.0f, window->Pos.y + window->Size.y - 3.0f};
  ASSERT_TRUE(h->drag(grip, grip - glm::vec2(100.0f, 0.0f)));
  for (int i = 0; i < 3; ++i) h->frame();
  EXPECT_NEAR(window->Size.x, 340.0f, 2.0f);
  EXPECT_FLOAT_EQ(app.detection_window().state().width, window->Size.x);

  app.session().scene.reset();
  for (int i = 0; i < 3; ++i) h->frame();
  EXPECT_NEAR(window->Size.x, 340.0f, 2.0f);
  EXPECT_LT(window->Size.y, full_height / 3.0f) << "the lone notice needs no tall window";
}

}  // namespace
}  // namespace tarnis::app
