#pragma once
// Fixture types: all fixtures that are instances of one component definition
// share one TypeConfig (kind, optics, aim and mount, DMX layout and patch,
// pan and tilt travel, cells, laser power and colour).

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "project/json_fwd.hpp"

namespace tarnis::project {

// What kind of light a fixture is. The index is also the one-byte kind code
// of the light detection.
enum class FixtureKind : std::uint8_t {
  Spot,     // moving-head spot
  Beam,     // moving-head beam
  Wash,     // moving-head wash
  Par,      // static PAR can
  Batten,   // LED bar, with cells
  Strobe,
  Blinder,
  Follow,   // follow spot
  Matrix,   // LED matrix, with cells
  Laser,
};

// Base direction a fixture points in before pan and tilt.
enum class AimMode {
  Auto,          // chosen by the kind
  Stage,         // into the stage
  Audience,      // out toward the audience
  Up,            // (0, 0, 1)
  Down,          // (0, 0, -1)
  Mount,         // along the component's Z axis
  MountReverse,  // against the component's Z axis
  Lens,          // along the lens face found in the model, else the component's Z axis
};

// Light source of a laser.
enum class LaserColor {
  Rgb,    // red, green and blue sources
  Green,  // 532 nm
  Red,    // 638 nm
  Blue,   // 450 nm
};

// Angles in degrees; the colour is sRGB 0..1 (the light engine linearises
// it). A new project has no types: every type is made by the light
// detection or read from a document.
struct TypeConfig {
  // The detected group's key: its definition's name trimmed, with "#" and
  // the definition index appended when an earlier group has that name.
  std::string key;
  std::string name;  // shown in the Lights tab
  FixtureKind kind = FixtureKind::Spot;
  bool enabled = false;
  float angle = 0.0f;                  // beam angle
  std::array<float, 2> zoom{};         // beam angle at DMX zoom 0 and 255
  float flux = 0.0f;                   // relative light output
  glm::vec3 color{0.0f};
  AimMode aim = AimMode::Auto;
  bool flip_mount = false;             // hung the other way round than the model shows
  std::string channels;                // DMX channel names in DMX order, comma-separated
  float pan_range = 0.0f;
  float tilt_range = 0.0f;
  bool invert_pan = false;
  bool invert_tilt = false;
  std::uint32_t cells = 0;             // cells or beams of one fixture
  std::uint16_t universe = 0;          // DMX universe of the first fixture
  std::uint16_t address = 0;           // DMX start address (1-based) of the first fixture
  // Explicit (universe, address) of each fixture in fixture order; later
  // fixtures continue from the last one.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> patch;
  float power_w = 5.0f;                // laser output, watts
  LaserColor laser_color = LaserColor::Rgb;

  bool operator==(const TypeConfig&) const = default;
};

const json::TypeDesc& json_type(json::Tag<FixtureKind>);
const json::TypeDesc& json_type(json::Tag<AimMode>);
const json::TypeDesc& json_type(json::Tag<LaserColor>);
const json::TypeDesc& json_type(json::Tag<TypeConfig>);

}  // namespace tarnis::project
