// The stage view run headless on the sample stage with the real renderer:
// pointer, touch and held keys reach the camera through ImGui and the
// frame, a double-click flies to the point under it, and ImGui keeps
// painting the renderer's output without taking the texture again.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/cameras_tab.hpp"
#include "app/sdl_frame.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

using test::AppHarness;

class StageViewTest : public test::GlTest {
 protected:
  // The sample stage, loaded and built, cheaply rendered, with the panels
  // hidden so the view is the whole (small) window.
  std::unique_ptr<AppHarness> loaded(float width = 480.0f, float height = 270.0f) {
    auto h = test::load_sample_stage({.width = width, .height = height});
    if (!h) return nullptr;
    h->app().panels().panels_visible = false;
    h->frame();
    return h;
  }

  static glm::vec2 view_centre(const App& app) {
    const AreaRect& r = app.view().rect;
    return {r.x + 0.5f * r.w, r.y + 0.5f * r.h};
  }

  // Whether the last frame's draw data painted texture `name`.
  static bool painted(std::uint32_t name) {
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return false;
    for (int l = 0; l < data->CmdListsCount; ++l) {
      for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
        if (reinterpret_cast<std::intptr_t>(cmd.TextureId) == static_cast<std::intptr_t>(name)) return true;
      }
    }
    return false;
  }
};

TEST_F(StageViewTest, LeftDragOrbitsAndEndsAFlightWhileAPinchZoomsAndLetsItRun) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const glm::vec2 c = view_centre(app);

  // A flight that only changes the lens leaves the heading alone, so the
  // drag's turn can be read off the yaw.
  app.camera() = project::Camera::look_at({0.0f, -20.0f, 5.2f}, {0.0f, 9.6f, 5.2f}, 50.0f);
  const float yaw = app.camera().yaw;
  project::Camera wider = app.camera();
  wider.fov_y_deg = 70.0f;
  app.fly_to(wider);
  ASSERT_TRUE(h->drag(c, c + glm::vec2(100.0f, 0.0f)));
  EXPECT_NEAR(app.camera().yaw - yaw, 0.6f, 1e-4f);
  EXPECT_FALSE(app.view().flight);
  EXPECT_LT(app.camera().fov_y_deg, 70.0f) << "the flight stops where it was";

  // Two fingers moving apart from 40 to 80 points halve the distance.
  h->move_to(c);
  const float distance = app.camera().distance;
  h->fake().fingers = {{1, c.x - 20.0f, c.y}, {2, c.x + 20.0f, c.y}};
  h->frame();
  h->fake().fingers = {{1, c.x - 40.0f, c.y}, {2, c.x + 40.0f, c.y}};
  h->frame();
  EXPECT_NEAR(app.camera().distance, distance / 2.0f, 1e-3f);

  app.fly_to(wider);
  h->fake().fingers = {{1, c.x - 40.0f, c.y}, {2, c.x + 40.0f, c.y}};
  h->frame();
  h->fake().fingers = {{1, c.x - 60.0f, c.y}, {2, c.x + 60.0f, c.y}};
  h->frame();
  EXPECT_TRUE(app.view().flight) << "a pinch does not stop a flight";
  h->fake().fingers.clear();
}

TEST_F(StageViewTest, HeldWalkKeyMovesOnlyWhileNoTextFieldHasTheKeyboard) {
  // Room for the left panel beside the view, and under the top panel for
  // the Cameras tab down to its view-name field.
  auto h = loaded(960.0f, 900.0f);
  ASSERT_TRUE(h);
  App& app = h->app();
  app.show_tab(LeftTab::Cameras);
  h->frame();
  const glm::vec2 c = view_centre(app);
  h->move_to(c);

  h->fake().held = {Key::W};
  glm::vec3 before = app.camera().target;
  h->frame();
  EXPECT_GT(glm::length(app.camera().target - before), 0.05f) << "W walks over the hovered view";
  h->fake().held.clear();

  const ui::RecordedItem* field = h->recorder().find_id("viewname");
  ASSERT_NE(field, nullptr) << "the Cameras tab's view-name field";
  ASSERT_TRUE(h->click_at({0.5f * (field->rect.x0 + field->rect.x1), 0.5f * (field->rect.y0 + field->rect.y1)}));
  h->type("w");
  h->frame();
  // Back over the view without a click: the field keeps the keyboard.
  h->move_to(c);
  h->fake().held = {Key::W};
  before = app.camera().target;
  h->frame();
  h->frame();
  EXPECT_EQ(app.camera().target, before);
  EXPECT_EQ(app.cameras_tab().new_view_name(), "w");
  h->fake().held.clear();
}

TEST_F(StageViewTest, DoubleClickFliesToThePointUnderItAndNotIntoTheSky) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const glm::vec2 c = view_centre(app);

  // The centre of the view shows the main screen.
  const glm::vec3 eye(0.0f, -20.0f, 5.2f);
  app.camera() = project::Camera::look_at(eye, {0.0f, 9.6f, 5.2f}, 50.0f);
  app.camera().distance = 12.0f;  // the target in front of the screen, the eye where it was
  app.camera().target = eye + (app.camera().target - app.camera().eye());
  h->frame();
  ASSERT_TRUE(h->double_click_at(c));
  for (int i = 0; i < 30; ++i) h->frame();
  EXPECT_FALSE(app.view().flight);
  EXPECT_NEAR(app.camera().target.y, 9.6f, 0.05f);
  EXPECT_NEAR(glm::length(app.camera().eye() - eye), 0.0f, 0.01f);

  // Straight up from behind the audience there is only sky.
  app.camera() = project::Camera::look_at(eye, eye + glm::vec3(0.0f, 1.0f, 40.0f), 50.0f);
  const project::Camera sky = app.camera();
  h->frame();
  ASSERT_TRUE(h->double_click_at(c));
  EXPECT_FALSE(app.view().flight);
  for (int i = 0; i < 5; ++i) h->frame();
  EXPECT_EQ(app.camera(), sky);
}

TEST_F(StageViewTest, TextureIsTakenOnlyWhenTheRendererMadeNewTargets) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  render::Renderer& renderer = app.session().renderer();
  // A render every sixth frame: a software rasteriser takes its time.
  app.session().project.render.fps_cap = 5;
  h->frame();
  const std::uint64_t takes = app.view().texture_takes;
  const auto rendered = app.driver().last_view_render;
  for (int i = 0; i < 100; ++i) {
    h->advance(1.0 / 30.0);
    h->frame();
  }
  ASSERT_NE(app.driver().last_view_render, rendered);
  EXPECT_EQ(app.view().texture_takes, takes) << "steady frames keep the texture";
  ASSERT_TRUE(renderer.output());
  EXPECT_TRUE(painted(renderer.output()->name()));

  // Showing the panels shrinks the view: new targets, taken once.
  app.panels().panels_visible = true;
  h->advance(1.0 / 30.0);
  h->frame();
  h->advance(1.0 / 30.0);
  h->frame();
  EXPECT_EQ(app.view().texture_takes, takes + 1);
  EXPECT_EQ(app.view().texture_source, renderer.targets_generation());
  EXPECT_TRUE(painted(renderer.output()->name()));

  if (const char* out = std::getenv("TARNIS_SHOT_DIR")) {
    app.panels().panels_visible = false;
    h->frame();
    EXPECT_TRUE(h->shot(std::filesystem::path(out) / "stage_view.png"));
  }
}

// Held keys are read through the SDL key code and key-downs arrive as one:
// both directions of the table must agree for every key the App reads.
TEST(SdlKeys, EveryKeyHasAnSdlCodeThatMapsBack) {
  for (int k = static_cast<int>(Key::Other) + 1; k <= static_cast<int>(Key::Backspace); ++k) {
    const Key key = static_cast<Key>(k);
    const int code = sdl_key_code(key);
    EXPECT_NE(code, 0) << "key " << k;
    EXPECT_EQ(key_from_sdl(code), key) << "key " << k;
  }
  EXPECT_EQ(sdl_key_code(Key::Other), 0);
}

}  // namespace
}  // namespace tarnis::app
