// Occlusion grid and shadow cubes on the generated venue (100 × 100 × 40 m,
// about 2 M triangles, 200 fixtures):
//   build/bench/occlusion [runs] [fixtures]
// The measurement runs twice: first in a child process pinned to cores 0 and
// 1 with two pool threads (the targets: grid under 1 s, cubes under 3 s), then
// on up to 8 cores. Each prints the grid (cells, solid share, samples), the
// build's marking and dilation times beside the floor of transforming every
// vertex once, and the cubes' time; figures are medians of the runs. The
// 8-core pass also checks that the skipping march agrees with the plain one.
//   build/bench/occlusion [runs] [fixtures] [threads]
// With `threads`, one pass alone in this process, on the cores it may use
// (for a machine whose cores 0 and 1 are busy: run it under `taskset`),
// with at most that many pool threads: the targets when that is 2 or less,
// and the agreement check.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_reduce.h>

#include "bench_util.hpp"
#include "bench_gl.hpp"
#include "occlusion/grid.hpp"
#include "occlusion/shadow_cubes.hpp"
#include "scene/build_scene.hpp"
#include "support/venue_generator.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Processor time of this thread: the single-thread comparison stays fair on a
// busy machine.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

const char* verdict(bool met) { return met ? "met" : "missed"; }

// Every vertex of every placement moved to world once: what marking cannot
// go below. The sum is split and joined the same way in every run (a float
// sum depends on its order), so that its checksum can be compared.
double transform_floor_ms(const scene::Scene& s, float& checksum) {
  const Clock::time_point t0 = Clock::now();
  checksum = tbb::parallel_deterministic_reduce(
      tbb::blocked_range<std::size_t>(0, s.instances.size(), 64), 0.0F,
      [&](const tbb::blocked_range<std::size_t>& r, float sum) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
          const scene::MeshInstance& inst = s.instances[i];
          for (const scene::SceneVertex& v : s.meshes[inst.mesh].vertices) {
            const glm::vec4 w = inst.world * glm::vec4(v.position, 1.0F);
            sum += w.x + w.y + w.z;
          }
        }
        return sum;
      },
      std::plus<>());
  return ms_since(t0);
}

// The plain and the skipping march on random rays inside the hall.
void check_agreement(const occlusion::OcclusionGrid& grid, int count) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> x(-49.0F, 49.0F), z(0.2F, 39.0F), u(-1.0F, 1.0F);
  std::vector<glm::vec3> origins(static_cast<std::size_t>(count)), dirs(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    origins[static_cast<std::size_t>(i)] = {x(rng), x(rng), z(rng)};
    glm::vec3 d;
    do d = {u(rng), u(rng), u(rng)};
    while (glm::length(d) < 0.1F || glm::length(d) > 1.0F);
    dirs[static_cast<std::size_t>(i)] = glm::normalize(d);
  }
  std::vector<float> plain(origins.size()), fast(origins.size());
  double t0 = thread_cpu_ms();
  for (std::size_t i = 0; i < origins.size(); ++i)
    plain[i] = grid.ray_distance_plain(origins[i], dirs[i], 0.0F, 150.0F);
  const double plain_ms = thread_cpu_ms() - t0;
  t0 = thread_cpu_ms();
  for (std::size_t i = 0; i < origins.size(); ++i) fast[i] = grid.ray_distance(origins[i], dirs[i], 0.0F, 150.0F);
  const double fast_ms = thread_cpu_ms() - t0;
  float worst = 0.0F;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < origins.size(); ++i) {
    const float d = std::abs(plain[i] - fast[i]);
    worst = std::max(worst, d);
    differ += d > 0.0F ? 1 : 0;
  }
  std::printf(
      "target skipping march agrees with the plain one: %.6f m worst (0.001 m) %s  [%d rays, %zu differ; one "
      "thread's processor time: plain %.0f ms, skipping %.0f ms]\n",
      static_cast<double>(worst), verdict(worst <= 1e-3F), count, differ, plain_ms, fast_ms);
}

void run(int cores, int runs, std::uint32_t fixtures, bool targets, bool agreement) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(cores));
  Clock::time_point t0 = Clock::now();
  const test::Venue venue = test::generate_venue({.fixtures = fixtures});
  const double generate_ms = ms_since(t0);
  t0 = Clock::now();
  const scene::Scene s = scene::build_scene(venue.model, std::nullopt, {}, {}, false);
  const double scene_ms = ms_since(t0);
  std::vector<scene::ObjectPath> paths;
  std::vector<occlusion::CubeLight> lights;
  for (const test::VenueFixture& f : venue.fixtures) {
    paths.push_back(f.path);
    lights.push_back(occlusion::CubeLight::for_fixture(f.centre, f.half));
  }
  std::printf(
      "\n== %d cores: venue of %llu triangles in %zu placements (made in %.0f ms, scene build %.0f ms), %zu "
      "fixtures\n",
      cores, static_cast<unsigned long long>(s.triangle_count), s.instances.size(), generate_ms, scene_ms,
      lights.size());

  std::vector<double> total, mark, dilate, floor;
  std::optional<occlusion::OcclusionGrid> grid;
  float checksum = 0.0F;
  for (int r = 0; r < runs; ++r) {
    t0 = Clock::now();
    grid = occlusion::OcclusionGrid::build(s, paths, s.bounds_min, s.bounds_max, true, 0.0F);
    total.push_back(ms_since(t0));
    mark.push_back(grid->stats().mark_ms);
    dilate.push_back(grid->stats().dilate_ms);
    floor.push_back(transform_floor_ms(s, checksum));
  }
  const occlusion::BuildStats& st = grid->stats();
  std::printf("grid %u x %u x %u @ %.3f m, %.2f%% solid; %llu triangles, %llu samples (wanted %llu)\n", grid->nx(),
              grid->ny(), grid->nz(), static_cast<double>(grid->cell()),
              100.0 * static_cast<double>(grid->solid_cells()) / static_cast<double>(grid->cell_count()),
              static_cast<unsigned long long>(st.triangles), static_cast<unsigned long long>(st.samples),
              static_cast<unsigned long long>(st.samples_wanted));
  const double grid_ms = bench::median(total);
  std::printf(
      "%sgrid build, %d cores: %.0f ms%s  [counting and marking %.0f ms, dilation %.0f ms; floor: transforming "
      "every vertex once %.0f ms (checksum %.0f)]\n",
      targets ? "target " : "", cores, grid_ms,
      targets ? (grid_ms < 1000.0 ? " (1000 ms) met" : " (1000 ms) missed") : "", bench::median(mark),
      bench::median(dilate), bench::median(floor), static_cast<double>(checksum));

  std::vector<double> cube_ms;
  for (int r = 0; r < std::min(runs, 3); ++r) {
    t0 = Clock::now();
    const occlusion::ShadowCubes cubes = occlusion::ShadowCubes::build(*grid, lights);
    cube_ms.push_back(ms_since(t0));
  }
  const double cubes_ms = bench::median(cube_ms);
  std::printf("%sshadow cubes, %zu fixtures, %d cores: %.0f ms%s  [%zu rays]\n", targets ? "target " : "",
              lights.size(), cores, cubes_ms,
              targets ? (cubes_ms < 3000.0 ? " (3000 ms) met" : " (3000 ms) missed") : "",
              lights.size() * occlusion::kCubeTexels);

  if (agreement) check_agreement(*grid, 1'000'000);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto fixtures = static_cast<std::uint32_t>(argc > 2 ? std::max(1, std::atoi(argv[2])) : 200);
  if (argc > 3) {
    const int threads = std::clamp(std::atoi(argv[3]), 1, 64);
    run(threads, runs, fixtures, threads <= 2, true);
    return 0;
  }
  if (!bench::run_on_two_cores([&] { run(2, runs, fixtures, true, false); })) {
    std::printf("target grid build, 2 cores: n/a (1000 ms) missed  [the pinned run failed]\n");
  }
  run(static_cast<int>(std::min(8U, std::max(1U, std::thread::hardware_concurrency()))), runs, fixtures, false, true);
  return 0;
}
