// The show build: a model and a project become one scene with every show
// field filled. It reads only its inputs, so the interface thread (after a
// model load) and a worker (a rebuild after edits) can both run it. Each slow
// step logs one line with its whole milliseconds: those lines are how the
// cost of a large venue is watched. A build given a stop (a flag, or a
// question such as "has the window been closed?") asks it between its steps
// and gives up there, so neither a rebuild nor a model's first build holds
// the program's end longer than the step it is in; a build that gave up
// hands out nothing.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>

#include "crowd_layout/barriers.hpp"
#include "crowd_layout/ground.hpp"
#include "crowd_layout/layout.hpp"
#include "crowd_layout/pens.hpp"
#include "edits/ancestor_flags.hpp"
#include "i18n/format.hpp"
#include "lights/autorig.hpp"
#include "lights/detect.hpp"
#include "lights/kind_from_name.hpp"
#include "occlusion/grid.hpp"
#include "performers/auto_fixtures.hpp"
#include "performers/placement.hpp"
#include "performers/stage_area.hpp"
#include "pyro/devices.hpp"
#include "pyro/pyro.hpp"
#include "scene/build_scene.hpp"
#include "scene/viewer.hpp"
#include "session/session.hpp"
#include "session/show_build_stop.hpp"
#include "stage/comp_layout.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"
#include "util/log.hpp"
#include "venue/venue.hpp"

namespace tarnis::session {

namespace {

using Steady = std::chrono::steady_clock;

std::uint64_t whole_ms(Steady::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - since).count());
}

void log_line(const std::string& line) { util::logger("tarnis::session")->info("{}", line); }

}  // namespace

std::optional<std::size_t> main_screen_index(const project::Project& project, const scene::Scene& scene) {
  const scene::ScreenSurface* main = stage::largest_screen(project, scene);
  if (main == nullptr) return std::nullopt;
  return static_cast<std::size_t>(main - scene.screens.data());
}

float floor_value(const project::Project& project, const scene::Scene& scene) {
  if (scene.ground && project.crowd.floor_auto) return *scene.ground;
  return project.crowd.floor_z;
}

std::vector<project::ObjectPath> collect_moving_head_paths(const lights::detect::DetectionResult& fixtures) {
  std::vector<project::ObjectPath> out;
  for (const auto& f : fixtures.fixtures) {
    if (f.path.empty() || f.group >= fixtures.groups.size()) continue;
    const std::uint8_t kind = fixtures.groups[f.group].kind;
    if (kind == lights::detect::kind_code::kSpot || kind == lights::detect::kind_code::kBeam ||
        kind == lights::detect::kind_code::kWash) {
      out.push_back(f.path);
    }
  }
  return out;
}

scene::Scene build_show(const skp::SkpModel& model, const project::Project& project) {
  const std::atomic<bool> never{false};
  return std::move(*build_show(model, project, never));
}

std::optional<scene::Scene> build_show(const skp::SkpModel& model, const project::Project& project,
                                       const std::atomic<bool>& stop) {
  return build_show(model, project, [&stop] { return stop.load(std::memory_order_relaxed); });
}

std::optional<scene::Scene> build_show(const skp::SkpModel& model, const project::Project& project,
                                       const std::function<bool()>& stopped) {
  if (stopped()) return std::nullopt;
  // Hidden tags and the scene.
  const std::vector<bool> hidden = stage::tag_hidden_flags(project, model);
  std::optional<glm::vec3> audience_point;
  if (project.audience_point) {
    const auto& p = *project.audience_point;
    audience_point = glm::vec3(p[0], p[1], p[2]);
  }
  const auto inputs = stage::scene_screen_inputs(project);
  scene::Scene s = scene::build_scene(model, scene::scene_viewer(audience_point, model), hidden, inputs,
                                      project.hide_screen_tag_faces);
  if (stopped()) return std::nullopt;

  // Barriers and the main screen's frame.
  crowd_layout::BarrierSet barriers = crowd_layout::find_barriers(model, hidden);
  const std::optional<project::ScreenFrame> frame = stage::main_screen_frame(project, s);

  // Ground.
  auto t = Steady::now();
  std::optional<float> ground;
  if (frame) ground = crowd_layout::detect_audience_floor(s, *frame);
  if (!ground) ground = barriers.bottom;
  s.ground = ground;
  log_line(i18n::format("ground {:?} m ({} ms)", ground, whole_ms(t)));
  if (stopped()) return std::nullopt;

  // Pens, with the floor value fixed from here on.
  const float floor = floor_value(project, s);
  if (auto pens = crowd_layout::barrier_pens(std::move(barriers.segments), barriers.bottom.value_or(floor), frame)) {
    s.pens = std::make_shared<crowd_layout::BarrierPens>(std::move(*pens));
  }

  // Obstacle band.
  if (frame) {
    t = Steady::now();
    const crowd_layout::PlanBox box = crowd_layout::venue_bounds(*frame, s.pens.get());
    const float h = s.pens ? s.pens->floor : floor;
    float low = std::min(floor, h);
    float high = std::max(floor, h);
    if (std::isnan(low)) low = floor;
    if (std::isnan(high)) high = floor;
    if (auto band = crowd_layout::obstacle_map(s, box, low + 0.15F, high + 1.9F)) {
      s.obstacle_band = std::make_shared<crowd_layout::ObstacleMap>(std::move(*band));
    }
    log_line(i18n::format("crowd obstacles in {} ms", whole_ms(t)));
  }
  if (stopped()) return std::nullopt;

  // Stage deck in front of the main screen.
  std::optional<std::size_t> main = main_screen_index(project, s);
  if (frame && main) {
    t = Steady::now();
    const float half_width = s.screens[*main].size.x * 0.5F;
    if (auto area = performers::stage_area(s, *frame, half_width, ground.value_or(floor))) {
      s.stage = std::make_shared<performers::StageArea>(std::move(*area));
    }
    const std::optional<float> deck = s.stage ? std::optional<float>(s.stage->deck_z) : std::nullopt;
    log_line(i18n::format("stage deck {:?} m ({} ms)", deck, whole_ms(t)));
  }
  if (stopped()) return std::nullopt;

  // Fixtures.
  auto fixtures =
      std::make_shared<lights::detect::DetectionResult>(lights::detect::detect_fixtures(model, hidden, project.lights));
  if (stopped()) return std::nullopt;

  // Moving heads are drawn as lights, so their model parts go.
  if (project.render.animate_fixtures) {
    const auto heads = collect_moving_head_paths(*fixtures);
    if (!heads.empty()) {
      const std::vector<bool> flagged = edits::ancestor_flags(s.paths, heads);
      const std::size_t before = s.instances.size();
      std::erase_if(s.instances,
                    [&](const scene::MeshInstance& inst) { return inst.path < flagged.size() && flagged[inst.path]; });
      log_line(
          i18n::format("moving heads drawn as 3D lights: {} parts of the model hidden", before - s.instances.size()));
    }
  }

  if (stopped()) return std::nullopt;

  // Occlusion grid over the whole scene; fixtures never block light.
  t = Steady::now();
  {
    std::vector<scene::ObjectPath> fixture_paths;
    fixture_paths.reserve(fixtures->fixtures.size());
    for (const auto& f : fixtures->fixtures) fixture_paths.push_back(f.path);
    if (auto grid = occlusion::OcclusionGrid::build(s, fixture_paths, s.bounds_min, s.bounds_max, true,
                                                    ground.value_or(floor))) {
      const double solid = 100.0 * static_cast<double>(grid->solid_cells()) /
                           static_cast<double>(std::max<std::uint64_t>(grid->cell_count(), 1));
      log_line(i18n::format("occlusion grid {}×{}×{} @ {:.2} m, {:.1}% solid ({} ms)", grid->nx(), grid->ny(),
                            grid->nz(), grid->cell(), solid, whole_ms(t)));
      s.occlusion = std::make_shared<occlusion::OcclusionGrid>(std::move(*grid));
    }
  }
  if (stopped()) return std::nullopt;

  // Automatic rig.
  if (project.pyro.rig_auto) {
    if (const auto sf = stage::stage_frame(project, s)) {
      const float reference = s.stage ? s.stage->deck_z : sf->origin.z + 1.2F;
      lights::autorig::auto_rig(*fixtures, model, s, *sf, reference, project.pyro.rig_max, s.occlusion.get());
    }
  }
  if (stopped()) return std::nullopt;

  // Automatic matrices, lasers and effect devices; the stage and the
  // main screen found above are reused.
  main = main_screen_index(project, s);
  std::vector<pyro::EffectDevice> devices = pyro::detect_devices(model, hidden);
  if (s.stage && main) {
    const scene::ScreenSurface& screen = s.screens[*main];
    const float w = screen.size.x;
    const glm::vec3 top = screen.centre + glm::vec3(0.0F, 0.0F, screen.size.y * 0.5F);
    const auto& fx = project.pyro;
    if (fx.matrix_auto) performers::auto_led_matrix(*fixtures, *s.stage, fx.matrix_count, fx.matrix_grid, w);
    if (fx.laser_auto) performers::auto_lasers(*fixtures, *s.stage, fx.laser_front, fx.laser_top, top, w);
    if (devices.empty() && fx.auto_place) devices = pyro::auto_place(*s.stage, top.z, w);
  }
  s.fixtures = std::move(fixtures);
  s.effect_devices = std::make_shared<std::vector<pyro::EffectDevice>>(std::move(devices));

  // Venue and audience.
  s.crowd = std::make_shared<crowd_layout::CrowdPlacement>();
  if (frame) {
    t = Steady::now();
    s.venue = std::make_shared<venue::VenueInfo>(venue::analyze(model, s, frame->centre, s.occlusion.get()));
    log_line(i18n::format("venue: {} seats, {} grandstand places ({} ms)", s.venue->seats.size(),
                          s.venue->stands.size(), whole_ms(t)));
    if (stopped()) return std::nullopt;
    if (project.crowd.enabled) {
      project::CrowdSettings settings = project.crowd;
      settings.floor_z = floor;
      *s.crowd = crowd_layout::layout_crowd(settings, *frame, s.pens.get(), s.obstacle_band.get(), s.venue.get(),
                                            s.occlusion.get());
    }
  }
  if (stopped()) return std::nullopt;

  // Performers, with or without an audience.
  if (s.stage) {
    s.performers = performers::place_performers(s.crowd->lists, project.performers, *s.stage, project.crowd.seed);
  }
  return s;
}

}  // namespace tarnis::session
