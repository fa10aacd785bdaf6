// Frame rendering of an empty stage: milliseconds per finished frame (main
// pass, effects, bloom and the final picture, waited for on the GPU) at
// 640 x 360 and 1920 x 1080 with each quality level, all effects of a new
// project on. A regression figure: on the software rasteriser the numbers
// are CPU time of the rasteriser's threads.
//
//   render_frame [frames]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_gl.hpp"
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
  auto gl = bench::open_gl();
  if (!gl) return 1;
  const auto made = bench::open_renderer(*gl);
  if (!made) return 1;
  render::Renderer& renderer = *made;
  std::printf("median of %d frames, ms per frame (empty stage, new project's settings)\n\n", frames);
  std::printf("%-12s %8s %8s %8s %8s\n", "size", "Fast", "Balanced", "High", "Ultra");

  const project::Camera camera;
  for (const auto& [w, h] : {std::pair{640u, 360u}, std::pair{1920u, 1080u}}) {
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
  return 0;
}
