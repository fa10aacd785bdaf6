// The screen editor driven through the headless App on the sample stage.
// Most tests draw the editor of one screen in a window of their own (the
// left panel shows another tab), so that the notices it raises on its
// ScreenTabFrame can be read; the undo steps, which the LED Screens tab's
// commit makes, are checked through the tab itself.
#include <gtest/gtest.h>

#include <imgui.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "app/led_screens_tab.hpp"
#include "app/screen_tab.hpp"
#include "app/work/object_editing.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

// Gives the point at which TypedRectValuesStayInRange double-clicks a field, halfway between the
// recorded edges on both axes.
glm::vec2 centre(const ui::RecordedItem& item) {
  return {0.5f * (item.rect.x0 + item.rect.x1), 0.5f * (item.rect.y0 + item.rect.y1)};
}

// What the editor raised over the frames since the last reset.
struct Raised {
  bool mapping = false;
  bool input = false;
  bool add_comp = false;
  bool refresh_patterns = false;
  bool rebuild = false;
};

// The fixture and the drawing callback share index_ and raised_: a test writes index_ to choose
// the screen, the callback adds to raised_, and the test reads it after a click. The callback
// holds pointers to the fixture and the App, so the harness has to go first, as it does when it is
// a local of the test body.
class ScreenEditorTest : public test::GlTest {
 protected:
  // The language is shared by the whole process and the tests find buttons by their Vietnamese
  // words, so it is put back even when a test ends early.
  void TearDown() override { i18n::set_language("vi"); }

  // The sample stage with screen `index_` edited in the test's own window.
  // The sample's first screen gets a known surface (12 × 4 m, 2 faces) and
  // a rectangle 1920 wide on the main comp.
  // With `in_tab`, the editor is the LED Screens tab's own, of screen 0.
  std::unique_ptr<test::AppHarness> open(bool in_tab = false) {
    auto h = test::load_sample_stage({.height = in_tab ? 1400.0f : 900.0f});
    if (!h) return nullptr;
    App& app = h->app();
    session::Session& s = app.session();
    if (s.project.screens.empty() || s.scene->screens.empty()) {
      ADD_FAILURE() << "the sample stage has no screen";
      return nullptr;
    }
    // The surface is written straight into the built scene, without a rebuild. Its ratio of 3 is
    // far from the rectangle's 1920 / 1080 ≈ 1.78, so fitting one to the other makes a visible
    // change.
    scene::ScreenSurface& surface = s.scene->screens[0];
    surface.size = {12.0f, 4.0f};
    surface.face_count = 2;
    s.project.screens[0].rect = {0.0f, 0.0f, 1920.0f, 1080.0f};
    s.project.screens[0].input = 0;
    // This path returns before the callback is set, so raised_ stays false in the tab: such tests
    // can check only the project, the undo steps and the App's own state.
    if (in_tab) {
      app.show_tab(LeftTab::LedScreens);
      app.screen_map().selected_screen = 0;
      h->frame();
      return h;
    }
    app.show_tab(LeftTab::Render);
    // Runs once per drawn frame and reads index_ each time, so a test that changes index_ needs
    // one more frame before the recorder shows the other screen.
    h->extra_ui = [this, &app] {
      ImGui::SetNextWindowPos(ImVec2(640.0f, 0.0f));
      ImGui::SetNextWindowSize(ImVec2(640.0f, 900.0f));
      ImGui::Begin("screen editor under test", nullptr, ImGuiWindowFlags_NoSavedSettings);
      // Each draw gets a fresh frame whose notices are OR-ed into raised_. A click may take
      // several frames and raise its notice in just one of them; the flags then hold until a test
      // assigns an empty Raised.
      ScreenTabFrame frame;
      app.led_screens_tab().screen_editor(frame, index_);
      raised_.mapping |= frame.mapping;
      raised_.input |= frame.input;
      raised_.add_comp |= frame.add_comp;
      raised_.refresh_patterns |= frame.refresh_patterns;
      raised_.rebuild |= frame.rebuild;
      ImGui::End();
    };
    // Dear ImGui places some content by sizes measured in the previous frame, so the second frame
    // gives settled positions to click.
    h->frame();
    h->frame();
    return h;
  }

  std::size_t index_ = 0;
  Raised raised_;
};

TEST_F(ScreenEditorTest, RealRatioAndSizeLineNeedTheScreensSurface) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::ScreenConfig& screen = app.session().project.screens[0];
  EXPECT_TRUE(h->recorder().drew("Kích thước thật ≈ 12.00 × 4.00 m · 2 mặt · tỉ lệ 3.000"));
  // Marks the layout automatic first, so that the check for a manual one below can only pass
  // through the click.
  app.documents().pixel_map_layout().laid_out_automatically();
  ASSERT_TRUE(h->click("Giữ tỉ lệ thật"));
  // The width is kept and the height follows the surface: 1920 × 4 / 12 = 640.
  EXPECT_EQ(screen.rect, (std::array<float, 4>{0.0f, 0.0f, 1920.0f, 640.0f}));
  EXPECT_TRUE(raised_.mapping);
  EXPECT_TRUE(raised_.refresh_patterns) << "the test patterns redraw the outline";
  EXPECT_FALSE(raised_.rebuild);
  EXPECT_FALSE(app.documents().pixel_map_layout().automatic()) << "a hand-placed rectangle ends the automatic layout";

  // A screen added since the last build has no surface yet.
  session::Session& s = app.session();
  // One screen more than there are surfaces leaves the last screen without one. The resize may
  // move the list's elements, so the reference taken above must not be used from here on.
  s.project.screens.resize(s.scene->screens.size() + 1);
  index_ = s.project.screens.size() - 1;
  h->frame();
  EXPECT_EQ(h->item("Giữ tỉ lệ thật"), nullptr);
  // Taking the whole comp needs only the comp's size, so this button stays where the ratio button
  // goes.
  EXPECT_NE(h->item("Cả comp"), nullptr);
  for (const std::string& text : h->recorder().texts)
    EXPECT_FALSE(text.starts_with("Kích thước thật")) << text;
}

TEST_F(ScreenEditorTest, WholeCompTakesTheSizeOfTheScreensOwnComp) {
  auto h = open();
  ASSERT_TRUE(h);
  session::Session& s = h->app().session();
  s.project.comp_size = {1920, 1080};
  s.project.extra_sources = {project::TestPattern{}};
  s.comp_inputs.resize(1);
  // Input 0 is the main comp, so the extra comps are shifted by one: input 1 reads comp_inputs[0].
  // Its 3840 × 2160 differs from the main 1920 × 1080, which shows whose size the button takes.
  s.comp_inputs[0].size = std::pair<std::uint32_t, std::uint32_t>{3840, 2160};
  project::ScreenConfig& screen = s.project.screens[0];
  screen.input = 1;
  screen.rect = {100.0f, 50.0f, 640.0f, 360.0f};
  // One corner is pulled in and a mask is added so that there is something to clear; the slice
  // name is set because it must survive.
  screen.quad = std::array<project::RectPoint, 4>{{{0.1f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}};
  screen.masks.resize(1);
  screen.slice = "Screen 1 / Slice 1";
  h->frame();
  ASSERT_TRUE(h->click("Cả comp"));
  EXPECT_EQ(screen.rect, (std::array<float, 4>{0.0f, 0.0f, 3840.0f, 2160.0f}));
  EXPECT_FALSE(screen.quad);
  EXPECT_TRUE(screen.masks.empty());
  EXPECT_EQ(screen.slice, "Screen 1 / Slice 1");
  EXPECT_TRUE(raised_.mapping);
}

TEST_F(ScreenEditorTest, KindButtonsKeepTheFabricsValues) {
  auto h = open();
  ASSERT_TRUE(h);
  project::ScreenConfig& screen = h->app().session().project.screens[0];
  screen.kind = project::ScreenKind::Gauze;
  screen.opacity = 0.6f;
  screen.dropped = true;
  h->frame();

  struct Step {
    const char* click;
    project::ScreenKind kind;
    bool density, drop, input;
  };
  // The rows run in order on one screen, each starting from the kind the row before left. LED
  // hides both the density field and the drop button, and the Gauze row after it shows them again.
  const Step steps[] = {
      {"LED", project::ScreenKind::Led, false, false, true},
      {"Gauze", project::ScreenKind::Gauze, true, true, true},
      {"Kabuki", project::ScreenKind::Kabuki, false, true, true},
      {"Kabuki", project::ScreenKind::Kabuki, false, true, false},  // the current kind: nothing
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.click);
    // Clears the notices of earlier rows, without which the last row could not show that clicking
    // the current kind raises nothing.
    raised_ = {};
    ASSERT_TRUE(h->click(step.click));
    EXPECT_EQ(screen.kind, step.kind);
    EXPECT_EQ(raised_.input, step.input);
    EXPECT_EQ(h->item("Độ dày vải") != nullptr, step.density);
    EXPECT_EQ(h->item("⬆ Kéo màn lên lại") != nullptr, step.drop);
    // Checked after every click, LED included: a kind that does not show these values still must
    // not reset them.
    EXPECT_EQ(screen.opacity, 0.6f);
    EXPECT_TRUE(screen.dropped);
  }
}

TEST_F(ScreenEditorTest, DropStartsAtTheSessionClock) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::ScreenConfig& screen = app.session().project.screens[0];
  screen.kind = project::ScreenKind::Kabuki;
  // Moves the clock on first, so that a start time left at zero would not pass for the session's
  // own time.
  h->advance(5.0);
  h->frame();
  ASSERT_TRUE(h->click("⬇ Thả màn (drop)"));
  EXPECT_TRUE(screen.dropped);
  EXPECT_EQ(screen.drop_started, app.now());
  EXPECT_TRUE(raised_.input);
  // The button changes its words with the dropped state, so the editor is drawn again before the
  // pull-up label is looked up.
  h->frame();
  ASSERT_TRUE(h->click("⬆ Kéo màn lên lại"));
  EXPECT_FALSE(screen.dropped);
  EXPECT_FALSE(screen.drop_started);
}

TEST_F(ScreenEditorTest, DropAndPullUpAreUndoSteps) {
  auto h = open(/*in_tab=*/true);
  ASSERT_TRUE(h);
  App& app = h->app();
  std::vector<project::ScreenConfig>& screens = app.session().project.screens;
  screens[0].kind = project::ScreenKind::Kabuki;
  h->frame();
  // The kind was written directly into the project; the frame before and this clear keep that
  // change out of the steps counted below.
  test::staged_editor(app).undo.clear();

  ASSERT_TRUE(h->click("⬇ Thả màn (drop)"));
  const auto dropped_at = app.now();
  h->advance(1.0);  // past the merge of equal labels
  h->frame();
  ASSERT_TRUE(h->click("⬆ Kéo màn lên lại"));
  const auto& steps = app.objects().editor().undo.undo_steps();
  ASSERT_EQ(steps.size(), 2u);
  for (const objects::UndoStep& step : steps) EXPECT_EQ(step.label, "Sửa màn LED");
  EXPECT_FALSE(screens[0].dropped);

  // The first undo takes back the pull-up, so the screen is dropped again with its first start
  // time, not a new one; the second takes back the drop itself.
  app.objects().undo_redo(false);
  EXPECT_TRUE(screens[0].dropped);
  EXPECT_EQ(screens[0].drop_started, dropped_at);
  app.objects().undo_redo(false);
  EXPECT_FALSE(screens[0].dropped);
  EXPECT_FALSE(screens[0].drop_started);
}

TEST_F(ScreenEditorTest, CompChoiceMovesThePixelMapAndAddCompOpensTheWindow) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  // Two extra comps make inputs 1 and 2. Labels count from one, so input 2 reads "Comp 3".
  s.project.extra_sources = {project::TestPattern{}, project::TestPattern{}};
  project::ScreenConfig& screen = s.project.screens[0];
  app.documents().pixel_map_layout().laid_out_automatically();
  app.screen_map().pixel_map_comp = 0;
  h->frame();

  const std::string main_label = s.comp_label(0);
  const std::string third = s.comp_label(2);
  ASSERT_TRUE(third.starts_with("Comp 3 · ")) << third;
  // The closed drop-down shows the current comp, so clicking that label opens it; the entries
  // exist only from the next frame on.
  ASSERT_TRUE(h->click(main_label));
  h->frame();
  ASSERT_TRUE(h->click(third));
  EXPECT_EQ(screen.input, 2u);
  EXPECT_EQ(app.screen_map().pixel_map_comp, 2u);
  EXPECT_FALSE(app.documents().pixel_map_layout().automatic());
  EXPECT_TRUE(raised_.input);

  h->frame();
  // The drop-down now shows the third comp, so this opens it again. The add entry is an action,
  // not a choice: it opens the window and the input stays 2.
  ASSERT_TRUE(h->click(third));
  h->frame();
  ASSERT_TRUE(h->click("➕ Thêm comp từ máy khác…"));
  EXPECT_TRUE(app.panels().window<MultiCompWindow>().open);
  EXPECT_EQ(screen.input, 2u);

  // Only inputs 0 to 2 exist here. The editor keeps the stray number and shows it as 3 + 1, "Comp
  // 4".
  screen.input = 3;  // the comp was removed
  h->frame();
  ASSERT_NE(h->recorder().find_id("screen_input"), nullptr);
  EXPECT_EQ(h->recorder().find_id("screen_input")->shown, "Comp 4");
}

TEST_F(ScreenEditorTest, TypedRectValuesStayInRange) {
  auto h = open();
  ASSERT_TRUE(h);
  project::ScreenConfig& screen = h->app().session().project.screens[0];
  struct Case {
    const char* field;
    const char* typed;
    std::array<float, 4> want;
  };
  // The rows build on each other, so each expected rectangle carries the earlier results: a width
  // of 0 becomes 1, a height of 20000 becomes 16384, and x may be negative. The refused value
  // leaves -250 standing.
  const Case cases[] = {
      {"w", "0", {0.0f, 0.0f, 1.0f, 1080.0f}},
      {"h", "20000", {0.0f, 0.0f, 1.0f, 16384.0f}},
      {"x", "-250", {-250.0f, 0.0f, 1.0f, 16384.0f}},
      {"x", "1e39", {-250.0f, 0.0f, 1.0f, 16384.0f}},  // past f32: infinite, refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " ← " + c.typed);
    // Looked up anew for every row, because the recorder's items belong to the frame last drawn.
    const ui::RecordedItem* field = h->recorder().find_id(c.field);
    ASSERT_NE(field, nullptr);
    // A double click turns the number field into a text field, ready for typing.
    ASSERT_TRUE(h->double_click_at(centre(*field)));
    h->type(c.typed);
    h->frame();
    h->press_enter();
    EXPECT_EQ(screen.rect, c.want);
  }
}

TEST_F(ScreenEditorTest, PictureOfTheEditorInEnglish) {
  auto h = open(/*in_tab=*/true);
  ASSERT_TRUE(h);
  App& app = h->app();
  project::ScreenConfig& screen = app.session().project.screens[0];
  screen.kind = project::ScreenKind::Gauze;
  app.documents().set_language("en");
  h->frame();
  h->frame();
  const std::filesystem::path out(::testing::TempDir());
  // Checks only that the picture gets written; nothing compares its pixels.
  EXPECT_TRUE(h->shot(out / "screen_editor_en.png"));
  app.documents().set_language("vi");
}

}  // namespace
}  // namespace tarnis::app
