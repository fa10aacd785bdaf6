// The audience: its layout and the venue analysis, on generated inputs:
//   build/bench/audience [runs] [layout|venue]
// Runs twice: first in a child process pinned to cores 0 and 1 with two pool
// threads, then on up to 8 cores. Figures are medians of the runs (10 by
// default); the layout's line also gives its first run, which pays for
// faulting in the fresh memory of 100,000 records (about 1,200 pages; slow
// on virtual machines).
// - layout: a pen of 15,250 m² at 4 people per m² (60,000 people after the
//   cap) with the outside area around it (40,000 more), an obstacle map of
//   0.25 m cells with a post every 10 m and an occlusion grid holding the
//   same posts; the layout runs on the caller's one thread whatever the
//   pool, so both runs measure the same work;
// - venue: 20,000 chair components in rows and a 40-tier grandstand 100 m
//   wide (tests/support/venue_seating), with the occlusion grid of the
//   scene; beside it the scene build of the same model.

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

#include <sys/resource.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench_util.hpp"
#include "crowd_layout/ground.hpp"
#include "crowd_layout/layout.hpp"
#include "crowd_layout/pens.hpp"
#include "occlusion/grid.hpp"
#include "scene/build_scene.hpp"
#include "support/venue_seating.hpp"
#include "venue/venue.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

using bench::median;
using bench::ms_since;
using bench::verdict;

// The calling thread's CPU milliseconds: user, and user plus system.
std::pair<double, double> thread_cpu_ms() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  const double user = static_cast<double>(ru.ru_utime.tv_sec) * 1e3 + static_cast<double>(ru.ru_utime.tv_usec) / 1e3;
  const double sys = static_cast<double>(ru.ru_stime.tv_sec) * 1e3 + static_cast<double>(ru.ru_stime.tv_usec) / 1e3;
  return {user, user + sys};
}

// Median wall-clock milliseconds of `runs` calls, and the median of the
// calling thread's CPU milliseconds (which a loaded machine does not
// inflate; both calls run on the calling thread alone).
struct Timing {
  double wall = 0.0;
  double cpu = 0.0;   // user and system
  double user = 0.0;  // user alone: the system time is mostly page faults of fresh memory
  double first = 0.0;  // wall clock of the first run, whose memory is all fresh
};

Timing time_ms(int runs, const std::function<void()>& f) {
  std::vector<double> wall;
  std::vector<double> cpu;
  std::vector<double> user;
  for (int r = 0; r < runs; ++r) {
    const auto c0 = thread_cpu_ms();
    const Clock::time_point t0 = Clock::now();
    f();
    wall.push_back(ms_since(t0));
    const auto c1 = thread_cpu_ms();
    user.push_back(c1.first - c0.first);
    cpu.push_back(c1.second - c0.second);
  }
  return {median(wall), median(cpu), median(user), wall.empty() ? 0.0 : wall.front()};
}

// ---------------------------------------------------------------- layout

// The main screen at the origin facing +x: distance = x, lateral = y.
const project::ScreenFrame kFrame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

void ring(std::vector<crowd_layout::BarrierSegment>& s, float x0, float y0, float x1, float y1) {
  const float pts[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  for (int k = 0; k < 4; ++k) {
    const float ax = pts[k][0];
    const float ay = pts[k][1];
    const float bx = pts[k + 1][0];
    const float by = pts[k + 1][1];
    const int n = static_cast<int>(std::ceil(std::hypot(bx - ax, by - ay)));
    for (int i = 0; i < n; ++i) {
      const float t0 = static_cast<float>(i) / static_cast<float>(n);
      const float t1 = static_cast<float>(i + 1) / static_cast<float>(n);
      s.push_back({ax + t0 * (bx - ax), ay + t0 * (by - ay), ax + t1 * (bx - ax), ay + t1 * (by - ay)});
    }
  }
}

void bench_layout(int cores, int runs) {
  std::vector<crowd_layout::BarrierSegment> segments;
  ring(segments, 10, -75.5F, 111, 75.5F);  // 101 × 151 m
  const auto pens = crowd_layout::barrier_pens(std::move(segments), 0.0F, kFrame);
  if (!pens) {
    std::printf("layout: no pens made\n");
    return;
  }

  // Posts of 0.5 × 0.5 m every 10 m over the whole site.
  crowd_layout::ObstacleMap map;
  map.origin = {-10, -180};
  map.cell = 0.25F;
  map.nx = 920;
  map.ny = 1440;
  map.mask.assign(map.nx * map.ny, 0);
  occlusion::OcclusionGrid grid({-10, -180, -1}, 0.5F, 460, 720, 8);
  for (float x = 0; x < 220; x += 10) {
    for (float y = -175; y < 175; y += 10) {
      for (std::uint64_t r = 0; r < 2; ++r) {
        for (std::uint64_t c = 0; c < 2; ++c) {
          const auto col = static_cast<std::uint64_t>((x - map.origin.x) / map.cell) + c;
          const auto row = static_cast<std::uint64_t>((y - map.origin.y) / map.cell) + r;
          map.mask[row * map.nx + col] = 1;
        }
      }
      // The same post 3 m from it in the grid, so the grid's test rejects
      // places the map lets through.
      for (float z = 0.0F; z < 2.0F; z += 0.4F) {
        grid.mark_triangle({x + 3, y, z}, {x + 3.5F, y, z}, {x + 3.5F, y + 0.5F, z});
        grid.mark_triangle({x + 3, y, z}, {x + 3.5F, y + 0.5F, z}, {x + 3, y + 0.5F, z});
      }
    }
  }

  project::CrowdSettings s;
  s.density = 4.0F;
  s.lateral = {-150, 150};
  s.distance = {0, 200};
  s.outside = true;
  crowd_layout::CrowdPlacement crowd;
  const Timing t =
      time_ms(runs, [&] { crowd = crowd_layout::layout_crowd(s, kFrame, &*pens, &map, nullptr, &grid); });
  const std::size_t people = crowd.lists[0].size() + crowd.lists[1].size() + crowd.lists[2].size();
  std::printf("target layout, %d cores: %.1f ms (50 ms) %s  [first run %.1f ms; thread CPU %.1f ms, of it user %.1f ms; %zu people, %llu outside; pen %.0f "
              "m²; no peer]\n",
              cores, t.wall, verdict(t.wall < 50.0), t.first, t.cpu, t.user, people, static_cast<unsigned long long>(crowd.outside),
              static_cast<double>(pens->area));
}

// ---------------------------------------------------------------- venue

struct Seating {
  test::Venue venue;
  scene::Scene scene;
  std::optional<occlusion::OcclusionGrid> grid;
  double build_ms = 0.0;
};

Seating seating() {
  Seating s;
  s.venue = test::generate_seating_venue();
  const Clock::time_point t0 = Clock::now();
  s.scene = scene::build_scene(s.venue.model, std::nullopt, {}, {}, false);
  s.build_ms = ms_since(t0);
  s.grid = occlusion::OcclusionGrid::build(s.scene, {}, s.scene.bounds_min, s.scene.bounds_max, false, 0.0F);
  return s;
}

void bench_venue(int cores, int runs) {
  const Seating s = seating();
  venue::VenueInfo info;
  const Timing t = time_ms(runs, [&] {
    info = venue::analyze(s.venue.model, s.scene, {0, 0, 0}, s.grid ? &*s.grid : nullptr);
  });
  // Without the grid's room checks every tread joins in (the grid's
  // widening by a cell shades the back of each tread at 0.6 m).
  const venue::VenueInfo open = venue::analyze(s.venue.model, s.scene, {0, 0, 0}, nullptr);
  const double limit = cores <= 2 ? 300.0 : 150.0;
  std::printf("target venue, %d cores: %.1f ms (%.0f ms) %s  [thread CPU %.1f ms, of it user %.1f ms; %zu seats, %zu grandstand places "
              "(%zu without the grid); scene build of the same model %.0f ms]\n",
              cores, t.wall, limit, verdict(t.wall < limit), t.cpu, t.user, info.seats.size(), info.stands.size(),
              open.stands.size(), s.build_ms);
}

void run(int threads, int runs, const std::string& which) {
  tbb::global_control pool(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  const int cores = std::min(threads, tbb::this_task_arena::max_concurrency());
  if (which.empty() || which == "layout") bench_layout(cores, runs);
  if (which.empty() || which == "venue") bench_venue(cores, runs);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string which = argc > 2 ? argv[2] : "";
  if (!bench::run_on_two_cores([&] { run(2, runs, which); })) std::printf("the two-core run failed\n");
  run(8, runs, which);
  return 0;
}
