// Opening a model, as the interface thread pays for it:
//   build/bench/open_model [runs]   (default 5)
// 1. The frame that applies a loaded model (App::poll_jobs taking one
//    ModelLoaded: the model installed, the automatic screen set-up, the show
//    built and made live, the first camera) for the sample stage and for a
//    generated venue of about 100,000 placements and a million faces, beside
//    its floor: session::build_show + Session::finish_show_build of the same
//    model and project timed alone in the same run (target: within 1.1×).
// 2. App::save_state (the autosave, every 10 s) as the interface thread pays
//    for it, the copy handed to the writer, of a project with 5,000 object
//    edits, 128 screens and 50 songs of 200 cues: on the sample stage on two
//    cores (target: under 2 ms), on the generated venue (under 8 ms); beside
//    it the whole save until the writer is done.
// The App runs as in the tests: an EGL context without a display, an ImGui
// context without a platform back end, a temporary data folder.

#include <imgui.h>
#include <tbb/global_control.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/app.hpp"
#include "app/work/jobs_workers.hpp"
#include "app_gl/support/service_access.hpp"
#include "bench_util.hpp"
#include "place_model.hpp"
#include "project/atomic_write.hpp"
#include "project/json.hpp"
#include "render/gpu.hpp"
#include "render/headless_gl.hpp"
#include "scene/sample_stage.hpp"
#include "session/session.hpp"
#include "stage/detect_screens.hpp"
#include "support/temp_dir.hpp"
#include "support/venue_generator.hpp"
#include "util/log.hpp"

namespace {

using namespace tarnis;

// The App and what it needs around it; none when no GL context can be made.
struct Rig {
  std::unique_ptr<render::HeadlessGl> gl;
  ImGuiContext* imgui = nullptr;
  std::unique_ptr<test::TempDir> dir;
  std::unique_ptr<app::App> app;

  ~Rig() {
    app.reset();
    if (imgui != nullptr) ImGui::DestroyContext(imgui);
  }
};

std::unique_ptr<Rig> make_rig() {
  auto rig = std::make_unique<Rig>();
  render::HeadlessGl::Error error{};
  rig->gl = render::HeadlessGl::create(&error);
  if (!rig->gl) {
    std::printf("no GL context: %s\n", error.text.c_str());
    return nullptr;
  }
  rig->imgui = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  rig->dir = std::make_unique<test::TempDir>("tarnis-bench");
  auto device = render::gpu::Device::create();
  if (!device) {
    std::printf("no GPU device: %s\n", device.error().text().c_str());
    return nullptr;
  }
  app::CreationContext context;
  context.device = std::move(*device);
  // A project file that does not exist: the App starts with nothing loading.
  context.args = {"tarnis", (rig->dir->path() / "none.tarnis.json").string()};
  context.config_dir = rig->dir->path();
  context.dialog = [](const platform::FileDialog&, platform::DialogMode) { return platform::DialogAnswer{}; };
  context.relaunch = [] {};
  auto made = app::App::new_(std::move(context));
  if (!made) {
    std::printf("App::new_ failed: %s\n", made.error().text().c_str());
    return nullptr;
  }
  rig->app = std::move(*made);
  rig->app->documents().poll_jobs();
  return rig;
}

// Faces and placements as drawn: every placement's faces counted.
std::pair<std::uint64_t, std::uint64_t> placed_counts(const skp::SkpModel& m) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> memo(m.definitions.size(), {~0ULL, 0});
  const auto walk = [&](auto&& self, std::uint32_t d) -> std::pair<std::uint64_t, std::uint64_t> {
    if (memo[d].first != ~0ULL) return memo[d];
    std::pair<std::uint64_t, std::uint64_t> n{m.definition(d).faces.size(), 0};
    for (const skp::SkpInstance& inst : m.definition(d).instances) {
      const auto child = self(self, inst.definition);
      n.first += child.first;
      n.second += child.second + 1;
    }
    return memo[d] = n;
  };
  return walk(walk, m.root);
}

// The generated hall (24 rows of chairs) with props (five-sided cable reels) over its floor up to
// about 100,000 placements.
skp::SkpModel big_venue() {
  test::VenueSpec spec;
  spec.floor_rows = 24;
  const test::Venue hall = test::generate_venue(spec);
  const auto [hall_faces, hall_instances] = placed_counts(hall.model);
  scene::StageModelBuilder b;
  skp::SkpDefinition root = b.start_definition("Props");
  skp::SkpDefinition reel = b.start_definition("Cable reel");
  b.add_cylinder(reel, {0.0, 0.0}, 0.2, 0.0, 0.3, 5);
  const std::uint32_t reel_def = b.add_definition(std::move(reel));
  const std::uint64_t wanted = 100000 > hall_instances + 2 ? 100000 - hall_instances - 2 : 0;
  const auto side = static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(wanted))));
  std::uint64_t made = 0;
  for (std::uint64_t i = 0; i < side && made < wanted; ++i) {
    for (std::uint64_t j = 0; j < side && made < wanted; ++j, ++made) {
      const glm::dvec3 at(-49.0 + 98.0 * static_cast<double>(i) / static_cast<double>(side),
                          -49.0 + 60.0 * static_cast<double>(j) / static_cast<double>(side), 0.0);
      b.add_instance(root, reel_def, "", glm::translate(glm::dmat4(1.0), at));
    }
  }
  (void)hall_faces;
  return bench::place_model(hall.model, b.finish(std::move(root)), "Venue", 0x6b00000000000000ULL);
}

struct OpenFigures {
  double poll_ms = 0.0;   // the poll that applied ModelLoaded
  double floor_ms = 0.0;  // build_show + finish_show_build alone
  double setup_ms = 0.0;  // the automatic screen set-up alone (curtain tags, detection)
};

OpenFigures measure_open(app::App& app, const std::shared_ptr<const skp::SkpModel>& model,
                         const std::filesystem::path& path, int runs) {
  std::vector<double> polls;
  std::vector<double> floors;
  std::vector<double> setups;
  session::Session& s = app.session();
  for (int r = 0; r < runs; ++r) {
    // As App::clear_model_state leaves a model opened on its own (the
    // clearing itself happens on arrival too; done here to time it apart).
    s.project.screens.clear();
    s.project.tag_hidden.clear();
    s.project.edits = {};
    test::staged_work(app).model_open = app::ModelOpen{path};
    // Delivered as the answer to the last load started, as a real open's is.
    ++test::staged_work(app).loads_in_flight;
    test::post_answer(app.documents(), app::ModelLoaded{path, ++test::staged_work(app).model_request, model});
    auto t0 = std::chrono::steady_clock::now();
    app.documents().poll_jobs();
    polls.push_back(bench::ms_since(t0));
    // The new show's shadow job would slow the floor's build down.
    s.join_shadow_jobs();

    // The floor: the same model and the project as the set-up left it.
    t0 = std::chrono::steady_clock::now();
    scene::Scene built = session::build_show(*s.model, s.project);
    s.finish_show_build(std::move(built));
    floors.push_back(bench::ms_since(t0));
    s.join_shadow_jobs();

    project::Project fresh;
    fresh.comp_size = s.project.comp_size;
    t0 = std::chrono::steady_clock::now();
    stage::hide_curtain_tags(fresh, *model);
    stage::detect_screens(fresh, *model);
    setups.push_back(bench::ms_since(t0));
  }
  return {bench::median(polls), bench::median(floors), bench::median(setups)};
}

void report_open(const char* name, const OpenFigures& f) {
  const double limit = 1.1 * f.floor_ms;
  std::printf(
      "target open_model_%s: %.0f ms (%.0f ms) %s; build_show + finish_show_build alone %.0f ms; screen set-up "
      "alone %.0f ms\n",
      name, f.poll_ms, limit, bench::verdict(f.poll_ms <= limit), f.floor_ms, f.setup_ms);
}

// A project as large as a long show makes it.
void fill_project(project::Project& p) {
  p.edits.objects.clear();
  for (std::uint64_t i = 0; i < 5000; ++i) {
    project::ObjectEdit edit;
    edit.path = {1000 + i / 50, 200000 + i};
    edit.xf = project::EditTransform{};
    edit.hidden = (i % 7) == 0;
    p.edits.objects.push_back(std::move(edit));
  }
  p.screens.clear();
  for (int i = 0; i < 128; ++i) {
    project::ScreenConfig screen;
    screen.name = "LED " + std::to_string(i + 1);
    screen.rules = {project::InstanceRule{static_cast<std::uint64_t>(5000 + i)}};
    screen.rect = {static_cast<float>(i % 16) * 120.0f, static_cast<float>(i / 16) * 135.0f, 120.0f, 135.0f};
    p.screens.push_back(std::move(screen));
  }
  p.show.items.clear();
  for (int i = 0; i < 50; ++i) {
    project::SongShow song;
    song.path = "/music/song " + std::to_string(i + 1) + ".mp3";
    song.title = "Song " + std::to_string(i + 1);
    song.duration = 240.0f;
    song.analyzed = true;
    song.energy.assign(960, 0.5f);
    for (int c = 0; c < 200; ++c) {
      project::Cue cue;
      cue.t = static_cast<float>(c) * 1.2f;
      cue.action = project::cue::Look{static_cast<std::uint8_t>(c % 12)};
      song.cues.push_back(cue);
    }
    p.show.items.push_back(std::move(song));
  }
}

struct SaveFigures {
  double ui_ms = 0.0;     // save_state on the interface thread: the copy
  double write_ms = 0.0;  // save_state until the writer is done: copy, encoding, files
};

// The autosave of the project as it stands; `fill` first makes it as large as a long show makes it.
SaveFigures measure_save(app::App& app, int runs, bool fill) {
  project::Project& p = app.session().project;
  if (fill) fill_project(p);
  app.documents().save_state(false);  // the first write makes the files
  test::wait_for_autosave(app.documents());
  const int n = std::max(runs, 5);
  std::vector<double> ui;
  std::vector<double> whole;
  for (int i = 0; i < n; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    app.documents().save_state(false);
    ui.push_back(bench::ms_since(t0));
    test::wait_for_autosave(app.documents());
    whole.push_back(bench::ms_since(t0));
  }
  // Where the writer's time goes: the document's encoding, and its atomic write.
  std::string bytes;
  const double encode_ms = bench::time_ms(n, [&] { bytes = json::write_pretty(p).value(); });
  const auto file = app.documents().config_dir() / "bench.tarnis.json";
  const double write_ms = bench::time_ms(n, [&] { (void)project::atomic_write(file, bytes); });
  std::printf("  project %zu KiB: the writer's whole save %.2f ms (encoding %.2f ms, atomic write %.2f ms)\n",
              bytes.size() / 1024, bench::median(whole), encode_ms, write_ms);
  return {bench::median(ui), bench::median(whole)};
}

}  // namespace

int main(int argc, char** argv) {
  util::init_logging();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::filesystem::path sample_path{std::string(scene::kSampleStagePath)};

  // First, before this process starts any thread: the autosave on two cores.
  std::printf("2 cores:\n");
  const bool two = bench::run_on_two_cores([&] {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 2);
    auto rig = make_rig();
    if (!rig) std::exit(1);
    auto sample = app::open_model(sample_path);
    if (!sample) std::exit(1);
    measure_open(*rig->app, *sample, sample_path, 1);
    const SaveFigures save = measure_save(*rig->app, runs * 3, true);
    std::printf("target save_state_2cores: %.2f ms (2 ms) %s; the whole save on the writer %.2f ms\n", save.ui_ms,
                bench::verdict(save.ui_ms < 2.0), save.write_ms);
    rig->app->session().join_shadow_jobs();
  });
  if (!two) std::printf("the two-core run failed\n");

  const unsigned cores = std::min(8U, std::max(1U, std::thread::hardware_concurrency()));
  std::printf("%u cores:\n", cores);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, cores);
  auto rig = make_rig();
  if (!rig) return 1;
  auto sample = app::open_model(sample_path);
  if (!sample) return 1;
  report_open("sample", measure_open(*rig->app, *sample, sample_path, runs));

  const auto t0 = std::chrono::steady_clock::now();
  auto venue = std::make_shared<const skp::SkpModel>(big_venue());
  const auto [faces, instances] = placed_counts(*venue);
  std::printf("  venue: %llu placements, %llu faces placed (%llu in definitions), made in %.0f ms\n",
              static_cast<unsigned long long>(instances), static_cast<unsigned long long>(faces),
              static_cast<unsigned long long>(venue->face_count), bench::ms_since(t0));
  report_open("venue", measure_open(*rig->app, venue, "venue.skp", runs));
  rig->app->session().join_shadow_jobs();
  const SaveFigures save = measure_save(*rig->app, runs * 3, true);
  std::printf("target save_state_venue: %.2f ms (8 ms) %s; the whole save on the writer %.2f ms\n", save.ui_ms,
              bench::verdict(save.ui_ms < 8.0), save.write_ms);
  return 0;
}
