// The automatic rig on the generated venue with 2,000 truss pieces among
// 100,000 drawn placements and no lights:
//   build/bench/autorig [runs] [truss pieces] [placements]
// Runs first in a child pinned to cores 0 and 1 (the target: auto_rig under
// 50 ms), then unpinned. Beside the figure: the floor of one pass over the
// scene's placements reading each one's path (what any truss search must do).

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.hpp"
#include "lights/autorig.hpp"
#include "occlusion/grid.hpp"
#include "scene/build_scene.hpp"
#include "support/venue_truss.hpp"
#include "util/log.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

struct Input {
  test::TrussVenue venue;
  scene::Scene scene;
  std::optional<occlusion::OcclusionGrid> grid;
};

void measure(const Input& in, int runs, const char* where) {
  std::vector<double> rig_ms;
  std::vector<double> floor_ms;
  std::size_t added = 0;
  for (int r = 0; r < runs; ++r) {
    lights::detect::DetectionResult found;
    Clock::time_point t = Clock::now();
    lights::autorig::auto_rig(found, in.venue.model, in.scene, in.venue.frame, in.venue.deck_height, 96,
                              in.grid ? &*in.grid : nullptr);
    rig_ms.push_back(bench::ms_since(t));
    added = found.fixtures.size();

    t = Clock::now();
    std::uint64_t sum = 0;
    for (const scene::MeshInstance& i : in.scene.instances) {
      for (const std::uint64_t id : in.scene.paths[i.path]) sum += id;
    }
    floor_ms.push_back(bench::ms_since(t));
    if (sum == 42) std::printf(" ");
  }
  const double rig = bench::median(rig_ms);
  std::printf("%s: %zu fixtures added\n", where, added);
  std::printf("target autorig (%s): %.2f ms (50 ms) %s; floor (one pass over the placements' paths): %.2f ms\n", where,
              rig, bench::verdict(rig < 50.0), bench::median(floor_ms));
}

// Builds the venue, its scene and grid in this process (the thread pool
// starts here, after any pinning), then measures.
void run(const test::TrussVenueSpec& spec, int runs, const char* where) {
  Input in;
  in.venue = test::generate_truss_venue(spec);
  in.scene = scene::build_scene(in.venue.model, std::nullopt, {}, {}, false);
  in.grid = occlusion::OcclusionGrid::build(in.scene, {}, in.scene.bounds_min, in.scene.bounds_max, true, 0.0F);
  std::printf("%s: venue of %u truss pieces, %zu drawn placements, %llu triangles\n", where, in.venue.truss_pieces,
              in.scene.instances.size(), static_cast<unsigned long long>(in.scene.triangle_count));
  measure(in, runs, where);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  test::TrussVenueSpec spec;
  if (argc > 2) spec.truss_pieces = static_cast<std::uint32_t>(std::atoi(argv[2]));
  if (argc > 3) spec.mesh_instances = static_cast<std::uint32_t>(std::atoi(argv[3]));
  util::logger("tarnis::lights::autorig")->set_level(spdlog::level::warn);
  if (!bench::run_on_two_cores([&] { run(spec, runs, "cores 0,1"); })) {
    std::printf("target autorig (cores 0,1): n/a (50 ms) missed  [the pinned run failed]\n");
  }
  run(spec, runs, "all cores");
  return 0;
}
