// One frame of the live show: the song clock and its cues, the light
// engine's evaluation, the effect devices and the audience parameters, all
// handed to the renderer. Runs on the interface thread once per rendered
// view, right before the view is drawn.

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "crowd_layout/layout.hpp"
#include "lights/beams.hpp"
#include "lights/lasers.hpp"
#include "lights/screen_grid.hpp"
#include "render/records.hpp"
#include "render/renderer.hpp"
#include "session/session.hpp"
#include "timeline/cues.hpp"
#include "video/frame.hpp"

namespace tarnis::session {
namespace {

// Song positions are shifted by this many beats (4096 × 60 s) so the show
// time is never negative and stays on the song's beat grid.
constexpr float kBeatShiftSeconds = 245760.0f;

// The show settings the song's cues hold at a position; empty members keep
// the project's own value.
struct SongCueState {
  // Not optional, unlike the switches below: with no look cue passed, the song still puts the show
  // on the automatic program.
  project::FxProgram program = project::FxAuto{};
  std::optional<project::ColorMode> color;
  std::optional<bool> strobes;
  std::optional<bool> blinders;
  std::optional<bool> lasers;
  // A factor on the project's own level, so 1 leaves that level unchanged.
  float level = 1.0f;
  std::optional<float> haze;
};

// Applies every cue up to `pos` in list order: a later cue of a kind wins
// over an earlier one, whatever their times.
SongCueState cue_state(const project::SongShow& song, float pos) {
  SongCueState st;
  for (const project::Cue& c : song.cues) {
    // The small margin keeps a cue from being missed by rounding when the position lands right on
    // it. Written as a negation so that a NaN cue time is skipped too.
    if (!(c.t <= pos + 0.0001f)) continue;
    std::visit(
        [&st](const auto& a) {
          using A = std::decay_t<decltype(a)>;
          // Pyro and Fabric actions match no branch here. They are momentary, not held, and
          // update_show fires them once as the position passes them.
          if constexpr (std::is_same_v<A, project::cue::AutoLooks>) {
            st.program = project::FxAuto{};
          } else if constexpr (std::is_same_v<A, project::cue::Look>) {
            st.program = project::FxLook{a.number};
          } else if constexpr (std::is_same_v<A, project::cue::Color>) {
            st.color = a.mode;
          } else if constexpr (std::is_same_v<A, project::cue::Strobes>) {
            st.strobes = a.on;
          } else if constexpr (std::is_same_v<A, project::cue::Blinders>) {
            st.blinders = a.on;
          } else if constexpr (std::is_same_v<A, project::cue::Lasers>) {
            st.lasers = a.on;
          } else if constexpr (std::is_same_v<A, project::cue::Level>) {
            // Replaces the earlier factor instead of multiplying it: cues of 0.5 and then 0.8
            // leave 0.8.
            st.level = a.factor;
          } else if constexpr (std::is_same_v<A, project::cue::Haze>) {
            st.haze = a.amount;
          }
        },
        c.action);
  }
  return st;
}

// Null when the path is not in the list. With duplicates the first entry wins, the same one
// load_song_audio fills in. The pointer leads into the list, so it must not be kept across an edit
// of the items.
const project::SongShow* find_song(const project::SongList& list, const std::filesystem::path& path) {
  for (const project::SongShow& s : list.items) {
    if (s.path == path) return &s;  // component-wise comparison
  }
  return nullptr;
}

}  // namespace

// The size setting scales only the colour, so larger effects light their surroundings more
// strongly from the same positions.
std::vector<render::Spot> effect_spots(std::span<const pyro::EffectLight> lights, float size) {
  std::vector<render::Spot> out;
  out.reserve(lights.size());
  for (const pyro::EffectLight& l : lights) {
    render::Spot s;
    // No shadow, pointing down with a cone of nearly the whole sphere: a
    // point light in all but name.
    s.pos = glm::vec4(l.pos, -1.0f);
    s.dir = glm::vec4(0.0f, 0.0f, -1.0f, -0.999f);
    s.color = glm::vec4(l.color * size, -0.9f);
    s.gobo = glm::vec4(0.0f);
    out.push_back(s);
  }
  return out;
}

std::string input_status_text(const std::optional<video::VideoInput>& input) {
  if (!input || !input->slot()) return {};
  return input->slot()->status().shown();
}

void Session::fire_effect(std::uint8_t kind) { pyro_state.fire(kind); }

// The order matters: the song picks the settings and the show time, the engine turns them into
// light plus the beat count and activity level, and the effects and audience then read those two.
// The renderer gets its uploads along the way.
void Session::update_show(float now_t) {
  const bool yield = gpu_yield_wanted();

  const float dt_raw = now_t - last_update_time;
  last_update_time = now_t;

  // Before the engine is evaluated, so maps that have just arrived already serve this frame.
  poll_shadow_maps();

  // ---- song clock and cues
  const project::LightsConfig* show_input = &project.lights;
  // Holds the song's version of the settings. It lives to the end of the function because
  // show_input may point into it, and the project itself is never changed by cues.
  std::optional<project::LightsConfig> show_copy;
  float show_t = now_t;
  bool song_drives = false;

  const project::SongShow* song = song_path ? find_song(project.show, *song_path) : nullptr;
  if (song != nullptr) {
    const float pos = song_time_override ? *song_time_override : static_cast<float>(player.position());
    const float duration = static_cast<float>(player.duration());
    // An overridden position counts as playing even with the player stopped, so settle_show can
    // replay cues.
    const bool playing = song_time_override.has_value() || (player.is_playing() && pos < duration);
    std::vector<project::CueAction> fired;
    if (playing) {
      // Only a forward move of at most one second fires cues. A seek from 10 s to 40 s sets off
      // none of the bursts in between, while cue_state still finds the right look for 40 s.
      if (pos > last_song_time && pos - last_song_time <= 1.0f) {
        fired = timeline::cue_actions_between(song->cues, last_song_time, pos);
      }
    } else if (duration > 0.0f && pos >= duration - 0.05f && pos > last_song_time) {
      // Raised once: last_song_time takes this position just below, so the next frame at the same
      // place fails the comparison. For a 180 s song, stopping at 179.96 s counts as the end.
      show_events_.song_ended = true;
    }
    last_song_time = pos;

    // With follow off, the cues collected above are dropped, not saved: last_song_time has already
    // moved past them.
    if (project.show.follow) {
      song_drives = true;
      const SongCueState st = cue_state(*song, pos);
      for (const project::CueAction& a : fired) {
        if (const auto* p = std::get_if<project::cue::Pyro>(&a)) {
          fire_effect(p->kind ? static_cast<std::uint8_t>(*p->kind) : pyro::kEveryKind);
        } else if (std::holds_alternative<project::cue::Fabric>(a)) {
          show_events_.curtain = true;
        }
      }
      show_copy = project.lights;
      project::Effects& fx = show_copy->fx;
      fx.bpm = song->bpm;
      fx.level = project.lights.fx.level * st.level;
      fx.program = st.program;
      fx.color_override = st.color;
      fx.strobes_override = st.strobes;
      fx.blinders_override = st.blinders;
      fx.lasers_override = st.lasers ? st.lasers : project.lights.fx.lasers_override;
      show_copy->haze = st.haze.value_or(project.lights.haze);
      show_input = &*show_copy;
      // At 120 bpm the shift is 2048 s, or 4096 beats. With an offset of 0.5 s, position 0.25 s
      // becomes 2047.75 s, which is beat 4095.5: half a beat before the first one.
      show_t = pos - song->offset + kBeatShiftSeconds / std::max(song->bpm, 1.0f);
    }
  }

  render::Renderer& r = *renderer_;
  const project::PyroSettings& pyro_cfg = project.pyro;
  const float fx_size = std::clamp(pyro_cfg.size, 0.2f, 3.0f);
  std::vector<render::Spot> spots;
  // Effect lights go in first and the fixtures' spots are appended later. Without an engine they
  // are uploaded alone, so effects still light the scene.
  if (pyro_cfg.enabled) spots = effect_spots(pyro_state.effect_lights(), fx_size);
  const render::LightScales gains_plain{show_input->haze, show_input->beam_gain, show_input->surface_gain,
                                        show_input->glow_gain};

  float beats = 0.0f;
  float level = 0.5f;
  std::vector<lights::engine::LaserHit> laser_dots;
  const lights::engine::ScreenLightGrid* grid = comp_light_grid ? &*comp_light_grid : nullptr;

  if (engine) {
    // The grid was parked by make_show_live while the lights were off. The exchange empties it, so
    // the job starts once per installation.
    if (shadow_grid_waiting_ && (show_input->enabled || engine->test_key))
      start_shadow_job(*engine, std::exchange(shadow_grid_waiting_, nullptr));
    engine->sync_dmx_input(*show_input);
    // A stall or a clock that steps back must not throw the engine: a 3 s gap advances it by 0.5
    // s, a negative one by nothing.
    const float dt = std::clamp(dt_raw, 0.0f, 0.5f);
    engine->evaluate(*show_input, show_t, dt, grid);

    const project::LightsConfig* spot_input = show_input;
    std::optional<project::LightsConfig> spot_copy;
    // The lux view wins over yielding and sets its limit outright. Yielding only lowers the limit:
    // 64 becomes 32, but 16 stays 16.
    if (lux_view) {
      spot_copy = *show_input;
      spot_copy->max_surface = 128;
      spot_input = &*spot_copy;
    } else if (yield) {
      spot_copy = *show_input;
      spot_copy->max_surface = std::min<std::uint32_t>(spot_copy->max_surface, 32);
      spot_input = &*spot_copy;
    }

    float total = 0.0f;
    for (const auto& st : engine->states) total += std::clamp(st.intensity, 0.0f, 1.0f);
    const float a = std::clamp(dt / 1.5f, 0.0f, 1.0f);
    // Eases towards the new total over about 1.5 s; from zero it jumps straight there, so the
    // first lit frame does not fade in.
    light_level = light_level > 0.0f ? light_level + a * (total - light_level) : total;
    // Keeps many beams together from washing out the picture: up to 60 fixtures' worth of full
    // light the gain is untouched, 240 halves it, and from about 490 it stays at 0.35.
    const float k = std::min(1.0f, std::max(0.35f, std::sqrt(60.0f / std::max(light_level, 1.0f))));
    render::LightScales gains = gains_plain;
    gains.beam_gain *= k;

    engine->beam_optics = project.render.gobos;
    engine->beam_range = project.render.beam_range;

    lights::engine::BeamsAndSpots bs = engine->beams_and_spots(*spot_input);
    std::vector<render::FixtureBody> bodies = engine->fixture_bodies(*spot_input, project.render.animate_fixtures);
    r.lights().upload_fixtures(bodies);
    lights::engine::Lasers lasers = engine->laser_instances(*spot_input);
    r.lights().upload_lasers(lasers.instances);
    laser_dots = std::move(lasers.hits);

    // Under incoming DMX the project's tempo does not describe what the lights do, so the audience
    // gets a calm fixed tempo and level instead.
    const bool show_runs =
        spot_input->enabled && spot_input->source != project::LightSource::Off && !engine->following_dmx;
    const float bpm = show_runs ? std::clamp(spot_input->fx.bpm, 40.0f, 220.0f) : 124.0f;
    level = show_runs ? engine->activity : 0.12f;

    spots.insert(spots.end(), bs.spots.begin(), bs.spots.end());
    r.lights().upload_lights(bs.beams, spots, gains);
    beats = show_t * bpm / 60.0f;
  } else {
    std::vector<render::FixtureBody> none;
    r.lights().upload_fixtures(none);
    r.lights().upload_lights({}, spots, gains_plain);
    r.lights().upload_lasers({});
    // Two beats a second, a steady 120 bpm, when there is no engine to set the tempo.
    beats = 2.0f * now_t;
  }

  // ---- effects
  // Last frame's sprites are overwritten in place (the laser dots past
  // the effects' end are cut off by the resize).
  if (pyro_cfg.enabled && !pyro_state.devices().empty()) {
    // A song that drives the show brings its own pyro cues, so automatic firing stands back.
    if (pyro_cfg.auto_fire && !song_drives) pyro_state.auto_fire(beats, level);
    pyro_state.step_and_draw(now_t, fx_size, scene ? scene->occlusion.get() : nullptr, yield ? 15'000 : 60'000,
                             frame_sprites);
  } else {
    // Needed even with effects off: the laser dots are appended below and would otherwise pile up
    // frame after frame.
    frame_sprites.clear();
  }
  for (const lights::engine::LaserHit& h : laser_dots) {
    render::ParticleInstance p;
    p.pos_size = glm::vec4(h.position, 0.035f);
    p.color = glm::vec4(h.color * 2.5f, 0.0f);
    frame_sprites.push_back(p);
  }
  r.lights().upload_particles(frame_sprites);

  // ---- audience
  const project::CrowdSettings& crowd = project.crowd;
  // Without an engine, or when not following the lights, the audience keeps a constant moderate
  // energy.
  const float energy = engine && crowd.follow_lights ? level : 0.35f;
  std::array<glm::vec4, render::kCrowdHeadLanes> header{};
  header[render::kCrowdAnim] = glm::vec4(now_t, beats, energy, crowd.dance ? crowd.dance_amount : 0.0f);
  std::vector<glm::vec4> grid_colours;
  const crowd_layout::CrowdPlacement* placed = scene ? scene->crowd.get() : nullptr;
  if (placed != nullptr && placed->frame_present != 0) {
    const float mode = crowd.enabled ? static_cast<float>(static_cast<int>(crowd.stick_mode)) : 0.0f;
    // Energy moves only the last quarter of the brightness: a setting of 2 at energy 0.35 gives
    // 1.675.
    const float bright = std::max(crowd.stick_bright, 0.0f) * (0.75f + 0.25f * energy);
    // The real people's cut and the eye are the view's: filled in per view.
    header[render::kCrowdStick] = glm::vec4(mode, bright, 0.0f, 0.0f);
    const glm::vec3 stick(crowd.stick_color[0], crowd.stick_color[1], crowd.stick_color[2]);
    header[render::kCrowdStickColour] = glm::vec4(stick, 0.0f);
    const project::ScreenFrame& f = placed->frame;
    header[render::kCrowdPlace] = glm::vec4(f.centre.x, f.centre.y, f.side.x, f.side.y);
    header[render::kCrowdPlace2] = glm::vec4(f.facing.x, f.facing.y, 0.0f, 0.0f);
    header[render::kCrowdRange] = glm::vec4(placed->ranges[0], placed->ranges[1], placed->ranges[2], placed->ranges[3]);
    if (crowd.stick_mode == project::StickMode::Visual) {
      grid_colours.resize(render::kCrowdGridCells);
      if (grid != nullptr && grid->width == lights::engine::ScreenLightGrid::kColumns &&
          grid->height == lights::engine::ScreenLightGrid::kRows && grid->cells.size() == grid_colours.size()) {
        for (std::size_t i = 0; i < grid_colours.size(); ++i) grid_colours[i] = glm::vec4(grid->cells[i], 0.0f);
      } else {
        // No grid, or one of another shape, falls back to the plain stick colour in each cell.
        std::fill(grid_colours.begin(), grid_colours.end(), glm::vec4(stick, 0.0f));
      }
    }
  }
  r.write_crowd_params(header, grid_colours);
  crowd_params = header;
}

// Replays the run-up to now_t through update_show so that a single drawn frame looks like part of
// a running show. The last replayed step is one kStep before now_t, leaving the frame at now_t
// itself to the caller.
void Session::settle_show(float now_t) {
  // Steps of a 30 fps show: the smoothing has settled within the run, and
  // the effects step at most 0.1 s at a time.
  constexpr int kSteps = 30;
  constexpr float kStep = kSettleSeconds / static_cast<float>(kSteps);
  const std::optional<float> song_time = song_time_override;
  const ShowEvents events = show_events_;

  // Equals the time of the first replayed step, which therefore has a zero time difference.
  last_update_time = now_t - kSettleSeconds;
  light_level = 0.0f;
  if (engine) engine->rest();
  // The devices are copied out before the state that owns them is replaced; particles in flight
  // are dropped.
  pyro_state = pyro::PyroState(std::vector<pyro::EffectDevice>(pyro_state.devices()));
  // Matches the first replayed position, so that step fires nothing and the following ones fire
  // the cues they pass.
  if (song_time) last_song_time = *song_time - kSettleSeconds;
  for (int k = 0; k < kSteps; ++k) {
    const float back = kSettleSeconds - static_cast<float>(k) * kStep;
    if (song_time) song_time_override = *song_time - back;
    update_show(now_t - back);
  }
  song_time_override = song_time;
  // Song-end and curtain events raised by the replay are discarded; those pending before it
  // survive.
  show_events_ = events;
}

}  // namespace tarnis::session
