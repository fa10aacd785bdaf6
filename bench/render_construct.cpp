// Renderer construction: the time of everything but shader compiling and
// linking (target: under 300 ms on 8 cores), the shader time apart, and
// the time of each computed texture. The computed textures are made once
// per process: construction 1 is what the program pays at its start, the
// later ones what a renderer built again pays. Run under taskset to measure
// fewer cores; the thread pool follows the process's CPU affinity.
//
//   render_construct [runs]

#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench_gl.hpp"
#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "render/textures.hpp"
#include "util/log.hpp"

namespace {

using namespace tarnis;
using Ms = std::chrono::duration<double, std::milli>;

double time_ms(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return Ms(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  util::init_logging();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  auto gl = bench::open_gl();
  if (!gl) return 1;
  std::printf("%s\nthreads of the pool: %d\n\n", gl->device->description().c_str(),
              tbb::this_task_arena::max_concurrency());

  std::vector<double> total, shaders, rest, gobos, haze;
  for (int i = 0; i < runs; ++i) {
    render::ConstructionTimes t;
    auto made = render::Renderer::new_(gl->device, &t);
    if (!made) {
      std::fprintf(stderr, "%s\n", made.error().text().c_str());
      return 1;
    }
    made.value().reset();
    const double all = Ms(t.total).count(), compile = Ms(t.shaders).count();
    std::printf(
        "construction %d: %7.1f ms, of which shaders %6.1f ms, everything else %6.1f ms "
        "(gobos %5.1f, haze %5.1f)\n",
        i + 1, all, compile, all - compile, Ms(t.gobos).count(), Ms(t.haze).count());
    total.push_back(all);
    shaders.push_back(compile);
    rest.push_back(all - compile);
    gobos.push_back(Ms(t.gobos).count());
    haze.push_back(Ms(t.haze).count());
  }
  std::printf("\nmedian of %d: construction %.1f ms = shaders %.1f ms + everything else %.1f ms\n", runs, bench::median(total),
              bench::median(shaders), bench::median(rest));
  // The program builds its renderer once, at its start: the first
  // construction is the one a user waits for.
  constexpr double kRestLimitMs = 300.0;
  std::printf("target render_construct_first (everything but shaders, %d threads): %.1f ms (%.0f ms) %s\n",
              tbb::this_task_arena::max_concurrency(), rest.front(), kRestLimitMs,
              bench::verdict(rest.front() < kRestLimitMs));

  std::vector<double> gobo_alone, haze_alone, dirt_alone;
  for (int i = 0; i < runs; ++i) {
    gobo_alone.push_back(time_ms([] { (void)render::textures::gobo_images(256, 3, 0, 16); }));
    haze_alone.push_back(time_ms([] { (void)render::textures::haze_noise(); }));
    dirt_alone.push_back(time_ms([] { (void)render::textures::lens_dirt(); }));
  }
  std::printf("computed textures, median of %d: gobo wheel %.1f ms, haze volume %.1f ms, lens dirt %.1f ms\n", runs,
              bench::median(gobo_alone), bench::median(haze_alone), bench::median(dirt_alone));
  return 0;
}
