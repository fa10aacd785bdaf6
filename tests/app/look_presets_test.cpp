// The ready-made looks over every field of the render settings, the glare
// shape labels and the percent conversions.
#include "app/look_presets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace tarnis::app {
namespace {

using project::RenderSettings;

// Settings where every field differs from a new project's and from every
// look's value, so a field written or left alone by mistake shows.
RenderSettings scrambled() {
  RenderSettings rs;
  // The binding names every field: a field added to the settings does not
  // compile until it is scrambled here too. lux_scale is the renderer's
  // per-frame value and 0 in every block the interface holds.
  [[maybe_unused]] auto& [exposure, bloom, bloom_threshold, ambient, sky, ground, key_light, key_color, key_yaw_deg,
                          key_pitch_deg, spill, fog, fog_color, led_gain, background, vignette, pixel_grid,
                          cabinet_gray, msaa, render_scale, cull_px, auto_res, fps_cap, gpu_mode, gpu_share, view,
                          edges, floor, saver_fps, shadows, animate_fixtures, reflections, quality, beam_range,
                          cloud_scale, cloud_structure, wind_dir_deg, wind_speed, gobos, beam_shadows,
                          lens_aberration, led_haze, ao, ao_radius, ao_strength, glare, glare_intensity, glare_blades,
                          glare_rotation, glare_length, glare_threshold, lens_flare, dirt, chromatic, auto_exposure,
                          color_temp, spectrum, led_exact, laser_intensity, laser_divergence, laser_fluid, indirect,
                          atmosphere, lux_scale] = rs;
  exposure = 2.5f;
  bloom = 1.9f;
  bloom_threshold = 2.2f;
  ambient = 0.9f;
  sky = {0.1f, 0.2f, 0.3f};
  ground = {0.4f, 0.5f, 0.6f};
  key_light = 2.0f;
  key_color = {0.3f, 0.2f, 0.1f};
  key_yaw_deg = -20.0f;
  key_pitch_deg = -10.0f;
  spill = 3.5f;
  fog = 0.04f;
  fog_color = {0.5f, 0.4f, 0.3f};
  led_gain = 4.5f;
  background = {0.2f, 0.1f, 0.05f};
  vignette = 0.95f;
  pixel_grid = 0.3f;
  cabinet_gray = 0.5f;
  msaa = 8;
  render_scale = 0.5f;
  cull_px = 7.0f;
  auto_res = false;
  fps_cap = 30;
  gpu_mode = project::GpuMode::Always;
  gpu_share = 0.4f;
  view = project::ViewMode::SketchUp;
  edges = true;
  floor = false;
  saver_fps = 15;
  shadows = false;
  animate_fixtures = false;
  reflections = 0.2f;
  quality = project::RenderQuality::Ultra;
  beam_range = 120.0f;
  cloud_scale = 3.3f;
  cloud_structure = 0.05f;
  wind_dir_deg = -170.0f;
  wind_speed = 4.0f;
  gobos = false;
  beam_shadows = false;
  lens_aberration = 1.4f;
  led_haze = 2.8f;
  ao = false;
  ao_radius = 2.9f;
  ao_strength = 1.45f;
  glare = false;
  glare_intensity = 2.9f;
  glare_blades = 3;
  glare_rotation = -80.0f;
  glare_length = 0.05f;
  glare_threshold = 7.5f;
  lens_flare = 1.4f;
  dirt = 1.45f;
  chromatic = 1.9f;
  auto_exposure = false;
  color_temp = 10000.0f;
  spectrum = 0.05f;
  led_exact = false;
  laser_intensity = 2.8f;
  laser_divergence = 4.5f;
  laser_fluid = 0.95f;
  indirect = 1.9f;
  atmosphere = 1.95f;
  return rs;
}

// The fields a look writes: lens, tone, haze cloud and AO. Every other field
// is the user's.
constexpr float RenderSettings::*kLookFloats[] = {
    &RenderSettings::bloom,           &RenderSettings::vignette,        &RenderSettings::cloud_scale,
    &RenderSettings::cloud_structure, &RenderSettings::lens_aberration, &RenderSettings::led_haze,
    &RenderSettings::ao_radius,       &RenderSettings::ao_strength,     &RenderSettings::glare_intensity,
    &RenderSettings::glare_rotation,  &RenderSettings::glare_length,    &RenderSettings::glare_threshold,
    &RenderSettings::lens_flare,      &RenderSettings::dirt,            &RenderSettings::chromatic,
    &RenderSettings::color_temp,      &RenderSettings::spectrum,        &RenderSettings::indirect,
    &RenderSettings::atmosphere,
};
constexpr bool RenderSettings::*kLookSwitches[] = {&RenderSettings::gobos, &RenderSettings::beam_shadows,
                                                   &RenderSettings::ao, &RenderSettings::glare,
                                                   &RenderSettings::auto_exposure};

// `to` with the look fields of `from`.
RenderSettings with_look_fields(RenderSettings to, const RenderSettings& from) {
  for (const auto field : kLookFloats) to.*field = from.*field;
  for (const auto field : kLookSwitches) to.*field = from.*field;
  to.glare_blades = from.glare_blades;
  return to;
}

RenderSettings looked(RenderSettings rs, std::uint32_t look) {
  apply_look(rs, look);
  return rs;
}

TEST(LookPresets, EachLookWritesEveryLookFieldWhateverItWasAndNothingElse) {
  const std::uint32_t looks[] = {kStandardLook, kCleanLook, kCinematicLook, 7,
                                 std::numeric_limits<std::uint32_t>::max()};
  for (const std::uint32_t look : looks) {
    const RenderSettings before = scrambled();
    const RenderSettings rs = looked(before, look);
    // The same look fields from any start; the user's fields as they were.
    EXPECT_EQ(rs, with_look_fields(before, looked(RenderSettings{}, look))) << "look " << look;
    // Scrambled differs from every look's value: a field left alone shows.
    for (const auto field : kLookFloats) EXPECT_NE(rs.*field, before.*field) << "look " << look;
    for (const auto field : kLookSwitches) EXPECT_NE(rs.*field, before.*field) << "look " << look;
    EXPECT_NE(rs.glare_blades, before.glare_blades) << "look " << look;
  }
}

TEST(LookPresets, TheStandardLookIsANewProjectsAndLooksNeverStack) {
  // A new project already has the standard look; unknown numbers are it too.
  RenderSettings fresh;
  apply_look(fresh, kStandardLook);
  EXPECT_EQ(fresh, RenderSettings{});
  EXPECT_EQ(looked(scrambled(), 7), looked(scrambled(), kStandardLook));

  // Clean after cinematic: the fields clean does not set go back to standard.
  for (const std::uint32_t first : {kStandardLook, kCleanLook, kCinematicLook}) {
    for (const std::uint32_t then : {kStandardLook, kCleanLook, kCinematicLook}) {
      EXPECT_EQ(looked(looked(scrambled(), first), then), looked(scrambled(), then)) << first << " then " << then;
    }
  }
}

TEST(LookPresets, CleanTonesTheLensDownAndCinematicUp) {
  const RenderSettings standard = looked(RenderSettings{}, kStandardLook);
  const RenderSettings clean = looked(RenderSettings{}, kCleanLook);
  const RenderSettings cinematic = looked(RenderSettings{}, kCinematicLook);
  // Clean: no flare or dirt at all.
  EXPECT_EQ(clean.lens_flare, 0.0f);
  EXPECT_EQ(clean.dirt, 0.0f);
  // The lens effects and the haze's thickness: clean < standard < cinematic.
  const struct {
    const char* name;
    float RenderSettings::*field;
  } rising[] = {{"vignette", &RenderSettings::vignette},   {"glare", &RenderSettings::glare_intensity},
                {"flare", &RenderSettings::lens_flare},    {"dirt", &RenderSettings::dirt},
                {"chromatic", &RenderSettings::chromatic}, {"atmosphere", &RenderSettings::atmosphere}};
  for (const auto& r : rising) {
    EXPECT_LT(clean.*r.field, standard.*r.field) << r.name;
    EXPECT_LT(standard.*r.field, cinematic.*r.field) << r.name;
  }
  // Cinematic: more bloom, longer rays, cloudier haze than standard.
  EXPECT_GT(cinematic.bloom, standard.bloom);
  EXPECT_GT(cinematic.glare_length, standard.glare_length);
  EXPECT_GT(cinematic.cloud_structure, standard.cloud_structure);
}

TEST(LookPresets, GlareShapeSelectedOnlyForAnOfferedBladeCount) {
  const struct {
    std::uint32_t blades;
    std::optional<std::string> label;
  } cases[] = {{4, "4 tia"},         {6, "6 tia"}, {8, "8 tia"}, {5, "10 tia (5 lá)"}, {7, "14 tia (7 lá)"},
               {3, std::nullopt},    {0, std::nullopt}, {10, std::nullopt}, {14, std::nullopt},
               {4'000'000'000u, std::nullopt}};
  for (const auto& c : cases) {
    const std::optional<std::size_t> index = glare_shape_index(c.blades);
    ASSERT_EQ(index.has_value(), c.label.has_value()) << c.blades;
    if (index) {
      EXPECT_EQ(kGlareShapes[*index].label, *c.label) << c.blades;
    }
  }
}

TEST(LookPresets, PercentShownAndStored) {
  EXPECT_FLOAT_EQ(percent_of(0.6f), 60.0f);
  EXPECT_FLOAT_EQ(percent_of(0.155f), 15.5f);
  EXPECT_FLOAT_EQ(fraction_of(35.0f), 0.35f);
  EXPECT_FLOAT_EQ(fraction_of(percent_of(0.6f)), 0.6f);
  // A value read from a file as infinity stays infinite; it is never made a
  // whole number on the way.
  EXPECT_TRUE(std::isinf(percent_of(std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(percent_of(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
}  // namespace tarnis::app
