// The screen editor's geometry section, actions, picture turn and crop
// editor, driven through the headless App on the sample stage. Most tests
// draw the editor of screen 0 in a window of their own (the left panel shows
// another tab) so that the notices it raises can be read; undo steps and
// deletion, which the LED Screens tab's commit makes, go through the tab.
#include <gtest/gtest.h>

#include <imgui.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "app/led_screens_tab.hpp"
#include "app/screen_tab.hpp"
#include "app/work/object_editing.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

// The clock stands still while a worker runs, and a loaded machine gives
// the frames and the worker the processor in any ratio: a count of frames
// is no measure of the worker's time, so only the wall-clock limit (far
// past any load) bounds a wait for it.
constexpr int kFramesForAWorker = 1'000'000;


glm::vec2 centre(const ui::RecordedItem& item) {
  return {0.5f * (item.rect.x0 + item.rect.x1), 0.5f * (item.rect.y0 + item.rect.y1)};
}

class ScreenMappingTest : public test::GlTest {
 protected:
  // The sample stage, screen 0 on the main comp with a flat 12 × 4 m
  // surface. With `in_tab` the editor is the LED Screens tab's own.
  std::unique_ptr<test::AppHarness> open(bool in_tab = false) {
    auto h = test::load_sample_stage({.height = 1400.0f});
    if (!h) return nullptr;
    App& app = h->app();
    session::Session& s = app.session();
    if (s.project.screens.empty() || s.scene->screens.empty()) {
      ADD_FAILURE() << "the sample stage has no screen";
      return nullptr;
    }
    scene::ScreenSurface& surface = s.scene->screens[0];
    surface.size = {12.0f, 4.0f};
    surface.curved = false;
    surface.rect.reset();
    s.project.screens[0].rect = {0.0f, 0.0f, 1920.0f, 1080.0f};
    s.project.screens[0].input = 0;
    s.project.comp_size = {1920, 1080};
    if (in_tab) {
      app.show_tab(LeftTab::LedScreens);
      app.screen_map().selected_screen = 0;
      h->frame();
      return h;
    }
    app.show_tab(LeftTab::Render);
    h->extra_ui = [this, &app] {
      ImGui::SetNextWindowPos(ImVec2(640.0f, 0.0f));
      ImGui::SetNextWindowSize(ImVec2(640.0f, 1400.0f));
      ImGui::Begin("screen mapping under test", nullptr, ImGuiWindowFlags_NoSavedSettings);
      ScreenTabFrame frame;
      app.led_screens_tab().screen_editor(frame, index_);
      mapping_ |= frame.mapping;
      rebuild_ |= frame.rebuild;
      ImGui::End();
    };
    h->frame();
    h->frame();
    return h;
  }

  // Clicks the last drawn item of `kind` showing `shown` (a drop-down's
  // entry, drawn after the editor's rows), after one frame in which the
  // drop-down just opened takes its place.
  static bool click_kind(test::AppHarness& h, std::string_view shown, ui::ItemKind kind) {
    h.frame();
    const std::vector<ui::RecordedItem>& items = h.recorder().items;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (it->kind == kind && it->shown == shown) return h.click_at(centre(*it));
    }
    return false;
  }

  void reset_flags() { mapping_ = rebuild_ = false; }

  std::size_t index_ = 0;
  bool mapping_ = false;
  bool rebuild_ = false;
};

TEST_F(ScreenMappingTest, ProjectionAndFrameRows) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::ScreenConfig& screen = app.session().project.screens[0];
  scene::ScreenSurface& surface = app.session().scene->screens[0];
  ASSERT_TRUE(h->click("Hình học (nâng cao)"));
  EXPECT_NE(h->item("Tự động (phẳng)"), nullptr);
  EXPECT_EQ(h->item("Theo tấm LED"), nullptr) << "no frame row on a flat, untilted surface";

  struct Step {
    const char* click;
    bool set;
    project::Projection projection;
  };
  const Step steps[] = {
      {"Phẳng", true, project::Projection::Planar},
      {"Cong (trụ)", true, project::Projection::Cylindrical},
      {"Tự động (phẳng)", false, project::Projection::Planar},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.click);
    reset_flags();
    ASSERT_TRUE(h->click(step.click));
    EXPECT_EQ(screen.projection_set, step.set);
    EXPECT_EQ(screen.projection, step.projection);
    EXPECT_TRUE(rebuild_);
    EXPECT_FALSE(mapping_);
  }

  // A curved surface: the automatic choice says so and the frame row shows
  // the stored mode; choosing it again raises nothing.
  surface.curved = true;
  screen.frame = project::FrameMode::Panel;
  h->frame();
  EXPECT_NE(h->item("Tự động (cong)"), nullptr);
  const ui::RecordedItem* panel = h->item("Theo tấm LED");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->selected);
  reset_flags();
  ASSERT_TRUE(h->click("Theo tấm LED"));
  EXPECT_FALSE(mapping_);
  ASSERT_TRUE(h->click("Thẳng đứng"));
  EXPECT_EQ(screen.frame, project::FrameMode::Upright);
  EXPECT_TRUE(mapping_);
  EXPECT_FALSE(rebuild_);
}

TEST_F(ScreenMappingTest, FaceRulesAddAndRemove) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  const std::shared_ptr<const skp::SkpModel> model = app.session().model;
  ASSERT_TRUE(model && !model->tags.empty() && !model->materials.empty());
  project::ScreenConfig& screen = app.session().project.screens[0];
  screen.rules.clear();
  ASSERT_TRUE(h->click("Hình học (nâng cao)"));

  const std::string tag = model->tags.front().name;
  for (int i = 0; i < 2; ++i) {
    reset_flags();
    ASSERT_TRUE(h->click("+ Thêm tag"));
    ASSERT_TRUE(click_kind(*h, tag, ui::ItemKind::Selectable));
    EXPECT_TRUE(rebuild_);
  }
  ASSERT_TRUE(h->click("+ Thêm vật liệu"));
  ASSERT_TRUE(click_kind(*h, model->materials.front().name, ui::ItemKind::Selectable));
  screen.rules.push_back(project::InstanceRule{42});
  h->frame();
  ASSERT_EQ(screen.rules.size(), 4u);
  EXPECT_EQ(screen.rules[0], screen.rules[1]) << "nothing stops the same rule twice";
  EXPECT_TRUE(h->recorder().drew("Tag: " + tag));
  EXPECT_TRUE(h->recorder().drew("Vật liệu: " + model->materials.front().name));
  EXPECT_TRUE(h->recorder().drew("Group/Component #42"));

  reset_flags();
  ASSERT_TRUE(h->click("✖"));
  EXPECT_TRUE(rebuild_);
  ASSERT_EQ(screen.rules.size(), 3u);
  EXPECT_EQ(screen.rules[0], project::ScreenRule(project::TagRule{tag}));

  // Without a model the pickers go; the rows stay.
  app.session().model.reset();
  h->frame();
  EXPECT_EQ(h->item("+ Thêm tag"), nullptr);
  EXPECT_NE(h->item("✖"), nullptr);
  app.session().model = model;
}

TEST_F(ScreenMappingTest, LookAtFliesToTheScreen) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  scene::ScreenSurface& surface = app.session().scene->screens[0];
  surface.size = {1.0f, 1.0f};
  surface.centre = {0.0f, 9.6f, 5.2f};
  surface.front = {0.0f, -1.0f, 0.0f};
  app.view().flight.reset();
  h->frame();
  ASSERT_TRUE(h->click("🎯 Nhìn màn này"));
  ASSERT_TRUE(app.view().flight);
  const project::Camera& to = app.view().flight->to;
  EXPECT_NEAR(to.yaw, 0.0f, 1e-5f);
  EXPECT_NEAR(to.pitch, -0.1651f, 1e-4f);
  EXPECT_NEAR(to.distance, 3.0414f, 1e-4f);
  EXPECT_NEAR(to.fov_y_deg, 45.0f, 1e-6f);
  const glm::vec3 eye = to.eye();
  EXPECT_NEAR(eye.y, 6.6f, 1e-4f);
  EXPECT_NEAR(eye.z, 5.7f, 1e-4f);

  // A screen with no surface yet: nothing happens.
  session::Session& s = app.session();
  s.project.screens.resize(s.scene->screens.size() + 1);
  index_ = s.project.screens.size() - 1;
  app.view().flight.reset();
  h->frame();
  ASSERT_TRUE(h->click("🎯 Nhìn màn này"));
  EXPECT_FALSE(app.view().flight);
}

TEST_F(ScreenMappingTest, InTabGeometryAndDelete) {
  auto h = open(/*in_tab=*/true);
  ASSERT_TRUE(h);
  App& app = h->app();
  std::vector<project::ScreenConfig>& screens = app.session().project.screens;
  screens.resize(1);
  screens[0].projection_set = true;
  screens[0].projection = project::Projection::Planar;
  h->frame();
  ASSERT_TRUE(h->click("Hình học (nâng cao)"));
  test::staged_editor(app).undo.clear();
  test::staged_work(app).rebuild_requested = false;

  // The selected choice again: a rebuild, but the list is unchanged.
  ASSERT_TRUE(h->click("Phẳng"));
  EXPECT_TRUE(app.documents().work().rebuild_requested);
  EXPECT_TRUE(app.objects().editor().undo.undo_steps().empty());

  // The rebuild runs on a worker; the scene it installs lays the geometry
  // section out anew and moves the button below it. A click aimed before
  // and pressed after that lands elsewhere, as it would for a user: aim at
  // the scene the rebuild leaves.
  ASSERT_TRUE(h->run_until_loaded(kFramesForAWorker));
  ASSERT_TRUE(h->click("🗑 Xoá màn"));
  EXPECT_TRUE(screens.empty());
  EXPECT_FALSE(app.screen_map().selected_screen);
  h->frame();
  EXPECT_EQ(h->item("🗑 Xoá màn"), nullptr) << "no editor left";
  ASSERT_EQ(app.objects().editor().undo.undo_steps().size(), 1u);
  EXPECT_EQ(app.objects().editor().undo.undo_steps().front().label, "Sửa màn LED");
  app.objects().undo_redo(false);
  EXPECT_EQ(screens.size(), 1u);
}

// The angle fields of the turn panel, drawn in the order Z, X, Y.
const ui::RecordedItem* angle_field(test::AppHarness& h, std::size_t axis_in_order) {
  std::size_t seen = 0;
  for (const ui::RecordedItem& item : h.recorder().items) {
    if (item.id == "angle" && seen++ == axis_in_order) return &item;
  }
  return nullptr;
}

TEST_F(ScreenMappingTest, TurnPanelTable) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  std::vector<project::ScreenConfig>& screens = app.session().project.screens;
  screens.resize(std::max<std::size_t>(screens.size(), 3));
  app.screen_map().selected_screen = 0;
  app.led_screens_tab().state().multi_selection = {1};
  app.view().turn_step = 15.0f;
  h->frame();
  ASSERT_TRUE(h->click("Xoay hình trên mặt LED theo trục X · Y · Z (2 màn)"));

  struct Step {
    const char* what;
    std::array<float, 3> a, b;  // turns before: the primary's, the other's
    const char* click;          // shown text of the button; nullptr: none
    const char* id;             // or its id (the first drawn: the X row's)
    std::array<float, 3> a_after, b_after;
    bool mapping;
  };
  const Step steps[] = {
      {"plus step", {10, 1, 2}, {30, 3, 4}, nullptr, "plus", {25, 1, 2}, {45, 3, 4}, true},
      {"past 180", {170, 0, 0}, {0, 0, 0}, nullptr, "plus", {-175, 0, 0}, {15, 0, 0}, true},
      {"flip", {10, 0, 0}, {10, 0, 0}, nullptr, "flip", {-170, 0, 0}, {-170, 0, 0}, true},
      {"flip back", {-170, 0, 0}, {-170, 0, 0}, nullptr, "flip", {10, 0, 0}, {10, 0, 0}, true},
      {"Z half", {0, 0, 180}, {0, 0, -180}, "180°", nullptr, {0, 0, 0}, {0, 0, 0}, true},
      {"minus step Z", {0, 0, 0}, {0, 0, 0}, "⟳ 15", nullptr, {0, 0, -15}, {0, 0, -15}, true},
      {"both ends kept", {0, 0, -180}, {0, 0, 180}, nullptr, nullptr, {0, 0, -180}, {0, 0, 180}, false},
      {"stored 400", {0, 0, 400}, {0, 0, 0}, nullptr, nullptr, {0, 0, 40}, {0, 0, 0}, true},
      {"NaN once", {0, 0, std::nanf("")}, {0, 0, 0}, nullptr, nullptr, {0, 0, 0}, {0, 0, 0}, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    screens[0].turn = step.a;
    screens[1].turn = step.b;
    h->frame();
    reset_flags();
    if (step.click) {
      ASSERT_TRUE(click_kind(*h, step.click, ui::ItemKind::Button));
    } else if (step.id) {
      const ui::RecordedItem* item = h->recorder().find_id(step.id);
      ASSERT_NE(item, nullptr);
      ASSERT_TRUE(h->click_at(centre(*item)));
    } else {
      // The first frame above already applied: set the turns again and look once.
      screens[0].turn = step.a;
      screens[1].turn = step.b;
      h->frame();
    }
    EXPECT_EQ(screens[0].turn, step.a_after);
    EXPECT_EQ(screens[1].turn, step.b_after);
    EXPECT_EQ(mapping_, step.mapping);
  }
  // Once 0, the NaN's axis stays still.
  reset_flags();
  h->frame();
  EXPECT_FALSE(mapping_);

  // Dragging X to 12 sets both; Y and Z stay each screen's own.
  screens[0].turn = {10, 1, 2};
  screens[1].turn = {30, 3, 4};
  h->frame();
  const ui::RecordedItem* x_field = angle_field(*h, 1);
  ASSERT_NE(x_field, nullptr);
  ASSERT_TRUE(h->double_click_at(centre(*x_field)));
  h->type("12");  // the field's text is selected whole
  h->press_enter();
  h->frame();
  EXPECT_EQ(screens[0].turn, (std::array<float, 3>{12, 1, 2}));
  EXPECT_EQ(screens[1].turn, (std::array<float, 3>{12, 3, 4}));

  // A reset turns every target back, three of them here.
  app.led_screens_tab().state().multi_selection = {1, 2};
  screens[2].turn = {5, 6, 7};
  h->frame();
  ASSERT_TRUE(h->click("↺ Về hướng tự nhận"));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(screens[i].turn, (std::array<float, 3>{0, 0, 0})) << i;
}

TEST_F(ScreenMappingTest, QuarterTurnsAndMirrors) {
  auto h = open();
  ASSERT_TRUE(h);
  project::ScreenConfig& screen = h->app().session().project.screens[0];
  screen.rotation = project::PictureTurn::R90;
  h->frame();
  reset_flags();
  ASSERT_TRUE(click_kind(*h, "90°", ui::ItemKind::Selectable));
  EXPECT_FALSE(mapping_) << "the current quarter turn again";
  ASSERT_TRUE(click_kind(*h, "270°", ui::ItemKind::Selectable));
  EXPECT_EQ(screen.rotation, project::PictureTurn::R270);
  EXPECT_TRUE(mapping_);
  reset_flags();
  ASSERT_TRUE(h->click("Lật ngang"));
  EXPECT_TRUE(screen.flip_x);
  EXPECT_TRUE(mapping_);
  EXPECT_FALSE(rebuild_);
}

TEST_F(ScreenMappingTest, PopupTurnIsOneStep) {
  auto h = open(/*in_tab=*/true);
  ASSERT_TRUE(h);
  App& app = h->app();
  std::vector<project::ScreenConfig>& screens = app.session().project.screens;
  screens[0].turn = {0, 0, 0};
  test::staged_pick(app) = PickTarget{.screen = 0, .pointer = {300.0f, 300.0f}};
  h->frame();
  h->frame();
  test::staged_editor(app).undo.clear();
  ASSERT_TRUE(h->recorder().drew("Xoay hình trên mặt LED theo trục X · Y · Z"));
  ASSERT_TRUE(click_kind(*h, "⟲ 90°", ui::ItemKind::Button));
  ASSERT_TRUE(click_kind(*h, "⟲ 90°", ui::ItemKind::Button));
  EXPECT_EQ(screens[0].turn[2], 180.0f);
  EXPECT_TRUE(app.objects().pick_target()) << "the popup stays open";
  const auto& steps = app.objects().editor().undo.undo_steps();
  ASSERT_EQ(steps.size(), 1u) << "quick clicks merge into one step";
  EXPECT_EQ(steps.front().label, "Xoay hình màn LED");
  app.objects().undo_redo(false);
  EXPECT_EQ(screens[0].turn[2], 0.0f);
}

TEST_F(ScreenMappingTest, CropTable) {
  auto h = open();
  ASSERT_TRUE(h);
  project::ScreenConfig& screen = h->app().session().project.screens[0];
  screen.rect = {480.0f, 0.0f, 960.0f, 1080.0f};
  h->frame();
  EXPECT_TRUE(h->recorder().drew("✂ Cắt vùng comp · 1920×1080 px"));
  EXPECT_TRUE(h->recorder().drew("UV offset 0.2500, 0.0000 · UV scale 0.5000, 1.0000"));

  reset_flags();
  h->hold_modifiers(false, true);
  ASSERT_TRUE(h->click("▶"));
  h->hold_modifiers(false, false);
  EXPECT_EQ(screen.rect, (std::array<float, 4>{490.0f, 0.0f, 960.0f, 1080.0f}));
  EXPECT_TRUE(mapping_);

  struct Case {
    std::array<float, 4> before, after;
  };
  const Case cases[] = {
      {{10.5f, 2.49f, 100.5f, 50.5f}, {11.0f, 2.0f, 101.0f, 51.0f}},
      {{10.0f, 2.0f, 100.0f, 50.0f}, {10.0f, 2.0f, 100.0f, 50.0f}},  // still a click: the flag
  };
  for (const Case& c : cases) {
    screen.rect = c.before;
    h->frame();
    reset_flags();
    ASSERT_TRUE(h->click("Làm tròn px"));
    EXPECT_EQ(screen.rect, c.after);
    EXPECT_TRUE(mapping_);
  }
}

TEST_F(ScreenMappingTest, CropPreviewOutlinesTheMaskOfATurnedFlippedScreen) {
  auto h = open();
  ASSERT_TRUE(h);
  project::ScreenConfig& screen = h->app().session().project.screens[0];
  screen.rect = {0.0f, 0.0f, 1920.0f, 1080.0f};
  screen.rotation = project::PictureTurn::R90;
  screen.flip_x = true;
  project::Mask mask;
  mask.contours.push_back({{0.1f, 0.1f}, {0.5f, 0.1f}, {0.3f, 0.6f}});
  screen.masks = {mask};
  for (int i = 0; i < 5; ++i) h->frame();
  const std::optional<Screenshot> masked = h->picture();
  ASSERT_TRUE(masked);
  screen.masks.clear();
  for (int i = 0; i < 5; ++i) h->frame();
  const std::optional<Screenshot> plain = h->picture();
  ASSERT_TRUE(plain);
  // The outline's own yellow, well apart from what the preview shows anyway.
  EXPECT_GT(test::pixels_near(*masked, 255, 210, 60, 24), test::pixels_near(*plain, 255, 210, 60, 24) + 40);
}

}  // namespace
}  // namespace tarnis::app
