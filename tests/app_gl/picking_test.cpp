// Select-object picks in the headless App on the sample stage with the real
// renderer: the main LED wall, the sky, a Beam lamp of the light engine (its
// model parts or its animated body), and the stage view's secondary click
// that asks for one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <glm/geometric.hpp>

#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "lights/fixture_types.hpp"
#include "render/renderer.hpp"
#include "support/gl/gl_test.hpp"
#include "support/log_capture.hpp"
#include "app/work/object_editing.hpp"

namespace tarnis::app {
namespace {

using test::AppHarness;

constexpr std::uint32_t kW = 160, kH = 90;

class PickingTest : public test::GlTest {
 protected:
  std::unique_ptr<AppHarness> loaded() {
    auto h = test::load_sample_stage({.width = 960.0f, .height = 540.0f});
    if (!h) return nullptr;
    h->frame();
    return h;
  }

  static project::Camera facing_the_wall() {
    return project::Camera::look_at({0.0f, -20.0f, 5.2f}, {0.0f, 9.6f, 5.2f}, 50.0f);
  }

  // The line logged for a pick at (x, y), or empty.
  static std::string pick_line(const test::LogCapture& log, std::string_view prefix) {
    for (const std::string& m : log.messages())
      if (m.starts_with(prefix)) return m;
    return {};
  }
};

TEST_F(PickingTest, TheWallSelectsItsScreenTheSkyClosesAndAFailedPickChangesNothing) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  app.camera() = facing_the_wall();
  app.panels().left_tab = LeftTab::Objects;

  {
    const test::LogCapture log("tarnis::app");
    app.objects().pick_at_pixel({300.0f, 200.0f}, 80, 45, kW, kH);
    constexpr std::string_view kPrefix = "pick at 80,45 of 160x90: id 0x80000001 depth ";
    const std::string line = pick_line(log, kPrefix);
    ASSERT_FALSE(line.empty()) << "no pick line";
    // The logged depth reads back to the very float the renderer answered.
    const auto again = app.session().renderer().pick(app.camera(), kW, kH, 80, 45);
    ASSERT_TRUE(again);
    const std::string depth = line.substr(kPrefix.size());
    EXPECT_EQ(std::strtof(depth.c_str(), nullptr), again->depth) << depth;
  }
  EXPECT_EQ(app.screen_map().selected_screen, 0u);
  EXPECT_EQ(app.panels().left_tab, LeftTab::LedScreens);
  ASSERT_TRUE(app.objects().pick_target());
  const PickTarget wall = *app.objects().pick_target();
  EXPECT_EQ(wall.screen, 0u);
  EXPECT_TRUE(wall.levels.empty());
  EXPECT_FALSE(wall.fixture);
  EXPECT_EQ(wall.pointer, glm::vec2(300.0f, 200.0f));
  ASSERT_TRUE(wall.hit);
  EXPECT_NEAR(wall.hit->y, 9.6, 0.01);

  // No answer at all (a pixel past the view): a warning, and the target
  // stays.
  {
    const test::LogCapture log("tarnis::app");
    app.objects().pick_at_pixel({1.0f, 1.0f}, kW, 45, kW, kH);
    EXPECT_FALSE(pick_line(log, "pick: no result at 160,45 (160x90)").empty());
  }
  EXPECT_EQ(app.objects().pick_target(), wall);

  // A screen the project no longer lists: nothing changes.
  const auto screens = app.session().project.screens;
  app.session().project.screens.clear();
  app.panels().left_tab = LeftTab::Objects;
  app.objects().pick_at_pixel({1.0f, 1.0f}, 80, 45, kW, kH);
  EXPECT_EQ(app.objects().pick_target(), wall);
  EXPECT_EQ(app.panels().left_tab, LeftTab::Objects);
  app.session().project.screens = screens;

  // The sky clears the target.
  app.objects().pick_at_pixel({1.0f, 1.0f}, 80, 0, kW, kH);
  EXPECT_FALSE(app.objects().pick_target());
  EXPECT_EQ(app.screen_map().selected_screen, 0u);
}

// The model's own lamp, and the drawn body that stands for it when the show
// animates its moving heads (the build hides the lamp then): both give the
// lamp's chain and fixture, in the popup and in the object editor.
TEST_F(PickingTest, ABeamLampGivesItsChainAndItsFixtureWithItsPatch) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  for (const bool animate : {false, true}) {
    SCOPED_TRACE(animate ? "animated body" : "model's lamp");
    s.project.render.animate_fixtures = animate;
    app.request_rebuild();
    ASSERT_TRUE(h->run_until_loaded());
    // The bodies the pick draws are the ones the last view frame posed:
    // wait for a view frame of the new show, with the clock moving (a view
    // is drawn only when its frame is due).
    app.driver().new_view_frame = false;
    ASSERT_TRUE(h->run_until([&] { return app.driver().new_view_frame; }, 2000, std::chrono::seconds(30), 1.0 / 30.0));
    ASSERT_TRUE(s.engine);
    const lights::engine::LightEngine& engine = *s.engine;
    const auto group = std::find_if(engine.groups.begin(), engine.groups.end(),
                                    [](const lights::detect::FixtureGroup& g) { return g.key == "Beam 230W 7R"; });
    ASSERT_NE(group, engine.groups.end());
    const auto group_index = static_cast<std::uint64_t>(group - engine.groups.begin());
    // The group's second fixture in the engine's order.
    const auto first = std::find_if(engine.fixtures.begin(), engine.fixtures.end(),
                                    [&](const lights::detect::DetectedFixture& f) { return f.group == group_index; });
    ASSERT_LT(first + 1, engine.fixtures.end());
    const lights::detect::DetectedFixture& lamp = *(first + 1);
    ASSERT_EQ(lamp.group, group_index);
    ASSERT_EQ(lamp.path.size(), 1u);

    // From below and in front, the lamp at the centre of the view.
    app.camera() = project::Camera::look_at(lamp.centre + glm::vec3(0.0f, -3.0f, -1.5f), lamp.centre, 50.0f);
    app.objects().pick_at_pixel({10.0f, 20.0f}, kW / 2, kH / 2, kW, kH);
    ASSERT_TRUE(app.objects().pick_target());
    const PickTarget& target = *app.objects().pick_target();
    EXPECT_FALSE(target.screen);
    EXPECT_EQ(target.levels, (std::vector<PathLevel>{{"Beam (Beam 230W 7R)", lamp.path[0], "DEN"}}));

    const auto& types = s.project.lights.types;
    const auto type = std::find_if(types.begin(), types.end(),
                                   [](const project::TypeConfig& t) { return t.key == "Beam 230W 7R"; });
    ASSERT_NE(type, types.end()) << "the sample stage's beams have a type";
    const auto pairs = lights::fixture_addresses(*type, group->count);
    ASSERT_GE(pairs.size(), 2u);
    EXPECT_EQ(target.fixture,
              (FixtureHit{"Beam 230W 7R", group->name, 2, pairs[1].first, pairs[1].second}));
    ASSERT_TRUE(target.hit);
    EXPECT_LT(glm::distance(glm::vec3(*target.hit), lamp.centre), 0.5f) << "on the lamp's body";

    // The object editor's click selects the lamp too.
    test::staged_editor(app).selection.clear();
    test::staged_editor(app).group_path.clear();
    app.objects().pick_object(kW / 2, kH / 2, kW, kH, false, false);
    EXPECT_EQ(app.objects().editor().selection, (std::vector<project::ObjectPath>{lamp.path}));
  }
}

TEST_F(PickingTest, ASecondaryClickInTheViewPicks) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  app.camera() = facing_the_wall();
  app.objects().take_pick_target();
  const AreaRect& r = app.view().rect;
  ASSERT_TRUE(h->click_at({r.x + 0.5f * r.w, r.y + 0.5f * r.h}, 1));
  ASSERT_TRUE(app.objects().pick_target());
  EXPECT_EQ(app.objects().pick_target()->screen, 0u);
  EXPECT_EQ(app.screen_map().selected_screen, 0u);
}

}  // namespace
}  // namespace tarnis::app
