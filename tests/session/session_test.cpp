/*
 * Exercises a session from model to picture: the status log, installing a model with its edits,
 * the cameras derived from a model or scene, and the drawn result. load_model takes the source
 * model and the project's edits and leaves the model to show in s().model, from which
 * install_scene builds and uploads a scene for draw to render. Project edits therefore have to be
 * in place before load_model. The tests share one session, and SetUp resets project, scene and
 * status log but not the installed model, so tests that depend on the model set it themselves.
 */
#include "session/session.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

#include "edits/edits.hpp"
#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"
#include "stage/stage_presets.hpp"
#include "support/gl/picture.hpp"
#include "support/shared_session.hpp"
#include "util/log.hpp"

namespace tarnis::session {
namespace {

using Clock = std::chrono::steady_clock;

// One session for the suite: it owns a renderer, whose construction links
// every program on the software rasteriser.
class SessionTest : public test::SharedSessionTest {
 protected:
  SessionTest() : SharedSessionTest([] { return now_; }) {}

  void SetUp() override {
    test::SharedSessionTest::SetUp();
    // The base SetUp may have skipped or failed, and then the session below must not be used.
    if (IsSkipped() || HasFatalFailure()) return;
    s().project = project::Project{};
    s().scene.reset();
    s().status_log.clear();
  }

  static inline Clock::time_point now_{};
};

// A demo stage whose only viewpoint is the given one. The scenes are cleared because
// model_camera() prefers them to the current view. SketchUp lengths are in inches, so metres are
// divided by 0.0254: 1 m becomes about 39.37.
std::shared_ptr<skp::SkpModel> model_with_camera(glm::dvec3 eye_m, glm::dvec3 target_m, double fov) {
  auto m = std::make_shared<skp::SkpModel>(scene::StageModelBuilder::demo_stage());
  m->scenes.clear();
  m->camera = skp::SkpCamera{};
  m->camera->eye = eye_m / 0.0254;
  m->camera->target = target_m / 0.0254;
  m->camera->fov_deg = fov;
  return m;
}

TEST_F(SessionTest, PlaysThroughTheDefaultOutput) {
  // The status is the Vietnamese text shown to the user, compared whole, so a change of wording or
  // sample rate fails here.
  EXPECT_EQ(s().player.status(), "Phát qua: loa mặc định (48000 Hz)");
}

TEST_F(SessionTest, StatusLogKeepsTheNewestTwoHundredLines) {
  // Room for 300 lines, more than the 205 written, so the sink itself drops nothing.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(300);
  auto log = util::logger("tarnis::session");
  log->sinks().push_back(sink);
  for (int i = 1; i <= 205; ++i) s().push_log("line " + std::to_string(i));
  // Takes off the sink added above, which is still the last one; the logger is shared by name and
  // would otherwise keep it for later tests.
  log->sinks().pop_back();

  ASSERT_EQ(s().status_log.size(), 200U);
  EXPECT_EQ(s().status_log.front(), "line 6");
  EXPECT_EQ(s().status_log.back(), "line 205");
  const std::vector<std::string> logged = sink->last_formatted(205);
  ASSERT_EQ(logged.size(), 205U);
  EXPECT_NE(logged.back().find("line 205"), std::string::npos);
}

TEST_F(SessionTest, LoadingAModelKeepsItAndInstallsItsEditedForm) {
  auto textured = std::make_shared<skp::SkpModel>(scene::StageModelBuilder::demo_stage());
  auto picture = std::make_shared<skp::SkpTexture>();
  picture->width = 2;
  picture->height = 2;
  // Two by two pixels of four bytes each make 16.
  picture->rgba.assign(16, 200);
  textured->materials.push_back(skp::SkpMaterial{.name = "pic", .texture = skp::SkpMaterialTexture{.image = picture}});
  s().load_model(textured, "/shows/a.skp");
  EXPECT_GT(s().renderer().materials().texture_cache_size(), 0U);
  EXPECT_EQ(s().model, textured);  // no edits: the model itself
  EXPECT_EQ(s().source_model, textured);

  // Installing the same model again leaves the material table alone.
  const std::vector<render::MaterialSlot> slots = s().renderer().materials().slots();
  s().set_model(s().model);
  ASSERT_EQ(s().renderer().materials().slots().size(), slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(s().renderer().materials().slots()[i].bind_group, slots[i].bind_group);
  }

  // The plain demo stage brings no textures, so whatever remains in the cache after this load
  // would belong to the model before it.
  auto plain = std::make_shared<const skp::SkpModel>(scene::StageModelBuilder::demo_stage());
  s().load_model(plain, "/shows/b.skp");
  EXPECT_EQ(s().project.skp_path, std::filesystem::path("/shows/b.skp"));
  EXPECT_EQ(s().renderer().materials().texture_cache_size(), 0U);  // the old model's textures are gone
  EXPECT_EQ(s().source_model, plain);
  EXPECT_EQ(s().model, plain);
}

TEST_F(SessionTest, ModelCameraAsAnOrbitCamera) {
  s().model = nullptr;
  EXPECT_FALSE(s().model_camera());

  struct Case {
    glm::dvec3 eye, target;
    double fov;
    float distance, fov_out;
    glm::vec3 orbit_target;
  };
  // The eye stays put and the orbit target moves along the view line: a target 200 m away is
  // pulled in to 60 m, one at 0.5 m is pushed out to 1 m. The lens is held between 20 and 100
  // degrees. A target at the eye gives no direction, so the distance becomes 0.01 and the target
  // stays where it is.
  const Case cases[] = {
      {{1, 2, 3}, {1, 2, 3}, 35, 0.01f, 35, {1, 2, 3}},        // target at the eye
      {{0, 0, 0}, {200, 0, 0}, 10, 60.0f, 20, {60, 0, 0}},     // far target, narrow lens
      {{0, 0, 0}, {0, 0.5, 0}, 120, 1.0f, 100, {0, 1, 0}},     // near target, wide lens
      {{0, 0, 10}, {0, 30, 10}, 50, 30.0f, 50, {0, 30, 10}},
  };
  for (const Case& c : cases) {
    s().model = model_with_camera(c.eye, c.target, c.fov);
    const auto cam = s().model_camera();
    ASSERT_TRUE(cam);
    EXPECT_NEAR(cam->distance, c.distance, 1e-4f);
    EXPECT_EQ(cam->fov_y_deg, c.fov_out);
    EXPECT_NEAR(glm::length(cam->target - c.orbit_target), 0.0f, 1e-4f);
    EXPECT_EQ(cam->roll, 0.0f);
  }
  const auto level = s().model_camera();  // the last case looks along +y
  EXPECT_NEAR(level->yaw, 0.0f, 1e-6f);
  EXPECT_NEAR(level->pitch, 0.0f, 1e-6f);

  // Scenes come before the current view, whatever their projection.
  auto with_scene = model_with_camera({0, 0, 0}, {0, 10, 0}, 40);
  // The page looks along +x while the current view looks along +y. A yaw of a quarter turn
  // therefore proves that the page was used, although it is a parallel projection.
  skp::SkpCamera page;
  page.eye = glm::dvec3(0, 0, 0);
  page.target = glm::dvec3(10, 0, 0) / 0.0254;
  page.perspective = false;
  with_scene->scenes.push_back(page);
  s().model = with_scene;
  EXPECT_NEAR(s().model_camera()->yaw, std::numbers::pi_v<float> / 2, 1e-6f);

  // A camera that cannot be placed counts as none.
  s().model = model_with_camera({0, 0, 0}, {std::nan(""), 0, 0}, 40);
  // The NaN in the target makes the view direction meaningless, so no camera is returned and no
  // NaN reaches the caller.
  EXPECT_FALSE(s().model_camera());
  s().model = nullptr;
}

TEST_F(SessionTest, DefaultCamera) {
  // SetUp has dropped the scene, so these are the fixed fallback values.
  const project::Camera none = s().default_camera();
  EXPECT_EQ(none.distance, 30.0f);
  EXPECT_EQ(none.fov_y_deg, 50.0f);
  EXPECT_EQ(none.target, glm::vec3(0.0f));

  // A scene without screens: from its bounds.
  scene::Scene bare;
  // A flat box of 6 by 8 centred on the origin: the target is its centre and the distance comes
  // out as 8.
  bare.bounds_min = {-3, -4, 0};
  bare.bounds_max = {3, 4, 0};
  s().scene = bare;
  const project::Camera bounds = s().default_camera();
  EXPECT_EQ(bounds.target, glm::vec3(0.0f));
  EXPECT_FLOAT_EQ(bounds.distance, 8.0f);
  EXPECT_EQ(bounds.yaw, 0.6f);
  EXPECT_EQ(bounds.pitch, -0.35f);
  EXPECT_EQ(bounds.fov_y_deg, 45.0f);
}

// The path of the sample stage's top-level object of that name.
project::ObjectPath root_object(const skp::SkpModel& m, std::string_view name) {
  // Looks at the top level only, where a path is a single id; the first object of that name wins.
  for (const skp::SkpInstance& i : m.root_definition().instances) {
    if (i.name == name) return {i.id};
  }
  // Fails the test without ending it; the caller gets an empty path.
  ADD_FAILURE() << "no object " << name;
  return {};
}

// Builds and uploads the installed model's scene; its default camera is the
// overview preset.
void install_scene(Session& s) {
  // A model must have been loaded before, as the pointer is not checked. It is the edited form, so
  // the scene shows the edits.
  const skp::SkpModel& m = *s.model;
  s.scene = scene::build_scene(m, scene::scene_viewer(std::nullopt, m), stage::tag_hidden_flags(s.project, m),
                               stage::scene_screen_inputs(s.project), true);
  // The upload has to come before draw(), which renders what the renderer holds and never looks at
  // s.scene.
  s.renderer().upload_scene(*s.scene);
  EXPECT_EQ(s.default_camera(), stage::stage_preset(s.project, *s.scene, deck_top(*s.scene), 3));
}

// Draws the installed scene in the SketchUp look; the picture as RGBA bytes.
std::vector<std::uint8_t> draw(Session& s, const project::Camera& camera, const std::string& png) {
  // Goes straight to the renderer, past the session's picture entries, so the view is set on the
  // renderer's settings and not in the project.
  s.renderer().settings().view = project::ViewMode::SketchUp;
  EXPECT_TRUE(s.renderer().render_frame(camera, 640, 360, 0.0f));
  // The file is for a person to look at; the comparison uses the bytes read back below.
  test::write_png(png, *s.renderer().output());
  return test::read_rgba8(*s.renderer().output());
}

TEST_F(SessionTest, EditedSampleStageDraws) {
  const auto stage = std::make_shared<const skp::SkpModel>(scene::StageModelBuilder::demo_stage());
  project::Project& p = s().project;
  ASSERT_EQ(stage::detect_screens(p, *stage), 7U);
  // Copied after the screens were detected and before the first edit, so the two projects differ
  // in their edits alone.
  project::Project unedited = p;

  const project::ObjectPath imag = root_object(*stage, "IMAG trai");
  const project::ObjectPath speaker = root_object(*stage, "Loa phai");
  const project::ObjectPath frame = root_object(*stage, "Khung IMAG phai");
  p.edits.object_mut(imag).hidden = true;
  p.edits.object_mut(speaker).paint = project::EditColor{255, 0, 0};
  // A move of 2 m straight up in world space; the check on the matrices below expects just that.
  const glm::dmat4 up2 = glm::translate(glm::dmat4(1.0), glm::dvec3(0, 0, 2));
  ASSERT_TRUE(edits::apply_world_delta(p.edits, *stage, frame, up2));

  // The unedited stage first: both pictures are taken from its overview.
  std::swap(p, unedited);
  // After the swap the session's project has no edits, and the local named unedited holds the
  // edited one until the second swap.
  s().load_model(stage, "Sân khấu mẫu.skp");
  EXPECT_EQ(s().model, stage);
  install_scene(s());
  // Taken once and used for both pictures, so a difference between them cannot come from the
  // viewpoint.
  const project::Camera camera = s().default_camera();
  const std::vector<std::uint8_t> plain = draw(s(), camera, "session_unedited_stage.png");

  std::swap(p, unedited);
  s().load_model(stage, "Sân khấu mẫu.skp");
  // With edits, load_model installs a changed copy and keeps the given model as the source.
  ASSERT_NE(s().model, stage);
  EXPECT_EQ(s().source_model, stage);
  // Both matrices are read with empty edits, because the installed model already carries the move.
  // In glm's column order [3][2] is the z of the translation.
  const auto before = edits::world_matrix({}, *stage, frame);
  const auto after = edits::world_matrix({}, *s().model, frame);
  ASSERT_TRUE(before && after);
  EXPECT_NEAR((*after)[3][2] - (*before)[3][2], 2.0, 1e-9);
  install_scene(s());
  const std::vector<std::uint8_t> edited = draw(s(), camera, "session_edited_stage.png");
  ASSERT_EQ(edited.size(), plain.size());
  std::size_t differing = 0;
  // Steps through four bytes per pixel and adds 1 where red or green differs. The picture has 640
  // x 360 = 230400 pixels, so the limit of 500 is about 0.2 percent of it.
  for (std::size_t i = 0; i < plain.size(); i += 4) differing += edited[i] != plain[i] || edited[i + 1] != plain[i + 1];
  EXPECT_GT(differing, 500U) << "the edits changed too little of the picture";
}

}  // namespace
}  // namespace tarnis::session
