// The self-test's camera, look, light-show and audience commands: each sets
// what the matching control of the interface sets, without asking.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "app/autotest_args.hpp"
#include "app/autotest_command_list.hpp"
#include "app/autotest_matchers.hpp"
#include "app/edit_ops.hpp"
#include "app/frame_stats.hpp"
#include "app/look_presets.hpp"
#include "performers/placement.hpp"
#include "performers/stage_area.hpp"
#include "stage/stage_presets.hpp"
#include "util/log.hpp"

namespace tarnis::app {

namespace {

std::shared_ptr<spdlog::logger> app_log() { return util::logger("tarnis::app"); }

// `index` is the position that preset_from_word returns, so 0 is `foh` and 3 is `overview`. There
// is no preset without a built scene.
std::optional<project::Camera> preset_camera(const session::Session& s, std::size_t index) {
  if (!s.scene) return std::nullopt;
  return stage::stage_preset(s.project, *s.scene, session::deck_top(*s.scene), index);
}

// The view jumps: a flight under way would carry it off again.
void set_view_camera(App& app, const project::Camera& camera) {
  app.camera() = camera;
  app.view().flight.reset();
}

// Called after the setting has been written, so that the rebuild uses it. Without a scene the
// setting alone changes.
void rebuild_crowd_if_scene(App& app) {
  if (app.session().scene) app.session().rebuild_crowd();
}

}  // namespace

// The first view found wins. A preset needs a scene, so a session without one can only give the
// model's own view or the plain one at the end.
project::Camera autotest_camera(const session::Session& s) {
  if (std::optional<project::Camera> foh = preset_camera(s, 0)) return *foh;
  if (std::optional<project::Camera> own = s.model_camera()) return *own;
  if (s.scene) {
    const glm::vec3 lo = s.scene->bounds_min;
    const glm::vec3 hi = s.scene->bounds_max;
    project::Camera c;
    c.target = (lo + hi) * 0.5f;
    c.yaw = 0.6f;
    c.pitch = -0.35f;
    // The distance is 0.8 of the box's diagonal: a box of 30 by 40 by 0 has a diagonal of 50 and
    // is seen from 40. The lower bound of 1 keeps a flat or empty box from putting the eye on the
    // target.
    c.distance = std::max(glm::length(hi - lo), 1.0f) * 0.8f;
    c.fov_y_deg = 45.0f;
    c.roll = 0.0f;
    // The overview preset goes before the view computed above, which serves only when there is
    // none.
    if (std::optional<project::Camera> overview = preset_camera(s, 3)) return *overview;
    return c;
  }
  project::Camera c;
  c.target = glm::vec3(0.0f);
  c.yaw = 0.0f;
  c.pitch = 0.0f;
  c.distance = 30.0f;
  c.fov_y_deg = 50.0f;
  c.roll = 0.0f;
  return c;
}

namespace autotest_cmd {

// ---- camera

void cam(const CommandCall& call) {
  const session::Session& s = call.app.session();
  const std::string_view first = word_at(call.arg, 0);
  // Stays empty for an unknown word and also when the preset or the model's view does not exist;
  // either way autotest_camera chooses below, so `cam` always sets a view.
  std::optional<project::Camera> chosen;
  if (const std::optional<std::size_t> preset = preset_from_word(first)) {
    chosen = preset_camera(s, *preset);
  } else if (first == "sketchup") {
    chosen = s.model_camera();
  } else if (first == "eye") {
    // The whole argument is passed on, `eye` included, because eye_camera counts its numbers from
    // word 1.
    chosen = eye_camera(call.arg);
  }
  set_view_camera(call.app, chosen ? *chosen : autotest_camera(call.app.session()));
}

// Turns from the camera of this moment, so repeated calls add up: `camturn 10 0 0` twice turns by
// 20 degrees. The numbers are yaw, pitch and roll.
void camturn(const CommandCall& call) {
  set_view_camera(call.app, turn_camera(call.app.camera(), arg_finite(call.arg, 0), arg_finite(call.arg, 1),
                                        arg_finite(call.arg, 2)));
}

void lookscreen(const CommandCall& call) {
  const session::Session& s = call.app.session();
  if (!s.scene) return;
  const std::uint64_t index = arg_index(call.arg, 0);
  // Screens count from 0, and an index past the last one leaves the camera alone.
  if (index >= s.scene->screens.size()) return;
  const scene::ScreenSurface& surface = s.scene->screens[index];
  // Stands off by 1.2 times the longer side, but at least 3: a screen of 10 by 4 is seen from 12,
  // one of 1 by 1 from 3.
  const float size = std::max(std::max(surface.size.x, surface.size.y) * 1.2f, 3.0f);
  // A front of length 0 cannot be normalised (the division would give NaN), so such a screen is
  // looked at from the negative Y side.
  const glm::vec3 normal = glm::length(surface.front) > 0.0f ? glm::normalize(surface.front) : glm::vec3(0, -1, 0);
  set_view_camera(call.app, project::Camera::look_at(surface.centre + normal * size, surface.centre, 45.0f));
}

// ---- look

void set(const CommandCall& call) {
  session::Session& s = call.app.session();
  const SetOutcome done =
      apply_set_key(s.project.render, s.project.crowd, word_at(call.arg, 0), arg_finite(call.arg, 1));
  // Only `sit` needs the crowd placed anew, and only after the value is stored. An unknown key
  // passes without a word in the log.
  if (done == SetOutcome::SitSet) s.rebuild_crowd();
}

void rset(const CommandCall& call) {
  const std::string_view key = word_at(call.arg, 0);
  const std::string_view value = word_at(call.arg, 1);
  // `preset` is no key of the render settings but applies a whole look by number; text that is not
  // a whole number counts as look 0.
  if (key == "preset") {
    apply_look(call.app.session().project.render, parse_unsigned(value, UINT32_MAX).value_or(0));
    return;
  }
  if (!call.app.session().project.render.set_by_key(key, value)) app_log()->warn("rset: unknown {}", key);
}

void gpu(const CommandCall& call) {
  project::GpuMode& mode = call.app.session().project.render.gpu_mode;
  // `on` and `always` mean the same; any word but these and `off`, or none, returns to Auto.
  mode = call.arg == "on" || call.arg == "always" ? project::GpuMode::Always
         : call.arg == "off"                      ? project::GpuMode::Off
                                                  : project::GpuMode::Auto;
  wake_stats(call.app.driver().stats, call.now);
}

void gpushare(const CommandCall& call) {
  // The argument is a percentage and is held between 5 and 90: `gpushare 50` stores 0.5, `gpushare
  // 0` stores 0.05.
  call.app.session().project.render.gpu_share = std::clamp(arg_finite(call.arg, 0) / 100.0f, 0.05f, 0.9f);
}

void fpscap(const CommandCall& call) { call.app.session().project.render.fps_cap = arg_count(call.arg, 0); }

void style(const CommandCall& call) {
  call.app.session().project.render.view =
      call.arg == "sketchup" ? project::ViewMode::SketchUp : project::ViewMode::Stage;
}

void edges(const CommandCall& call) { call.app.session().project.render.edges = on_word(call.arg); }

void animfixtures(const CommandCall& call) {
  call.app.session().project.render.animate_fixtures = on_word(call.arg);
  settings_changed(call.app);
}

// ---- light show

void fx(const CommandCall& call) {
  // The result is dropped, so an unknown item changes nothing and is not logged.
  apply_fx_item(call.app.session().project.lights.fx, word_at(call.arg, 0), word_at(call.arg, 1));
}

// The value is stored as given, without a range check, and a key not listed here changes nothing.
void lset(const CommandCall& call) {
  project::LightsConfig& lights = call.app.session().project.lights;
  const std::string_view key = word_at(call.arg, 0);
  const float value = arg_finite(call.arg, 1);
  if (key == "bpm") lights.fx.bpm = value;
  if (key == "size") lights.fx.size = value;
  if (key == "haze") lights.haze = value;
  if (key == "beam") lights.beam_gain = value;
  if (key == "surface") lights.surface_gain = value;
  if (key == "glow") lights.glow_gain = value;
}

// Any word but the three named ones, or none, selects Auto.
void lights(const CommandCall& call) {
  call.app.session().project.lights.source = call.arg == "dmx"       ? project::LightSource::Dmx
                                             : call.arg == "builtin" ? project::LightSource::Builtin
                                             : call.arg == "off"     ? project::LightSource::Off
                                                                     : project::LightSource::Auto;
}

void highlight(const CommandCall& call) {
  auto& engine = call.app.session().engine;
  if (!engine) return;
  // Stays empty for `off` and for a name no group has. It is assigned in every case, so a misspelt
  // name ends a running highlight just as `off` does.
  std::optional<std::string> key;
  if (call.arg != "off") {
    if (const std::optional<std::size_t> group = fixture_group_named(engine->groups, call.arg)) {
      key = engine->groups[*group].key;
    }
  }
  engine->test_key = key;
}

void pyro(const CommandCall& call) {
  const std::optional<project::PyroKind> kind = pyro_kind_named(call.arg);
  // A word that names no kind, or no word, fires every kind at once.
  call.app.session().pyro_state.fire(kind ? static_cast<std::uint8_t>(*kind) : pyro::kEveryKind);
}

// ---- audience

void crowd(const CommandCall& call) {
  call.app.session().project.crowd.enabled = on_word(call.arg);
  settings_changed(call.app);
}

void crowdout(const CommandCall& call) {
  call.app.session().project.crowd.outside = on_word(call.arg);
  rebuild_crowd_if_scene(call.app);
}

void crowdstands(const CommandCall& call) {
  call.app.session().project.crowd.stands = on_word(call.arg);
  rebuild_crowd_if_scene(call.app);
}

void sticks(const CommandCall& call) {
  project::StickMode& mode = call.app.session().project.crowd.stick_mode;
  const project::StickMode before = mode;
  mode = call.arg == "off"     ? project::StickMode::Off
         : call.arg == "blink" ? project::StickMode::Blink
         : call.arg == "wave"  ? project::StickMode::Wave
         : call.arg == "solid" ? project::StickMode::Solid
                               : project::StickMode::Visual;
  // Only the step between Off and any other mode rebuilds the crowd: `sticks off` after `wave`
  // does, `sticks blink` after `wave` changes the mode alone.
  if ((before == project::StickMode::Off) != (mode == project::StickMode::Off)) rebuild_crowd_if_scene(call.app);
}

// `walk` and `gesture` edit entries of the custom list and do nothing while it is empty, so a
// script gives `custom` first. `auto` empties the list again.
void performers(const CommandCall& call) {
  session::Session& s = call.app.session();
  project::PerformerSettings& ps = s.project.performers;
  const std::string_view sub = word_at(call.arg, 0);
  if (sub == "auto") {
    ps.custom.clear();
  } else if (sub == "custom") {
    // Fills the list from the present settings and the stage, which gives the later `walk` and
    // `gesture` lines entries to change. Without a built stage the list stays as it is.
    if (s.scene && s.scene->stage) ps.custom = performers::positions_for(ps, *s.scene->stage);
  } else if (sub == "walk" || sub == "gesture") {
    const std::optional<std::uint64_t> index = parse_u64(word_at(call.arg, 1));
    // An index that cannot be read counts as 0 and so means the first performer; one past the end
    // is ignored below.
    const std::size_t i = index.value_or(0);
    if (i < ps.custom.size()) {
      if (sub == "walk") {
        ps.custom[i].walk = arg_finite(call.arg, 2);
      } else {
        const std::string_view name = word_at(call.arg, 2);
        // Both a missing and an unknown name end as Sing.
        ps.custom[i].gesture = gesture_named(name.empty() ? "sing" : name).value_or(project::Gesture::Sing);
      }
    }
  }
  // Runs for every sub-word, even when nothing above has changed.
  rebuild_crowd_if_scene(call.app);
}

}  // namespace autotest_cmd

}  // namespace tarnis::app
