#pragma once
// The Effects tab's rules without widgets: the effect kinds' symbols, the
// LED-matrix and laser groups of the light engine.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lights/detect.hpp"
#include "project/effects_settings.hpp"

namespace tarnis::app {

// "✨", "💨", "🔥", "🎊", "🌠" or "🎆".
std::string_view pyro_symbol(project::PyroKind kind);

// An LED-matrix group of the light engine.
struct LedMatrixRow {
  std::string name;
  std::uint64_t count = 0;
  bool program_made = false;  // the row the show build adds ("__vlm_led_matrix")
};

// A laser group of the light engine.
struct AutoLaser {
  std::string key;
  std::string name;
  std::size_t group = 0;  // index in the engine's groups
  std::uint64_t count = 0;
  bool program_made = false;  // "__vlm_laser_front" or "__vlm_laser_top"
};

}  // namespace tarnis::app
