// The show build and its shadow job:
//   build/bench/show_build [runs]
// Measures, first on two cores (a child pinned to cores 0 and 1), then on up
// to 8: the sample stage's build (target 500 ms on 2 cores, 200 ms on 8),
// a large venue (the sample stage in the generated hall with 600 chairs,
// 3 km of barriers, a roofed 40-tier grandstand and 48,400 props; targets
// 5 s and 2 s; the scene build alone is printed beside it as the floor the
// show build stands on), and the
// shadow cubes and atlas of the sample's fixtures. The build's own log lines
// (SPDLOG_LEVEL=info) show each step's share.
// Then, on a headless GL context, installing a rebuilt show of the sample
// stage with 2,000 copies of its objects as the interface thread pays for
// it: the slowest frame of the stepped installation (target 16 ms), beside
// the one-shot installation and the worker's share; once for copies of its
// trusses, barriers and speakers, once for copies of every kind of object
// (lights too), whose shadow maps' arrival frame is printed beside it.

#include <tbb/global_control.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_gl.hpp"
#include "bench_util.hpp"
#include "edits/edits.hpp"
#include "place_model.hpp"
#include "lights/detect.hpp"
#include "occlusion/shadow_cubes.hpp"
#include "project/project.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "session/session.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"
#include "support/venue_generator.hpp"
#include "util/log.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

glm::dmat4 at(double x, double y, double z) { return glm::translate(glm::dmat4(1.0), glm::dvec3(x, y, z)); }

// What a large venue adds around a stage: 3 km of crowd barriers in rows
// across the floor, a roofed grandstand of 40 tiers behind them, and 48,400
// small props (cable reels) over the hall floor.
skp::SkpModel venue_extras() {
  scene::StageModelBuilder b;
  skp::SkpDefinition root = b.start_definition("Model");

  skp::SkpDefinition barrier = b.start_definition("Barrier rao");
  b.add_box(barrier, {-0.6, -0.03, 0}, {0.6, 0.03, 1.15});
  b.add_box(barrier, {-0.6, -0.5, 0}, {0.6, 0.15, 0.02});
  const std::uint32_t barrier_def = b.add_definition(std::move(barrier));
  for (int row = 0; row < 34; ++row) {
    for (int k = 0; k < 75; ++k) {
      b.add_instance(root, barrier_def, "", at(-45.0 + 1.2 * k, -15.0 + 0.9 * row, 0.0));
    }
  }

  skp::SkpDefinition stand = b.start_definition("Khan dai");
  for (int tier = 0; tier < 40; ++tier) {
    b.add_box(stand, {-30.0, 0.8 * tier, 0.0}, {30.0, 0.8 * (tier + 1), 0.4 * (tier + 1)});
  }
  b.add_box(stand, {-31.0, -1.0, 20.0}, {31.0, 33.0, 20.3});
  const std::uint32_t stand_def = b.add_definition(std::move(stand));
  b.add_instance(root, stand_def, "", at(0.0, -49.0, 0.0) * glm::rotate(glm::dmat4(1.0), 3.14159265358979, {0, 0, 1}));

  skp::SkpDefinition reel = b.start_definition("Cable reel");
  b.add_cylinder(reel, {0.0, 0.0}, 0.2, 0.0, 0.3, 10);
  const std::uint32_t reel_def = b.add_definition(std::move(reel));
  for (int i = 0; i < 220; ++i) {
    for (int j = 0; j < 220; ++j) b.add_instance(root, reel_def, "", at(-49.5 + 0.45 * i, -49.5 + 0.45 * j, 0.0));
  }
  return b.finish(std::move(root));
}

struct Figures {
  double sample_ms = 0.0;
  double venue_ms = 0.0;
  double venue_scene_ms = 0.0;
  double shadow_ms = 0.0;
};

Figures measure(int runs) {
  Figures f;
  const skp::SkpModel sample = scene::StageModelBuilder::demo_stage();
  project::Project sp;
  stage::detect_screens(sp, sample);
  std::vector<double> t;
  scene::Scene built;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    built = session::build_show(sample, sp);
    t.push_back(bench::ms_since(t0));
  }
  f.sample_ms = bench::median(t);

  // The shadow job's work for the sample's fixtures.
  std::vector<occlusion::CubeLight> lights;
  for (const auto& fx : built.fixtures->fixtures)
    lights.push_back(occlusion::CubeLight::for_fixture(fx.centre, fx.half));
  t.clear();
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    const auto cubes = occlusion::ShadowCubes::build(*built.occlusion, lights);
    const auto atlas = cubes.atlas(16384);
    t.push_back(bench::ms_since(t0));
    if (atlas.texels.empty()) std::printf("empty atlas\n");
  }
  f.shadow_ms = bench::median(t);

  test::VenueSpec spec;
  spec.floor_rows = 5;  // 600 chairs
  spec.tier_rows = 0;
  const test::Venue hall = test::generate_venue(spec);
  const skp::SkpModel with_hall = bench::place_model(sample, hall.model, "Hall", 0x6a11000000000000ULL);
  const test::Venue venue{bench::place_model(with_hall, venue_extras(), "Extras", 0x6a12000000000000ULL), {}};
  project::Project vp;
  stage::detect_screens(vp, venue.model);
  t.clear();
  std::vector<double> ts;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    const scene::Scene plain =
        scene::build_scene(venue.model, std::nullopt, {}, stage::scene_screen_inputs(vp), true);
    ts.push_back(bench::ms_since(t0));
    t0 = Clock::now();
    const scene::Scene s = session::build_show(venue.model, vp);
    t.push_back(bench::ms_since(t0));
    if (r == 0) {
      std::printf("  venue: %llu triangles, %zu instances, %zu fixtures\n",
                  static_cast<unsigned long long>(s.triangle_count), s.instances.size(), s.fixtures->fixtures.size());
    }
  }
  f.venue_ms = bench::median(t);
  f.venue_scene_ms = bench::median(ts);
  std::printf("  sample %zu fixtures\n", lights.size());
  return f;
}

void report(const char* label, const Figures& f, double sample_limit, double venue_limit) {
  std::printf("target show_build_sample_%s: %.0f ms (%.0f ms) %s\n", label, f.sample_ms, sample_limit,
              bench::verdict(f.sample_ms < sample_limit));
  std::printf("target show_build_venue_%s: %.0f ms (%.0f ms) %s; scene build alone %.0f ms\n", label, f.venue_ms,
              venue_limit, bench::verdict(f.venue_ms < venue_limit), f.venue_scene_ms);
  std::printf("  shadow job (sample fixtures, cubes + atlas): %.0f ms\n", f.shadow_ms);
}

// `count` copies of the sample's root objects (only its props unless
// `every_kind`), row after row behind the stage.
project::Edits copies_of(const skp::SkpModel& model, int count, bool every_kind) {
  std::vector<const skp::SkpInstance*> pool;
  for (const skp::SkpInstance& inst : model.definition(model.root).instances) {
    const bool prop =
        inst.name == "Tower" || inst.name == "Span" || inst.name == "Rao" || inst.name.starts_with("Loa");
    if (every_kind || prop) pool.push_back(&inst);
  }
  project::Edits out;
  for (int i = 0; i < count && !pool.empty(); ++i) {
    const skp::SkpInstance& inst = *pool[static_cast<std::size_t>(i) % pool.size()];
    glm::dmat4 m = inst.transform;
    m[3] += glm::dvec4(0.0, 1600.0 * (1 + i / 200), 0.0, 0.0);  // inches
    out.duplicates.push_back({{inst.id}, project::kFirstDuplicateId + static_cast<std::uint64_t>(i),
                              edits::to_edit_transform(m)});
  }
  return out;
}

scene::Scene copy_of(const scene::Scene& built) {
  scene::Scene out = built;
  if (built.fixtures) out.fixtures = std::make_shared<lights::detect::DetectionResult>(*built.fixtures);
  return out;
}

struct InstallFigures {
  double worst_frame_ms = 0.0;  // the stepped installation's slowest frame
  double frames = 0.0;
  double at_once_ms = 0.0;      // set_model + finish_show_build
  double worker_ms = 0.0;       // edits, build and upload preparation
  double shadow_frame_ms = 0.0;  // the frame that takes the shadow maps
  std::size_t instances = 0, fixtures = 0;
};

InstallFigures measure_install(session::Session& s, const std::shared_ptr<const skp::SkpModel>& sample, bool every_kind,
                               int runs) {
  InstallFigures f;
  project::Project& p = s.project;
  const project::Edits none = p.edits;
  const scene::Scene base = session::build_show(*sample, p);
  const auto install_base = [&] {
    p.edits = none;
    s.set_model(sample);
    s.finish_show_build(copy_of(base));
    s.join_shadow_jobs();
    s.poll_shadow_maps();
  };
  std::vector<double> worst, frames, at_once, worker, shadow;
  for (int r = 0; r < runs; ++r) {
    install_base();
    p.edits = copies_of(*sample, 2000, every_kind);
    auto t0 = Clock::now();
    const std::shared_ptr<const skp::SkpModel> model = edits::apply(sample, p.edits);
    scene::Scene built = session::build_show(*model, p);
    auto prepared = std::make_shared<render::PreparedScene>(session::prepare_show_upload(*model, p, built));
    worker.push_back(bench::ms_since(t0));
    const scene::Scene kept = copy_of(built);

    // The frame the message arrives in, then one step a frame.
    t0 = Clock::now();
    s.install_show(model, std::move(built), std::move(prepared));
    double slowest = bench::ms_since(t0);
    int n = 1;
    while (s.show_install_pending() && n < 10000) {
      t0 = Clock::now();
      s.advance_show_install();
      slowest = std::max(slowest, bench::ms_since(t0));
      ++n;
    }
    worst.push_back(slowest);
    frames.push_back(n);
    f.instances = s.scene->instances.size();
    f.fixtures = s.engine ? s.engine->fixtures.size() : 0;
    s.join_shadow_jobs();
    t0 = Clock::now();
    s.poll_shadow_maps();
    shadow.push_back(bench::ms_since(t0));

    install_base();
    p.edits = copies_of(*sample, 2000, every_kind);
    t0 = Clock::now();
    s.set_model(model);
    s.finish_show_build(copy_of(kept));
    at_once.push_back(bench::ms_since(t0));
    s.join_shadow_jobs();
  }
  p.edits = none;
  f.worst_frame_ms = bench::median(worst);
  f.frames = bench::median(frames);
  f.at_once_ms = bench::median(at_once);
  f.worker_ms = bench::median(worker);
  f.shadow_frame_ms = bench::median(shadow);
  return f;
}

void install_figures(int runs) {
  auto gl = bench::open_gl();
  if (!gl) return;
  auto renderer = bench::open_renderer(*gl);
  if (!renderer) return;
  session::Session s(std::move(renderer));
  s.software_gpu = gl->device->is_software();
  const auto sample = std::make_shared<const skp::SkpModel>(scene::StageModelBuilder::demo_stage());
  stage::detect_screens(s.project, *sample);
  s.project.lights.source = project::LightSource::Builtin;  // no DMX listener in a benchmark
  s.load_model(sample, "sample.skp");
  const InstallFigures props = measure_install(s, sample, false, runs);
  std::printf(
      "target install_ui_share_2000: %.2f ms (16 ms) %s; %.0f frames; at once %.2f ms; on the worker %.0f ms "
      "(edits, build, upload prepared); %zu objects, %zu fixtures\n",
      props.worst_frame_ms, bench::verdict(props.worst_frame_ms < 16.0), props.frames, props.at_once_ms,
      props.worker_ms, props.instances, props.fixtures);
  const InstallFigures every = measure_install(s, sample, true, runs);
  std::printf(
      "  2,000 copies of every kind: slowest install frame %.2f ms in %.0f frames; at once %.2f ms; on the worker "
      "%.0f ms; %zu objects, %zu fixtures; the frame taking their shadow maps %.2f ms\n",
      every.worst_frame_ms, every.frames, every.at_once_ms, every.worker_ms, every.instances, every.fixtures,
      every.shadow_frame_ms);
}

}  // namespace

int main(int argc, char** argv) {
  // Made first, gone last: the threads the session handed to the reaper end before the exit.
  bench::WorkersReaped reaped;
  util::init_logging();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::printf("2 cores:\n");
  bench::run_on_two_cores([&] {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 2);
    report("2cores", measure(runs), 500.0, 5000.0);
  });
  const unsigned cores = std::min(8U, std::max(1U, std::thread::hardware_concurrency()));
  std::printf("%u cores:\n", cores);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, cores);
  report("8cores", measure(runs), 200.0, 2000.0);
  install_figures(runs);
  return 0;
}
