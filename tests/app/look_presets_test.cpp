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
  rs.exposure = 2.5f;
  rs.bloom = 1.9f;
  rs.bloom_threshold = 2.2f;
  rs.ambient = 0.9f;
  rs.sky = {0.1f, 0.2f, 0.3f};
  rs.ground = {0.4f, 0.5f, 0.6f};
  rs.key_light = 2.0f;
  rs.key_color = {0.3f, 0.2f, 0.1f};
  rs.key_yaw_deg = -20.0f;
  rs.key_pitch_deg = -10.0f;
  rs.spill = 3.5f;
  rs.fog = 0.04f;
  rs.fog_color = {0.5f, 0.4f, 0.3f};
  rs.led_gain = 4.5f;
  rs.background = {0.2f, 0.1f, 0.05f};
  rs.vignette = 0.95f;
  rs.pixel_grid = 0.3f;
  rs.cabinet_gray = 0.5f;
  rs.msaa = 8;
  rs.render_scale = 0.5f;
  rs.cull_px = 7.0f;
  rs.auto_res = false;
  rs.fps_cap = 30;
  rs.gpu_mode = project::GpuMode::Always;
  rs.gpu_share = 0.4f;
  rs.view = project::ViewMode::SketchUp;
  rs.edges = true;
  rs.floor = false;
  rs.saver_fps = 15;
  rs.shadows = false;
  rs.animate_fixtures = false;
  rs.reflections = 0.2f;
  rs.quality = project::RenderQuality::Ultra;
  rs.beam_range = 120.0f;
  rs.cloud_scale = 3.3f;
  rs.cloud_structure = 0.05f;
  rs.wind_dir_deg = -170.0f;
  rs.wind_speed = 4.0f;
  rs.gobos = false;
  rs.beam_shadows = false;
  rs.lens_aberration = 1.4f;
  rs.led_haze = 2.8f;
  rs.ao = false;
  rs.ao_radius = 2.9f;
  rs.ao_strength = 1.45f;
  rs.glare = false;
  rs.glare_intensity = 2.9f;
  rs.glare_blades = 3;
  rs.glare_rotation = -80.0f;
  rs.glare_length = 0.05f;
  rs.glare_threshold = 7.5f;
  rs.lens_flare = 1.4f;
  rs.dirt = 1.45f;
  rs.chromatic = 1.9f;
  rs.auto_exposure = false;
  rs.color_temp = 10000.0f;
  rs.spectrum = 0.05f;
  rs.led_exact = false;
  rs.laser_intensity = 2.8f;
  rs.laser_divergence = 4.5f;
  rs.laser_fluid = 0.95f;
  rs.indirect = 1.9f;
  rs.atmosphere = 1.95f;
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
