// The built-in sample stage on the GPU: milliseconds to upload its materials
// and scene, to cull 100,000 instances, and per finished frame from its
// audience camera in the SketchUp look and in the stage look; writes both
// pictures as sample_sketchup.png and sample_stage.png in the working folder.
//
//   render_sample [width height [frames]]

#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <glm/geometric.hpp>

#include "bench_gl.hpp"
#include "render/culling.hpp"
#include "render/frame_values.hpp"
#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "util/log.hpp"

namespace {

using namespace tarnis;
using Ms = std::chrono::duration<double, std::milli>;
using Clock = std::chrono::steady_clock;

// A new fence signals once the GPU has completed the commands issued before it, so waiting here
// brings a call's GPU work into its measured time. The wait is bounded at 60 seconds.
void finish_gpu() { render::gpu::Fence().wait(std::chrono::seconds(60)); }

// Reads level 0 back into memory and hands it to stb with a row stride of width * 4, so the
// texture must come back as packed four-byte pixels. Returns false when the picture could not be
// written.
bool write_png(const char* file, const render::gpu::Texture& t) {
  const std::vector<std::byte> rgba = t.read(0);
  return stbi_write_png(file, static_cast<int>(t.desc().width), static_cast<int>(t.desc().height), 4, rgba.data(),
                        static_cast<int>(t.desc().width * 4)) != 0;
}

// Median milliseconds of culling `count` instances in groups of 16 spread
// over a 400 m square around a camera at its centre.
double cull_ms(std::uint32_t count, const project::Camera& camera, int runs) {
  // The fixed seed gives each run of the program the same instances, so figures can be compared.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> xy(-200.0f, 200.0f), z(0.0f, 20.0f), radius(0.1f, 3.0f);
  std::vector<render::BoundingSphere> spheres(count);
  std::vector<render::ObjectInstance> records(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    spheres[i] = {{xy(rng), xy(rng), z(rng)}, radius(rng)};
    // Puts the sphere's x in the last column of an unscaled, unrotated first row: x = 12.5 gives
    // (1, 0, 0, 12.5).
    records[i].m0 = glm::vec4(1.0f, 0.0f, 0.0f, spheres[i].centre.x);
  }
  std::vector<render::InstanceGroup> groups;
  // The last group is cut to what remains: a count of 20 gives {0, 16} and {16, 4}, while 100,000
  // gives 6,250 full groups.
  for (std::uint32_t first = 0; first < count; first += 16) groups.push_back({first, std::min(16u, count - first)});
  std::vector<render::BatchRange> batches;
  for (std::uint32_t g = 0; g < groups.size(); ++g) batches.push_back({g, 1});
  render::CullInputs in;
  // Aspect and height are fixed here, so the cull figure does not depend on the picture size given
  // on the command line.
  in.view_proj = camera.view_proj(16.0f / 9.0f);
  in.eye = camera.eye();
  // Degrees to radians: 60 becomes about 1.047.
  in.fov_y = camera.fov_y_deg * 0.017453292f;
  in.height = 1080;
  in.cull_px = 1.0f;
  render::CullResult result;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    render::cull_instances(in, spheres, records, groups, batches, result);
    ms.push_back(Ms(Clock::now() - start).count());
  }
  std::printf("  (%zu of %u visible)\n", result.visible.size(), count);
  return bench::median(ms);
}

}  // namespace

int main(int argc, char** argv) {
  util::init_logging();
  // The size is taken only when both numbers are given; a lone width leaves 1280 x 720. Text that
  // atoi reads as 0 is raised to 2.
  const std::uint32_t w = argc > 2 ? static_cast<std::uint32_t>(std::max(2, std::atoi(argv[1]))) : 1280;
  const std::uint32_t h = argc > 2 ? static_cast<std::uint32_t>(std::max(2, std::atoi(argv[2]))) : 720;
  // At least one frame, so the median below has a sample.
  const int frames = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  auto gl = bench::open_gl();
  if (!gl) return 1;
  const auto made = bench::open_renderer(*gl);
  if (!made) return 1;
  render::Renderer& renderer = *made;

  // The show build's first step for the sample stage, without screens.
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  const scene::Scene stage = bench::scene_without_screens(model);

  // Drains the work left from opening the renderer, which would otherwise count towards the
  // upload.
  finish_gpu();
  auto start = Clock::now();
  renderer.materials().upload_materials(model, nullptr);
  renderer.upload_scene(stage);
  finish_gpu();
  const double upload = Ms(Clock::now() - start).count();
  const render::SceneGpu& gpu_scene = *renderer.scene_gpu();
  std::printf("sample stage: %llu triangles, %zu objects, %llu draws, %zu chunks, %zu materials\n",
              static_cast<unsigned long long>(gpu_scene.triangle_count), gpu_scene.instances.size(),
              static_cast<unsigned long long>(gpu_scene.draw_count), gpu_scene.chunks.size(),
              renderer.materials().slots().size());
  std::printf("upload ms (materials + scene): %.2f\n", upload);
  renderer.set_ground_plane(0.0f);

  const skp::SkpCamera& audience = model.scenes.front();
  // The model's lengths are in inches: 100 becomes 2.54 m. The cull figure and both pictures share
  // this camera.
  const project::Camera camera = project::Camera::look_at(
      glm::vec3(audience.eye * 0.0254), glm::vec3(audience.target * 0.0254), static_cast<float>(audience.fov_deg));
  std::printf("cull ms for 100,000 instances: %.3f\n", cull_ms(100'000, camera, 15));

  struct Look {
    const char* name;
    const char* file;
    project::ViewMode view;
  };
  for (const Look& look : {Look{"SketchUp", "sample_sketchup.png", project::ViewMode::SketchUp},
                           Look{"stage", "sample_stage.png", project::ViewMode::Stage}}) {
    // Starts each look from default settings, so the second carries nothing over from the first.
    renderer.settings() = project::RenderSettings{};
    renderer.settings().view = look.view;
    float time = 0.0f;
    renderer.render_frame(camera, w, h, time);  // makes the targets
    // Keeps this untimed frame's GPU work out of the first sample.
    finish_gpu();
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      // Scene time advances by a fixed step, not by the clock, so slow machines render the same
      // moments: five frames end at about 0.083 s.
      time += 1.0f / 60.0f;
      start = Clock::now();
      renderer.render_frame(camera, w, h, time);
      finish_gpu();
      ms.push_back(Ms(Clock::now() - start).count());
    }
    // Saves the last timed frame, outside the clock. A failed write changes only the printed line,
    // not the exit code.
    const bool written = write_png(look.file, *renderer.output());
    std::printf("%s look, %u x %u: %.2f ms per frame (median of %d), %llu objects drawn; %s %s\n", look.name, w, h,
                bench::median(ms), frames, static_cast<unsigned long long>(renderer.scene_gpu()->objects_drawn),
                written ? "wrote" : "could not write", look.file);
  }
  return 0;
}
