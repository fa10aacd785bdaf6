#pragma once
// The ready-made looks of the cinematic settings, and the small conversions
// the Cinematic tab shows its values through.
//
// A look writes only the lens, tone, haze-cloud and AO fields: first the
// standard look (a new project's values for those fields), then its own
// changes, so looks never stack. Exposure, haze density, quality, the LED
// and laser settings and the environment are the user's and stay as set.
//
// apply_look is inline so the renderer's tests can show a look without the
// interface library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "i18n/i18n.hpp"
#include "project/render_settings.hpp"

namespace tarnis::app {

// The looks by number; every other number is the standard look.
inline constexpr std::uint32_t kStandardLook = 0;
inline constexpr std::uint32_t kCleanLook = 1;
inline constexpr std::uint32_t kCinematicLook = 2;

inline void apply_look(project::RenderSettings& rs, std::uint32_t look) {
  const project::RenderSettings fresh{};
  rs.bloom = fresh.bloom;
  rs.vignette = fresh.vignette;
  rs.cloud_scale = fresh.cloud_scale;
  rs.cloud_structure = fresh.cloud_structure;
  rs.lens_aberration = fresh.lens_aberration;
  rs.led_haze = fresh.led_haze;
  rs.ao_radius = fresh.ao_radius;
  rs.ao_strength = fresh.ao_strength;
  rs.gobos = fresh.gobos;
  rs.beam_shadows = fresh.beam_shadows;
  rs.ao = fresh.ao;
  rs.glare = fresh.glare;
  rs.auto_exposure = fresh.auto_exposure;
  rs.glare_intensity = fresh.glare_intensity;
  rs.glare_blades = fresh.glare_blades;
  rs.glare_rotation = fresh.glare_rotation;
  rs.glare_length = fresh.glare_length;
  rs.glare_threshold = fresh.glare_threshold;
  rs.lens_flare = fresh.lens_flare;
  rs.dirt = fresh.dirt;
  rs.chromatic = fresh.chromatic;
  rs.color_temp = fresh.color_temp;
  rs.spectrum = fresh.spectrum;
  rs.indirect = fresh.indirect;
  rs.atmosphere = fresh.atmosphere;

  if (look == kCleanLook) {
    // Minimal lens effects: no flare or dirt, a subtle starburst.
    rs.vignette = 0.2f;
    rs.glare_intensity = 0.3f;
    rs.lens_flare = 0.0f;
    rs.dirt = 0.0f;
    rs.chromatic = 0.1f;
    rs.spectrum = 0.35f;
    rs.atmosphere = 0.35f;
  } else if (look == kCinematicLook) {
    // Strong starburst, flare and dirt in thick, cloudy haze.
    rs.bloom = 0.75f;
    rs.vignette = 0.5f;
    rs.cloud_structure = 0.8f;
    rs.glare_intensity = 1.1f;
    rs.glare_length = 0.8f;
    rs.lens_flare = 0.45f;
    rs.dirt = 0.7f;
    rs.chromatic = 0.5f;
    rs.atmosphere = 0.9f;
  }
}

// The starburst shapes offered, in the order shown: aperture blades and
// the label (a translation key) of the rays they make. Odd blade counts
// make twice as many rays.
struct GlareShape {
  std::uint32_t blades;
  std::string_view label;
};
inline constexpr std::array<GlareShape, 5> kGlareShapes{{
    {4, i18n::key("4 tia")},
    {6, i18n::key("6 tia")},
    {8, i18n::key("8 tia")},
    {5, i18n::key("10 tia (5 lá)")},
    {7, i18n::key("14 tia (7 lá)")},
}};

// The index in kGlareShapes of the shape with `blades`; none for a count
// the row does not offer (a project file may hold any).
std::optional<std::size_t> glare_shape_index(std::uint32_t blades);

// A fraction shown as a percentage, and a percentage stored as a fraction.
// Non-finite values pass through as they are.
float percent_of(float fraction);
float fraction_of(float percent);

}  // namespace tarnis::app
