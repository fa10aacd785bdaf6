#pragma once
// Stage effects (sparks, CO2, flames ...) and the fixtures the show build
// adds to a model on its own: effect devices, an LED-matrix row, lasers and
// a lighting rig. Values are kept as read; their users clamp.

#include <cstdint>

#include "project/json_fwd.hpp"

namespace tarnis::project {

// Kinds of effect device; the index selects the per-kind tables of the
// effect simulation.
enum class PyroKind { Spark, Co2, Flame, Confetti, Waterfall, Firework };

struct PyroSettings {
  bool enabled = true;
  bool auto_fire = false;
  bool auto_place = true;
  float size = 1.0f;  // used within 0.2..3.0
  bool matrix_auto = true;
  std::uint32_t matrix_count = 6;
  std::uint32_t matrix_grid = 5;  // cells per side, used within 2..8
  bool laser_auto = true;
  std::uint32_t laser_front = 4;  // at most 16 are placed
  std::uint32_t laser_top = 2;    // at most 8 are placed
  bool rig_auto = true;
  std::uint32_t rig_max = 96;  // 0 hangs no rig

  bool operator==(const PyroSettings&) const = default;
};

const json::TypeDesc& json_type(json::Tag<PyroKind>);
const json::TypeDesc& json_type(json::Tag<PyroSettings>);

}  // namespace tarnis::project
