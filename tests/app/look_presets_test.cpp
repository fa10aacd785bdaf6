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

// The looks' values, one column per look (standard, clean, cinematic).
struct LookRow {
  const char* name;
  float RenderSettings::* field;
  float values[3];
};
const LookRow kLookRows[] = {
    {"bloom", &RenderSettings::bloom, {0.55f, 0.55f, 0.75f}},
    {"vignette", &RenderSettings::vignette, {0.35f, 0.2f, 0.5f}},
    {"cloud_scale", &RenderSettings::cloud_scale, {1.0f, 1.0f, 1.0f}},
    {"cloud_structure", &RenderSettings::cloud_structure, {0.55f, 0.55f, 0.8f}},
    {"lens_aberration", &RenderSettings::lens_aberration, {0.35f, 0.35f, 0.35f}},
    {"led_haze", &RenderSettings::led_haze, {0.6f, 0.6f, 0.6f}},
    {"ao_radius", &RenderSettings::ao_radius, {0.7f, 0.7f, 0.7f}},
    {"ao_strength", &RenderSettings::ao_strength, {0.7f, 0.7f, 0.7f}},
    {"glare_intensity", &RenderSettings::glare_intensity, {0.55f, 0.3f, 1.1f}},
    {"glare_rotation", &RenderSettings::glare_rotation, {15.0f, 15.0f, 15.0f}},
    {"glare_length", &RenderSettings::glare_length, {0.6f, 0.6f, 0.8f}},
    {"glare_threshold", &RenderSettings::glare_threshold, {1.5f, 1.5f, 1.5f}},
    {"lens_flare", &RenderSettings::lens_flare, {0.18f, 0.0f, 0.45f}},
    {"dirt", &RenderSettings::dirt, {0.3f, 0.0f, 0.7f}},
    {"chromatic", &RenderSettings::chromatic, {0.3f, 0.1f, 0.5f}},
    {"color_temp", &RenderSettings::color_temp, {6500.0f, 6500.0f, 6500.0f}},
    {"spectrum", &RenderSettings::spectrum, {0.6f, 0.35f, 0.6f}},
    {"indirect", &RenderSettings::indirect, {0.5f, 0.5f, 0.5f}},
    {"atmosphere", &RenderSettings::atmosphere, {0.6f, 0.35f, 0.9f}},
};

// What look `column` (0, 1 or 2) makes of `before`: the table's values,
// the switches on, six blades, and every other field as it was.
RenderSettings expected_look(RenderSettings before, int column) {
  for (const LookRow& row : kLookRows) before.*row.field = row.values[column];
  before.gobos = before.beam_shadows = before.ao = before.glare = before.auto_exposure = true;
  before.glare_blades = 6;
  return before;
}

TEST(LookPresets, EachLookWritesItsValuesAndLeavesEveryOtherFieldAlone) {
  const struct {
    std::uint32_t look;
    int column;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 0}, {std::numeric_limits<std::uint32_t>::max(), 0}};
  for (const auto& c : cases) {
    RenderSettings rs = scrambled();
    apply_look(rs, c.look);
    const RenderSettings want = expected_look(scrambled(), c.column);
    for (const LookRow& row : kLookRows) EXPECT_EQ(rs.*row.field, want.*row.field) << c.look << " " << row.name;
    EXPECT_EQ(rs, want) << "look " << c.look << " wrote a field it should leave alone";
  }
}

TEST(LookPresets, TheStandardLookIsANewProjectsAndLooksNeverStack) {
  // A new project already has the standard look.
  RenderSettings fresh;
  apply_look(fresh, kStandardLook);
  EXPECT_EQ(fresh, RenderSettings{});

  // Clean after cinematic: the fields clean does not set go back to standard.
  RenderSettings rs = scrambled();
  apply_look(rs, kCinematicLook);
  apply_look(rs, kCleanLook);
  EXPECT_EQ(rs.cloud_structure, 0.55f);
  EXPECT_EQ(rs.bloom, 0.55f);
  EXPECT_EQ(rs, expected_look(scrambled(), 1));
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
