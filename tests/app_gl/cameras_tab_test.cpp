// The Cameras tab driven through the headless App: its buttons by their
// shown text, the saved views, and how its turns meet a running flight.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/cameras_tab.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "stage/stage_presets.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

// Camera angles are kept in radians while the tests write them in degrees, so 40.0f * kDeg is
// about 0.698. The field of view is the exception: fov_y_deg stays in degrees and must not be
// multiplied by this.
constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

// Target and distance are the same for every view made here, so two of them differ only in name
// and yaw. A test that tells views apart by their camera must give them different yaws.
project::CameraPreset view_named(std::string name, float yaw_deg) {
  project::Camera c;
  c.target = {1.0f, 2.0f, 3.0f};
  c.yaw = yaw_deg * kDeg;
  c.distance = 12.0f;
  return {std::move(name), c};
}

// Gives the names in list order, so one comparison checks both which views are left and how they
// are ordered.
std::vector<std::string> names(const std::vector<project::CameraPreset>& presets) {
  std::vector<std::string> out;
  for (const auto& p : presets) out.push_back(p.name);
  return out;
}

// Items showing `shown`, in drawing order.
std::vector<const ui::RecordedItem*> items_showing(const ui::Recorder& recorder, std::string_view shown) {
  // The pointers lead into recorder.items, so use them before the next frame is drawn and look the
  // items up again after it.
  std::vector<const ui::RecordedItem*> out;
  for (const ui::RecordedItem& item : recorder.items)
    if (item.shown == shown) out.push_back(&item);
  return out;
}

glm::vec2 centre(const ui::Rect& r) { return {0.5f * (r.x0 + r.x1), 0.5f * (r.y0 + r.y1)}; }

class CamerasTabTest : public test::GlTest {
 protected:
  // The language is shared by the whole process and the tests find buttons by their Vietnamese
  // text. Resetting it here also covers a test that an ASSERT ended while English was set.
  void TearDown() override { i18n::set_language("vi"); }

  // The sample stage (or `args`) with the Cameras tab shown; tall enough
  // that the whole tab fits without scrolling.
  std::unique_ptr<test::AppHarness> open(std::vector<std::string> args = {}) {
    auto h = std::make_unique<test::AppHarness>(test::HarnessOptions{.args = std::move(args), .height = 1200.0f});
    if (!h->ok()) {
      // ASSERT macros need a function returning void, so a failure is recorded by hand and null
      // returned; callers stop on it with ASSERT_TRUE(h).
      ADD_FAILURE() << h->error();
      return nullptr;
    }
    App& app = h->app();
    // The pending load must clear before the model is looked at, because until then a null model
    // could just mean "not yet". Once it has cleared, null means that no model came, and there is
    // no build to wait for.
    if (!h->run_until([&] { return !app.documents().work().pending_load; })) return nullptr;
    if (app.session().model && !h->run_until_loaded()) return nullptr;
    test::use_quick_render(app);
    app.show_tab(LeftTab::Cameras);
    // Draws the tab once, so callers can look up and click its items straight away.
    h->frame();
    return h;
  }
};

TEST_F(CamerasTabTest, SavingNamesTheViewOrTakesTheTypedName) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  auto& presets = app.session().project.presets;

  struct Case {
    const char* lang;
    const char* save;
    const char* want;
  };
  const Case cases[] = {{"vi", "+ Lưu góc hiện tại", "Góc 3"}, {"en", "+ Save current view", "View 3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    app.documents().set_language(c.lang);
    // Each round starts again from two views, so the saved one lands at index 2 and its default
    // name carries the number 3 in both languages.
    presets = {view_named("a", 0.0f), view_named("b", 10.0f)};
    // The button has to be drawn in the new language before it can be found by that language's
    // text.
    h->frame();
    ASSERT_TRUE(h->click(c.save));
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[2].name, c.want);
    EXPECT_EQ(presets[2].camera, app.camera());
  }
  app.documents().set_language("vi");
  h->frame();

  // A typed name is kept without its surrounding blanks, as written, and
  // the field empties.
  const ui::RecordedItem* field = h->recorder().find_id("viewname");
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(h->click_at(centre(field->rect)));
  // The blanks test the trimming; "%" and "##" are there because ImGui treats them specially in
  // format strings and labels, and the name must still show in full.
  h->type("  50% ##FOH  ");
  h->frame();
  // The field itself keeps the blanks; they are dropped only when the view is saved.
  EXPECT_EQ(app.cameras_tab().new_view_name(), "  50% ##FOH  ");
  ASSERT_TRUE(h->click("+ Lưu góc hiện tại"));
  EXPECT_EQ(presets.back().name, "50% ##FOH");
  EXPECT_TRUE(app.cameras_tab().new_view_name().empty());
  h->frame();
  // The last round of the loop left three views, so the typed one is the fourth and its row starts
  // with 4.
  EXPECT_NE(h->item("4 · 50% ##FOH"), nullptr);
}

// Saved views lengthen the list, and the name field and its button stay
// where they were: two clicks at one point save two views.
TEST_F(CamerasTabTest, SavingAViewMovesNeitherTheFieldNorItsButton) {
  auto h = open();
  ASSERT_TRUE(h);
  auto& presets = h->app().session().project.presets;
  presets.clear();
  h->frame();
  const ui::RecordedItem* field = h->recorder().find_id("viewname");
  const ui::RecordedItem* save = h->recorder().find_id("saveview");
  ASSERT_NE(field, nullptr);
  ASSERT_NE(save, nullptr);
  // The rectangles are copied because the frames drawn below record the items anew.
  const ui::Rect field_at = field->rect;
  const ui::Rect save_at = save->rect;
  for (std::size_t saved = 1; saved <= 2; ++saved) {
    // Clicks the remembered point without looking the button up again, so a button that had moved
    // would be missed and the count would not grow.
    ASSERT_TRUE(h->click_at(centre(save_at)));
    ASSERT_EQ(presets.size(), saved);
    h->frame();
    for (const auto& [id, was] : {std::pair{"viewname", field_at}, std::pair{"saveview", save_at}}) {
      const ui::RecordedItem* now = h->recorder().find_id(id);
      ASSERT_NE(now, nullptr) << id;
      EXPECT_EQ(now->rect.y0, was.y0) << id << " after " << saved;
      EXPECT_EQ(now->rect.x0, was.x0) << id << " after " << saved;
    }
  }
}

TEST_F(CamerasTabTest, RowsFlyToTheirViewAndRemoveMovesTheRestUp) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  auto& presets = app.session().project.presets;
  presets = {view_named("a", 0.0f), view_named("b", 40.0f), view_named("c", 80.0f)};
  h->frame();

  const auto removes = items_showing(h->recorder(), "✖");
  ASSERT_EQ(removes.size(), 3u);
  // Index 1 is the row of "b", a middle one, so the removal has to close a gap.
  ASSERT_TRUE(h->click_at(centre(removes[1]->rect)));
  EXPECT_EQ(names(presets), (std::vector<std::string>{"a", "c"}));
  EXPECT_FALSE(app.view().flight) << "a removal flies nowhere";
  h->frame();
  ASSERT_NE(h->item("2 · c"), nullptr) << "the third view answers to key 2";
  EXPECT_EQ(h->item("3 · c"), nullptr);

  ASSERT_TRUE(h->click("2 · c"));
  ASSERT_TRUE(app.view().flight);
  // "c" was at index 2 and is now at index 1: the row must fly to the camera at its present place
  // in the list.
  EXPECT_EQ(app.view().flight->to, presets[1].camera);
}

TEST_F(CamerasTabTest, StageViewsNeedABuiltShow) {
  {
    SCOPED_TRACE("no model");
    auto h = open({"/nonexistent/folder/missing.skp"});
    ASSERT_TRUE(h);
    App& app = h->app();
    ASSERT_EQ(app.session().model, nullptr);
    EXPECT_EQ(h->item(i18n::tr(stage::STAGE_PRESET_NAMES[0])), nullptr);
    EXPECT_EQ(h->item("Scene SketchUp"), nullptr);
    EXPECT_NE(h->item("+ Lưu góc hiện tại"), nullptr) << "the rest of the tab is there";
    // Without a built show there is no stage centre to turn about, so the button is still drawn
    // but its click must change nothing.
    const project::Camera before = app.camera();
    ASSERT_TRUE(h->click("⌖ Xoay quanh tâm sân khấu"));
    EXPECT_EQ(app.camera(), before);
    EXPECT_FALSE(app.view().flight);
  }
  {
    SCOPED_TRACE("sample stage");
    auto h = open();
    ASSERT_TRUE(h);
    App& app = h->app();
    session::Session& s = app.session();
    ASSERT_TRUE(s.scene);
    const auto preset = [&](std::size_t i) {
      return stage::stage_preset(s.project, *s.scene, session::deck_top(*s.scene), i);
    };

    ASSERT_TRUE(h->click(i18n::tr(stage::STAGE_PRESET_NAMES[3])));
    ASSERT_TRUE(app.view().flight);
    EXPECT_EQ(app.view().flight->to, preset(3));

    ASSERT_TRUE(h->click("Scene SketchUp"));
    ASSERT_TRUE(app.view().flight);
    EXPECT_EQ(app.view().flight->to, s.model_camera());

    // The pivot keeps the eye and looks at the front view's target, level.
    app.view().flight.reset();
    // The target is 30 ahead of the eye and 6 below it, and the roll set next is not zero, so the
    // checks below can tell a levelled camera from one left as it was.
    app.camera() = project::Camera::look_at({5.0f, -30.0f, 8.0f}, {5.0f, 0.0f, 2.0f}, 40.0f);
    app.camera().roll = 0.3f;
    const glm::vec3 eye = app.camera().eye();
    ASSERT_TRUE(h->click("⌖ Xoay quanh tâm sân khấu"));
    ASSERT_TRUE(app.view().flight);
    const project::Camera& to = app.view().flight->to;
    EXPECT_EQ(to.target, preset(0)->target);
    // The eye is worked out from the camera's other values, not stored, so it is compared within a
    // small tolerance.
    EXPECT_LT(glm::length(to.eye() - eye), 1e-3f);
    EXPECT_EQ(to.roll, 0.0f);
    EXPECT_EQ(to.fov_y_deg, 40.0f);
  }
}

// A flight from roll 170° to −170° passes 180°, where the tab shows the
// roll folded: showing it must not stop the flight; a turn does, choosing
// a step does not.
TEST_F(CamerasTabTest, FlightPastHalfATurnOfRollSurvivesTheTab) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Camera from;
  from.target = {0.0f, 0.0f, 3.0f};
  from.distance = 20.0f;
  from.roll = 170.0f * kDeg;
  project::Camera to = from;
  // The short way from 170° to −170° is 20° on through 180°, not 340° back through zero.
  to.roll = -170.0f * kDeg;
  app.camera() = from;
  app.fly_to(to);
  // The count must leave the flight past its 180° point but not yet finished; a change to the
  // flight's length or the frame step can call for another number.
  for (int i = 0; i < 18; ++i) h->frame();
  ASSERT_TRUE(app.view().flight);
  // A roll of 185° written back folded would read −175° and fail here.
  EXPECT_GT(app.camera().roll, 180.0f * kDeg) << "the flight's own roll, not the tab's fold";

  ASSERT_TRUE(h->click("45°"));
  EXPECT_EQ(app.view().turn_step, 45.0f);
  ASSERT_TRUE(app.view().flight) << "a step chip turns nothing";
  h->frame();
  const ui::RecordedItem* chip = h->item("45°");
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->selected);

  // Both ends of the flight have the same pitch, so the difference measured below comes from the
  // button's turn alone.
  const float pitch = app.camera().pitch;
  ASSERT_TRUE(h->click("▲"));
  EXPECT_FALSE(app.view().flight);
  EXPECT_NEAR(app.camera().pitch, pitch + 45.0f * kDeg, 1e-5f);
}

}  // namespace
}  // namespace tarnis::app
