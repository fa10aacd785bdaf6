#include "project/render_settings.hpp"

#include "project/json_desc.hpp"

namespace tarnis::project {

const json::TypeDesc& json_type(json::Tag<RenderQuality>) {
  static const json::TypeDesc desc =
      json::enumeration<RenderQuality>("RenderQuality", {"Fast", "Balanced", "High", "Ultra"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<ViewMode>) {
  static const json::TypeDesc desc = json::enumeration<ViewMode>("ViewMode", {"Stage", "SketchUp"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<GpuMode>) {
  static const json::TypeDesc desc = json::enumeration<GpuMode>("GpuMode", {"Auto", "Always", "Off"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<RenderSettings>) {
  using R = RenderSettings;
  using json::required;
  using json::with_default;
  static const json::TypeDesc desc = json::record<R>(
      "RenderSettings",
      {
          required<&R::exposure>("exposure"),
          required<&R::bloom>("bloom"),
          required<&R::bloom_threshold>("bloom_threshold"),
          required<&R::ambient>("ambient"),
          required<&R::sky>("sky"),
          required<&R::ground>("ground"),
          required<&R::key_light>("key_light"),
          required<&R::key_color>("key_color"),
          required<&R::key_yaw_deg>("key_yaw_deg"),
          required<&R::key_pitch_deg>("key_pitch_deg"),
          required<&R::spill>("spill"),
          required<&R::fog>("fog"),
          required<&R::fog_color>("fog_color"),
          required<&R::led_gain>("led_gain"),
          required<&R::background>("background"),
          required<&R::vignette>("vignette"),
          required<&R::pixel_grid>("pixel_grid"),
          required<&R::cabinet_gray>("cabinet_gray"),
          required<&R::msaa>("msaa"),
          with_default<&R::render_scale>("render_scale", 1.0f),
          with_default<&R::cull_px>("cull_px", 1.0f),
          with_default<&R::auto_res>("auto_res", true),
          with_default<&R::fps_cap>("fps_cap", std::uint32_t{60}),
          with_default<&R::gpu_mode>("gpu_mode", GpuMode::Auto),
          with_default<&R::gpu_share>("gpu_share", 0.15f),
          with_default<&R::view>("view", ViewMode::Stage),
          with_default<&R::edges>("edges", false),
          with_default<&R::floor>("floor", true),
          with_default<&R::saver_fps>("saver_fps", std::uint32_t{30}),
          with_default<&R::shadows>("shadows", true),
          with_default<&R::animate_fixtures>("animate_fixtures", true),
          with_default<&R::reflections>("reflections", 1.0f),
          with_default<&R::quality>("quality", RenderQuality::Balanced),
          with_default<&R::beam_range>("beam_range", 55.0f),
          with_default<&R::cloud_scale>("cloud_scale", 1.0f),
          with_default<&R::cloud_structure>("cloud_structure", 0.55f),
          with_default<&R::wind_dir_deg>("wind_dir_deg", 30.0f),
          with_default<&R::wind_speed>("wind_speed", 0.35f),
          with_default<&R::gobos>("gobos", true),
          with_default<&R::beam_shadows>("beam_shadows", true),
          with_default<&R::lens_aberration>("lens_aberration", 0.35f),
          with_default<&R::led_haze>("led_haze", 0.6f),
          with_default<&R::ao>("ao", true),
          with_default<&R::ao_radius>("ao_radius", 0.7f),
          with_default<&R::ao_strength>("ao_strength", 0.7f),
          with_default<&R::glare>("glare", true),
          with_default<&R::glare_intensity>("glare_intensity", 0.55f),
          with_default<&R::glare_blades>("glare_blades", std::uint32_t{6}),
          with_default<&R::glare_rotation>("glare_rotation", 15.0f),
          with_default<&R::glare_length>("glare_length", 0.6f),
          with_default<&R::glare_threshold>("glare_threshold", 1.5f),
          with_default<&R::lens_flare>("lens_flare", 0.18f),
          with_default<&R::dirt>("dirt", 0.3f),
          with_default<&R::chromatic>("chromatic", 0.3f),
          with_default<&R::auto_exposure>("auto_exposure", true),
          with_default<&R::color_temp>("color_temp", 6500.0f),
          with_default<&R::spectrum>("spectrum", 0.6f),
          with_default<&R::led_exact>("led_exact", true),
          with_default<&R::laser_intensity>("laser_intensity", 1.0f),
          with_default<&R::laser_divergence>("laser_divergence", 1.0f),
          with_default<&R::laser_fluid>("laser_fluid", 0.5f),
          with_default<&R::indirect>("indirect", 0.5f),
          with_default<&R::atmosphere>("atmosphere", 0.6f),
      });
  return desc;
}

}  // namespace tarnis::project
