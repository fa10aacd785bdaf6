// Placing the audience again, as a drag of the Audience tab's density
// slider does on every frame its value changes:
//   build/bench/crowd_apply [runs]   (default 30)
// For the sample stage at density 3 and for the sample stage inside the
// generated hall (tests/support/venue_generator, about 8,600 chairs) at
// density 1.2: the median of Session::rebuild_crowd with the density moved
// a little before each call, beside its floor, crowd_layout::layout_crowd
// plus Renderer::upload_crowd of the same settings timed alone in the same
// run (target: within 1.2x, medians). On the sample stage the call must
// also fit a 60 Hz frame with two cores (target: under 16 ms): run it once
// as is and once under `taskset -c 0,1`; the line says how many cores the
// process may use.

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_gl.hpp"
#include "bench_util.hpp"
#include "crowd_layout/layout.hpp"
#include "place_model.hpp"
#include "render/renderer.hpp"
#include "scene/sample_stage.hpp"
#include "session/session.hpp"
#include "stage/comp_layout.hpp"
#include "stage/detect_screens.hpp"
#include "support/venue_generator.hpp"
#include "util/log.hpp"
#include "venue/venue.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  return CPU_COUNT(&set);
}

struct Figures {
  double apply_ms = 0.0;  // Session::rebuild_crowd, median
  double floor_ms = 0.0;  // layout_crowd + upload_crowd, median
  std::uint32_t people = 0;
};

// Session::rebuild_crowd `runs` times around `density`, as a drag moves it
// by a hundredth per frame, each followed by the floor's work for the same
// settings.
Figures measure(session::Session& s, float density, int runs) {
  Figures f;
  std::vector<double> apply;
  std::vector<double> floor;
  s.project.crowd.enabled = true;
  for (int r = 0; r < runs; ++r) {
    s.project.crowd.density = density - 0.01f * static_cast<float>(r % 5);
    auto t0 = Clock::now();
    s.rebuild_crowd();
    apply.push_back(bench::ms_since(t0));

    const scene::Scene& sc = *s.scene;
    project::CrowdSettings settings = s.project.crowd;
    settings.floor_z = session::floor_value(s.project, sc);
    t0 = Clock::now();
    crowd_layout::CrowdPlacement placed;
    if (const auto frame = stage::main_screen_frame(s.project, sc)) {
      placed = crowd_layout::layout_crowd(settings, *frame, sc.pens.get(), sc.obstacle_band.get(), sc.venue.get(),
                                          sc.occlusion.get());
    }
    s.renderer().upload_crowd(placed.lists[0], placed.lists[1], placed.lists[2]);
    floor.push_back(bench::ms_since(t0));
  }
  // The last placement stays installed, as after a drag.
  s.project.crowd.density = density;
  s.rebuild_crowd();
  f.apply_ms = bench::median(apply);
  f.floor_ms = bench::median(floor);
  f.people = s.people_count;
  return f;
}

// A session showing `model` with its screens found and its show built.
std::unique_ptr<session::Session> open_show(const bench::BenchGl& gl, const skp::SkpModel& model) {
  auto renderer = bench::open_renderer(gl);
  if (!renderer) return nullptr;
  auto s = std::make_unique<session::Session>(std::move(renderer));
  stage::detect_screens(s->project, model);
  s->project.lights.source = project::LightSource::Builtin;  // no DMX listener in a benchmark
  s->load_model(std::make_shared<const skp::SkpModel>(model), "bench.skp");
  const auto t0 = Clock::now();
  s->finish_show_build(session::build_show(*s->model, s->project));
  std::printf("  show built in %.0f ms\n", bench::ms_since(t0));
  s->join_shadow_jobs();
  return s;
}

void report(const char* label, const Figures& f, double frame_limit_ms) {
  const double ratio = f.floor_ms > 0.0 ? f.apply_ms / f.floor_ms : 0.0;
  std::printf("  %u people placed\n", f.people);
  std::printf("target crowd_apply_%s: %.2f ms; floor (layout_crowd + upload_crowd) %.2f ms; %.2fx (1.2x) %s\n", label,
              f.apply_ms, f.floor_ms, ratio, bench::verdict(ratio <= 1.2));
  if (frame_limit_ms > 0.0) {
    std::printf("target crowd_apply_%s_frame: %.2f ms (%.0f ms with 2 cores; %d cores usable now) %s\n", label,
                f.apply_ms, frame_limit_ms, usable_cores(), bench::verdict(f.apply_ms < frame_limit_ms));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Made first, gone last: the threads the session handed to the reaper end before the exit.
  bench::WorkersReaped reaped;
  util::init_logging();
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
  auto gl = bench::open_gl();
  if (!gl) return 1;

  const skp::SkpModel sample = scene::StageModelBuilder::demo_stage();
  {
    std::printf("sample stage, density 3:\n");
    auto s = open_show(*gl, sample);
    if (!s) return 1;
    report("sample", measure(*s, 3.0f, runs), 16.0);
  }
  {
    std::printf("sample stage in the generated hall, density 1.2:\n");
    const test::Venue hall = test::generate_venue();
    const skp::SkpModel venue = bench::place_model(sample, hall.model, "Hall", 0x6a11000000000000ULL);
    auto s = open_show(*gl, venue);
    if (!s) return 1;
    if (s->scene && s->scene->venue) {
      std::printf("  venue: %zu seats, %zu grandstand places\n", s->scene->venue->seats.size(),
                  s->scene->venue->stands.size());
    }
    report("venue", measure(*s, 1.2f, runs), 0.0);
  }
  return 0;
}
