// The ready-made looks through the renderer: the sample stage with its show
// running, drawn off screen in the standard look and in the cinematic look
// from the same camera at the same show time, must differ visibly.
#include <SDL2/SDL_hints.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/look_presets.hpp"
#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "scene/sample_stage.hpp"
#include "session/session.hpp"
#include "stage/detect_screens.hpp"
#include "support/gl/gl_test.hpp"
#include "support/gl/picture.hpp"

namespace tarnis::render {
namespace {

constexpr std::uint32_t kW = 320;
constexpr std::uint32_t kH = 180;
constexpr float kShowTime = 12.0f;
// Mean absolute difference per colour channel, in 8-bit steps, below which
// the two looks count as the same picture.
constexpr double kMinMeanDifference = 4.0;

class LookPresetsRender : public test::GlTest {};

TEST_F(LookPresetsRender, CinematicLookDiffersFromTheStandardOneOnTheSampleStage) {
  // The session's player must not wait on a sound server.
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  auto device = gpu::Device::create();
  ASSERT_TRUE(device) << device.error().text();
  auto renderer = Renderer::new_(device.value());
  ASSERT_TRUE(renderer) << renderer.error().text();
  session::Session s(std::move(renderer).value());

  const auto model = std::make_shared<const skp::SkpModel>(scene::StageModelBuilder::demo_stage());
  s.load_model(model, std::filesystem::path(std::string(scene::kSampleStagePath)));
  stage::detect_screens(s.project, *model);
  s.project.render.view = project::ViewMode::Stage;
  s.project.render.gpu_mode = project::GpuMode::Off;
  // The software rasteriser shades every sample: one sample keeps the
  // test quick and changes nothing a look sets.
  s.project.render.msaa = 1;
  s.finish_show_build(session::build_show(*s.model, s.project));
  s.join_shadow_jobs();
  s.poll_shadow_maps();
  const std::optional<project::Camera> camera = s.model_camera();
  ASSERT_TRUE(camera);

  // The same frames for each look, so a look's picture carries no state
  // (exposure adaptation, history) of a different sequence.
  const auto draw = [&](std::uint32_t look, const char* png) {
    app::apply_look(s.project.render, look);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(s.update_and_render_view(*camera, kW, kH, kShowTime));
    test::write_png(png, *s.renderer().output());
    return test::read_rgba8(*s.renderer().output());
  };
  const std::vector<std::uint8_t> standard = draw(app::kStandardLook, "look_standard.png");
  const std::vector<std::uint8_t> cinematic = draw(app::kCinematicLook, "look_cinematic.png");
  const std::vector<std::uint8_t> standard_again = draw(app::kStandardLook, "look_standard_again.png");
  ASSERT_EQ(standard.size(), std::size_t{kW} * kH * 4);
  ASSERT_EQ(cinematic.size(), standard.size());

  const auto mean_difference = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i % 4 == 3) continue;
      sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    }
    return sum / static_cast<double>(a.size() / 4 * 3);
  };
  double brightness = 0.0;
  for (std::size_t i = 0; i < standard.size(); ++i) brightness += i % 4 == 3 ? 0 : standard[i];
  brightness /= static_cast<double>(standard.size() / 4 * 3);
  const double looks_apart = mean_difference(standard, cinematic);
  const double repeat_apart = mean_difference(standard, standard_again);
  std::cout << "pictures in " << ::testing::TempDir() << ": look_standard.png, look_cinematic.png\n"
            << "mean level " << brightness << "; standard vs cinematic " << looks_apart << " (threshold "
            << kMinMeanDifference << "); standard drawn twice " << repeat_apart << "\n";
  EXPECT_GT(brightness, 5.0) << "the stage is not lit: nothing for a look to change";
  EXPECT_GT(looks_apart, kMinMeanDifference);
  EXPECT_LT(repeat_apart, looks_apart / 4.0) << "the difference comes from the sequence, not from the look";
}

}  // namespace
}  // namespace tarnis::render
