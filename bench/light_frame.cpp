// Light engine frame speed:
//   build/bench/light_frame [frames]
//
// 1. DMX decoding alone: 1,000 moving heads in 64 groups, one group per
//    universe (64 universes, 16 channels per head: pan, tilt and their fine
//    channels, dimmer, RGBW, strobe, zoom, gobo, gobo rotation, prism, prism
//    rotation, frost), all fed through a DMX input without listeners whose
//    store holds changing data. Prints the median and 99th percentile of
//    `evaluate` per frame and, as the floor, the snapshot copy alone (every
//    frame starts with one). Target: a median under 0.25 ms. It runs in a
//    child process of its own: its pool threads must not exist in the
//    process the pinned child of part 2 is forked from.
// 2. The whole light output of a frame on the generated venue (100 × 100 m
//    hall, its occlusion grid and one shadow cube per fixture): 1,000
//    fixtures of every kind (spots, beams, washes, PARs, 16-cell battens,
//    strobes, blinders, 25-cell matrices, follow spots and 20 lasers) through
//    `evaluate`, `beams_and_spots`, `fixture_bodies` (moving heads animated)
//    and `laser_instances`, under built-in looks 3 (beam prism 8), 4 (random
//    scatter, sparkle) and 8 (36 beams per laser) and on the DMX path.
//    Target: a median under 1 ms per frame, first in a child process pinned
//    to cores 0 and 1, then on every core; `evaluate` alone is printed beside
//    it. Each case also prints a fingerprint of every record its frames gave
//    (beams, spots, bodies, laser beams and hits): it must not change with
//    the number of threads, nor with a change that only makes it faster.
//
//   build/bench/light_frame [frames] [threads]
// With `threads`, part 2 alone runs once in this process, on the cores it
// may use (for a machine whose cores 0 and 1 are busy: run it under
// `taskset`), with at most that many pool threads.
//
//   valgrind --tool=callgrind --instr-atstart=no build/bench/light_frame [frames] [threads] [case]
// With a case (look3, look4, look8 or dmx), that case alone: as many frames
// as a warm-up, then as many again with the instrumentation of callgrind
// on, so that a profile holds the steady frames and nothing of the venue's
// build.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tbb/global_control.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "bench_util.hpp"
#include "lights/beams.hpp"
#include "lights/bodies.hpp"
#include "lights/detect.hpp"
#include "lights/dmx/input.hpp"
#include "lights/engine.hpp"
#include "lights/fixture_types.hpp"
#include "lights/lasers.hpp"
#include "occlusion/grid.hpp"
#include "occlusion/shadow_cubes.hpp"
#include "project/lights_config.hpp"
#include "scene/build_scene.hpp"
#include "support/venue_generator.hpp"

namespace {

using namespace tarnis;

constexpr std::size_t kFixtures = 1000;
constexpr std::uint16_t kUniverses = 64;

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
  return v[at];
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Fills every universe with values that change from frame to frame.
void feed(lights::dmx::DmxStore& store, int frame, std::uint16_t universes = kUniverses) {
  for (std::uint16_t u = 1; u <= universes; ++u) {
    lights::dmx::UniverseData data{};
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + u * 13 + frame);
    store.store(u, data, "10.0.0.9", lights::dmx::kArtnetLabel, 100);
  }
}

void dmx_decoding(int frames) {
  project::LightsConfig config;
  config.source = project::LightSource::Dmx;
  lights::detect::DetectionResult detection;
  for (std::uint16_t g = 0; g < kUniverses; ++g) {
    project::TypeConfig type;
    type.key = "Head " + std::to_string(g);
    type.kind = project::FixtureKind::Spot;
    type.angle = 18.0F;
    type.zoom = {6.0F, 40.0F};
    type.color = {1.0F, 1.0F, 1.0F};
    type.channels =
        "pan, pan_fine, tilt, tilt_fine, dimmer, red, green, blue, white, strobe, zoom, gobo, gobo_rot, prism, "
        "prism_rot, frost";
    type.pan_range = 540.0F;
    type.tilt_range = 270.0F;
    type.universe = static_cast<std::uint16_t>(g + 1);
    type.address = 1;
    lights::detect::FixtureGroup group;
    group.key = type.key;
    group.name = type.key;
    group.count = kFixtures / kUniverses + (g < kFixtures % kUniverses ? 1 : 0);
    for (std::uint64_t k = 0; k < group.count; ++k) {
      lights::detect::DetectedFixture f;
      f.group = g;
      f.id = detection.fixtures.size() + 1;
      f.path = {f.id};
      f.centre = {static_cast<float>(k) - 8.0F, static_cast<float>(g % 8), 6.0F + static_cast<float>(g / 8)};
      f.z_axis = {0.0F, 0.0F, -1.0F};
      detection.fixtures.push_back(f);
    }
    detection.groups.push_back(group);
    config.types.push_back(type);
  }

  lights::engine::LightEngine engine(std::move(detection));
  engine.dmx = lights::dmx::DmxInput::start(false, false, false, {});
  lights::dmx::DmxStore& store = engine.dmx->store();
  store.set_wanted(engine.wanted_universes(config), false);

  std::vector<double> evaluate_ms;
  std::vector<double> snapshot_ms;
  double checksum = 0.0;
  for (int frame = 0; frame < frames; ++frame) {
    if (frame % 4 == 0) feed(store, frame);  // a console sends at a lower rate than the frames
    const float t = static_cast<float>(frame) / 60.0F;
    auto start = std::chrono::steady_clock::now();
    engine.evaluate(config, t, 1.0F / 60.0F, nullptr);
    evaluate_ms.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    const auto copy = store.snapshot();
    snapshot_ms.push_back(ms_since(start));
    checksum += engine.states[static_cast<std::size_t>(frame) % engine.states.size()].intensity +
                static_cast<double>(copy.size());
  }

  const double median = percentile(evaluate_ms, 0.5);
  const double p99 = percentile(evaluate_ms, 0.99);
  const double floor = percentile(snapshot_ms, 0.5);
  std::printf("%zu fixtures, %u universes, %d frames (checksum %.1f)\n", engine.fixtures.size(), kUniverses, frames,
              checksum);
  std::printf("evaluate: median %.4f ms, p99 %.4f ms; snapshot copy alone %.4f ms\n", median, p99, floor);
  std::printf("target light_frame_dmx: %.4f ms (0.25 ms; snapshot floor %.4f ms) %s\n", median, floor,
              median <= 0.25 ? "met" : "missed");
}

// ---- the whole light output on the generated venue ----

constexpr std::uint32_t kVenueFixtures = 1000;
constexpr std::uint32_t kLasers = 20;

// A rig of every kind on the venue's hanging points, with the venue's grid
// and cubes and a fed DMX input.
struct VenueRig {
  std::unique_ptr<lights::engine::LightEngine> engine;
  project::LightsConfig config;
  std::uint16_t universes = 0;
};

VenueRig venue_rig() {
  using project::FixtureKind;
  const test::Venue venue = test::generate_venue({.fixtures = kVenueFixtures});
  const scene::Scene s = scene::build_scene(venue.model, std::nullopt, {}, {}, false);
  std::vector<scene::ObjectPath> paths;
  std::vector<occlusion::CubeLight> lights;
  for (const test::VenueFixture& f : venue.fixtures) {
    paths.push_back(f.path);
    lights.push_back(occlusion::CubeLight::for_fixture(f.centre, f.half));
  }
  auto grid = occlusion::OcclusionGrid::build(s, paths, s.bounds_min, s.bounds_max, true, 0.0F);
  if (!grid) {
    std::printf("the venue gave no occlusion grid\n");
    std::exit(1);
  }

  // The kinds in group order; the lasers take what the others leave.
  const FixtureKind kinds[] = {FixtureKind::Spot,   FixtureKind::Beam,    FixtureKind::Wash,
                               FixtureKind::Par,    FixtureKind::Batten,  FixtureKind::Strobe,
                               FixtureKind::Blinder, FixtureKind::Matrix, FixtureKind::Follow,
                               FixtureKind::Laser};
  const std::uint32_t others = static_cast<std::uint32_t>(venue.fixtures.size()) - kLasers;
  VenueRig rig;
  rig.config.source = project::LightSource::Builtin;
  lights::detect::DetectionResult detection;
  std::uint16_t universe = 1;
  std::size_t next = 0;
  for (std::size_t g = 0; g < std::size(kinds); ++g) {
    const bool last = kinds[g] == FixtureKind::Laser;
    const std::uint32_t count = last ? kLasers : others / 9 + (g < others % 9 ? 1 : 0);
    lights::detect::FixtureGroup group;
    group.key = "Rig " + std::to_string(g);
    group.name = group.key;
    group.count = count;
    group.kind = static_cast<std::uint8_t>(kinds[g]);
    project::TypeConfig type = lights::default_for_group(group);
    if (kinds[g] == FixtureKind::Batten) type.cells = 16;
    if (kinds[g] == FixtureKind::Matrix) type.cells = 25;
    type.universe = universe;
    type.address = 1;
    universe = static_cast<std::uint16_t>(lights::fixture_addresses(type, count).back().first + 1);
    for (std::uint32_t k = 0; k < count; ++k, ++next) {
      const test::VenueFixture& v = venue.fixtures[next];
      lights::detect::DetectedFixture f;
      f.group = g;
      f.path = v.path;
      f.id = v.path.back();
      f.centre = v.centre;
      f.half = v.half;
      f.z_axis = {0.0F, 0.0F, -1.0F};
      detection.fixtures.push_back(f);
    }
    detection.groups.push_back(group);
    rig.config.types.push_back(type);
  }
  rig.universes = static_cast<std::uint16_t>(universe - 1);

  rig.engine = std::make_unique<lights::engine::LightEngine>(std::move(detection));
  lights::engine::LightEngine& e = *rig.engine;
  e.stage_centre = {0.0F, 25.0F, 3.8F};  // above the deck (y 18..32); the audience is toward −y
  e.audience_point = {0.0F, 0.0F, 1.5F};
  e.stage_forward = {0.0F, -1.0F, 0.0F};
  e.shadows = std::make_shared<const occlusion::ShadowCubes>(occlusion::ShadowCubes::build(*grid, lights));
  e.occlusion = std::make_shared<const occlusion::OcclusionGrid>(std::move(*grid));
  e.dmx = lights::dmx::DmxInput::start(false, false, false, {});
  e.dmx->store().set_wanted(e.wanted_universes(rig.config), false);
  return rig;
}

// A hash of the records, word by word (every record is made of 32-bit
// fields), so that two runs can be compared bit for bit.
struct Fingerprint {
  std::uint64_t h = 14695981039346656037ULL;
  void add(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; i += 4) {
      std::uint32_t w = 0;
      std::memcpy(&w, p + i, std::min<std::size_t>(4, size - i));
      h = (h ^ w) * 1099511628211ULL;
    }
  }
  template <typename T>
  void add_all(const std::vector<T>& v) {
    const std::uint64_t n = v.size();
    add(&n, sizeof n);
    if (!v.empty()) add(v.data(), v.size() * sizeof(T));
  }
};

struct Figures {
  double total = 0.0;  // median ms per frame
  double p99 = 0.0;
  double evaluate = 0.0;  // medians of the parts
  double beams_ms = 0.0;
  double bodies_ms = 0.0;
  double lasers_ms = 0.0;
  std::size_t beams = 0, spots = 0, bodies = 0, lasers = 0, hits = 0;  // of the last frame
  std::uint64_t fingerprint = 0;  // of every frame's records
};

Figures measure(VenueRig& rig, int frames) {
  lights::engine::LightEngine& e = *rig.engine;
  std::vector<double> total;
  std::vector<double> evaluate;
  std::vector<double> beams_ms, bodies_ms, lasers_ms;
  Figures fig;
  Fingerprint print;
  for (int frame = 0; frame < frames; ++frame) {
    if (rig.config.source == project::LightSource::Dmx && frame % 4 == 0) feed(e.dmx->store(), frame, rig.universes);
    const float t = 20.0F + static_cast<float>(frame) / 60.0F;
    const auto start = std::chrono::steady_clock::now();
    e.evaluate(rig.config, t, 1.0F / 60.0F, nullptr);
    evaluate.push_back(ms_since(start));
    auto part = std::chrono::steady_clock::now();
    const lights::engine::BeamsAndSpots beams = e.beams_and_spots(rig.config);
    beams_ms.push_back(ms_since(part));
    part = std::chrono::steady_clock::now();
    const std::vector<render::FixtureBody> bodies = e.fixture_bodies(rig.config, true);
    bodies_ms.push_back(ms_since(part));
    part = std::chrono::steady_clock::now();
    const lights::engine::Lasers lasers = e.laser_instances(rig.config);
    lasers_ms.push_back(ms_since(part));
    total.push_back(ms_since(start));
    fig.beams = beams.beams.size();
    fig.spots = beams.spots.size();
    fig.bodies = bodies.size();
    fig.lasers = lasers.instances.size();
    fig.hits = lasers.hits.size();
    print.add_all(beams.beams);
    print.add_all(beams.spots);
    for (const render::FixtureBody& b : bodies) {  // field by field: the record has padding
      print.add(&b.mesh, sizeof b.mesh);
      print.add(&b.instance, sizeof b.instance);
      print.add(&b.fixture, sizeof b.fixture);
    }
    print.add_all(lasers.instances);
    print.add_all(lasers.hits);
  }
  fig.fingerprint = print.h;
  fig.total = percentile(total, 0.5);
  fig.p99 = percentile(total, 0.99);
  fig.evaluate = percentile(evaluate, 0.5);
  fig.beams_ms = percentile(beams_ms, 0.5);
  fig.bodies_ms = percentile(bodies_ms, 0.5);
  fig.lasers_ms = percentile(lasers_ms, 0.5);
  return fig;
}

// Processor time of this thread, milliseconds: figures that a busy machine
// does not inflate.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// The parts of one frame on a single thread, processor time per frame.
void one_thread_figures(VenueRig& rig, int frames) {
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  lights::engine::LightEngine& e = *rig.engine;
  double evaluate = 0.0, beams = 0.0, bodies = 0.0, lasers = 0.0;
  std::size_t count = 0;
  for (int frame = 0; frame < frames; ++frame) {
    const float t = 20.0F + static_cast<float>(frame) / 60.0F;
    double t0 = thread_cpu_ms();
    e.evaluate(rig.config, t, 1.0F / 60.0F, nullptr);
    double t1 = thread_cpu_ms();
    evaluate += t1 - t0;
    count += e.beams_and_spots(rig.config).beams.size();
    t0 = thread_cpu_ms();
    beams += t0 - t1;
    count += e.fixture_bodies(rig.config, true).size();
    t1 = thread_cpu_ms();
    bodies += t1 - t0;
    count += e.laser_instances(rig.config).instances.size();
    lasers += thread_cpu_ms() - t1;
  }
  const double n = frames;
  std::printf(": one thread's processor time per frame: evaluate %.3f ms, beams and spots %.3f ms, bodies %.3f ms, "
              "lasers %.3f ms (%zu records)\n",
              evaluate / n, beams / n, bodies / n, lasers / n, count / static_cast<std::size_t>(frames));
}

struct Case {
  const char* name;
  project::LightSource source;
  std::uint8_t look;
};
constexpr Case kCases[] = {{"look3", project::LightSource::Builtin, 3},
                           {"look4", project::LightSource::Builtin, 4},
                           {"look8", project::LightSource::Builtin, 8},
                           {"dmx", project::LightSource::Dmx, 0}};

// One case: a warm-up, then the frames a profiler is to see.
void profile_case(const std::string& name, int cores, int frames) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(cores));
  const Case* pick = nullptr;
  for (const Case& c : kCases) {
    if (name == c.name) pick = &c;
  }
  if (pick == nullptr) {
    std::printf("no case %s\n", name.c_str());
    std::exit(1);
  }
  VenueRig rig = venue_rig();
  rig.config.source = pick->source;
  rig.config.fx.program = project::FxLook{pick->look};
  measure(rig, frames);
  CALLGRIND_START_INSTRUMENTATION;
  const Figures f = measure(rig, frames);
  CALLGRIND_STOP_INSTRUMENTATION;
  std::printf("%s, %d frames profiled: %zu beams, %zu laser beams; median %.3f ms; fingerprint %016llx\n",
              pick->name, frames, f.beams, f.lasers, f.total, static_cast<unsigned long long>(f.fingerprint));
}

void light_output(int cores, int frames) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(cores));
  const auto start = std::chrono::steady_clock::now();
  VenueRig rig = venue_rig();
  double load = 0.0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0.0;
    std::fclose(f);
  }
  std::printf("\n== %d cores: %zu fixtures on the venue, %u universes (venue, grid and cubes in %.0f ms; load "
              "average %.1f)\n",
              cores, rig.engine->fixtures.size(), rig.universes, ms_since(start), load);
  for (const Case& c : kCases) {
    rig.config.source = c.source;
    rig.config.fx.program = project::FxLook{c.look};
    const Figures f = measure(rig, frames);
    std::printf(
        "  %s: %zu beams, %zu spots, %zu bodies, %zu laser beams, %zu hits; p99 %.3f ms; medians: beams and spots "
        "%.3f ms, bodies %.3f ms, lasers %.3f ms; fingerprint %016llx\n",
        c.name, f.beams, f.spots, f.bodies, f.lasers, f.hits, f.p99, f.beams_ms, f.bodies_ms, f.lasers_ms,
        static_cast<unsigned long long>(f.fingerprint));
    std::printf("target light_output_%s_%dcores: %.3f ms (1 ms; evaluate alone %.3f ms) %s\n", c.name, cores, f.total,
                f.evaluate, bench::verdict(f.total <= 1.0));
  }
  // After every case: these frames move the show's carried state (avoidance,
  // rotation), and the fingerprints must not depend on the number of cores.
  if (cores <= 2) return;
  for (const Case& c : kCases) {
    rig.config.source = c.source;
    rig.config.fx.program = project::FxLook{c.look};
    std::printf("  %s", c.name);
    one_thread_figures(rig, std::max(10, frames / 4));
  }
}

// Runs `body` in a child process and waits for it: the DMX decoding uses
// the pool, whose threads a process forked after them (the pinned child)
// would not have.
void run_in_child(const std::function<void()>& body) {
  std::fflush(stdout);
#ifdef __linux__
  const pid_t child = fork();
  if (child == 0) {
    body();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  std::printf("the DMX decoding's run failed\n");
#else
  body();
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 3000;
  if (argc <= 2) run_in_child([&] { dmx_decoding(frames); });
  const int output_frames = std::max(10, frames / 10);
  if (argc > 3) {
    profile_case(argv[3], std::clamp(std::atoi(argv[2]), 1, 64), std::max(1, std::atoi(argv[1])));
    return 0;
  }
  if (argc > 2) {
    light_output(std::clamp(std::atoi(argv[2]), 1, 64), output_frames);
    return 0;
  }
  // The pool must not have started in this process before the pinned child
  // starts its own.
  if (!bench::run_on_two_cores([&] { light_output(2, output_frames); })) std::printf("the two-core run failed\n");
  light_output(static_cast<int>(std::min(8U, std::max(1U, std::thread::hardware_concurrency()))), output_frames);
  return 0;
}
