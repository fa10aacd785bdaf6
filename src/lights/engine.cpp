// Engine state, the source decision, the test light, the activity measure
// and the DMX listeners' control. The DMX decoding is in engine_dmx.cpp, the
// built-in show in engine_show.cpp.

#include "lights/engine.hpp"

#include <glm/geometric.hpp>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "i18n/i18n.hpp"
#include "lights/fixture_types.hpp"
#include "lights/ray_memo.hpp"

namespace tarnis::lights {

// Turns the lighting settings into one state per fixture for each frame. Groups are matched to
// their types by key, and the frame then indexes that list by group number, so a null entry marks
// a group without a type. Evaluation lets DMX or the show fill the states, then the test light
// overwrites its group, and activity is measured last, from what is finally lit. The listeners are
// synchronised before evaluation, because the automatic source asks the running input for recent
// data. The aim rules rest on the stage frame and on the extents measured at construction.
const project::TypeConfig* type_by_key(const project::LightsConfig& config, std::string_view key) {
  for (const auto& type : config.types) {
    if (type.key == key) return &type;
  }
  return nullptr;
}

}  // namespace tarnis::lights

namespace tarnis::lights::engine {

using project::AimMode;
using project::FixtureKind;
using project::LightSource;

glm::vec3 dir_between(glm::vec3 a, glm::vec3 b) {
  const glm::vec3 d = b - a;
  const float len = std::sqrt(glm::dot(d, d));
  // A NaN coordinate or an overflowing squared length is not finite, and points so close that it
  // underflows give 0; each takes the fallback, so the division never sees them.
  if (!std::isfinite(len) || len <= 0.0F) return {0.0F, 0.0F, -1.0F};
  return d / len;
}

namespace {

// The upper branch of the sRGB curve.
float srgb_power(float x) { return std::pow((x + 0.055F) / 1.055F, 2.4F); }

// Full channels are most of what reaches the curve (a rainbow has one
// channel at 1 everywhere, a type's colour often several): their answer is
// the same call's, made once at run time (a value folded by the compiler
// may round otherwise than the library).
float linear_full() {
  static const float full = [] {
    volatile float one = 1.0F;
    return srgb_power(one);
  }();
  return full;
}

}  // namespace

float srgb_to_linear(float x) {
  // NaN fails both comparisons of clamp's contract; treat it as 0.
  x = std::isnan(x) ? 0.0F : std::clamp(x, 0.0F, 1.0F);
  if (x == 1.0F) return linear_full();
  return x <= 0.04045F ? x / 12.92F : srgb_power(x);
}

std::vector<const project::TypeConfig*> match_types(std::span<const detect::FixtureGroup> groups,
                                                    const project::LightsConfig& config) {
  std::vector<const project::TypeConfig*> types;
  types.reserve(groups.size());
  for (const auto& group : groups) types.push_back(type_by_key(config, group.key));
  return types;
}

glm::vec3 aim_at_stage_axis(const LightEngine& engine, const detect::DetectedFixture& fixture) {
  // With a unit lateral axis, a fixture 10 m to the side aims 6 m out, and from about 16.7 m the
  // limit of 10 holds. NaN passes through the clamp, so the return replaces it with 0.
  const float s =
      std::clamp(0.6F * glm::dot(fixture.centre - engine.stage_centre, engine.stage_lateral), -10.0F, 10.0F);
  return engine.stage_centre + (std::isnan(s) ? 0.0F : s) * engine.stage_lateral;
}

glm::vec3 aim_at_audience_axis(const LightEngine& engine, const detect::DetectedFixture& fixture) {
  const float s =
      std::clamp(0.7F * glm::dot(fixture.centre - engine.audience_point, engine.stage_lateral), -15.0F, 15.0F);
  return engine.audience_point + (std::isnan(s) ? 0.0F : s) * engine.stage_lateral;
}

LightEngine::LightEngine(detect::DetectionResult detection)
    : groups(std::move(detection.groups)), fixtures(std::move(detection.fixtures)) {
  ray_memo = std::make_shared<RayMemo>();
  states.assign(fixtures.size(), FixtureState{});
  blinder_levels.assign(fixtures.size(), 0.0F);
  last_intensities.assign(fixtures.size(), 0.0F);
  if (!fixtures.empty()) {
    float lo = fixtures.front().centre.z;
    float hi = lo;
    for (const auto& f : fixtures) {
      lo = std::min(lo, f.centre.z);
      hi = std::max(hi, f.centre.z);
      // Growing from the member's default of 1 keeps the width positive, which base_aim needs
      // because it divides by it.
      half_width = std::max(half_width, std::abs(f.centre.x));
    }
    // Fixtures all hung at one height leave the default range of 0 to 10, so the range never
    // shrinks to nothing.
    if (hi > lo) {
      fixture_z_min = lo;
      fixture_z_max = hi;
    }
  }
}

glm::vec3 LightEngine::base_aim(const detect::DetectedFixture& fixture, const project::TypeConfig& type) const {
  const glm::vec3 mount = type.flip_mount ? -fixture.z_axis : fixture.z_axis;
  const glm::vec3 c = fixture.centre;
  switch (type.aim) {
    case AimMode::Up: return {0.0F, 0.0F, 1.0F};
    case AimMode::Down: return {0.0F, 0.0F, -1.0F};
    case AimMode::Mount: return mount;
    case AimMode::MountReverse: return -mount;
    case AimMode::Lens: return fixture.has_lens ? fixture.lens_dir : mount;
    case AimMode::Stage: return dir_between(c, aim_at_stage_axis(*this, fixture));
    case AimMode::Audience: return dir_between(c, aim_at_audience_axis(*this, fixture));
    case AimMode::Auto: break;
  }
  switch (type.kind) {
    case FixtureKind::Spot:
    case FixtureKind::Beam: {
      constexpr float kRaise = 0.523598776F;  // 30°
      // For a horizontal unit forward this points 30° above the horizon: (0, -1, 0) gives (0,
      // -0.866, 0.5).
      const glm::vec3 d0 = glm::normalize(stage_forward * std::cos(kRaise) + glm::vec3(0.0F, 0.0F, 0.5F));
      // The offset runs along stage_lateral from the stage centre, but half_width is the largest
      // |x| from the origin, so the ratio can pass 1 and needs the clamp.
      float y = glm::dot(c - stage_centre, stage_lateral) / half_width;
      y = std::isnan(y) ? 0.0F : std::clamp(y, -1.0F, 1.0F);
      // Fixtures toward either end turn inward: with the default stage frame, y = 1 turns the
      // horizontal part (0, -0.866) by -40° to about (-0.557, -0.663), back toward the middle.
      const float r = -0.698131701F * y;  // −40° × Y about +z
      const float cr = std::cos(r);
      const float sr = std::sin(r);
      return {d0.x * cr - d0.y * sr, d0.x * sr + d0.y * cr, d0.z};
    }
    case FixtureKind::Wash:
    case FixtureKind::Par: return dir_between(c, aim_at_stage_axis(*this, fixture));
    case FixtureKind::Strobe:
    case FixtureKind::Blinder:
    case FixtureKind::Matrix: return dir_between(c, aim_at_audience_axis(*this, fixture));
    case FixtureKind::Follow: return dir_between(c, stage_centre);
    case FixtureKind::Laser:
      return dir_between(c, aim_at_audience_axis(*this, fixture) + glm::vec3(0.0F, 0.0F, 3.0F));
    case FixtureKind::Batten: return mount;
  }
  return mount;
}

std::vector<std::uint16_t> LightEngine::wanted_universes(const project::LightsConfig& config) const {
  std::vector<std::uint16_t> universes;
  for (const auto& group : groups) {
    const project::TypeConfig* type = type_by_key(config, group.key);
    if (type == nullptr) continue;
    for (const auto& [universe, address] : fixture_addresses(*type, group.count)) universes.push_back(universe);
  }
  // unique drops only neighbouring duplicates, so the sort must come first: 2, 1, 2 becomes 1, 2,
  // 2 and then 1, 2.
  std::sort(universes.begin(), universes.end());
  universes.erase(std::unique(universes.begin(), universes.end()), universes.end());
  return universes;
}

void LightEngine::sync_dmx_input(const project::LightsConfig& config) {
  const bool wanted = config.enabled && (config.source == LightSource::Auto || config.source == LightSource::Dmx) &&
                      (config.artnet || config.sacn);
  if (!wanted) {
    dmx.reset();
    return;
  }
  std::vector<std::uint16_t> universes = wanted_universes(config);
  if (dmx && dmx->artnet() == config.artnet && dmx->sacn() == config.sacn) {
    dmx->store().set_wanted(std::move(universes), config.artnet_from_zero);
    return;
  }
  // The old listeners must release their ports before the new ones bind.
  dmx.reset();
  // dmx_clock is passed only here, so it must be set before the start that is to use it.
  dmx = dmx::DmxInput::start(config.artnet, config.sacn, config.artnet_from_zero, std::move(universes), dmx_clock);
}

std::string LightEngine::dmx_status() const {
  if (dmx) return dmx::status_text(dmx->store());
  return std::string(i18n::tr("Art-Net/sACN: không nghe"));
}

void LightEngine::evaluate(const project::LightsConfig& config, float t, float dt, const ScreenLightGrid* screens) {
  time = t;
  // The floor of 1 keeps a zero or negative tempo from stopping or reversing the beat; at 120 bpm,
  // 3 s is beat 6.
  beat = t * std::max(config.fx.bpm, 1.0F) / 60.0F;
  // Resetting these before the source is chosen keeps a DMX or dark frame from carrying the
  // previous show frame's values.
  show_dimmer = 0;
  show_movement = 2;
  show_size = 30.0F;
  show_speed = 1.0F;
  rainbow = false;
  laser_rainbow = false;
  if (states.size() != fixtures.size()) {
    states.assign(fixtures.size(), FixtureState{});
    blinder_levels.assign(fixtures.size(), 0.0F);
  }
  const std::vector<const project::TypeConfig*> types = match_types(groups, config);

  if (!config.enabled || config.source == LightSource::Off) {
    following_dmx = false;
    // Only the intensity is cleared: aim and angle stay from the last evaluated frame, and the
    // test light reuses them where they are usable.
    for (auto& state : states) state.intensity = 0.0F;
    apply_test_light(types);
    // Leaving here skips the activity measure, so activity and last_intensities hold their values
    // while the lights are off.
    return;
  }
  switch (config.source) {
    // An explicit DMX source is followed even without a listener or data; the automatic one falls
    // back to the show.
    case LightSource::Dmx: following_dmx = true; break;
    case LightSource::Auto:
      // Some wanted universe (any, with none wanted) written within 2.5 s
      // over sACN, 4.5 s over Art-Net (its 4 s keep-alive).
      following_dmx = dmx && dmx->store().recent_universe(dmx::kTakeOverSeconds);
      break;
    case LightSource::Builtin:
    case LightSource::Off: following_dmx = false; break;
  }
  if (following_dmx) {
    evaluate_dmx(types, t, dt);
  } else {
    // The pool's threads sleep between frames, and waking one takes tens of
    // microseconds. The show hands its fixtures to the pool in blocks of 16:
    // an empty task handed over first wakes a thread while this one does
    // the show's set-up, so that it is up sooner when the blocks come.
    if (fixtures.size() > 16) tbb::this_task_arena::enqueue([] {});
    evaluate_show(config, types, t, dt, screens);
  }
  apply_test_light(types);
  update_activity(dt);
}

// The test key and the DMX input are left alone, as are time and beat, which the next evaluate
// rewrites.
void LightEngine::rest() {
  states.assign(fixtures.size(), FixtureState{});
  blinder_levels.assign(fixtures.size(), 0.0F);
  last_intensities.assign(fixtures.size(), 0.0F);
  avoid_dirs.clear();
  avoid_levels.clear();
  rot_accum.clear();
  activity = 0.3F;
  activity_target = 0.3F;
}

void LightEngine::apply_test_light(std::span<const project::TypeConfig* const> types) {
  if (!test_key) return;
  const std::size_t n = std::min(fixtures.size(), states.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t g = fixtures[i].group;
    if (g >= groups.size() || g >= types.size() || types[g] == nullptr || groups[g].key != *test_key) continue;
    const project::TypeConfig& type = *types[g];
    FixtureState& state = states[i];
    state.intensity = 1.0F;
    state.color = {srgb_to_linear(type.color.r), srgb_to_linear(type.color.g), srgb_to_linear(type.color.b)};
    // `!(x >= 0.5)` also catches a NaN aim.
    if (!(glm::dot(state.aim, state.aim) >= 0.5F)) state.aim = {0.0F, 0.0F, -1.0F};
    if (!(state.angle > 0.0F)) state.angle = type.angle;
  }
}

void LightEngine::update_activity(float dt) {
  if (last_intensities.size() != states.size()) last_intensities.assign(states.size(), 0.0F);
  const float n = static_cast<float>(std::max<std::size_t>(states.size(), 1));
  float sum = 0.0F;
  float change = 0.0F;
  for (std::size_t i = 0; i < states.size(); ++i) {
    sum += states[i].intensity;
    change += std::abs(states[i].intensity - last_intensities[i]);
    last_intensities[i] = states[i].intensity;
  }
  const float mean = sum / n;
  change /= n;
  // The step is floored at 1/120 s so that a very short frame does not inflate the rate. A mean
  // change of 0.01 over 1/60 s is 0.6 per second and adds 0.15; the cap of 2 limits this term to
  // 0.5.
  const float rate = dt > 0.0F ? std::min(change / std::max(dt, 1.0F / 120.0F), 2.0F) * 0.25F : 0.0F;
  // A dark, steady rig gives 0.15 and a full, steady one 0.6; changing intensities add the rest,
  // up to 1.1 before the clamp.
  float target = mean * 0.45F + 0.15F + rate;
  target = std::isnan(target) ? 0.0F : std::clamp(target, 0.0F, 1.0F);
  activity_target = target;
  const float k = target > activity ? -4.0F : -0.6F;
  // The exponential keeps the approach to a steady target independent of the frame rate. Rises
  // have a time constant of 0.25 s and falls about 1.7 s: one step of 1/60 s closes about 6% of
  // the gap going up and 1% going down.
  activity += (target - activity) * (1.0F - std::exp(k * std::min(dt, 0.5F)));
}

}  // namespace tarnis::lights::engine
