// Frame rendering of an empty stage: milliseconds per finished frame (main
// pass, effects, bloom and the final picture, waited for on the GPU) at
// 640 x 360 and 1920 x 1080 with each quality level, all effects of a new
// project on. A regression figure: on the software rasteriser the numbers
// are CPU time of the rasteriser's threads.
//
// Then the render passes, draw calls and instances of one frame, for the
// empty stage and for the sample stage with the built-in show at 30 s: the
// work a GPU does per frame, which the software rasteriser's times cannot
// show.
//
//   render_frame [frames [counts]]   ("counts": only the passes and draws)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_gl.hpp"
#include "gl_counts.hpp"
#include "sample_lights.hpp"
#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "util/log.hpp"

namespace {

using namespace tarnis;
using Ms = std::chrono::duration<double, std::milli>;

}  // namespace

int main(int argc, char** argv) {
  util::init_logging();
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const bool counts_only = argc > 2 && std::strcmp(argv[2], "counts") == 0;
  auto gl = bench::open_gl();
  if (!gl) return 1;
  const auto made = bench::open_renderer(*gl);
  if (!made) return 1;
  render::Renderer& renderer = *made;
  std::printf("median of %d frames, ms per frame (empty stage, new project's settings)\n\n", frames);
  std::printf("%-12s %8s %8s %8s %8s\n", "size", "Fast", "Balanced", "High", "Ultra");

  const project::Camera camera;
  for (const auto& [w, h] : {std::pair{640u, 360u}, std::pair{1920u, 1080u}}) {
    if (counts_only) break;
    std::printf("%4u x %-5u", w, h);
    for (auto quality : {project::RenderQuality::Fast, project::RenderQuality::Balanced, project::RenderQuality::High,
                         project::RenderQuality::Ultra}) {
      renderer.settings() = project::RenderSettings{};
      renderer.settings().quality = quality;
      float time = 0.0f;
      // The first frame makes the targets.
      renderer.render_frame(camera, w, h, time);
      render::gpu::Fence().wait(std::chrono::seconds(30));
      std::vector<double> ms;
      for (int i = 0; i < frames; ++i) {
        time += 1.0f / 60.0f;
        const auto start = std::chrono::steady_clock::now();
        renderer.render_frame(camera, w, h, time);
        render::gpu::Fence().wait(std::chrono::seconds(30));
        ms.push_back(Ms(std::chrono::steady_clock::now() - start).count());
      }
      std::printf(" %8.2f", bench::median(ms));
      std::fflush(stdout);
    }
    std::printf("\n");
  }

  // One frame's passes and draws, after a frame that made the targets.
  const auto count_frame = [&](const project::Camera& cam, std::uint32_t w, std::uint32_t h) {
    renderer.render_frame(cam, w, h, 30.0f);
    render::gpu::Fence().wait(std::chrono::seconds(60));
    bench::start_gl_counts();
    renderer.render_frame(cam, w, h, 30.0f + 1.0f / 60.0f);
    const bench::GlCounts counts = bench::gl_counts();
    render::gpu::Fence().wait(std::chrono::seconds(60));
    return counts;
  };
  const auto print_counts = [](const char* what, const bench::GlCounts& c) {
    std::printf("%-44s %6llu passes %6llu draws %8llu instances\n", what, static_cast<unsigned long long>(c.passes),
                static_cast<unsigned long long>(c.draws), static_cast<unsigned long long>(c.instances));
  };
  std::printf("\none frame at 640 x 360 (msaa %u):\n", project::RenderSettings{}.msaa);
  for (auto quality : {project::RenderQuality::Fast, project::RenderQuality::Ultra}) {
    renderer.settings() = project::RenderSettings{};
    renderer.settings().quality = quality;
    print_counts(quality == project::RenderQuality::Fast ? "empty stage, Fast" : "empty stage, Ultra",
                 count_frame(camera, 640, 360));
  }
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  const project::Camera audience = bench::upload_stage(renderer, model);
  const bench::SampleLights lit = bench::sample_lights(false);
  bench::ShowLights show = bench::show_lights(lit, 30.0f);
  renderer.settings() = project::RenderSettings{};
  renderer.lights().upload_fixtures(show.bodies);
  renderer.lights().upload_lights(show.beams, show.spots, {1.0f, 1.0f, 1.0f, 1.0f});
  renderer.lights().upload_lasers(show.lasers);
  bench::upload_shadow_cubes(lit, renderer);
  // A GPU draws every pass at full size; a software rasteriser takes its
  // cheaper path, whose counts follow.
  const bool software = renderer.software_path();
  renderer.set_software_path(false);
  const bench::GlCounts gpu = count_frame(audience, 640, 360);
  print_counts("sample stage with the show, Balanced", gpu);
  // The GPU path's passes and draws as they were before the software path
  // got its own: a GPU must not draw more for it.
  constexpr unsigned long long kGpuPasses = 39, kGpuDraws = 58;
  std::printf("target show_frame_gpu_passes: %llu passes (%llu) %s\n", static_cast<unsigned long long>(gpu.passes),
              kGpuPasses, bench::verdict(gpu.passes <= kGpuPasses));
  std::printf("target show_frame_gpu_draws: %llu draws (%llu) %s\n", static_cast<unsigned long long>(gpu.draws),
              kGpuDraws, bench::verdict(gpu.draws <= kGpuDraws));
  if (software) {
    renderer.set_software_path(true);
    print_counts("the same, the software path", count_frame(audience, 640, 360));
  }
  return 0;
}
