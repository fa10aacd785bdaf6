// The view tools in the headless App: the "tool" command, the tools'
// window, the measure clicks in the view and the lux view flag, on the
// sample stage with the real renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>

#include "app/tools_ui.hpp"
#include "app/view_tools.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "render/renderer.hpp"
#include "support/gl/gl_test.hpp"
#include "support/log_capture.hpp"

namespace tarnis::app {
namespace {

using test::AppHarness;

constexpr const char* kLogger = "tarnis::app::tools_ui";

class ViewToolsTest : public test::GlTest {
 protected:
  std::unique_ptr<AppHarness> loaded() {
    auto h = test::load_sample_stage({.width = 960.0f, .height = 540.0f});
    if (!h) return nullptr;
    h->app().panels().window<PixelMapPanel>().open = false;  // the view keeps the window's height
    // Facing the main LED wall, which fills the middle of the picture.
    h->app().camera() = project::Camera::look_at({0.0f, -20.0f, 5.2f}, {0.0f, 9.6f, 5.2f}, 50.0f);
    h->frame();
    return h;
  }

  static glm::vec2 view_point(const App& app, float fx, float fy) {
    const AreaRect& r = app.view().rect;
    return {r.x + fx * r.w, r.y + fy * r.h};
  }

  static void shot(AppHarness& h, std::string_view name) {
    if (const char* out = std::getenv("TARNIS_SHOT_DIR")) {
      h.frame();
      EXPECT_TRUE(h.shot(std::filesystem::path(out) / name));
    }
  }
};

TEST_F(ViewToolsTest, ToolCommandsSwitchTheToolsAndWarnAboutWhatTheyCannotDo) {
  // No frame yet: the view was never rendered.
  AppHarness h;
  ASSERT_TRUE(h.ok()) << h.error();
  App& app = h.app();
  ViewToolsState& tools = app.view_tools().state();
  const test::LogCapture log(kLogger);

  app.view_tools().run_tool_command("measure 0.3 0.5 0.7 0.5");
  EXPECT_TRUE(tools.measure_on);
  EXPECT_TRUE(tools.measure_points.empty());

  struct Row {
    const char* command;
    bool lux, labels;
  };
  const Row rows[] = {
      {"lux foo", true, false},     {"labels", true, true},  {"lux off", false, true},
      {"  lux   on ", true, true},  {"labels off", true, false}, {"bogus", true, false},
      {"", true, false},            {"LUX off", true, false},
  };
  for (const Row& r : rows) {
    app.view_tools().run_tool_command(r.command);
    EXPECT_EQ(tools.lux_on, r.lux) << r.command;
    EXPECT_EQ(tools.labels_on, r.labels) << r.command;
  }
  EXPECT_TRUE(tools.measure_on);

  tools.measure_points.assign(2, glm::vec3(1.0f));
  app.view_tools().run_tool_command("labels");
  app.view_tools().run_tool_command("off");
  EXPECT_FALSE(tools.measure_on || tools.lux_on || tools.labels_on);
  EXPECT_EQ(tools.measure_points.capacity(), 0u);

  EXPECT_EQ(log.messages(), (std::vector<std::string>{"measure: 0 point(s) hit something", "tool: unknown 'bogus'",
                                                      "tool: unknown ''", "tool: unknown 'LUX off'"}));
}

TEST_F(ViewToolsTest, MeasureCommandPicksTheViewAndLogsTheDistance) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  ViewToolsState& tools = app.view_tools().state();
  const std::uint32_t w = app.driver().view_width, ht = app.driver().view_height;
  ASSERT_GT(w, 0u);

  // The same points by hand: pick and unproject at the fractions' pixels.
  std::vector<glm::vec3> want;
  for (const float fx : {0.3f, 0.7f}) {
    const ViewPixel px{*tools_ui::fraction_pixel(fx, w), *tools_ui::fraction_pixel(0.5f, ht)};
    const auto hit = app.session().renderer().pick(app.camera(), w, ht, px.x, px.y);
    ASSERT_TRUE(hit && hit->id != 0 && hit->depth > 0.0f);
    want.push_back(*unproject_pixel(app.camera(), w, ht, px, hit->depth));
  }
  const float d = glm::length(want[1] - want[0]);
  ASSERT_GT(d, 1.0f);

  const test::LogCapture log(kLogger);
  app.view_tools().run_tool_command("measure 0.3 0.5 0.7 0.5 0.9");  // a lone last number is ignored
  ASSERT_EQ(log.messages().size(), 1u);
  const std::string line = log.messages()[0];
  ASSERT_TRUE(line.starts_with("measure: ")) << line;
  EXPECT_NEAR(std::strtof(line.c_str() + 9, nullptr), d, 0.01f) << line;
  EXPECT_NE(line.find(" m (" + tools_ui::point_text(want[0]) + " → " + tools_ui::point_text(want[1]) + ")"),
            std::string::npos)
      << line;
  EXPECT_TRUE(tools.measure_on);
  ASSERT_EQ(tools.measure_points.size(), 2u);

  // Only sky above the stage: nothing is hit.
  app.camera() = project::Camera::look_at({0.0f, -20.0f, 5.2f}, {0.0f, 0.0f, 60.0f}, 50.0f);
  const test::LogCapture sky(kLogger);
  app.view_tools().run_tool_command("measure 0.5 0.5 0.5 0.6");
  EXPECT_EQ(sky.messages(), std::vector<std::string>{"measure: 0 point(s) hit something"});
}

TEST_F(ViewToolsTest, ClicksMeasureATheThirdStartsAgainAndEscapeOrTheButtonForgets) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  ViewToolsState& tools = app.view_tools().state();

  // The window's toggles.
  ASSERT_TRUE(h->item(i18n::tr("📏 Đo")));
  ASSERT_TRUE(h->click(i18n::tr("📏 Đo")));
  EXPECT_TRUE(tools.measure_on);
  ASSERT_TRUE(h->click(i18n::tr("💡 Lux")));
  ASSERT_TRUE(h->click(i18n::tr("🏷 Nhãn đèn")));
  EXPECT_TRUE(tools.lux_on && tools.labels_on);
  EXPECT_TRUE(h->item(i18n::tr("📏 Đo"))->selected);

  ASSERT_TRUE(h->click_at(view_point(app, 0.35f, 0.5f)));
  ASSERT_EQ(tools.measure_points.size(), 1u);
  ASSERT_TRUE(h->click_at(view_point(app, 0.65f, 0.5f)));
  ASSERT_EQ(tools.measure_points.size(), 2u);
  // The wall is a plane y = 9.6 facing the camera.
  EXPECT_NEAR(tools.measure_points[0].y, tools.measure_points[1].y, 0.05f);
  EXPECT_LT(tools.measure_points[0].x, tools.measure_points[1].x);
  shot(*h, "view_tools_measure.png");

  const glm::vec3 second = tools.measure_points[1];
  ASSERT_TRUE(h->click_at(view_point(app, 0.5f, 0.5f)));
  ASSERT_EQ(tools.measure_points.size(), 1u);
  EXPECT_NE(tools.measure_points[0], second);
  // A click on sky adds nothing and keeps the point.
  app.camera() = project::Camera::look_at({0.0f, -20.0f, 5.2f}, {0.0f, 0.0f, 60.0f}, 50.0f);
  h->frame();
  ASSERT_TRUE(h->click_at(view_point(app, 0.5f, 0.5f)));
  EXPECT_EQ(tools.measure_points.size(), 1u);

  // Escape in the view ends the tool.
  h->fake().keys = {{Key::Escape}};
  h->frame();
  EXPECT_FALSE(tools.measure_on);
  EXPECT_TRUE(tools.measure_points.empty());

  // The button forgets the points both ways.
  tools.measure_points.assign(2, glm::vec3(0.0f));
  ASSERT_TRUE(h->click(i18n::tr("📏 Đo")));
  EXPECT_TRUE(tools.measure_on);
  EXPECT_TRUE(tools.measure_points.empty());
}

TEST_F(ViewToolsTest, LuxToolSetsTheLuxViewWhileAModelIsLoaded) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  ViewToolsState& tools = app.view_tools().state();
  EXPECT_FALSE(app.session().lux_view);
  app.view_tools().run_tool_command("lux");
  h->frame();
  EXPECT_TRUE(app.session().lux_view);

  app.view_tools().run_tool_command("lux off");
  h->frame();
  EXPECT_FALSE(app.session().lux_view);

  app.view_tools().run_tool_command("lux");
  app.session().model.reset();
  h->frame();
  EXPECT_FALSE(app.session().lux_view);
  EXPECT_TRUE(tools.lux_on);
}

TEST_F(ViewToolsTest, ShotsOfTheSampleStageWithLabelsAndTheLegend) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  ViewToolsState& tools = app.view_tools().state();
  ASSERT_TRUE(app.session().engine);
  // From the audience, the rig in view.
  app.camera() = project::Camera::look_at({0.0f, -16.0f, 6.0f}, {0.0f, 6.0f, 6.0f}, 60.0f);
  app.view_tools().run_tool_command("labels");
  app.view_tools().run_tool_command("lux");
  h->frame();
  app.view_tools().run_tool_command("measure 0.3 0.6 0.7 0.6");
  ASSERT_EQ(tools.measure_points.size(), 2u);
  tools.measure_on = false;  // no hint over the picture
  // The show's look, so the lux map has light to show; no toast over the
  // legend.
  app.session().project.render.view = project::ViewMode::Stage;
  app.notifier().clear();
  for (int i = 0; i < 3; ++i) {
    h->advance(0.5);  // the view is due again
    h->frame();
  }
  shot(*h, "view_tools_all.png");
  // Without the panels the tools' window goes too.
  app.panels().panels_visible = false;
  h->frame();
  EXPECT_FALSE(h->item(i18n::tr("💡 Lux")));
}

}  // namespace
}  // namespace tarnis::app
