// Installing a built show, and the entries that later redo parts of it: the
// audience after its settings change, a decoded song, the screens. Runs on
// the interface thread; the one slow piece (the shadow cubes of every
// fixture) goes to a "shadow-maps" thread that answers through a channel
// and is never waited for: a newer installation drops its receiver, so a
// late result is discarded by the failed send instead of by cancelling.
// A rebuilt show comes with its upload prepared by the worker that built it
// and goes to the GPU a bounded share a frame, the old show drawn until the
// new one is whole.

#include <algorithm>
#include <stop_token>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>
#include <tbb/parallel_for.h>

#include "audio/decoded_audio.hpp"
#include "crowd_layout/layout.hpp"
#include "crowd_layout/pens.hpp"
#include "i18n/format.hpp"
#include "i18n/i18n.hpp"
#include "lights/patch.hpp"
#include "occlusion/grid.hpp"
#include "occlusion/shadow_cubes.hpp"
#include "performers/placement.hpp"
#include "performers/stage_area.hpp"
#include "platform/thread.hpp"
#include "stage/comp_layout.hpp"
#include "pyro/pyro.hpp"
#include "render/mask_plan.hpp"
#include "render/materials.hpp"
#include "render/renderer.hpp"
#include "render/screen_plan.hpp"
#include "resolume/mask_grid.hpp"
#include "scene/triangle_figure.hpp"
#include "session/background.hpp"
#include "session/session.hpp"
#include "song/analyze.hpp"
#include "song/auto_cues.hpp"
#include "util/log.hpp"

namespace tarnis::session {

namespace {

using Steady = std::chrono::steady_clock;

std::uint32_t crowd_total(const crowd_layout::CrowdPlacement& crowd) {
  std::size_t n = 0;
  for (const auto& list : crowd.lists) n += list.size();
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
}

void upload_crowd(render::Renderer& renderer, const crowd_layout::CrowdPlacement* crowd) {
  if (crowd == nullptr) {
    renderer.upload_crowd({}, {}, {});
    return;
  }
  renderer.upload_crowd(crowd->lists[0], crowd->lists[1], crowd->lists[2]);
}

glm::vec3 plan_unit(glm::vec3 v, glm::vec3 fallback) {
  v.z = 0.0F;
  const float len = glm::length(v);
  if (!(len > 0.0F) || !std::isfinite(len)) return fallback;
  return v / len;
}

}  // namespace

Session::~Session() {
  // The receiver goes first so a job still computing finds its send refused;
  // the job handles are then joined by their own destructors.
  shadow_rx.reset();
}

std::size_t Session::shadow_jobs_running() const {
  return static_cast<std::size_t>(std::count_if(shadow_jobs_.begin(), shadow_jobs_.end(),
                                                [](const platform::Worker& job) { return job.running(); }));
}

void Session::join_shadow_jobs() {
  // Each finishes its maps: a build of hundreds of fixtures takes seconds,
  // far inside the bound.
  for (platform::Worker& job : shadow_jobs_) job.wait(std::chrono::minutes(10));
  shadow_jobs_.clear();
}

void Session::start_shadow_job(const lights::engine::LightEngine& next,
                               std::shared_ptr<const occlusion::OcclusionGrid> grid) {
  std::vector<occlusion::CubeLight> lights;
  lights.reserve(next.fixtures.size());
  for (const auto& f : next.fixtures) lights.push_back(occlusion::CubeLight::for_fixture(f.centre, f.half));

  auto [tx, rx] = util::channel<ShadowMaps>();
  shadow_rx.emplace(std::move(rx));
  const std::uint32_t width = renderer_->lights().shadow_atlas_width_limit();
  // The cube build looks at a stop token: the worker's stop reaches it
  // through this source.
  auto stop_source = std::make_shared<std::stop_source>();
  try {
    platform::Worker job(
        "shadow-maps", std::make_shared<std::atomic<bool>>(false),
        [tx = std::move(tx), lights = std::move(lights), grid = std::move(grid), generation = shadow_generation, width,
         stop = stop_source->get_token()]() mutable {
          const auto t0 = Steady::now();
          // Closing or replacing the session asks the job to stop: it then
          // ends within one cube face instead of finishing maps nobody reads.
          // The maps are made beside the interface, which keeps the
          // processor first.
          std::shared_ptr<occlusion::ShadowCubes> cubes;
          run_in_background([&] {
            cubes = std::make_shared<occlusion::ShadowCubes>(
                occlusion::ShadowCubes::build(*grid, lights, occlusion::kMaxCubeLights, stop));
          });
          if (stop.stop_requested()) return;
          auto atlas = std::make_shared<render::ShadowAtlas>(cubes->atlas(width));
          const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - t0).count();
          util::logger("tarnis::session")
              ->info("{}", i18n::format("shadow maps for {} fixtures in {} ms", lights.size(), ms));
          // A refused send means a newer installation took over: dropped.
          (void)tx.send(
              ShadowMaps{generation, std::move(cubes), std::move(atlas), static_cast<std::uint32_t>(lights.size())});
        },
        [stop_source] { stop_source->request_stop(); });
    shadow_jobs_.push_back(std::move(job));
  } catch (const std::system_error& e) {
    // No thread: no result ever arrives, and the show draws unshadowed
    // until the next installation.
    util::logger("tarnis::session")->warn("shadow maps not started: {}", e.what());
  }
}

render::PreparedScene prepare_show_upload(const skp::SkpModel& model, const project::Project& project,
                                          const scene::Scene& built, std::size_t chunk_limit) {
  const render::MaterialTablePlan plan = render::plan_material_table(
      model, [&](std::uint32_t i) { return material_opacity_of(project, model, i); });
  const std::unique_ptr<bool[]> blended(new bool[plan.slots.size() + 1]);
  for (std::size_t i = 0; i < plan.slots.size(); ++i) blended[i] = plan.slots[i].blended;
  // The renderer's table inherits through slot 0 whatever the model.
  return render::prepare_scene(built, {std::span<const bool>(blended.get(), plan.slots.size()), plan.variant_base, 0},
                               chunk_limit);
}

void Session::finish_show_build(scene::Scene built) {
  pending_install_.reset();
  renderer_->cancel_scene_upload();
  renderer_->upload_scene(built);
  make_show_live(std::move(built));
}

void Session::install_show(std::shared_ptr<const skp::SkpModel> next_model, scene::Scene built,
                           std::shared_ptr<render::PreparedScene> prepared, std::function<void()> on_live) {
  if (!prepared) {
    const skp::SkpModel* m = next_model ? next_model.get() : model.get();
    prepared = std::make_shared<render::PreparedScene>(
        m != nullptr ? prepare_show_upload(*m, project, built) : render::prepare_scene(built, {}, kInstallBytesPerFrame));
  }
  renderer_->stage_scene_upload(std::move(*prepared));
  pending_install_ = PendingInstall{std::move(next_model), std::move(built), std::move(on_live)};
  advance_show_install();
}

bool Session::advance_show_install() {
  if (!pending_install_) return false;
  if (!renderer_->scene_upload_staged()) {
    // The renderer's upload was replaced behind this installation's back.
    pending_install_.reset();
    return false;
  }
  if (!renderer_->scene_upload_step(install_bytes_per_frame)) return false;
  PendingInstall done = std::move(*pending_install_);
  pending_install_.reset();
  // The model's materials first: the draw list is checked against them.
  if (done.model) set_model(std::move(done.model));
  renderer_->commit_scene_upload(done.built);
  make_show_live(std::move(done.built));
  if (done.on_live) done.on_live();
  return true;
}

void Session::make_show_live(scene::Scene built) {
  // Jobs that ended by now are joined at once.
  std::erase_if(shadow_jobs_, [](const platform::Worker& job) { return !job.running(); });

  // The fixture lists leave the scene.
  lights::detect::DetectionResult detection;
  if (built.fixtures) {
    detection = std::move(*built.fixtures);
    built.fixtures = std::make_shared<lights::detect::DetectionResult>();
  }

  if (!detection.fixtures.empty()) {
    const bool types_changed = lights::sync_types(project.lights, detection.groups);
    const std::size_t fixture_count = detection.fixtures.size();
    const std::size_t group_count = detection.groups.size();
    lights::engine::LightEngine next(std::move(detection));
    next.dmx_clock = clock_;
    if (engine) {
      // The DMX listeners survive the new show: the input moves over (the
      // new engine started none of its own) and so does the type under test.
      next.dmx = std::move(engine->dmx);
      next.test_key = std::move(engine->test_key);
      engine.reset();
    }
    next.occlusion = built.occlusion;
    ++shadow_generation;
    // Maps of an older installation would be refused on arrival: their jobs
    // stop now rather than share the cores with the new one.
    for (platform::Worker& job : shadow_jobs_) job.request_stop();
    renderer_->lights().update_shadow_maps(nullptr);
    shadow_rx.reset();
    engine.emplace(std::move(next));
    // The maps cost every core for a while; with the lights off nothing
    // reads them, and on a software rasteriser the frames that overlap the
    // job slow down. They wait for the first frame that shows the lights.
    shadow_grid_waiting_.reset();
    if (built.occlusion && !engine->fixtures.empty()) {
      if (project.lights.enabled || engine->test_key) {
        start_shadow_job(*engine, built.occlusion);
      } else {
        shadow_grid_waiting_ = built.occlusion;
      }
    }
    if (types_changed) {
      push_log(i18n::tr_format("Đèn: tìm thấy {n} đèn, {nt} loại (đã tự patch DMX)", i18n::arg("n", fixture_count),
                               i18n::arg("nt", group_count)));
    }
  } else {
    // The engine goes, and its DMX listeners stop with it.
    shadow_grid_waiting_.reset();
    engine.reset();
    shadow_rx.reset();
    renderer_->lights().update_shadow_maps(nullptr);
  }

  // Audience and ground plane.
  people_count = built.crowd ? crowd_total(*built.crowd) : 0;
  upload_crowd(*renderer_, built.crowd.get());
  renderer_->set_ground_plane(floor_value(project, built));

  // Effect devices, their old particles dropped.
  std::vector<pyro::EffectDevice> devices;
  if (built.effect_devices) devices = *built.effect_devices;
  const std::size_t in_model = static_cast<std::size_t>(
      std::count_if(devices.begin(), devices.end(), [](const auto& d) { return d.from_model; }));
  const std::size_t device_count = devices.size();
  pyro_state = pyro::PyroState(std::move(devices));
  if (device_count > 0) {
    push_log(i18n::tr_format("Hiệu ứng sân khấu: {} thiết bị ({} trong model, {} app đặt)", device_count, in_model,
                             device_count - in_model));
  }

  // Barrier pens.
  if (built.pens) {
    if (built.pens->pen_count > 0) {
      push_log(i18n::tr_format("Hàng rào: {} khu rào ({:.0} m²) → khán giả xếp theo rào, tổng {} người",
                               built.pens->pen_count, built.pens->area, people_count));
    } else {
      push_log(i18n::tr_format("Hàng rào phía trước: khán giả đứng sau rào ({} người)", people_count));
    }
  }

  // The scene itself.
  const auto lit_screens = static_cast<std::size_t>(
      std::count_if(built.screens.begin(), built.screens.end(), [](const auto& sc) { return sc.area > 0.0F; }));
  const scene::TriangleFigure triangles = scene::triangle_figure(built.triangle_count);
  push_log(triangles.millions
               ? i18n::tr_format("Scene: {} mesh, {} instance, {:.1} triệu tam giác, {} màn LED ({} ms)",
                                 built.meshes.size(), built.instances.size(), triangles.value, lit_screens, built.build_ms)
               : i18n::tr_format("Scene: {} mesh, {} instance, {:.1} nghìn tam giác, {} màn LED ({} ms)",
                                 built.meshes.size(), built.instances.size(), triangles.value, lit_screens,
                                 built.build_ms));

  scene = std::move(built);
  rebind_screen_textures();
  update_engine_stage();
  if (engine) engine->sync_dmx_input(project.lights);
}

bool Session::poll_shadow_maps() {
  if (!shadow_rx) return false;
  std::optional<ShadowMaps> msg = shadow_rx->try_recv();
  if (!msg) return false;
  shadow_rx.reset();  // one result per job
  if (msg->generation != shadow_generation) return false;
  renderer_->lights().update_shadow_maps(msg->atlas.get());
  if (engine && engine->fixtures.size() == msg->lights) engine->shadows = msg->cubes;
  return true;
}

bool Session::shadow_maps_coming(std::chrono::milliseconds wait) {
  if (shadow_rx && wait.count() > 0) {
    for (platform::Worker& job : shadow_jobs_) {
      if (job.running()) job.wait(wait);
    }
  }
  poll_shadow_maps();
  return shadow_rx.has_value() && shadow_jobs_running() > 0;
}

void Session::update_engine_stage() {
  if (!scene) return;
  const scene::Scene& sc = *scene;
  const float floor = floor_value(project, sc);
  const auto& crowd = project.crowd;
  const float mean_distance = (crowd.distance[0] + crowd.distance[1]) * 0.5F;

  glm::vec3 stage_point{0.0F};
  glm::vec3 audience{0.0F};
  glm::vec3 facing{0.0F, -1.0F, 0.0F};
  glm::vec3 side{1.0F, 0.0F, 0.0F};

  const std::optional<std::size_t> main = main_screen_index(project, sc);
  if (const auto sf = stage::stage_frame(project, sc)) {
    const glm::vec3 o = sf->origin;
    const glm::vec3 f = sf->facing;
    const glm::vec3 s = sf->side;
    const float hw = sf->width * 0.5F;
    const float deck = sc.stage ? sc.stage->deck_z : floor + 1.5F;
    float a = mean_distance;
    float b = 0.0F;
    const crowd_layout::CrowdPlacement* placed = sc.crowd.get();
    if (placed != nullptr && placed->frame_present != 0 && crowd_total(*placed) > 0) {
      const auto& r = placed->ranges;
      const glm::vec3 centre = placed->frame.centre + (r[0] + r[1]) * 0.5F * placed->frame.side +
                               (r[2] + r[3]) * 0.5F * placed->frame.facing;
      a = glm::dot(centre - o, f);
      b = glm::dot(centre - o, s);
      // The lower bound wins for stages wider than 234 m, where the two
      // bounds cross.
      a = std::max(std::min(a, 120.0F), hw + 3.0F);
      b = std::clamp(b, -20.0F, 20.0F);
    }
    const float d = std::clamp(hw * 0.55F, 2.0F, 9.0F);
    stage_point = o + d * f;
    stage_point.z = deck + d * f.z + 1.6F;
    const float audience_floor = sc.pens ? sc.pens->floor : floor;
    audience = o + a * f + b * s;
    audience.z = audience_floor + a * f.z + b * s.z + 1.6F;
    facing = f;
    side = s;
  } else if (main) {
    const scene::ScreenSurface& screen = sc.screens[*main];
    facing = plan_unit(screen.front, glm::vec3(0.0F, -1.0F, 0.0F));
    side = plan_unit(screen.side, glm::vec3(-facing.y, facing.x, 0.0F));
    stage_point = screen.centre + 7.0F * facing;
    stage_point.z = floor + 2.2F;
    audience = screen.centre + mean_distance * facing;
    audience.z = floor + 1.6F;
  } else {
    const glm::vec3 c = (sc.bounds_min + sc.bounds_max) * 0.5F;
    stage_point = {c.x, c.y, floor + 2.0F};
    audience = {c.x, c.y - 25.0F, floor + 2.0F};
  }
  if (project.audience_point) {
    const auto& p = *project.audience_point;
    audience = {p[0], p[1], p[2]};
  }
  if (!sc.performers.empty()) stage_point = sc.performers.front() + glm::vec3(0.0F, 0.0F, 1.5F);

  if (!engine) return;
  auto& e = *engine;
  e.stage_centre = stage_point;
  e.audience_point = audience;
  e.stage_forward = facing;
  e.stage_lateral = side;
  float span = 1.0F;
  float lo = 0.0F;
  float hi = 0.0F;
  bool first = true;
  for (const auto& f : e.fixtures) {
    span = std::max(span, std::abs(glm::dot(f.centre - stage_point, side)));
    lo = first ? f.centre.z : std::min(lo, f.centre.z);
    hi = first ? f.centre.z : std::max(hi, f.centre.z);
    first = false;
  }
  e.half_width = span;
  if (hi > lo) {
    e.fixture_z_min = lo;
    e.fixture_z_max = hi;
  } else {
    e.fixture_z_min = 0.0F;
    e.fixture_z_max = 10.0F;
  }
}

void Session::rebuild_crowd() {
  if (!scene) return;
  scene::Scene& sc = *scene;
  const float floor = floor_value(project, sc);
  project::CrowdSettings settings = project.crowd;
  settings.floor_z = floor;
  auto crowd = std::make_shared<crowd_layout::CrowdPlacement>();
  if (project.crowd.enabled) {
    if (const auto frame = stage::main_screen_frame(project, sc)) {
      *crowd = crowd_layout::layout_crowd(settings, *frame, sc.pens.get(), sc.obstacle_band.get(), sc.venue.get(),
                                          sc.occlusion.get());
    }
  }
  sc.crowd = crowd;
  sc.performers.clear();
  if (sc.stage)
    sc.performers = performers::place_performers(crowd->lists, project.performers, *sc.stage, project.crowd.seed);
  people_count = crowd_total(*crowd);
  upload_crowd(*renderer_, crowd.get());
  renderer_->set_ground_plane(floor);
  update_engine_stage();
}

void Session::load_song_audio(const std::filesystem::path& path, const audio::DecodedAudio& audio,
                              const std::optional<song::SongAnalysis>& analysis) {
  load_song_audio(path, std::make_shared<const audio::DecodedAudio>(audio), analysis);
}

void Session::load_song_audio(const std::filesystem::path& path, std::shared_ptr<const audio::DecodedAudio> music,
                              const std::optional<song::SongAnalysis>& analysis) {
  if (!music) return;
  const audio::DecodedAudio& audio = *music;
  const std::vector<project::PyroKind> kinds = pyro::kinds_in_use(pyro::kAllKinds, pyro_state.devices());
  for (project::SongShow& song : project.show.items) {
    if (song.path != path) continue;
    if (analysis) {
      song.bpm = analysis->bpm;
      song.offset = analysis->offset;
      song.sections = analysis->sections;
      song.energy = analysis->energy;
      song.analyzed = true;
      if (song.cues.empty())
        song.cues = song::auto_show_cues(analysis->sections, analysis->bpm, analysis->duration, kinds);
    }
    song.duration =
        static_cast<float>(audio.samples.size() / 2) / static_cast<float>(std::max<std::uint32_t>(audio.rate, 1));
    break;
  }
  player.load(std::move(music));
  // NaN volume plays silent rather than past the limit.
  const float volume = std::isnan(project.show.volume) ? 0.0F : std::clamp(project.show.volume, 0.0F, 1.5F);
  player.set_volume(volume);
  song_path = path;
  last_song_time = 0.0F;
  show_events_.song_ended = false;
}

void Session::update_comp_screen_lights(std::uint32_t comp, const video::VideoFrame& frame) {
  screen_lights.resize(project.screens.size(), {0.0F, 0.0F, 0.0F});
  light_samples_.resize(project.screens.size());
  std::vector<std::size_t> indices;
  std::vector<project::ScreenConfig> shown;
  for (std::size_t i = 0; i < project.screens.size(); ++i) {
    if (project.screens[i].input != comp) continue;
    const std::array<float, 4>& rect = project.screens[i].rect;
    const LightSample& kept = light_samples_[i];
    // Bit for bit, so that a NaN rectangle is the same as itself.
    if (kept.pixels && kept.pixels == frame.pixels && std::memcmp(kept.rect.data(), rect.data(), sizeof rect) == 0) {
      screen_lights[i] = kept.colour;
      continue;
    }
    indices.push_back(i);
    // The colours read the rectangle alone: a full copy of each screen
    // (names, rules, masks) would cost more than the sampling.
    shown.emplace_back().rect = rect;
  }
  if (indices.empty()) return;
  const auto colours = render::screen_light_colors(frame.width, frame.height, frame.stride, frame.bytes(), shown);
  for (std::size_t k = 0; k < indices.size() && k < colours.size(); ++k) {
    const std::size_t i = indices[k];
    screen_lights[i] = colours[k];
    light_samples_[i] = LightSample{frame.pixels, project.screens[i].rect, colours[k]};
  }
}

void Session::rebind_screen_textures() {
  if (main_frame) update_comp_screen_lights(0, *main_frame);
  for (std::size_t i = 0; i < comp_inputs.size(); ++i) {
    if (comp_inputs[i].last_frame)
      update_comp_screen_lights(static_cast<std::uint32_t>(i + 1), *comp_inputs[i].last_frame);
  }
  send_screens();
}

void Session::send_screens() {
  // The plan is kept between sends: an edit plans and fills again only the
  // screens and tiles it touched.
  if (!mask_grids_) mask_grids_ = std::make_shared<resolume::MaskGridCache>();
  const render::MaskPlan& plan = mask_grids_->update(project.screens);
  renderer_->update_screens(project.screens, scene ? &*scene : nullptr, screen_lights, plan, curtain_now());
  // The tiles held follow the plan; where the same screens have tiles in
  // the same order, only the changed ones are copied.
  const auto same_order = [&] {
    if (mask_tiles.size() != plan.tiles.size()) return false;
    for (std::size_t k = 0; k < mask_tiles.size(); ++k) {
      if (mask_tiles[k].screen != plan.tiles[k].screen) return false;
    }
    return true;
  };
  if (same_order()) {
    for (const std::size_t k : mask_grids_->changed()) mask_tiles[k] = plan.tiles[k];
  } else {
    mask_tiles = plan.tiles;
  }
}

}  // namespace tarnis::session
