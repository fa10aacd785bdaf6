#pragma once
// The light settings of a project: whether the lights run and what drives
// them, the network inputs, display gains, the user's overrides of fixture
// detection, the fixture types with their patch, and the built-in light show.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "project/fixture_types.hpp"
#include "project/json_fwd.hpp"

namespace tarnis::project {

// What drives the fixtures.
enum class LightSource {
  Auto,     // DMX while the patch's universes arrive, else the built-in show
  Dmx,      // DMX only
  Builtin,  // the built-in show only; no DMX listener runs
  Off,      // every fixture dark
};

// Which looks the built-in show plays. Saved as "Manual", "Auto" or
// {"Look": n}.
struct FxManual {  // the look made from the Effects block's own fields
  bool operator==(const FxManual&) const = default;
};
struct FxAuto {  // the built-in looks in turn, changing with the beat
  bool operator==(const FxAuto&) const = default;
};
struct FxLook {  // one built-in look, held; users take the number modulo 12
  std::uint8_t number = 0;
  bool operator==(const FxLook&) const = default;
};
using FxProgram = std::variant<FxManual, FxAuto, FxLook>;

enum class ColorMode {
  Comp,     // colours of the picture on the LED screens
  Single,   // the `single` colour
  Rainbow,
  White,
};

// Movement pattern of the moving heads.
enum class Movement { Static, Sweep, Fan, Circle, Random, CrossSweep, Wave, Converge, Audience, Alternate };

// Intensity pattern.
enum class DimmerMode { Full, Chase, Pulse, Comp, OddEven, Sparkle, Breathe };

// The built-in light show. Fields marked "manual" act only under FxManual.
struct Effects {
  FxProgram program = FxAuto{};
  std::uint32_t auto_bars = 8;  // bars of four beats per look under FxAuto; below 1 acts as 1
  ColorMode color = ColorMode::Comp;  // manual
  glm::vec3 single{0.2f, 0.45f, 1.0f};  // the colour wherever the colour mode in effect is Single
  Movement movement = Movement::Fan;    // manual
  DimmerMode dimmer = DimmerMode::Full;  // manual
  float bpm = 120.0f;   // beats = elapsed seconds * max(bpm, 1) / 60
  float size = 25.0f;   // movement amplitude, degrees (manual)
  bool strobes = false;   // manual
  bool blinders = false;  // manual
  bool follow = true;     // follow spots lit
  float level = 1.0f;     // master intensity
  bool lasers = true;         // manual
  std::uint8_t gobo = 0;      // index into the 16 gobos, 0 open (manual)
  std::uint8_t prism = 0;     // spot prism facets: 0, 3, 5 or 8 (manual)
  std::uint8_t beam_prism = 0;  // beam prism facets (manual)
  float frost = 0.0f;           // manual

  // Never saved; none after every read. Where set, each replaces the flag of
  // the look that plays. Only `lasers_override` is set on the project itself
  // (the Effects tab); the others only on the per-frame copy of a followed song.
  std::optional<ColorMode> color_override;
  std::optional<bool> strobes_override;
  std::optional<bool> blinders_override;
  std::optional<bool> lasers_override;

  bool operator==(const Effects&) const = default;
};

// Member initialisers are a new project's values, also used when a document
// has no light settings at all.
struct LightsConfig {
  bool enabled = true;  // false: every fixture dark, no DMX listener
  LightSource source = LightSource::Auto;
  float haze = 0.5f;
  float beam_gain = 1.0f;
  float surface_gain = 1.0f;
  float glow_gain = 1.0f;
  std::uint32_t max_surface = 64;  // fixtures that light the model's surfaces
  bool artnet = true;              // listen on UDP 6454
  bool sacn = true;                // listen on UDP 5568
  bool artnet_from_zero = true;    // Art-Net port-address N drives universe N + 1
  Effects fx;
  // Component names that detection never takes as lights (checked first),
  // and names with the kind detection gives them; compared trimmed, case included.
  std::vector<std::string> not_lights;
  std::vector<std::pair<std::string, FixtureKind>> forced;
  std::vector<TypeConfig> types;

  bool operator==(const LightsConfig&) const = default;
};

const json::TypeDesc& json_type(json::Tag<LightSource>);
const json::TypeDesc& json_type(json::Tag<FxProgram>);
const json::TypeDesc& json_type(json::Tag<ColorMode>);
const json::TypeDesc& json_type(json::Tag<Movement>);
const json::TypeDesc& json_type(json::Tag<DimmerMode>);
const json::TypeDesc& json_type(json::Tag<Effects>);
const json::TypeDesc& json_type(json::Tag<LightsConfig>);

}  // namespace tarnis::project
