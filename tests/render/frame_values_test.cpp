// The values the CPU writes into the per-view uniforms: every lane of the
// frame uniform that the settings drive, the effects switches, the tunings
// from the environment and the colour temperature.

#include "render/frame_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include "render/renderer.hpp"
#include "support/scoped_env.hpp"

namespace tarnis::render {
namespace {

using test::ScopedEnv;

using project::RenderQuality;
using project::RenderSettings;
using project::ViewMode;

// Each component is checked on its own, and the streamed index shows which one missed the
// tolerance.
void expect_near(glm::vec3 got, glm::vec3 want, float tolerance) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << k;
}

// The fallback 0.35 comes back unless the whole string is a plain decimal number. Spaces on either
// side, a hex prefix or a second point ("1.5.2") reject it, while a sign or an exponent is
// accepted. Neither standard parser gives this alone: strtof would take " 0.5" and "0x10", and
// from_chars would refuse the plus in "+1.5".
TEST(FrameValues, EnvironmentTuningsParseWholeNumbersOnly) {
  const struct {
    const char* value;
    float want;
  } cases[] = {{nullptr, 0.35f}, {"0.5", 0.5f},  {"abc", 0.35f},  {" 0.5", 0.35f}, {"0.5 ", 0.35f}, {"", 0.35f},
               {"-2", -2.0f},    {"+1.5", 1.5f}, {"1e2", 100.0f}, {"0x10", 0.35f}, {"1.5.2", 0.35f}};
  for (const auto& c : cases) {
    ScopedEnv env("TARNIS_PHASE_G", c.value);
    EXPECT_EQ(env_f32("TARNIS_PHASE_G", 0.35f), c.want) << (c.value ? c.value : "(unset)");
  }
}

TEST(FrameValues, KelvinToRgbIsAWhiteBalanceOfUnitLuminance) {
  expect_near(kelvin_to_rgb(6500.0f), glm::vec3(1.0f), 2e-3f);
  // Exact equality, because temperatures outside 1000 to 40000 K must give the very colour of the
  // nearer end.
  EXPECT_EQ(kelvin_to_rgb(500.0f), kelvin_to_rgb(1000.0f));
  EXPECT_EQ(kelvin_to_rgb(50000.0f), kelvin_to_rgb(40000.0f));
  for (float k : {1000.0f, 2500.0f, 4000.0f, 6500.0f, 9000.0f, 11000.0f, 40000.0f}) {
    const glm::vec3 c = kelvin_to_rgb(k);
    // These are the Rec. 709 luminance weights. They sum to 1, so neutral white has luminance 1,
    // and a change of temperature must shift the hue without changing the brightness.
    EXPECT_NEAR(0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b, 1.0f, 1e-4f) << k;
  }
  EXPECT_GT(kelvin_to_rgb(3000.0f).r, kelvin_to_rgb(3000.0f).b);    // warm
  EXPECT_LT(kelvin_to_rgb(10000.0f).r, kelvin_to_rgb(10000.0f).b);  // cold
}

TEST(FrameValues, FrameLanesFollowTheSettings) {
  // Both overrides last for the whole test. The surface base of 100 feeds the expectations for
  // params2.z and bounce below, and the unset beam base leaves the built-in 0.6 seen in params2.w.
  const ScopedEnv surface("TARNIS_SURFACE_BASE", "100");
  const ScopedEnv beam("TARNIS_BEAM_BASE", nullptr);
  RenderSettings rs;
  FrameInputs in;
  in.camera.target = {1.0f, 2.0f, 3.0f};
  in.camera.yaw = 0.5f;
  in.camera.distance = 10.0f;
  in.camera.fov_y_deg = 60.0f;
  in.width = 200;
  in.height = 100;
  in.time = 4.0f;
  in.haze = 0.5f;
  in.beam_gain = 2.0f;
  in.surface_gain = 0.3f;
  in.glow_gain = 4.0f;
  in.bounce = {1.0f, 2.0f, 3.0f};
  in.spot_count = 7;
  in.shadow_tiles_per_row = 5;
  in.shadow_maps_present = true;
  // More lights than the uniform's 32 slots, with index 31 marked because it is the last one that
  // must still be copied.
  std::vector<ScreenLight> lights(40);
  lights[31].color = glm::vec4(1.0f);
  in.screen_lights = lights;

  const Frame f = frame_values(rs, in);
  // The eye sits 10 units behind the target along the yaw: about (1 - 4.79, 2 - 8.78, 3) = (-3.79,
  // -6.78, 3). The expected value has no pitch term, so it relies on the default camera pitch
  // being zero.
  expect_near(glm::vec3(f.view_pos), glm::vec3(1.0f - 10.0f * std::sin(0.5f), 2.0f - 10.0f * std::cos(0.5f), 3.0f),
              1e-5f);
  EXPECT_EQ(f.view_pos.w, 1.0f);
  EXPECT_EQ(f.sky, glm::vec4(rs.sky, rs.ambient));
  // Key light travels along (sin yaw cos pitch, cos yaw cos pitch, sin pitch).
  const float ky = glm::radians(160.0f), kp = glm::radians(-45.0f);
  expect_near(glm::vec3(f.key_dir), glm::vec3(std::sin(ky) * std::cos(kp), std::cos(ky) * std::cos(kp), std::sin(kp)),
              1e-5f);
  EXPECT_EQ(f.params, glm::vec4(4.0f, 40.0f, rs.spill, rs.led_gain));
  EXPECT_FLOAT_EQ(f.params2.z, 100.0f * 0.3f);
  EXPECT_FLOAT_EQ(f.params2.w, 0.6f * 0.5f * 2.0f);
  EXPECT_FLOAT_EQ(f.params3.x, 0.5f * 4.0f);
  EXPECT_EQ(f.params3.z, 0.0f);
  // World height of one pixel at unit distance. The field of view is vertical, so it is divided by
  // the height of 100 and not the width of 200: 2 * tan(30 deg) / 100 is about 0.0115.
  EXPECT_NEAR(f.params3.w, 2.0f * std::tan(glm::radians(30.0f)) / 100.0f, 1e-7f);
  EXPECT_EQ(f.floor, glm::vec4(-0.02f, 0.0f, 1.0f, 0.0f));  // no ground plane
  EXPECT_EQ(f.shadow, glm::vec4(48.0f, 5.0f, 1.0f, 150.0f));
  EXPECT_EQ(f.lights[31].color, glm::vec4(1.0f));  // the first 32 handed over
  EXPECT_EQ(f.atmo.z, 14.0f);
  EXPECT_EQ(f.atmo.w, 1.0f);
  EXPECT_FLOAT_EQ(f.atmo.x, 1.0f / 9.0f);
  const float s = rs.wind_speed, th = glm::radians(rs.wind_dir_deg);
  // The offset is speed times the time of 4, negated. The vertical part drifts at 0.12 of the
  // horizontal speed.
  expect_near(glm::vec3(f.wind), glm::vec3(-s * 4.0f * std::cos(th), -s * 4.0f * std::sin(th), -0.12f * s * 4.0f),
              1e-5f);
  EXPECT_EQ(f.wind.w, 1.0f);
  EXPECT_FLOAT_EQ(f.laser.y, 0.001f);
  // The factors multiply to 15, giving (15, 30, 45); the looser tolerance allows for the larger
  // values.
  expect_near(glm::vec3(f.bounce), 100.0f * 0.5f * 0.3f * glm::vec3(1.0f, 2.0f, 3.0f), 1e-4f);

  // Quality, ground plane, clamps and the flat look.
  rs.quality = RenderQuality::Fast;
  rs.cloud_scale = 100.0f;
  rs.reflections = 3.0f;
  rs.lens_aberration = 5.0f;
  rs.laser_divergence = 50.0f;
  in.ground_height = 1.5f;
  Frame g = frame_values(rs, in);
  EXPECT_EQ(g.atmo.z, 8.0f);
  EXPECT_EQ(g.atmo.w, 0.0f);  // no beam shadows when Fast
  EXPECT_FLOAT_EQ(g.atmo.x, 1.0f / 180.0f);
  // The plane is lowered by 0.02, so 1.5 becomes 1.48, and the second lane now reports that a
  // plane exists.
  EXPECT_EQ(g.floor, glm::vec4(1.48f, 1.0f, 1.0f, 0.0f));
  EXPECT_EQ(g.fx.x, 2.0f);
  EXPECT_FLOAT_EQ(g.laser.y, 0.02f);
  for (const auto& [quality, samples] :
       {std::pair{RenderQuality::High, 24.0f}, std::pair{RenderQuality::Ultra, 40.0f}}) {
    // Settings pile up from here on: the loop leaves Ultra quality in place for the view checks
    // below.
    rs.quality = quality;
    EXPECT_EQ(frame_values(rs, in).atmo.z, samples);
  }
  rs.view = ViewMode::SketchUp;
  g = frame_values(rs, in);
  EXPECT_EQ(g.params3.z, 1.0f);
  EXPECT_EQ(glm::vec3(g.bounce), glm::vec3(0.0f));
  // The view goes back to Stage first, so that the zero bounce below can only come from the lux
  // scale.
  rs.view = ViewMode::Stage;
  rs.lux_scale = 200.0f;
  g = frame_values(rs, in);
  EXPECT_EQ(g.params3.z, 0.0f);  // the lux view is not the SketchUp look
  EXPECT_EQ(g.fx.z, 200.0f);
  EXPECT_EQ(glm::vec3(g.bounce), glm::vec3(0.0f));
}

TEST(FrameValues, JitterMovesThePictureBySubPixels) {
  RenderSettings rs;
  FrameInputs in;
  in.width = 100;
  in.height = 50;
  const glm::vec4 p(0.3f, 0.4f, 0.2f, 1.0f);
  const glm::vec4 plain = frame_values(rs, in).view_proj * p;
  in.jitter = {0.5f, -0.25f};
  const glm::vec4 moved = frame_values(rs, in).view_proj * p;
  // NDC spans 2 units across the picture, so half a pixel of 100 is 0.01. The comparison comes
  // after the divide by w, where the shift no longer depends on depth.
  EXPECT_NEAR(moved.x / moved.w - plain.x / plain.w, 2.0f * 0.5f / 100.0f, 1e-5f);
  // Jitter counts y downwards while NDC y points up, so -0.25 pixels must move the point by +0.01.
  EXPECT_NEAR(moved.y / moved.w - plain.y / plain.w, 2.0f * 0.25f / 50.0f, 1e-5f);
  const FxFrame fx = fx_frame_values(rs, in, frame_options(rs, in, 1.0f));
  // The jitter is still set, so the product is the identity only if the inverse was built from the
  // same jittered matrix.
  const glm::mat4 id = fx.inv_vp * frame_values(rs, in).view_proj;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(id[c][r], c == r ? 1.0f : 0.0f, 1e-4f);
  EXPECT_EQ(fx.size, glm::vec4(100.0f, 50.0f, 0.01f, 0.02f));
}

TEST(FrameValues, EffectSwitchesAndGlareRays) {
  // An even blade count gives that many rays and an odd one twice as many, so 5 gives 10. Counts
  // below 3 fall back to 6, and 16 is the ceiling, which cuts 9 blades from 18 rays to 16.
  const std::pair<std::uint32_t, std::uint32_t> rays[] = {{0, 6},  {1, 6}, {2, 6},  {3, 6},   {4, 4},   {5, 10}, {6, 6},
                                                          {7, 14}, {8, 8}, {9, 16}, {11, 16}, {16, 16}, {40, 16}};
  for (const auto& [blades, n] : rays) EXPECT_EQ(glare_rays(blades), n) << blades;

  RenderSettings rs;
  FrameInputs in;
  in.haze = 1.0f;
  std::vector<ScreenLight> one(1);
  in.screen_lights = one;
  FrameOptions o = frame_options(rs, in, 0.5f);
  EXPECT_TRUE(o.ao && o.led_haze && o.atmosphere && o.glare && o.auto_exposure);
  EXPECT_EQ(o.time_step, 0.5f);
  EXPECT_FLOAT_EQ(o.glare_rotation, glm::radians(15.0f));
  const FxFrame fx = fx_frame_values(rs, in, o);
  EXPECT_FLOAT_EQ(fx.post.y, 2.0f * 0.55f / 6.0f);
  EXPECT_EQ(fx.haze, glm::vec4(1.0f, 0.6f, 150.0f, 6.0f));
  EXPECT_FLOAT_EQ(fx.ao.z, 1.2f * 0.6f * 1.0f);
  EXPECT_EQ(fx.post4, glm::vec4(0.0f, 2.0f, 1.0f, 0.0f));
  expect_near(glm::vec3(fx.post3), kelvin_to_rgb(6500.0f), 1e-6f);

  rs.quality = RenderQuality::Fast;  // no AO and no LED glow
  o = frame_options(rs, in, 0.5f);
  EXPECT_FALSE(o.ao || o.led_haze);
  EXPECT_TRUE(o.atmosphere && o.glare);
  // Quality goes up again so that the missing haze, not Fast, is what switches these effects off.
  rs.quality = RenderQuality::Balanced;
  in.haze = 0.0f;
  o = frame_options(rs, in, 0.5f);
  EXPECT_FALSE(o.led_haze || o.atmosphere);
  in.haze = 1.0f;
  in.screen_lights = {};
  EXPECT_FALSE(frame_options(rs, in, 0.5f).led_haze);
  rs.glare_intensity = 0.0f;
  o = frame_options(rs, in, 0.5f);
  EXPECT_FALSE(o.glare);
  EXPECT_EQ(fx_frame_values(rs, in, o).post.y, 0.0f);

  // The lux meter: the flat look, every effect off.
  rs = RenderSettings{};
  rs.lux_scale = 10.0f;
  // Haze is still 1 and the light is back, so apart from the lux scale the inputs match those that
  // switched every effect on above.
  in.screen_lights = one;
  o = frame_options(rs, in, 0.5f);
  EXPECT_FALSE(o.ao || o.led_haze || o.atmosphere || o.glare || o.auto_exposure);
  EXPECT_EQ(fx_frame_values(rs, in, o).post4.x, 1.0f);
  // The first two lanes are the reciprocal size, 1/10 and 1/20. The last is -1 while the lux view
  // is on and 0.5 once the scale returns to zero.
  EXPECT_EQ(post_params(rs, 10, 20).texel, glm::vec4(0.1f, 0.05f, rs.bloom_threshold, -1.0f));
  EXPECT_EQ(screen_tone_lanes(rs)[0], glm::vec4(rs.exposure, 0.0f, -1.0f, 1.0f));
  rs.lux_scale = 0.0f;
  EXPECT_EQ(post_params(rs, 10, 20).texel.w, 0.5f);
  EXPECT_EQ(post_params(rs, 10, 20).params, glm::vec4(rs.bloom, rs.exposure, rs.vignette, 1.0f));
  EXPECT_EQ(screen_tone_lanes(rs)[0], glm::vec4(rs.exposure, 1.0f, rs.spectrum, 1.0f));
}

}  // namespace
}  // namespace tarnis::render
