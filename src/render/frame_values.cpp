/*
 * Packs the render settings and a frame's camera, time and light inputs into the vec4 records that
 * shaders read. frame_options decides which effects run, and its result is an argument of
 * fx_frame_values, so it has to be called first. Both uniform builders take their matrix from
 * jittered_view_proj, so the inverse in one belongs to the matrix in the other. flat_look is the
 * shared gate that switches the photographic extras off. No state is kept between calls.
 */
#include "render/frame_values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

namespace tarnis::render {

namespace {

constexpr float kDegToRad = 0.017453292f;

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

bool normal_look(const project::RenderSettings& rs) { return !flat_look(rs); }

std::uint32_t quality_index(project::RenderQuality q) { return static_cast<std::uint32_t>(q); }

}  // namespace

float env_f32(const char* name, float fallback) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return fallback;
  std::string_view text(raw);
  // A leading plus sign is part of a decimal number; from_chars does not take it.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this test "+-5" would lose its plus sign and then parse as -5.
    if (!text.empty() && text.front() == '-') return fallback;
  }
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test rejects trailing text, so "1.5x" and "1.5 " both give the fallback. An empty
  // string fails with an error code and does the same.
  if (ec != std::errc() || end != text.data() + text.size()) return fallback;
  return value;
}

glm::vec3 kelvin_to_rgb(float kelvin) {
  // t counts hundreds of kelvin. A NaN or infinite input becomes 65, which is neutral white, and
  // the clamp keeps the logarithms and powers below in their valid range.
  const float t = std::isfinite(kelvin) ? std::clamp(kelvin / 100.0f, 10.0f, 400.0f) : 65.0f;
  float r = 1.0f;
  if (t > 66.0f) r = std::clamp(329.69873f * std::pow(t - 60.0f, -0.13320476f) / 255.0f, 0.0f, 1.0f);
  float g = t <= 66.0f ? (99.4708f * std::log(t) - 161.11957f) / 255.0f
                       : 288.12216f * std::pow(t - 60.0f, -0.075514846f) / 255.0f;
  g = std::clamp(g, 0.0f, 1.0f);
  float b = 1.0f;
  if (t < 66.0f) {
    // The cut at 19 also keeps t - 10 away from 0, where the logarithm would run to minus
    // infinity.
    b = t <= 19.0f ? 0.0f : std::clamp((138.51773f * std::log(t - 10.0f) - 305.0448f) / 255.0f, 0.0f, 1.0f);
  }
  glm::vec3 c(srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b));
  // The divisors are the linear green and blue that the fit gives at t = 65, where red is 1.
  // Dividing by them makes 6500 K come out as (1, 1, 1).
  c.g /= 0.9920796f;
  c.b /= 0.9563378f;
  const float lum = std::max(0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b, 0.001f);
  return c / lum;
}

bool flat_look(const project::RenderSettings& rs) {
  return rs.view == project::ViewMode::SketchUp || rs.lux_scale > 0.0f;
}

glm::mat4 jittered_view_proj(const FrameInputs& in) {
  const float w = static_cast<float>(in.width), h = static_cast<float>(in.height);
  const glm::mat4 vp = in.camera.view_proj(w / h);
  glm::mat4 t(1.0f);
  // Pixels become clip units: the range -1 to 1 spans the whole width, so 0.5 pixels at width 1000
  // is 0.001. Multiplied from the left, the offset scales with clip w and is the same at every
  // depth after the divide. Width and height must not be 0.
  t[3][0] = 2.0f * in.jitter[0] / w;
  // The sign flips because pixel rows count downwards while clip y points up.
  t[3][1] = -2.0f * in.jitter[1] / h;
  return t * vp;
}

Frame frame_values(const project::RenderSettings& rs, const FrameInputs& in) {
  Frame f;
  const float h = static_cast<float>(in.height);
  const bool flat = flat_look(rs);
  f.view_proj = jittered_view_proj(in);
  f.view_pos = glm::vec4(in.camera.eye(), 1.0f);
  f.sky = glm::vec4(rs.sky, rs.ambient);
  f.ground = glm::vec4(rs.ground, 0.0f);
  const float ky = rs.key_yaw_deg * kDegToRad, kp = rs.key_pitch_deg * kDegToRad;
  // Z is up. Yaw 0 points along +y, yaw 90 along +x, and pitch 90 straight up.
  const glm::vec3 key(std::sin(ky) * std::cos(kp), std::cos(ky) * std::cos(kp), std::sin(kp));
  f.key_dir = glm::vec4(glm::normalize(key), 0.0f);
  f.key_color = glm::vec4(rs.key_color, rs.key_light);
  f.fog = glm::vec4(rs.fog_color, rs.fog);
  const std::size_t lights = std::min<std::size_t>(in.screen_lights.size(), MAX_LIGHTS);
  f.params = glm::vec4(in.time, static_cast<float>(in.screen_lights.size()), rs.spill, rs.led_gain);
  const float surface_base = env_f32("TARNIS_SURFACE_BASE", 110.0f);
  f.params2 = glm::vec4(rs.pixel_grid, static_cast<float>(in.spot_count), surface_base * in.surface_gain,
                        env_f32("TARNIS_BEAM_BASE", 0.6f) * in.haze * in.beam_gain);
  // The lux meter wins over the SketchUp view: with both on, this flag stays 0.
  const bool sketchup = rs.view == project::ViewMode::SketchUp && !(rs.lux_scale > 0.0f);
  // The last lane is the height one pixel covers at unit distance: a 90 degree field of view at
  // 1000 rows gives 2 * 1 / 1000 = 0.002.
  f.params3 = glm::vec4(env_f32("TARNIS_GLOW_BASE", 0.5f) * in.glow_gain, env_f32("TARNIS_PHASE_G", 0.35f),
                        sketchup ? 1.0f : 0.0f, 2.0f * std::tan(in.camera.fov_y_deg * kDegToRad * 0.5f) / h);
  // The floor is enabled only when a ground height is known; the -0.02 used without one goes with
  // a 0 flag.
  f.floor = glm::vec4(in.ground_height ? *in.ground_height - 0.02f : -0.02f, rs.floor && in.ground_height ? 1.0f : 0.0f,
                      std::clamp(rs.reflections, 0.0f, 1.0f), 0.0f);
  f.shadow = glm::vec4(48.0f, static_cast<float>(in.shadow_tiles_per_row),
                       rs.shadows && in.shadow_maps_present ? 1.0f : 0.0f, 150.0f);
  for (std::size_t i = 0; i < lights; ++i) f.lights[i] = in.screen_lights[i];
  static constexpr std::array<float, 4> kBeamSamples = {8.0f, 14.0f, 24.0f, 40.0f};
  const bool fast = rs.quality == project::RenderQuality::Fast;
  // The lower clamp keeps the reciprocal finite: scale 1 gives 1/9, scale 0 is treated as 0.1. The
  // enum's numeric value picks the sample count, so reordering the enum changes the counts.
  f.atmo =
      glm::vec4(1.0f / (9.0f * std::clamp(rs.cloud_scale, 0.1f, 20.0f)), std::clamp(rs.cloud_structure, 0.0f, 1.0f),
                kBeamSamples[std::min(quality_index(rs.quality), 3u)], rs.beam_shadows && !fast ? 1.0f : 0.0f);
  const float s = rs.wind_speed, theta = rs.wind_dir_deg * kDegToRad, t = in.time;
  // The drift is computed from absolute time, not accumulated, so equal time and settings give the
  // same offset.
  f.wind = glm::vec4(-s * t * std::cos(theta), -s * t * std::sin(theta), -0.12f * s * t, rs.gobos ? 1.0f : 0.0f);
  f.fx = glm::vec4(std::clamp(rs.lens_aberration, 0.0f, 2.0f), std::max(rs.led_haze, 0.0f),
                   std::max(rs.lux_scale, 0.0f), 0.0f);
  f.laser = glm::vec4(std::max(rs.laser_intensity, 0.0f), std::clamp(rs.laser_divergence, 0.0f, 20.0f) * 0.001f,
                      std::clamp(rs.laser_fluid, 0.0f, 1.0f), 0.0f);
  const float k = flat ? 0.0f : env_f32("TARNIS_SURFACE_BASE", 110.0f) * std::max(rs.indirect, 0.0f) * in.surface_gain;
  f.bounce = glm::vec4(k * in.bounce, 0.0f);
  return f;
}

// Every effect switch needs the normal look. Fast quality drops occlusion and LED haze but keeps
// atmosphere, glare and auto exposure.
FrameOptions frame_options(const project::RenderSettings& rs, const FrameInputs& in, float time_step) {
  FrameOptions o;
  const bool normal = normal_look(rs);
  const bool fast = rs.quality == project::RenderQuality::Fast;
  o.glare_blades = rs.glare_blades;
  o.glare_rotation = rs.glare_rotation * kDegToRad;
  o.glare_length = rs.glare_length;
  o.glare_threshold = rs.glare_threshold;
  o.time_step = time_step;
  o.ao = rs.ao && !fast && normal && rs.ao_strength > 0.0f;
  o.led_haze = rs.led_haze > 0.0f && !fast && normal && in.haze > 0.0f && !in.screen_lights.empty();
  o.atmosphere = rs.atmosphere > 0.0f && normal && in.haze > 0.0f;
  o.glare = rs.glare && normal && rs.glare_intensity > 0.0f;
  o.auto_exposure = rs.auto_exposure && normal;
  return o;
}

FxFrame fx_frame_values(const project::RenderSettings& rs, const FrameInputs& in, const FrameOptions& options) {
  FxFrame f;
  const float w = static_cast<float>(in.width), h = static_cast<float>(in.height);
  f.inv_vp = glm::inverse(jittered_view_proj(in));
  f.size = glm::vec4(w, h, 1.0f / w, 1.0f / h);
  f.ao = glm::vec4(std::clamp(rs.ao_radius, 0.05f, 5.0f), std::clamp(rs.ao_strength, 0.0f, 1.5f),
                   1.2f * std::clamp(rs.atmosphere, 0.0f, 3.0f) * std::clamp(in.haze, 0.0f, 2.0f), 18.0f);
  static constexpr std::array<float, 4> kHazeSamples = {4.0f, 6.0f, 8.0f, 14.0f};
  f.haze = glm::vec4(in.haze, rs.led_haze, 150.0f, kHazeSamples[std::min(quality_index(rs.quality), 3u)]);
  // The intensity is shared among the rays, so the total stays the same for any blade count:
  // intensity 0.9 with 6 blades gives 6 rays of 0.3.
  const float per_ray =
      options.glare ? 2.0f * rs.glare_intensity / static_cast<float>(glare_rays(rs.glare_blades)) : 0.0f;
  f.post = glm::vec4(rs.bloom, per_ray, std::max(rs.lens_flare, 0.0f), std::max(rs.dirt, 0.0f));
  f.post2 = glm::vec4(std::max(rs.chromatic, 0.0f), rs.vignette, rs.exposure, options.auto_exposure ? 1.0f : 0.0f);
  f.post3 = glm::vec4(kelvin_to_rgb(rs.color_temp), std::clamp(rs.spectrum, 0.0f, 1.0f));
  f.post4 = glm::vec4(flat_look(rs) ? 1.0f : 0.0f, 2.0f, 1.0f, 0.0f);
  return f;
}

std::array<glm::vec4, 2> screen_tone_lanes(const project::RenderSettings& rs) {
  const bool flat = flat_look(rs);
  // The clamp keeps real spectrum values at 0 or above, which leaves -1 free to mark the flat
  // look.
  return {glm::vec4(rs.exposure, rs.auto_exposure && !flat ? 1.0f : 0.0f,
                    flat ? -1.0f : std::clamp(rs.spectrum, 0.0f, 1.0f), rs.led_exact ? 1.0f : 0.0f),
          glm::vec4(kelvin_to_rgb(rs.color_temp), 0.0f)};
}

PostParams post_params(const project::RenderSettings& rs, std::uint32_t src_w, std::uint32_t src_h) {
  PostParams p;
  // An empty source counts as one texel, so the reciprocals stay finite.
  p.texel = glm::vec4(1.0f / static_cast<float>(std::max(src_w, 1u)), 1.0f / static_cast<float>(std::max(src_h, 1u)),
                      rs.bloom_threshold, flat_look(rs) ? -1.0f : 0.5f);
  p.params = glm::vec4(rs.bloom, rs.exposure, rs.vignette, 1.0f);
  return p;
}

}  // namespace tarnis::render
