/*
 * Converts stored render settings to the values their widgets show and back, keeping no state
 * between calls; the reset alone writes to the settings it is given.
 */
#include "app/render_rules.hpp"

#include <algorithm>
#include <cmath>

namespace tarnis::app {

namespace {

constexpr std::uint32_t kMsaaOn = 4;
constexpr std::uint32_t kMsaaOff = 1;

// NaN is tested first because it fails both comparisons in std::clamp, which would hand it back
// unchanged.
float channel_shown(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

}  // namespace

float percent_shown(float fraction) { return fraction * 100.0f; }

float fraction_from_percent(float percent) { return percent / 100.0f; }

bool msaa_ticked(std::uint32_t msaa) { return msaa >= kMsaaOn; }

std::uint32_t msaa_for_tick(bool ticked) { return ticked ? kMsaaOn : kMsaaOff; }

std::array<float, 3> colour_shown(const glm::vec3& colour) {
  return {channel_shown(colour.x), channel_shown(colour.y), channel_shown(colour.z)};
}

bool reset_render_settings(project::RenderSettings& render) {
  // Read before the assignment below overwrites it.
  const bool moving_lights = render.animate_fixtures;
  render = project::RenderSettings{};
  return render.animate_fixtures != moving_lights;
}

}  // namespace tarnis::app
