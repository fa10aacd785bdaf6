#pragma once
// The light engine: one state per detected fixture and frame (intensity,
// colour, aim, beam angle and optics), from DMX received over Art-Net and
// sACN or from the built-in show. The beam, spot, body and laser builders
// read the states and the show fields an evaluation leaves behind.
//
// One engine exists per installed show; the session owns it and calls, every
// frame, `sync_dmx_input` and then `evaluate`. The engine owns the running
// DMX listeners through its `dmx` handle: dropping the handle (or the engine)
// stops them, and a new engine takes the handle over by moving it.
//
// DMX decoding goes through each fixture type's channel list and addresses.
// Missing data reads as 0: no listener, a universe never received or older
// than 3 s, a fixture past its group's address list, a channel past byte 512.
// So a fixture with a dimmer channel is dark without DMX, and one without a
// dimmer channel burns at full in its type colour.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lights/channels.hpp"
#include "lights/detect.hpp"
#include "lights/fixture_types.hpp"
#include "lights/dmx/input.hpp"
#include "lights/show_looks.hpp"
#include "project/lights_config.hpp"

namespace tarnis::occlusion {
class OcclusionGrid;
class ShadowCubes;
}  // namespace tarnis::occlusion

namespace tarnis::render {
struct FixtureBody;
}  // namespace tarnis::render

namespace tarnis::lights {

// The first type of `config` whose key equals `key` byte for byte, or none.
// The pointer is valid while `config.types` is not changed.
const project::TypeConfig* type_by_key(const project::LightsConfig& config, std::string_view key);

}  // namespace tarnis::lights

namespace tarnis::lights::engine {

// The picture of the LED screens, sampled by the built-in show's colour.
class ScreenLightGrid;

// The per-frame output lists (lights/beams.hpp, lights/lasers.hpp).
struct BeamsAndSpots;
struct Lasers;

// One fixture's light in one frame. A new state is all zero: dark.
struct FixtureState {
  float intensity = 0.0F;  // 0..1 after dimmer, level and strobe; 0 is dark
  glm::vec3 color{0.0F};   // linear RGB; DMX colour mixing may exceed 1
  glm::vec3 aim{0.0F};     // unit beam direction, world; (0, 0, 0) when normalising failed
  float angle = 0.0F;      // full beam angle, degrees
  float gobo_angle = 0.0F;   // radians, 0..2π
  float prism_angle = 0.0F;  // radians, 0..2π
  float frost = 0.0F;        // 0..1
  float iris = 0.0F;         // 0..1, 0 open
  std::uint8_t gobo = 0;     // gobo slot, 0 open, 1..15
  std::uint8_t prism = 0;    // facets: 0, 3, 5 or 8
};

// The unit vector from `a` to `b`; (0, 0, -1) when the points coincide or
// the length is not finite.
glm::vec3 dir_between(glm::vec3 a, glm::vec3 b);

// The sRGB-to-linear transfer of `x` clamped to 0..1.
float srgb_to_linear(float x);

// For each group, the first type whose key equals the group's key byte for
// byte, or null. The pointers live as long as `config.types` is unchanged.
std::vector<const project::TypeConfig*> match_types(std::span<const detect::FixtureGroup> groups,
                                                    const project::LightsConfig& config);

class LightEngine {
 public:
  // Takes the detection's groups and fixtures; every state dark, no test
  // key, no DMX input, the rig's height range and half width measured.
  explicit LightEngine(detect::DetectionResult detection);

  // Starts, re-targets or stops the DMX listeners as the settings want:
  // listening runs while the lights are on, the source is Auto or Dmx and a
  // protocol is on. With the same protocols the running input only gets the
  // new wanted universes; other protocols restart it (the old input is
  // dropped first, so its ports are free for the new one).
  void sync_dmx_input(const project::LightsConfig& config);

  // Writes `states` and the show fields for show time `t` (seconds); `dt` is
  // the frame step, already clamped to 0..0.5 by the caller. `screens` may be
  // null.
  void evaluate(const project::LightsConfig& config, float t, float dt, const ScreenLightGrid* screens);

  // Back to the running state of a new engine: every state dark, the
  // blinder, intensity, avoidance and rotation memories empty, the activity
  // at its start. The memos of answers (obstacle searches, rays) stay: they
  // answer the same inputs the same way.
  void rest();

  // The listener status line of the running input, else
  // "Art-Net/sACN: không nghe"; translated.
  std::string dmx_status() const;

  // The universes the patch of the typed groups uses, sorted, distinct.
  std::vector<std::uint16_t> wanted_universes(const project::LightsConfig& config) const;

  // With a test key: every fixture of the group with that key (and a type)
  // lights at full in its type colour; a dark aim points down, a zero beam
  // angle takes the type's. `types` has one entry per group (null: none).
  void apply_test_light(std::span<const project::TypeConfig* const> types);

  // The direction a fixture points before pan and tilt, by its type's aim
  // mode and kind; unit length.
  glm::vec3 base_aim(const detect::DetectedFixture& fixture, const project::TypeConfig& type) const;

  // One fixture under one show look, before the per-kind rules, the tilt
  // limit and obstacle avoidance: its moved aim, its colour (by `fx`'s colour
  // override, else the look's colour mode; linear) and its dimmer pattern.
  // `index` is its place in `fixtures`, `ordinal` its place in its group and
  // `phase` ordinal / group count (0 in a group of fewer than 2); `t` is
  // the show time (s). `screens` may be null.
  struct ShowLight {
    glm::vec3 aim{0.0F};  // unit, world; (0, 0, 0) when normalising failed
    glm::vec3 color{0.0F};
    float intensity = 0.0F;
  };
  ShowLight show_fixture(std::size_t index, const detect::DetectedFixture& fixture, const project::TypeConfig& type,
                         std::uint64_t ordinal, float phase, const ShowLook& look, const project::Effects& fx,
                         float t, float beat, const ScreenLightGrid* screens) const;

  // The frame's output for the renderer, read from `states` and the show
  // fields after `evaluate`: volumetric beams and the spots that light the
  // set (lights/beams.hpp), light bodies (lights/bodies.hpp; model moving
  // heads only with `animate_heads`), laser beams and their hits on the set
  // (lights/lasers.hpp).
  BeamsAndSpots beams_and_spots(const project::LightsConfig& config) const;
  std::vector<render::FixtureBody> fixture_bodies(const project::LightsConfig& config, bool animate_heads) const;
  Lasers laser_instances(const project::LightsConfig& config) const;

  std::vector<detect::FixtureGroup> groups;
  std::vector<detect::DetectedFixture> fixtures;  // a group's fixtures are consecutive
  std::vector<FixtureState> states;               // one per fixture, same order

  // Per-fixture working lists; one replaced by a zero-filled list of the
  // fixture count when its length differs, before use.
  std::vector<float> blinder_levels;
  std::vector<float> last_intensities;
  std::vector<glm::vec3> avoid_dirs;
  std::vector<float> avoid_levels;
  std::vector<glm::vec2> rot_accum;  // gobo, prism rotation angles (radians)
  // The obstacle search's last answer per fixture, for the inputs in `key`
  // (aim, threshold, mount, tilt limit, moving head), bit for bit; cleared
  // when the shadow cubes are replaced (known by their owner, which the weak
  // reference keeps from being reused, and their address).
  struct AvoidMemo {
    std::array<float, 9> key{};
    glm::vec3 clear{0.0F};
    bool changed = false;
    bool valid = false;
  };
  std::vector<AvoidMemo> avoid_memo;
  std::weak_ptr<const occlusion::ShadowCubes> avoid_memo_owner;
  const occlusion::ShadowCubes* avoid_memo_cubes = nullptr;

  // The rays the beam and laser builders cast last frame, with their
  // answers, reused while a ray's inputs and the grid are the same bit for
  // bit (lights/ray_memo.hpp). Made by the constructor.
  struct RayMemo;
  std::shared_ptr<RayMemo> ray_memo;

  std::optional<std::string> test_key;  // key of the fixture type under test
  std::optional<dmx::DmxInput> dmx;     // no input: no listener runs
  // The clock an input started by `sync_dmx_input` ages its universes by;
  // the session hands in its own, so DMX freshness follows the session's time.
  dmx::ClockSource dmx_clock = dmx::steady_now;
  std::string look_name;                // the current show look; empty until the show ran

  // The stage frame of every aim rule (metres, stage at the origin); the
  // session rewrites it from the venue.
  glm::vec3 stage_centre{0.0F, 0.0F, 2.0F};
  glm::vec3 audience_point{0.0F, -25.0F, 1.5F};
  glm::vec3 stage_forward{0.0F, -1.0F, 0.0F};  // from the stage toward the audience
  glm::vec3 stage_lateral{1.0F, 0.0F, 0.0F};   // across the stage
  float fixture_z_min = 0.0F;  // lowest fixture centre; 0 and 10 without a height range
  float fixture_z_max = 10.0F;
  float half_width = 1.0F;  // largest |centre.x|, at least 1

  std::shared_ptr<const occlusion::OcclusionGrid> occlusion;
  std::shared_ptr<const occlusion::ShadowCubes> shadows;

  float activity = 0.3F;  // smoothed stage light activity, 0..1
  float activity_target = 0.3F;
  float time = 0.0F;  // show time of the last evaluation, seconds
  float beat = 0.0F;

  // Show fields of the last evaluation; DMX frames leave the defaults.
  float show_size = 30.0F;  // degrees
  float show_speed = 1.0F;
  std::uint8_t show_dimmer = 0;    // DimmerMode code
  std::uint8_t show_movement = 2;  // Movement code
  bool rainbow = false;
  bool laser_rainbow = false;
  bool following_dmx = false;  // this frame came from DMX

  // Copied in by the session every frame before the builders run.
  float beam_range = 55.0F;  // metres
  bool beam_optics = true;

 private:
  // A group's channel list and DMX starts as last decoded, with what they
  // were decoded from: parsing channel texts was most of a DMX frame, and
  // they change only when the user edits a type.
  struct GroupPatch {
    std::string channels;
    std::uint16_t universe = 0;
    std::uint16_t address = 0;
    std::vector<DmxStart> patch;
    std::uint64_t count = 0;
    bool decoded = false;
    std::vector<ChannelFunction> functions;
    std::vector<DmxStart> addresses;
  };

  void evaluate_dmx(std::span<const project::TypeConfig* const> types, float t, float dt);
  // The built-in show (engine_show.cpp): the look at this beat, each
  // fixture's movement, colour and dimmer pattern blended across a look
  // change, then strobes, blinders, follow spots, matrices, lasers, the tilt
  // limit of moving heads, obstacle avoidance, optics and their rotation.
  void evaluate_show(const project::LightsConfig& config, std::span<const project::TypeConfig* const> types,
                     float t, float dt, const ScreenLightGrid* screens);
  void update_activity(float dt);

  std::vector<GroupPatch> patches_;  // one per group, refreshed by the DMX path
};

// The point on the stage line (through the engine's `stage_centre` along
// `stage_lateral`) that `fixture` aims at: its lateral offset times 0.6,
// within 10 m of the centre.
glm::vec3 aim_at_stage_axis(const LightEngine& engine, const detect::DetectedFixture& fixture);
// The same on the audience line (through `audience_point`): offset times
// 0.7, within 15 m.
glm::vec3 aim_at_audience_axis(const LightEngine& engine, const detect::DetectedFixture& fixture);

}  // namespace tarnis::lights::engine
