// The picture entries with a real renderer: the settings copy each picture
// starts from, what yielding the GPU lowers, the off-screen entry's answer,
// and the real-people limit.

#include <gtest/gtest.h>

#include <memory>

#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "session/session.hpp"
#include "support/shared_session.hpp"

namespace tarnis::session {
namespace {

// The session is shared, so SetUp removes the show, scene and view switch that an earlier test may
// have left.
class RenderEntriesTest : public test::SharedSessionTest {
 protected:
  void SetUp() override {
    test::SharedSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    s().project = project::Project{};
    // Finishing a build with an empty scene replaces whatever show was installed. The shadow jobs
    // are joined before the scene is dropped, so that none is still running when it goes.
    s().finish_show_build(scene::Scene{});
    s().join_shadow_jobs();
    s().scene.reset();
    s().lux_view = false;
  }
};

TEST(RealPeopleLimit, YieldingKeepsAThirdButAtLeastFifty) {
  struct Case {
    std::uint32_t real_max;
    bool yielding;
    std::uint32_t limit;
  };
  // Yielding divides by three in whole numbers and then applies the floor: 301 gives 100, while 90
  // gives 30 and is lifted to 50. The floor holds even above the setting, as 0 becomes 50. Without
  // yielding the setting passes through.
  const Case cases[] = {{90, true, 50}, {300, true, 100}, {301, true, 100}, {0, true, 50},
                        {90, false, 90}, {1200, false, 1200}};
  for (const Case& c : cases) {
    EXPECT_EQ(real_people_limit(c.real_max, c.yielding), c.limit) << c.real_max << " " << c.yielding;
  }
}

TEST_F(RenderEntriesTest, WindowViewCopiesSettingsAndLowersThemWhileYielding) {
  const project::Camera cam = s().default_camera();
  s().project.render.msaa = 4;
  s().project.render.bloom = 0.9f;
  s().project.render.quality = project::RenderQuality::High;

  s().project.render.gpu_mode = project::GpuMode::Off;
  s().renderer().settings().bloom = 0.1f;  // stale copy: overwritten by the next picture
  EXPECT_TRUE(s().update_and_render_view(cam, 64, 48, 1.0f));
  EXPECT_EQ(s().renderer().settings().msaa, 4u);
  EXPECT_FLOAT_EQ(s().renderer().settings().bloom, 0.9f);
  EXPECT_EQ(s().renderer().settings().quality, project::RenderQuality::High);
  // Zero stands for the lux view being off.
  EXPECT_FLOAT_EQ(s().renderer().settings().lux_scale, 0.0f);

  // Always forces the yield without any local source, so the second picture must come out lowered
  // from the same project settings.
  s().project.render.gpu_mode = project::GpuMode::Always;
  s().lux_view = true;
  s().project.lights.surface_gain = 2.0f;
  EXPECT_TRUE(s().update_and_render_view(cam, 64, 48, 2.0f));
  EXPECT_EQ(s().renderer().settings().msaa, 1u);
  EXPECT_FLOAT_EQ(s().renderer().settings().bloom, 0.4f);
  EXPECT_EQ(s().renderer().settings().quality, project::RenderQuality::Fast);
  // With the lux view on, the scale is set; this is its value at a surface gain of 2.
  EXPECT_FLOAT_EQ(s().renderer().settings().lux_scale, 60000.0f);
  EXPECT_FLOAT_EQ(s().last_update_time, 2.0f);  // the show advanced first
}

TEST_F(RenderEntriesTest, OffscreenDrawsAtUltraAndAnswersWhetherItDrew) {
  const project::Camera cam = s().default_camera();
  s().project.render.gpu_mode = project::GpuMode::Always;
  s().project.render.bloom = 0.9f;
  // The GPU is yielding here too, yet the checks below show that of the window view's three
  // reductions only the one to msaa applies.
  EXPECT_TRUE(s().update_and_render_offscreen(s().renderer().lease_view(7), cam, 64, 48, 3.0f, {0.25f, -0.25f}));
  EXPECT_EQ(s().renderer().settings().quality, project::RenderQuality::Ultra);
  EXPECT_EQ(s().renderer().settings().msaa, 1u);
  EXPECT_FLOAT_EQ(s().renderer().settings().bloom, 0.9f);  // off-screen keeps its bloom
  EXPECT_FLOAT_EQ(s().last_update_time, 3.0f);
  // A picture of 1 by 1 is not drawn, and the entry says so by returning false.
  EXPECT_FALSE(s().update_and_render_offscreen(s().renderer().lease_view(8), cam, 1, 1, 3.5f, {0.0f, 0.0f}));
}

TEST_F(RenderEntriesTest, NoRealPeopleWithoutAnAudience) {
  // A made-up count from an earlier picture: the update has to write 0, not just leave the field
  // alone, when there is no audience.
  s().near_people_count = 5;
  s().update_people(s().default_camera(), 1.5f);
  EXPECT_EQ(s().near_people_count, 0u);
}

}  // namespace
}  // namespace tarnis::session
