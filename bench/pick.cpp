// The select-object pick on a large model:
//   build/bench/pick [runs]   (default 30)
// A generated venue of 100,000 placements directly under its root, 2,000 of
// them light fixtures, is opened in the App (test harness: EGL without a
// display, ImGui without a platform back end). The view looks at the last
// fixture the generator placed; the reels come before it in the root's
// list, so the chain walk goes through some 95,000 placements first.
// ObjectEditing::pick_at_pixel at the view's centre is timed beside
// Renderer::pick of the same pixel alone, alternating call by call
// (target: within 1.2x, medians); the first pick, which indexes the root's
// placements, is shown apart. Run it once pinned (taskset -c 0,1) and
// once on all cores.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "bench_util.hpp"
#include "render/headless_gl.hpp"
#include "render/renderer.hpp"
#include "scene/sample_stage.hpp"
#include "support/venue_generator.hpp"
#include "app/work/object_editing.hpp"

namespace {

using namespace tarnis;

constexpr std::size_t kPlacements = 100000;
constexpr std::uint32_t kFixtures = 2000;
constexpr double kRatioTarget = 1.2;
constexpr std::uint32_t kW = 1280, kH = 720;

// The generated hall with its fixtures, and cable reels placed under the
// root before everything else up to kPlacements placements there.
test::Venue big_venue() {
  test::VenueSpec spec;
  spec.floor_rows = 24;
  spec.fixtures = kFixtures;
  test::Venue venue = test::generate_venue(spec);
  skp::SkpModel& m = venue.model;

  scene::StageModelBuilder b;
  skp::SkpDefinition reel = b.start_definition("Cable reel");
  b.add_cylinder(reel, {0.0, 0.0}, 0.2, 0.0, 0.3, 5);
  reel.id = 0x6c00000000000000ULL;
  const auto reel_def = static_cast<std::uint32_t>(m.definitions.size());
  m.face_count += reel.faces.size();
  m.definitions.push_back(std::make_shared<const skp::SkpDefinition>(std::move(reel)));

  skp::SkpDefinition root = m.root_definition();
  const std::size_t wanted = kPlacements > root.instances.size() ? kPlacements - root.instances.size() : 0;
  const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(wanted))));
  std::vector<skp::SkpInstance> reels;
  reels.reserve(wanted);
  for (std::size_t k = 0; k < wanted; ++k) {
    const double i = static_cast<double>(k / side), j = static_cast<double>(k % side);
    const glm::dvec3 metres(-49.0 + 98.0 * i / static_cast<double>(side),
                            -49.0 + 60.0 * j / static_cast<double>(side), 0.0);
    skp::SkpInstance inst;
    inst.id = 0x6d00000000000000ULL + k;
    inst.transform = glm::translate(glm::dmat4(1.0), metres / 0.0254);
    inst.definition = reel_def;
    reels.push_back(std::move(inst));
  }
  root.instances.insert(root.instances.begin(), reels.begin(), reels.end());
  m.instance_count += reels.size();
  m.definitions[m.root] = std::make_shared<const skp::SkpDefinition>(std::move(root));
  m.definition_count = m.definitions.size();
  return venue;
}

int run(int runs) {
  render::HeadlessGl::Error error{};
  const std::unique_ptr<render::HeadlessGl> gl = render::HeadlessGl::create(&error);
  if (!gl) {
    std::printf("no GL context: %s\n", error.text.c_str());
    return 1;
  }
  test::AppHarness h({.view_scale = std::nullopt});
  if (!h.ok()) {
    std::printf("App::new_ failed: %s\n", h.error().c_str());
    return 1;
  }
  if (!h.run_until_loaded()) {
    std::printf("the sample stage did not load\n");
    return 1;
  }
  app::App& app = h.app();
  session::Session& s = app.session();

  const test::Venue venue = big_venue();
  const auto model = std::make_shared<const skp::SkpModel>(venue.model);
  const std::filesystem::path path = h.config_dir() / "venue.skp";
  test::staged_work(app).model_open = app::ModelOpen{path};
  // Delivered as the answer to the last load started, as a real open's is.
  ++test::staged_work(app).loads_in_flight;
  test::post_answer(app.documents(), app::ModelLoaded{path, ++test::staged_work(app).model_request, model});
  if (!h.run_until_loaded(2000, std::chrono::minutes(5))) {
    std::printf("the venue did not load\n");
    return 1;
  }
  // The model's own lamps stay in the scene (animated heads would replace
  // them with bodies no pick sees).
  test::use_quick_render(app);
  s.project.render.animate_fixtures = false;
  app.request_rebuild();
  if (!h.run_until_loaded(2000, std::chrono::minutes(5)) || !s.scene || !s.engine) {
    std::printf("the venue's show did not build\n");
    return 1;
  }
  s.join_shadow_jobs();

  // The fixture placed last under the root, seen from below and in front.
  const test::VenueFixture& aim = venue.fixtures.back();
  app.camera() = project::Camera::look_at(aim.centre + glm::vec3(0.0f, -3.0f, -1.5f), aim.centre, 50.0f);
  render::Renderer& renderer = s.renderer();
  // The first pick also indexes the root's placements (the culling for
  // this camera done beforehand, as the view's render would have).
  (void)renderer.pick(app.camera(), kW, kH, kW / 2, kH / 2);
  const auto cold = std::chrono::steady_clock::now();
  app.objects().pick_at_pixel({0.0f, 0.0f}, kW / 2, kH / 2, kW, kH);
  const double first_ms = bench::ms_since(cold);
  if (!app.objects().pick_target() || !app.objects().pick_target()->fixture) {
    std::printf("the pick at the view's centre found no fixture\n");
    return 1;
  }
  const auto& levels = app.objects().pick_target()->levels;
  std::printf("%zu placements under the root, %zu fixtures in the engine; picked \"%s\" (fixture %llu of \"%s\")\n",
              model->root_definition().instances.size(), s.engine->fixtures.size(),
              levels.empty() ? "" : levels.back().label.c_str(),
              static_cast<unsigned long long>(app.objects().pick_target()->fixture->number),
              app.objects().pick_target()->fixture->name.c_str());

  std::vector<double> whole_ms;
  std::vector<double> alone_ms;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    app.objects().pick_at_pixel({0.0f, 0.0f}, kW / 2, kH / 2, kW, kH);
    whole_ms.push_back(bench::ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    const auto hit = renderer.pick(app.camera(), kW, kH, kW / 2, kH / 2);
    alone_ms.push_back(bench::ms_since(t0));
    if (!hit) std::printf("Renderer::pick gave no answer\n");
  }
  // The model side alone: the chain walk and the fixture search.
  const auto hit = renderer.pick(app.camera(), kW, kH, kW / 2, kH / 2);
  const auto picked_path = app::instance_path(*s.scene, hit ? renderer.picked_instance(hit->id) : std::nullopt);
  const double walk = bench::time_ms(runs, [&] { (void)app.objects().levels_of(*picked_path); });
  const double search = bench::time_ms(runs, [&] { (void)app.objects().fixture_at_path(levels); });
  std::printf("first pick (indexing the root) %.2f ms; then the walk %.3f ms, the fixture search %.3f ms\n", first_ms,
              walk, search);
  const double whole = bench::median(whole_ms);
  const double alone = bench::median(alone_ms);
  const double ratio = alone > 0.0 ? whole / alone : 0.0;
  std::printf("target pick_at_pixel_vs_renderer_pick: %.2fx (%.1fx) %s; pick_at_pixel %.2f ms, Renderer::pick "
              "%.2f ms (medians of %d)\n",
              ratio, kRatioTarget, bench::verdict(ratio <= kRatioTarget), whole, alone, runs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 30;
  return run(runs);
}
