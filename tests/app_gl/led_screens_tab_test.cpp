// The LED Screens tab driven through the headless App on the sample stage:
// the toolbar against the rebuild flags, the comp size fields, the rows and
// their selection, the end-of-frame commit and the undo steps it makes.
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/led_screens_tab.hpp"
#include "app/objects/undo.hpp"
#include "app/panel.hpp"
#include "app/screen_tab.hpp"
#include "app/work/object_editing.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "mapping/screen_color.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

// The clock stands still while a worker runs, and a loaded machine gives
// the frames and the worker the processor in any ratio: a count of frames
// is no measure of the worker's time, so only the wall-clock limit (far
// past any load) bounds a wait for it.
constexpr int kFramesForAWorker = 1'000'000;


using project::ScreenConfig;

glm::vec2 centre(const ui::RecordedItem& item) {
  return {(item.rect.x0 + item.rect.x1) * 0.5f, (item.rect.y0 + item.rect.y1) * 0.5f};
}

// The recorded items of the rows' `id` ("screen_pick": the selectable,
// "screen_on": the tick box), in row order.
std::vector<const ui::RecordedItem*> row_items(const ui::Recorder& recorder, std::string_view id) {
  std::vector<const ui::RecordedItem*> out;
  for (const ui::RecordedItem& item : recorder.items)
    if (item.id == id) out.push_back(&item);
  return out;
}

std::vector<std::string> names(const std::vector<ScreenConfig>& screens) {
  std::vector<std::string> out;
  for (const ScreenConfig& s : screens) out.push_back(s.name);
  return out;
}

class LedScreensTabTest : public test::GlTest {
 protected:
  void TearDown() override { i18n::set_language("vi"); }

  // The sample stage with the tab shown, tall enough for the list and the
  // editor, the undo history empty.
  static std::unique_ptr<test::AppHarness> open() {
    auto h = test::load_sample_stage({.height = 1400.0f});
    if (!h) return nullptr;
    h->app().show_tab(LeftTab::LedScreens);
    test::staged_editor(h->app()).undo.clear();
    h->frame();
    return h;
  }
  // Frames until no rebuild is asked for or running, then one more that
  // draws the tab on the installed scene.
  static bool rebuilt(test::AppHarness& h) {
    const Work& work = h.app().documents().work();
    const bool done = h.run_until([&] { return !work.rebuild_requested && !work.rebuild_running; }, kFramesForAWorker);
    h.frame();
    return done;
  }
  static std::size_t steps(App& app) { return app.objects().editor().undo.undo_steps().size(); }
  // Types `text` into the drag value `id` as a user does: a double click
  // makes it a text field with its text selected, then Enter.
  static void type_value(test::AppHarness& h, std::string_view id, std::string_view text) {
    const ui::RecordedItem* field = h.recorder().find_id(id);
    ASSERT_NE(field, nullptr) << id;
    h.double_click_at(centre(*field));
    h.type(text);
    h.frame();
    h.press_enter();
    h.frame();
  }
};

// In English: one swatch per row in that screen's colour; the picture is
// kept to be looked at.
TEST_F(LedScreensTabTest, EnglishShotHasColouredSwatches) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  app.documents().set_language("en");
  ASSERT_TRUE(h->run_until([&] { return !app.documents().work().rebuild_requested && !app.documents().work().rebuild_running; },
                           kFramesForAWorker));
  for (int i = 0; i < 3; ++i) h->frame();
  std::vector<const ui::RecordedItem*> swatches;
  for (const ui::RecordedItem& item : h->recorder().items)
    if (item.shown == "■") swatches.push_back(&item);
  ASSERT_EQ(swatches.size(), app.session().project.screens.size());
  const Screenshot picture = test::draw_imgui_picture(1280, 1400);
  for (std::size_t i = 0; i < swatches.size(); ++i) {
    const mapping::Rgba8 want = mapping::screen_color(i);
    const ui::RecordedItem& at = *swatches[i];
    bool found = false;
    for (auto y = static_cast<std::uint32_t>(at.rect.y0); y < static_cast<std::uint32_t>(at.rect.y1); ++y) {
      for (auto x = static_cast<std::uint32_t>(at.rect.x0); x < static_cast<std::uint32_t>(at.rect.x1); ++x) {
        const std::uint8_t* p = &picture.rgba[(std::size_t{y} * picture.width + x) * 4];
        found = found || (p[0] == want[0] && p[1] == want[1] && p[2] == want[2]);
      }
    }
    EXPECT_TRUE(found) << "row " << i;
  }
  const std::filesystem::path png = std::filesystem::path(::testing::TempDir()) / "led_tab_en.png";
  EXPECT_TRUE(h->shot(png));
  std::cout << "LED Screens tab shot: " << png << '\n';
}

TEST_F(LedScreensTabTest, WithoutModelOnlyTheOpeningLine) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  // Drawn alone in a window of the test's, with a recorder of its own.
  app.show_tab(LeftTab::Tag);
  const std::shared_ptr<const skp::SkpModel> model = app.session().model;
  app.session().model.reset();
  ui::Recorder tab;
  h->extra_ui = [&] {
    ImGui::Begin("led probe");
    ui::Recorder* outer = ui::recorder();
    tab.clear();
    ui::set_recorder(&tab);
    app.led_screens_tab().draw();
    ui::set_recorder(outer);
    ImGui::End();
  };
  h->frame();
  h->extra_ui = nullptr;
  app.session().model = model;
  EXPECT_EQ(tab.texts,
            std::vector<std::string>{std::string(i18n::tr(
                "Mở file SketchUp (.skp) để bắt đầu. Có thể kéo-thả file vào cửa sổ."))});
  EXPECT_EQ(tab.items.size(), 1U);
}

TEST_F(LedScreensTabTest, DetectTwiceAndDuplicateRules) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  std::vector<ScreenConfig>& screens = app.session().project.screens;
  const std::vector<ScreenConfig> detected = screens;
  ASSERT_GE(detected.size(), 2U) << "the sample stage's tags give screens";
  // Two screens on the first tag: the first of them stays.
  ScreenConfig first = detected[0];
  first.name = "Đầu";
  ScreenConfig copy = detected[0];
  copy.name = "Bản sao";
  screens = {first, copy};
  h->frame();

  const std::string_view detect = i18n::tr("✨ Tự nhận LED");
  ASSERT_TRUE(h->click(detect));
  ASSERT_TRUE(app.notifier().toast());
  EXPECT_EQ(app.notifier().toast()->shown(), i18n::tr_format("Thêm {n} màn", i18n::arg("n", detected.size() - 1)));
  EXPECT_TRUE(app.documents().work().rebuild_requested);
  ASSERT_EQ(screens.size(), detected.size());
  EXPECT_EQ(screens[0].name, "Đầu");
  for (const ScreenConfig& s : screens) EXPECT_NE(s.name, "Bản sao");
  ASSERT_TRUE(rebuilt(*h));

  ASSERT_TRUE(h->click(detect));
  EXPECT_EQ(app.notifier().toast()->shown(), i18n::tr_format("Thêm {n} màn", i18n::arg("n", 0)));
  EXPECT_TRUE(app.documents().work().rebuild_requested);
  EXPECT_EQ(screens.size(), detected.size());
}

TEST_F(LedScreensTabTest, FacelessButtonFollowsTheSceneAndItsDeleteUndoes) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  std::vector<ScreenConfig>& screens = app.session().project.screens;
  const std::string faceless = i18n::tr_format("🗑 Xoá {} màn không có mặt", 1);
  EXPECT_EQ(h->item(faceless), nullptr) << "every sample screen has faces";

  screens.insert(screens.begin() + 1, ScreenConfig::new_("Ma", project::TagRule{"KHÔNG CÓ TAG NÀY"}, 1920, 1080));
  const std::vector<ScreenConfig> with_ghost = screens;
  test::staged_work(app).rebuild_requested = true;
  h->frame();
  EXPECT_EQ(h->item(faceless), nullptr) << "hidden while the scene does not match the list";
  ASSERT_TRUE(rebuilt(*h));
  ASSERT_NE(h->item(faceless), nullptr);

  app.screen_map().selected_screen = 1;
  h->advance(1.0);
  ASSERT_TRUE(h->click(faceless));
  EXPECT_EQ(names(screens).size(), with_ghost.size() - 1);
  for (const ScreenConfig& s : screens) EXPECT_NE(s.name, "Ma");
  EXPECT_FALSE(app.screen_map().selected_screen);
  EXPECT_TRUE(app.documents().work().rebuild_requested);
  h->frame();
  EXPECT_EQ(h->item(faceless), nullptr);
  ASSERT_TRUE(rebuilt(*h));
  EXPECT_EQ(h->item(faceless), nullptr) << "no screen without faces is left";

  ASSERT_EQ(steps(app), 1U);
  app.objects().undo_redo(false);
  EXPECT_EQ(screens, with_ghost);
  ASSERT_TRUE(rebuilt(*h));
  EXPECT_NE(h->item(faceless), nullptr) << "back with the screen it removed";
}

TEST_F(LedScreensTabTest, AutoLayoutGreyedWhileRebuildingAndUndoable) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  std::vector<ScreenConfig>& screens = s.project.screens;
  const std::string_view layout = i18n::tr("▣ Tự xếp pixel map");
  ASSERT_NE(h->item(layout), nullptr);
  EXPECT_TRUE(h->item(layout)->enabled);
  test::staged_work(app).rebuild_requested = true;
  h->frame();  // started before the panel: running now
  EXPECT_FALSE(h->item(layout)->enabled);
  ASSERT_TRUE(rebuilt(*h));
  EXPECT_TRUE(h->item(layout)->enabled);

  // A placed screen with a warp, masks and a slice link, and a disabled
  // screen that the layout must leave as it is.
  ASSERT_TRUE(s.scene);
  ASSERT_GE(screens.size(), 2U);
  ASSERT_GT(s.scene->screens[0].area, 0.0f);
  screens[0].quad = std::array<project::RectPoint, 4>{{{0.1f, 0.0f}, {1.0f, 0.1f}, {0.9f, 1.0f}, {0.0f, 0.9f}}};
  screens[0].masks = {project::Mask{{{{0.2f, 0.2f}, {0.5f, 0.2f}, {0.4f, 0.6f}}}, false}};
  screens[0].slice = "Screen 1 / Slice 1";
  screens[0].rect = {5.0f, 6.0f, 7.0f, 8.0f};
  screens[1].enabled = false;
  screens[1].rect = {1.0f, 2.0f, 3.0f, 4.0f};
  const std::vector<ScreenConfig> before = screens;
  h->advance(1.0);
  ASSERT_TRUE(h->click(layout));
  EXPECT_FALSE(screens[0].quad);
  EXPECT_TRUE(screens[0].masks.empty());
  EXPECT_FALSE(screens[0].slice);
  EXPECT_NE(screens[0].rect, before[0].rect);
  EXPECT_EQ(screens[1], before[1]);
  ASSERT_EQ(steps(app), 1U);
  app.objects().undo_redo(false);
  EXPECT_EQ(screens, before);
}

TEST_F(LedScreensTabTest, CompSizeIsClampedAndMakesNoStep) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  std::array<std::uint32_t, 2>& size = app.session().project.comp_size;
  type_value(*h, "comp_w", "8");
  EXPECT_EQ(size[0], 16U);
  type_value(*h, "comp_h", "20000");
  EXPECT_EQ(size[1], 16384U);
  EXPECT_EQ(steps(app), 0U);
}

// A live source sets the comp size: the tab says so beside the size fields,
// and counts the screens that its smaller comp leaves partly outside.
TEST_F(LedScreensTabTest, SaysWhenALiveSourceSetsTheCompAndWhatFallsOutside) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  ASSERT_GE(s.project.screens.size(), 2U);
  s.project.comp_size = {1920, 1080};
  for (ScreenConfig& screen : s.project.screens) screen.rect = {0, 0, 100, 100};
  s.project.screens[0].rect = {1200, 0, 600, 300};   // inside 1920 × 1080, past 1280
  s.project.screens[1].rect = {0, 600, 400, 400};    // past 720
  h->frame();
  EXPECT_FALSE(h->recorder().drew("Comp theo nguồn của Comp 1 (1280 × 720)"));
  EXPECT_FALSE(h->recorder().drew("2 màn nằm ngoài comp"));

  // Screens placed by hand: the automatic layout would move them inside.
  app.documents().pixel_map_layout().placed_by_hand();
  // A source that sends nothing, so that only the size set here arrives.
  s.set_main_source(project::NoSignal{});
  s.main_size = std::pair<std::uint32_t, std::uint32_t>(1280, 720);
  h->frame();
  h->frame();
  EXPECT_EQ(s.project.comp_size, (std::array<std::uint32_t, 2>{1280, 720}));
  EXPECT_TRUE(h->recorder().drew("Comp theo nguồn của Comp 1 (1280 × 720)"));
  EXPECT_TRUE(h->recorder().drew("2 màn nằm ngoài comp"));
  app.documents().set_language("en");
  h->frame();
  EXPECT_TRUE(h->recorder().drew("The comp follows Comp 1's source (1280 × 720)"));
  EXPECT_TRUE(h->recorder().drew("2 screens lie outside the comp"));
}

TEST_F(LedScreensTabTest, HideFacesAsksRebuildWithoutStep) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  const bool hidden = app.session().project.hide_screen_tag_faces;
  ASSERT_TRUE(h->click(i18n::tr("Ẩn hình gốc của mặt LED (tránh chớp)")));
  EXPECT_NE(app.session().project.hide_screen_tag_faces, hidden);
  EXPECT_TRUE(app.documents().work().rebuild_requested);
  EXPECT_EQ(steps(app), 0U);
}

TEST_F(LedScreensTabTest, RowsTickAndSelect) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  std::vector<ScreenConfig>& screens = app.session().project.screens;
  ASSERT_GE(screens.size(), 3U);
  const auto rows = [&] { return row_items(h->recorder(), "screen_pick"); };
  ASSERT_EQ(rows().size(), screens.size());
  ASSERT_EQ(app.screen_map().selected_screen, 0U) << "the load selects the first screen";
  EXPECT_TRUE(rows()[0]->selected);

  // Unticking a row: one step and a rebuild.
  h->advance(1.0);
  ASSERT_TRUE(h->click_at(centre(*row_items(h->recorder(), "screen_on")[1])));
  EXPECT_FALSE(screens[1].enabled);
  EXPECT_TRUE(app.documents().work().rebuild_requested);
  EXPECT_EQ(steps(app), 1U);

  // Ctrl+click joins the primary and the row; the selection is no step.
  h->hold_modifiers(true, false);
  ASSERT_TRUE(h->click_at(centre(*rows()[2])));
  h->hold_modifiers(false, false);
  EXPECT_EQ(app.screen_map().selected_screen, 2U);
  EXPECT_EQ(app.led_screens_tab().state().multi_selection, (std::vector<std::size_t>{0, 2}));
  h->frame();
  EXPECT_TRUE(rows()[0]->selected);
  EXPECT_FALSE(rows()[1]->selected);
  EXPECT_TRUE(rows()[2]->selected);
  ASSERT_TRUE(h->click(i18n::tr("Bỏ chọn")));
  EXPECT_TRUE(app.led_screens_tab().state().multi_selection.empty());
  EXPECT_EQ(app.screen_map().selected_screen, 2U);
  h->frame();
  EXPECT_EQ(h->item(i18n::tr("Bỏ chọn")), nullptr);

  ASSERT_TRUE(h->click(i18n::tr("Chọn hết")));
  EXPECT_EQ(app.led_screens_tab().state().multi_selection.size(), screens.size());
  ASSERT_TRUE(h->click_at(centre(*rows()[1])));
  EXPECT_EQ(app.screen_map().selected_screen, 1U);
  EXPECT_TRUE(app.led_screens_tab().state().multi_selection.empty());
  EXPECT_EQ(steps(app), 1U);
}

// The editor's fields, through the tab's commit: a drag whose pauses stay
// under 0.8 s is one step, a longer pause starts another; a rename is a
// step without a rebuild.
TEST_F(LedScreensTabTest, EditorEditsBecomeMergedSteps) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  std::vector<ScreenConfig>& screens = app.session().project.screens;
  ASSERT_TRUE(rebuilt(*h));
  ASSERT_EQ(app.screen_map().selected_screen, 0U);
  const ui::RecordedItem* field = h->recorder().find_id("w");
  ASSERT_NE(field, nullptr);
  const glm::vec2 at = centre(*field);
  const float width = screens[0].rect[2];
  h->move_to(at);
  h->frame();
  h->hold_button(0, true);
  h->frame();
  float x = at.x;
  const auto nudge = [&] {
    x += 4.0f;
    h->move_to({x, at.y});
    h->frame();
  };
  // Two seconds of dragging, a change every 0.4 s.
  for (int i = 0; i < 6; ++i) {
    nudge();
    h->advance(0.4);
  }
  EXPECT_GT(screens[0].rect[2], width);
  EXPECT_EQ(steps(app), 1U);
  h->advance(0.4);  // 0.8 s since the last change
  nudge();
  h->hold_button(0, false);
  h->frame();
  EXPECT_EQ(steps(app), 2U);
  EXPECT_FALSE(app.documents().work().rebuild_requested);

  h->advance(1.0);
  const std::string name = screens[0].name;
  const ui::RecordedItem* name_field = h->recorder().find_id("name");
  ASSERT_NE(name_field, nullptr);
  ASSERT_TRUE(h->click_at(centre(*name_field)));
  h->type("X");
  h->frame();
  EXPECT_NE(screens[0].name, name);
  EXPECT_EQ(steps(app), 3U);
  EXPECT_FALSE(app.documents().work().rebuild_requested);
  EXPECT_FALSE(app.documents().work().rebuild_running);
}

TEST_F(LedScreensTabTest, CommitCarriesOutOnlyADeleteInRange) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  std::vector<ScreenConfig>& screens = app.session().project.screens;
  ASSERT_TRUE(rebuilt(*h));
  ASSERT_GE(screens.size(), 3U);
  screens.resize(3);
  const std::vector<ScreenConfig> three = screens;
  app.screen_map().selected_screen = 2;
  app.led_screens_tab().state().multi_selection = {0, 1};

  app.led_screens_tab().snapshot();
  ScreenTabFrame past;
  past.delete_request = 3;
  app.led_screens_tab().commit(past);
  EXPECT_EQ(screens, three);
  EXPECT_EQ(app.screen_map().selected_screen, 2U);
  EXPECT_EQ(app.led_screens_tab().state().multi_selection.size(), 2U);
  EXPECT_FALSE(app.documents().work().rebuild_requested);
  EXPECT_EQ(steps(app), 0U);

  app.led_screens_tab().snapshot();
  ScreenTabFrame second;
  second.delete_request = 1;
  app.led_screens_tab().commit(second);
  EXPECT_EQ(names(screens), (std::vector<std::string>{three[0].name, three[2].name}));
  EXPECT_FALSE(app.screen_map().selected_screen);
  EXPECT_TRUE(app.led_screens_tab().state().multi_selection.empty());
  EXPECT_TRUE(app.documents().work().rebuild_requested);
  ASSERT_EQ(steps(app), 1U);
  app.objects().undo_redo(false);
  EXPECT_EQ(screens, three);
}

// Widths typed within the merge window are one step that holds the list
// from before the first; the next step, after the window, holds the list
// as those edits left it (the tab's copy follows a merged push too).
TEST_F(LedScreensTabTest, MergedEditsAreOneStepAndTheNextStartsFromThem) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  std::vector<ScreenConfig>& screens = app.session().project.screens;
  app.screen_map().selected_screen = 0;
  h->frame();
  h->frame();
  test::staged_editor(app).undo.clear();
  const std::vector<ScreenConfig> start = screens;
  for (const std::string_view width : {"300", "301", "302"}) type_value(*h, "w", width);
  EXPECT_EQ(screens[0].rect[2], 302.0f);
  ASSERT_EQ(steps(app), 1U);
  EXPECT_EQ(app.objects().editor().undo.undo_steps().back().screens, start);
  const std::vector<ScreenConfig> typed = screens;
  h->advance(1.0);
  h->frame();
  type_value(*h, "w", "400");
  ASSERT_EQ(steps(app), 2U);
  EXPECT_EQ(app.objects().editor().undo.undo_steps().back().screens, typed);
  app.objects().undo_redo(false);
  EXPECT_EQ(screens, typed);
  app.objects().undo_redo(false);
  EXPECT_EQ(screens, start);
}

// One random change of the kind a screen edit, a load, a Resolume follow or
// the network makes: any field of a screen, its masks, screens added,
// removed or swapped, or a write of the value a field already holds.
void change_screens(std::mt19937& rng, std::vector<ScreenConfig>& screens) {
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const auto number = [&] { return static_cast<float>(pick(1000)) * 0.5f; };
  if (screens.empty() || pick(12) == 0) {
    ScreenConfig added = ScreenConfig::new_("Màn " + std::to_string(pick(100000)), project::TagRule{"LED"}, 1920, 1080);
    screens.insert(screens.begin() + static_cast<std::ptrdiff_t>(pick(screens.size() + 1)), std::move(added));
    return;
  }
  ScreenConfig& s = screens[pick(screens.size())];
  switch (pick(15)) {
    case 0: s.name += "x"; break;
    case 1: s.enabled = !s.enabled; break;
    case 2: s.rect[pick(4)] = number(); break;
    case 3: s.rules.push_back(project::MaterialRule{"Vật liệu " + std::to_string(pick(10))}); break;
    case 4:
      if (s.masks.empty() || s.masks[0].contours.empty() || s.masks[0].contours[0].empty()) {
        s.masks.push_back(project::Mask{{{{0.1f, 0.1f}, {0.9f, 0.1f}, {0.5f, 0.8f}}}, false});
      } else {
        std::vector<project::RectPoint>& contour = s.masks[0].contours[0];
        contour[pick(contour.size())][pick(2)] = number() / 1000.0f;
      }
      break;
    case 5: s.masks.push_back(project::Mask{{{{0.2f, 0.2f}, {0.4f, 0.3f}, {0.3f, 0.6f}}}, pick(2) == 0}); break;
    case 6: s.masks.clear(); break;
    case 7:
      s.rotation = static_cast<project::PictureTurn>(pick(4));
      s.flip_x = pick(2) == 0;
      break;
    case 8: s.quad = std::array<project::RectPoint, 4>{{{0, 0}, {1, 0}, {number(), 1}, {0, 1}}}; break;
    case 9:
      s.slice = "Screen " + std::to_string(pick(3)) + " / Slice";
      s.slice_id = pick(5);
      break;
    case 10: screens.erase(screens.begin() + static_cast<std::ptrdiff_t>(pick(screens.size()))); break;
    case 11: std::swap(s, screens[pick(screens.size())]); break;
    case 12:
      s.kind = static_cast<project::ScreenKind>(pick(3));
      s.input = static_cast<std::uint32_t>(pick(3));
      s.brightness = number();
      break;
    case 13: s.drop_started = ScreenConfig::Clock::time_point(ScreenConfig::Clock::duration(pick(1000))); break;
    default: s = ScreenConfig(s); break;  // the same value written again
  }
}

// Frames of the tab mixing its own edits with changes made between its
// frames (direct writes, undo, redo, a whole new list, the Resolume
// window's message): each frame that changed the list is exactly one new
// undo step holding a plain copy of the list from just before that frame,
// whatever happened outside; a frame that changed nothing adds none.
TEST_F(LedScreensTabTest, EveryTabFrameIsOneStepOfTheListBeforeIt) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  std::vector<ScreenConfig>& screens = app.session().project.screens;
  LedScreensTab& tab = app.led_screens_tab();
  for (const unsigned seed : {1U, 2U, 3U}) {
    std::mt19937 rng(seed);
    const auto chance = [&](unsigned percent) { return std::uniform_int_distribution<unsigned>(0, 99)(rng) < percent; };
    tab.snapshot();
    for (int f = 0; f < 150; ++f) {
      // Between the tab's frames.
      if (chance(40)) {
        switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
          case 0: app.objects().undo_redo(false); break;
          case 1: app.objects().undo_redo(true); break;
          case 2: {
            std::vector<ScreenConfig> loaded = screens;
            change_screens(rng, loaded);
            screens = std::move(loaded);
            break;
          }
          case 3:
            change_screens(rng, screens);
            tab.on_message(PanelMessage::ScreensChangedOutside);
            break;
          default: change_screens(rng, screens); break;
        }
      }
      if (steps(app) >= objects::kMaxUndoSteps - 1) test::staged_editor(app).undo.clear();
      const std::vector<ScreenConfig> before = screens;
      const std::size_t steps_before = steps(app);
      app.objects().forget_undo_merge();
      // The tab's frame.
      tab.snapshot();
      const int edits = chance(60) ? std::uniform_int_distribution<int>(1, 3)(rng) : 0;
      for (int e = 0; e < edits; ++e) change_screens(rng, screens);
      ScreenTabFrame frame;
      tab.commit(frame);
      const std::string at = "seed " + std::to_string(seed) + ", frame " + std::to_string(f);
      if (screens == before) {
        EXPECT_EQ(steps(app), steps_before) << at;
      } else {
        ASSERT_EQ(steps(app), steps_before + 1) << at;
        EXPECT_EQ(app.objects().editor().undo.undo_steps().back().screens, before) << at;
        EXPECT_EQ(app.objects().editor().undo.undo_steps().back().label, "Sửa màn LED") << at;
      }
    }
  }
}

}  // namespace
}  // namespace tarnis::app
