/*
 * Checks the cameras computed for the numbered stage presets, first against hand-built stage
 * frames with exact expected eyes and targets, then on the sample stage. The frame tests call
 * stage_preset_from_frame directly, so no model or scene is needed. The last test runs the whole
 * chain: detected screens go into the project, the project and model give a scene, and the scene
 * with its deck height gives the camera.
 */
#include "stage/stage_presets.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "performers/stage_area.hpp"
#include "project/project.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/scene.hpp"
#include "scene/viewer.hpp"
#include "stage/comp_layout.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"

namespace tarnis::stage {
namespace {

using namespace project;

void expect_near(glm::vec3 a, glm::vec3 b, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Screens along the x axis at y = 0, the audience toward -y.
StageFrame frame(float width, float depth = 6.0f, float top = 8.0f) {
  // The origin is off zero in x and z, so a preset that forgets to add it misses its expected
  // position. The top is an absolute height: with the floor at z = 1, a top of 8 is 7 m above the
  // floor.
  StageFrame f;
  f.origin = {2.0f, 0.0f, 1.0f};
  f.facing = {0.0f, -1.0f, 0.0f};
  f.side = {1.0f, 0.0f, 0.0f};
  f.width = width;
  f.top = top;
  f.depth = depth;
  return f;
}

TEST(CameraLookAt, FromEyeToTarget) {
  const Camera c = Camera::look_at({0, 0, 0}, {3, 4, 0}, 40.0f);
  EXPECT_FLOAT_EQ(c.distance, 5.0f);
  // The direction is (0.6, 0.8, 0), and yaw is atan2(x, y), so a yaw of 0 looks along +y.
  EXPECT_FLOAT_EQ(c.yaw, std::atan2(0.6f, 0.8f));
  EXPECT_FLOAT_EQ(c.pitch, 0.0f);
  EXPECT_EQ(c.target, glm::vec3(3, 4, 0));
  EXPECT_EQ(c.fov_y_deg, 40.0f);
  expect_near(Camera::look_at({1, -2, 3}, {-4, 5, 0.5f}, 50.0f).eye(), {1, -2, 3});

  // With eye and target equal there is no direction to normalise: the distance becomes 0.01 and
  // both angles stay 0 instead of turning into NaN.
  const Camera same = Camera::look_at({1, 2, 3}, {1, 2, 3}, 45.0f);
  EXPECT_FLOAT_EQ(same.distance, 0.01f);
  EXPECT_EQ(same.yaw, 0.0f);
  EXPECT_EQ(same.pitch, 0.0f);
}

TEST(StagePresets, FrontOfHouseStandsBackFarEnoughForTheWall) {
  // Narrow wall: 6 m of stage plus 22 m beats the fit distance of 8.35 m.
  const Camera narrow = stage_preset_from_frame(frame(10.0f), std::nullopt, 0);
  expect_near(narrow.eye(), glm::vec3(2.0f, -28.0f, 5.5f));
  EXPECT_EQ(narrow.fov_y_deg, 40.0f);
  // Without a deck it stands 1.5 m above the floor: target height above the
  // floor 1.5 + 0.42 × (7 − 1.5), 2.1 m out.
  expect_near(narrow.target, glm::vec3(2.0f, -2.1f, 1.0f + 1.5f + 0.42f * 5.5f));

  // At 60 m the fit distance wins: 0.54 × 60 / (16/9 × tan 20°) = 50.07, more than the 28 m of the
  // narrow wall.
  const Camera wide = stage_preset_from_frame(frame(60.0f), std::nullopt, 0);
  EXPECT_NEAR(-wide.eye().y, 50.07f, 0.01f);

  // A measured deck moves the target with it.
  const Camera decked = stage_preset_from_frame(frame(10.0f), 2.0f, 0);
  EXPECT_NEAR(decked.target.z, 2.0f + 0.42f * 6.0f, 1e-4f);
}

TEST(StagePresets, EachPresetPlacesItsEye) {
  const StageFrame f = frame(10.0f);
  const float deck = 2.0f;
  const glm::vec3 o = f.origin, fw = f.facing, up(0, 0, 1);
  // With the floor at 1 and the deck at 2, the target height is 1 + 1 + 0.42 × (8 − 2) = 4.52.
  const glm::vec3 t = o + 2.1f * fw + (1.0f + 0.42f * 6.0f) * up;
  const glm::vec3 front = o + 6.0f * fw;
  struct Case {
    std::size_t index;
    float fov;
    glm::vec3 eye;
    glm::vec3 target;
  };
  // Fit distance for a 45° picture: 5.4 / (1.778 × 0.4142), about 7.33 m.
  const float fit45 = 0.54f * 10.0f / ((16.0f / 9.0f) * std::tan(22.5f * 0.017453292f));
  // Preset 4 looks down from about 17.7 m above its target; the 0.02 shift toward the audience
  // leaves a horizontal part from which yaw can be computed. Preset 7 stands 0.5 m inside the
  // stage edge at y = −6 and looks out over the audience.
  const Case cases[] = {
      {1, 62.0f, front + 3.5f * fw + 1.7f * up, t + up},
      {2, 32.0f, o + 66.0f * fw + 9.0f * up, t},
      {3, 45.0f, t + (6.0f + 1.35f * fit45) * (0.8660254f * fw + 0.5f * up), t},
      {4, 45.0f, o + 13.0f * fw + (6.0f + 1.6f * fit45) * (up + 0.02f * fw), o + 13.0f * fw},
      {7, 70.0f, glm::vec3(2.0f, -5.5f, deck + 2.0f), glm::vec3(2.0f, -35.5f, deck + 0.5f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const Camera cam = stage_preset_from_frame(f, deck, c.index);
    EXPECT_EQ(cam.fov_y_deg, c.fov);
    expect_near(cam.target, c.target);
    expect_near(cam.eye(), c.eye, 2e-3f);
  }
}

TEST(StagePresets, DiagonalsMirrorAboutTheAudienceAxis) {
  const StageFrame f = frame(14.0f);
  const glm::vec3 left = stage_preset_from_frame(f, std::nullopt, 5).eye() - f.origin;
  const glm::vec3 right = stage_preset_from_frame(f, std::nullopt, 6).eye() - f.origin;
  EXPECT_NEAR(glm::dot(left, f.side), -glm::dot(right, f.side), 1e-3f);
  EXPECT_NEAR(glm::dot(left, f.facing), glm::dot(right, f.facing), 1e-3f);
  EXPECT_NEAR(left.z, right.z, 1e-3f);
  // The mirror checks above would also pass with the two presets swapped, or with both on the
  // axis; this one fixes the side.
  EXPECT_LT(glm::dot(left, f.side), -1.0f);  // (F − S): toward −side
}

TEST(StagePresets, NoneWithoutAScreen) {
  const Project project;
  const scene::Scene empty;
  EXPECT_FALSE(stage_preset(project, empty, std::nullopt, 0));
}

TEST(StagePresets, SampleStageFrontOfHouseLooksAtTheMainScreen) {
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  Project p;
  // Detection must come first, since it fills the project's screens from which the scene inputs
  // below are made.
  ASSERT_EQ(detect_screens(p, model), 7U);
  const auto viewer = scene::scene_viewer(std::nullopt, model);
  const scene::Scene built = scene::build_scene(model, viewer, tag_hidden_flags(p, model), scene_screen_inputs(p), true);
  const std::optional<float> deck = built.stage ? std::optional(built.stage->deck_z) : std::nullopt;
  const std::optional<Camera> cam = stage_preset(p, built, deck, 0);
  ASSERT_TRUE(cam);
  const scene::ScreenSurface* main = largest_screen(p, built);
  ASSERT_NE(main, nullptr);
  const glm::vec3 eye = cam->eye();
  const glm::vec3 view = glm::normalize(cam->target - eye);
  const glm::vec3 to_screen = glm::normalize(main->centre - eye);
  // In the middle half of the 40° picture, its face turned toward the eye.
  EXPECT_GT(glm::dot(view, to_screen), std::cos(10.0f * 0.017453292f));
  // A screen facing the eye has its front against the view direction; below −0.5 means less than
  // 60° away from facing straight back.
  EXPECT_LT(glm::dot(main->front, view), -0.5f);
}

}  // namespace
}  // namespace tarnis::stage
