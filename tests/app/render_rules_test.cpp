/*
 * Pins the rules behind the render settings panel: the defaults button, the percent sliders, the
 * anti-aliasing tick and the colour buttons. The defaults test turns each listed field into text
 * and compares three blocks with one table: an edited one, a fresh one and the edited one after
 * its reset. The remaining tests run small tables through the conversions between stored and shown
 * values, including infinity and NaN.
 */
#include "app/render_rules.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace tarnis::app {
namespace {

using project::GpuMode;
using project::RenderQuality;
using project::RenderSettings;
using project::ViewMode;

// Values as text: the shortest form of a float names it exactly, so "0.55"
// equals 0.55f and nothing else, and a failing row reads like the table.
std::string text(float v) { return fmt::format("{}", v); }
// The overloads let one macro print any listed field, the member's type choosing the function. A
// field of a new type needs its own overload here before it can have a row.
std::string text(std::uint32_t v) { return fmt::format("{}", v); }
std::string text(bool v) { return v ? "true" : "false"; }
std::string text(const glm::vec3& v) { return fmt::format("({}, {}, {})", v.x, v.y, v.z); }
std::string text(GpuMode v) {
  switch (v) {
    case GpuMode::Auto: return "Auto";
    case GpuMode::Always: return "Always";
    case GpuMode::Off: return "Off";
  }
  return "?";
}
std::string text(RenderQuality v) {
  switch (v) {
    case RenderQuality::Fast: return "Fast";
    case RenderQuality::Balanced: return "Balanced";
    case RenderQuality::High: return "High";
    case RenderQuality::Ultra: return "Ultra";
  }
  return "?";
}
std::string text(ViewMode v) { return v == ViewMode::Stage ? "Stage" : "SketchUp"; }

// Pairs a field's expected text with a function that reads the same field from any settings block,
// so one table can check several blocks.
struct DefaultRow {
  std::string_view field;
  std::string_view value;  // a new project's value
  std::function<std::string(const RenderSettings&)> read;
};
// The one argument serves both as the printed name and as the member access, so a row's label
// cannot drift from the field it reads.
#define FIELD(name, value) DefaultRow{#name, value, [](const RenderSettings& r) { return text(r.name); }}

TEST(RenderRules, DefaultsButtonRestoresEveryFieldOfANewProject) {
  // Every saved field of the block with the value a new project has; a
  // drifting default shows as its own failing row.
  const DefaultRow rows[] = {
      // the Render tab's fields
      FIELD(led_exact, "true"),
      FIELD(led_gain, "1.6"),
      FIELD(bloom, "0.55"),
      FIELD(bloom_threshold, "0.9"),
      FIELD(pixel_grid, "1"),
      FIELD(spill, "1"),
      FIELD(reflections, "1"),
      FIELD(animate_fixtures, "true"),
      FIELD(exposure, "1"),
      FIELD(ambient, "0.1"),
      FIELD(key_light, "0.25"),
      FIELD(key_yaw_deg, "160"),
      FIELD(key_pitch_deg, "-45"),
      FIELD(fog, "0.004"),
      FIELD(vignette, "0.35"),
      FIELD(background, "(0.004, 0.005, 0.009)"),
      FIELD(fog_color, "(0.01, 0.012, 0.02)"),
      FIELD(key_color, "(1, 0.92, 0.82)"),
      FIELD(cull_px, "1"),
      FIELD(render_scale, "1"),
      FIELD(auto_res, "true"),
      FIELD(fps_cap, "60"),
      FIELD(gpu_mode, "Auto"),
      FIELD(gpu_share, "0.15"),
      FIELD(saver_fps, "30"),
      FIELD(edges, "false"),
      FIELD(floor, "true"),
      FIELD(msaa, "4"),
      // the cinematic fields
      FIELD(beam_range, "55"),
      FIELD(cloud_scale, "1"),
      FIELD(cloud_structure, "0.55"),
      FIELD(wind_dir_deg, "30"),
      FIELD(wind_speed, "0.35"),
      FIELD(lens_aberration, "0.35"),
      FIELD(led_haze, "0.6"),
      FIELD(ao_radius, "0.7"),
      FIELD(ao_strength, "0.7"),
      FIELD(glare_intensity, "0.55"),
      FIELD(glare_blades, "6"),
      FIELD(glare_rotation, "15"),
      FIELD(glare_length, "0.6"),
      FIELD(glare_threshold, "1.5"),
      FIELD(lens_flare, "0.18"),
      FIELD(dirt, "0.3"),
      FIELD(chromatic, "0.3"),
      FIELD(color_temp, "6500"),
      FIELD(spectrum, "0.6"),
      FIELD(laser_intensity, "1"),
      FIELD(laser_divergence, "1"),
      FIELD(laser_fluid, "0.5"),
      FIELD(indirect, "0.5"),
      FIELD(atmosphere, "0.6"),
      FIELD(sky, "(0.55, 0.62, 0.85)"),
      FIELD(ground, "(0.25, 0.22, 0.2)"),
      FIELD(cabinet_gray, "0.035"),
      FIELD(quality, "Balanced"),
      FIELD(view, "Stage"),
      FIELD(shadows, "true"),
      FIELD(gobos, "true"),
      FIELD(beam_shadows, "true"),
      FIELD(ao, "true"),
      FIELD(glare, "true"),
      FIELD(auto_exposure, "true"),
  };

  // A block where every field of the table differs from its default.
  RenderSettings edited;
  {
    // The binding names every field: a field added to the settings does not
    // compile until it is edited here too (lux_scale, the renderer's
    // per-frame value, stays 0).
    [[maybe_unused]] auto& [exposure, bloom, bloom_threshold, ambient, sky, ground, key_light, key_color, key_yaw_deg,
                            key_pitch_deg, spill, fog, fog_color, led_gain, background, vignette, pixel_grid,
                            cabinet_gray, msaa, render_scale, cull_px, auto_res, fps_cap, gpu_mode, gpu_share, view,
                            edges, floor, saver_fps, shadows, animate_fixtures, reflections, quality, beam_range,
                            cloud_scale, cloud_structure, wind_dir_deg, wind_speed, gobos, beam_shadows,
                            lens_aberration, led_haze, ao, ao_radius, ao_strength, glare, glare_intensity,
                            glare_blades, glare_rotation, glare_length, glare_threshold, lens_flare, dirt, chromatic,
                            auto_exposure, color_temp, spectrum, led_exact, laser_intensity, laser_divergence,
                            laser_fluid, indirect, atmosphere, lux_scale] = edited;
    // These names are references into `edited`, bound by position and not by name, so the list
    // above must follow the order in which RenderSettings declares its members. Each value has to
    // differ from the one in the table.
    exposure = 2.5f;
    bloom = 1.7f;
    bloom_threshold = 2.0f;
    ambient = 1.2f;
    sky = {0.1f, 0.1f, 0.1f};
    ground = {0.9f, 0.9f, 0.9f};
    key_light = 2.0f;
    key_color = {0.1f, 0.2f, 0.3f};
    key_yaw_deg = -20.0f;
    key_pitch_deg = -80.0f;
    spill = 3.0f;
    fog = 0.04f;
    fog_color = {0.5f, 0.5f, 0.5f};
    led_gain = 5.0f;
    background = {0.3f, 0.2f, 0.1f};
    vignette = 0.9f;
    pixel_grid = 0.0f;
    cabinet_gray = 0.5f;
    msaa = 8;
    render_scale = 2.0f;
    cull_px = 6.0f;
    auto_res = false;
    fps_cap = 0;
    gpu_mode = GpuMode::Off;
    gpu_share = 0.6f;
    view = ViewMode::SketchUp;
    edges = true;
    floor = false;
    saver_fps = 45;
    shadows = false;
    animate_fixtures = false;
    reflections = 0.0f;
    quality = RenderQuality::Ultra;
    beam_range = 10.0f;
    cloud_scale = 3.0f;
    cloud_structure = 0.0f;
    wind_dir_deg = 200.0f;
    wind_speed = 2.0f;
    gobos = false;
    beam_shadows = false;
    lens_aberration = 0.0f;
    led_haze = 0.0f;
    ao = false;
    ao_radius = 3.0f;
    ao_strength = 0.0f;
    glare = false;
    glare_intensity = 2.0f;
    glare_blades = 3;
    glare_rotation = 80.0f;
    glare_length = 0.1f;
    glare_threshold = 4.0f;
    lens_flare = 1.0f;
    dirt = 1.0f;
    chromatic = 1.0f;
    auto_exposure = false;
    color_temp = 3200.0f;
    spectrum = 0.0f;
    led_exact = false;
    laser_intensity = 3.0f;
    laser_divergence = 4.0f;
    laser_fluid = 0.0f;
    indirect = 0.0f;
    atmosphere = 0.0f;
  }
  // A field left at its default would pass the reset check even if the reset skipped it. This loop
  // makes sure each row has something to restore.
  for (const DefaultRow& row : rows) {
    EXPECT_NE(row.read(edited), row.value) << row.field << " is not edited by the fixture";
  }

  RenderSettings reset = edited;
  reset_render_settings(reset);
  const RenderSettings fresh{};
  for (const DefaultRow& row : rows) {
    // Comparing the fresh block with the table as well catches a changed default; comparing only
    // reset with fresh would let both move together unnoticed.
    EXPECT_EQ(row.read(fresh), row.value) << "new project's " << row.field;
    EXPECT_EQ(row.read(reset), row.value) << "after the reset: " << row.field;
  }
  // Whole-block equality also covers what has no row in the table, such as lux_scale.
  EXPECT_EQ(reset, fresh);
}
#undef FIELD

TEST(RenderRules, ResetAsksARebuildOnlyWhenItSwitchesTheMovingLights) {
  struct Case {
    const char* name;
    std::function<void(RenderSettings&)> edit;
    bool rebuild;
  };
  // Only animate_fixtures going back from false to true asks for a rebuild. Other edits beside it
  // do not hide that, and other edits alone do not cause it.
  const Case cases[] = {
      {"moving lights off", [](RenderSettings& r) { r.animate_fixtures = false; }, true},
      {"moving lights off among other edits",
       [](RenderSettings& r) {
         r.animate_fixtures = false;
         r.exposure = 3.0f;
         r.msaa = 1;
       },
       true},
      {"other fields only",
       [](RenderSettings& r) {
         r.exposure = 3.0f;
         r.gpu_mode = GpuMode::Always;
         r.led_exact = false;
       },
       false},
      {"nothing edited", [](RenderSettings&) {}, false},
  };
  for (const Case& c : cases) {
    RenderSettings r;
    c.edit(r);
    // The answer depends on the settings as they were before the reset, so it has to come from
    // this one call; a second call would find defaults and return false.
    EXPECT_EQ(reset_render_settings(r), c.rebuild) << c.name;
    EXPECT_EQ(r, RenderSettings{}) << c.name;
  }
}

TEST(RenderRules, PercentSliderShowsHundredthsAndStoresBack) {
  struct Case {
    float fraction;
    float shown;
  };
  const Case cases[] = {{0.155f, 15.5f}, {0.15f, 15.0f}, {0.6f, 60.0f}, {0.1f, 10.0f}};
  for (const Case& c : cases) {
    // Multiplying and dividing by 100 can be off in a float's last digits, and EXPECT_FLOAT_EQ
    // allows four units in the last place. Each pair is checked both ways: 0.155 shows as 15.5,
    // and 15.5 stores 0.155.
    EXPECT_FLOAT_EQ(percent_shown(c.fraction), c.shown) << c.fraction;
    EXPECT_FLOAT_EQ(fraction_from_percent(c.shown), c.fraction) << c.shown;
  }
  // Read from a file as infinity or NaN, the value is shown as it is.
  EXPECT_TRUE(std::isinf(percent_shown(std::numeric_limits<float>::infinity())));
  // NaN equals nothing, itself included, so it needs this test in place of a comparison.
  EXPECT_TRUE(std::isnan(percent_shown(std::numeric_limits<float>::quiet_NaN())));
}

TEST(RenderRules, AntiAliasingTickFollowsTheSampleCount) {
  struct Case {
    std::uint32_t msaa;
    bool ticked;
  };
  // The tick appears from four samples up, so 2 reads as unticked. Storing the tick keeps only 4
  // or 1: a block loaded with 8 shows ticked, and unticking and ticking it again leaves 4.
  const Case cases[] = {{0, false}, {1, false}, {2, false}, {4, true}, {8, true}, {16, true}};
  for (const Case& c : cases) EXPECT_EQ(msaa_ticked(c.msaa), c.ticked) << c.msaa;
  EXPECT_EQ(msaa_for_tick(true), 4u);
  EXPECT_EQ(msaa_for_tick(false), 1u);
}

TEST(RenderRules, ColourButtonNeverSeesANonFiniteOrOutOfRangeChannel) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    glm::vec3 stored;
    std::array<float, 3> shown;
  };
  // Finite values are clamped to 0 to 1, and the infinities go to the nearer end. NaN becomes 0 by
  // a rule of its own, since a plain clamp compares false on both sides and would let it through.
  const Case cases[] = {
      {{1.0f, 0.92f, 0.82f}, {1.0f, 0.92f, 0.82f}},
      {{kNan, 0.5f, -kInf}, {0.0f, 0.5f, 0.0f}},
      {{kInf, 2.5f, -0.3f}, {1.0f, 1.0f, 0.0f}},
  };
  // Exact equality works here because no expected channel is NaN; the stored colour is printed so
  // that a failing row can be recognised.
  for (const Case& c : cases) EXPECT_EQ(colour_shown(c.stored), c.shown) << text(c.stored);
}

}  // namespace
}  // namespace tarnis::app
