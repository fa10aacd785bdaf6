// The effect simulation at its particle limit on the generated venue:
//   build/bench/pyro [frames]
// The standard set is placed on the venue's deck and fired at size 3 (every
// kind, again whenever a device falls idle) until 60,000 particles live;
// then each 60 fps frame's `step_and_draw` (the step, colliding with the
// venue's occlusion grid, and the sprites into a kept buffer, as the session
// calls it) is timed. Runs first in a child pinned to cores
// 0 and 1, then unpinned; the target is under 2 ms per frame (median). Beside
// it: the floor of one pass over the particles reading the grid once each.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "bench_util.hpp"
#include "occlusion/grid.hpp"
#include "performers/stage_area.hpp"
#include "pyro/devices.hpp"
#include "pyro/pyro.hpp"
#include "scene/build_scene.hpp"
#include "support/venue_generator.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

constexpr float kFrame = 1.0F / 60.0F;
constexpr float kSize = 3.0F;

// The generated venue's deck (x −12..12, y 18..32, 1.8 m) seen from its
// back edge, the audience toward −y.
performers::StageArea venue_deck() {
  performers::StageArea a;
  a.cell = 0.25F;
  a.cols = 96;
  a.rows = 56;
  a.lat0 = -12.0F;
  a.dist0 = 0.0F;
  a.deck_z = 1.8F;
  a.frame.centre = {0.0F, 32.0F, 0.0F};
  a.frame.facing = {0.0F, -1.0F, 0.0F};
  a.frame.side = {1.0F, 0.0F, 0.0F};
  a.cells.assign(std::size_t{a.cols} * a.rows, 1);
  return a;
}

void measure(const occlusion::OcclusionGrid& grid, const std::vector<pyro::EffectDevice>& devices, int frames,
             const char* where) {
  pyro::PyroState state(devices);
  float t = 0.0F;
  const auto fire = [&] {
    t += kFrame;
    if (std::any_of(state.until().begin(), state.until().end(), [&](float u) { return u <= t; })) {
      state.fire(pyro::kEveryKind);
    }
  };
  const auto advance = [&] {
    fire();
    state.step(t, kSize, &grid);
  };
  int warm = 0;
  while (state.particles().size() < pyro::kMaxParticles && warm < 60 * 120) {
    advance();
    ++warm;
  }
  std::vector<double> frame_ms;
  std::vector<double> floor_ms;
  std::size_t sprites = 0;
  std::size_t live = 0;
  // Kept across frames, as the session keeps its sprites.
  std::vector<render::ParticleInstance> out;
  for (int f = 0; f < frames; ++f) {
    Clock::time_point c = Clock::now();
    fire();
    state.step_and_draw(t, kSize, &grid, pyro::kMaxParticles, out);
    frame_ms.push_back(bench::ms_since(c));
    sprites += out.size();
    live += state.particles().size();

    c = Clock::now();
    std::size_t solid = 0;
    for (const pyro::Particle& p : state.particles()) solid += grid.is_solid(p.pos) ? 1 : 0;
    floor_ms.push_back(bench::ms_since(c));
    if (solid == 1234567) std::printf(" ");
  }
  const double ms = bench::median(frame_ms);
  std::printf("%s: %.1f s to reach the limit; %zu live particles and %zu sprites a frame on average\n", where,
              static_cast<double>(warm) * kFrame, live / std::max(frames, 1), sprites / std::max(frames, 1));
  std::printf("target pyro frame (%s): %.3f ms (2 ms) %s; floor (one grid read per particle): %.3f ms\n", where, ms,
              bench::verdict(ms < 2.0), bench::median(floor_ms));
}

// Builds the venue, its grid and the devices in this process (the thread
// pool starts here, after any pinning), then measures.
void run(int frames, const char* where) {
  test::VenueSpec spec;
  spec.fixtures = 0;
  const test::Venue venue = test::generate_venue(spec);
  const scene::Scene s = scene::build_scene(venue.model, std::nullopt, {}, {}, false);
  const auto grid = occlusion::OcclusionGrid::build(s, {}, s.bounds_min, s.bounds_max, true, 0.0F);
  if (!grid) {
    std::printf("target pyro frame (%s): n/a (2 ms) missed  [no grid]\n", where);
    return;
  }
  const std::vector<pyro::EffectDevice> devices = pyro::auto_place(venue_deck(), 10.0F, 24.0F);
  std::printf("%s: %zu devices placed; grid %u x %u x %u of %.2f m\n", where, devices.size(), grid->nx(), grid->ny(),
              grid->nz(), static_cast<double>(grid->cell()));
  measure(*grid, devices, frames, where);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
  if (!bench::run_on_two_cores([&] { run(frames, "cores 0,1"); })) {
    std::printf("target pyro frame (cores 0,1): n/a (2 ms) missed  [the pinned run failed]\n");
  }
  run(frames, "all cores");
  return 0;
}
