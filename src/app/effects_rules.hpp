#pragma once
// The Effects tab's rules without widgets: the effect kinds' symbols, the
// LED-matrix and laser groups of the light engine, the device status line,
// the matrix cell count and the laser power presets.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "lights/detect.hpp"
#include "project/effects_settings.hpp"
#include "pyro/pyro.hpp"

namespace tarnis::app {

// "✨", "💨", "🔥", "🎊", "🌠" or "🎆".
std::string_view pyro_symbol(project::PyroKind kind);
// The symbol, a blank and the kind's name in the current language: the
// effects menu's button text, and the start of the fire buttons'.
std::string pyro_kind_text(project::PyroKind kind);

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

// The LED-matrix groups (kind 8) among `groups`, in group order.
std::vector<LedMatrixRow> led_matrix_groups(std::span<const lights::detect::FixtureGroup> groups);

// The cells of one added matrix for a stored `matrix_grid`: n × n with n
// kept within 2..8, so any stored value gives 4..64.
std::uint32_t matrix_cells(std::uint32_t matrix_grid);

// "{} thiết bị: {} trong model, {} app tự đặt." or, without devices, the
// line saying none exist yet; translated.
std::string device_status(std::span<const pyro::EffectDevice> devices);

// How many of `devices` are of `kind`.
std::size_t devices_of_kind(std::span<const pyro::EffectDevice> devices, project::PyroKind kind);

// The laser power presets, watts, and their button texts.
inline constexpr std::array<float, 7> kLaserPowerPresets{1.0f, 3.0f, 5.0f, 10.0f, 20.0f, 30.0f, 40.0f};
inline constexpr std::array<std::string_view, 7> kLaserPowerPresetLabels{
    i18n::key("1W"), i18n::key("3W"), i18n::key("5W"), i18n::key("10W"),
    i18n::key("20W"), i18n::key("30W"), i18n::key("40W")};

// The preset that `power_w` shows selected (within 0.05 W); none for a
// power between presets or one that is not a number.
std::optional<std::size_t> selected_power_preset(float power_w);

}  // namespace tarnis::app
