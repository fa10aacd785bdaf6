#pragma once
// The Render tab's rules without widgets: fractions shown in percent, the
// anti-aliasing box over the stored sample count, colours made safe for a
// colour button, and the reset of the whole render block.

#include <array>
#include <cstdint>

#include <glm/vec3.hpp>

#include "project/render_settings.hpp"

namespace tarnis::app {

// A stored fraction (gpu_share 0.155) as its slider shows it (15.5), and
// the slider's value back as the fraction to store.
float percent_shown(float fraction);
float fraction_from_percent(float percent);

// The anti-aliasing box is ticked from 4 samples up, so a project asking
// for 8 shows ticked without being lowered; a click stores 4 or 1.
bool msaa_ticked(std::uint32_t msaa);
std::uint32_t msaa_for_tick(bool ticked);

// A linear RGB colour as a colour button may show it: each channel within
// 0..1 and NaN shown as 0. The button turns channels into bytes, which a
// NaN or an infinity must never reach; the stored colour is untouched.
std::array<float, 3> colour_shown(const glm::vec3& colour);

// Puts every field of `render` back to a new project's value. True when
// that switched the 3-D moving lights: the model's moving heads are only
// swapped by a show build, so the caller must ask for one, as the switch
// itself does.
bool reset_render_settings(project::RenderSettings& render);

}  // namespace tarnis::app
