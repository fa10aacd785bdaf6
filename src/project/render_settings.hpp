#pragma once
// The look and render block of a project: exposure and tone, environment
// light, fog and haze, the LED look, lens effects, beams and atmosphere,
// resolution, multisampling and the rules for yielding the graphics card.

#include <cstdint>
#include <string_view>

#include <glm/vec3.hpp>

#include "project/json_fwd.hpp"

namespace tarnis::project {

// Sampling quality of beams and haze.
enum class RenderQuality { Fast, Balanced, High, Ultra };

// Look of the 3D view.
enum class ViewMode { Stage, SketchUp };

// When the program yields the graphics card to a media server.
enum class GpuMode { Auto, Always, Off };

// Colours are linear RGB; angles in degrees where the name says so (and
// glare_rotation); lengths in metres. Member initialisers are a new
// project's values.
struct RenderSettings {
  float exposure = 1.0f;
  float bloom = 0.55f;
  float bloom_threshold = 0.9f;
  float ambient = 0.1f;
  glm::vec3 sky{0.55f, 0.62f, 0.85f};
  glm::vec3 ground{0.25f, 0.22f, 0.2f};
  float key_light = 0.25f;
  glm::vec3 key_color{1.0f, 0.92f, 0.82f};
  float key_yaw_deg = 160.0f;
  float key_pitch_deg = -45.0f;
  float spill = 1.0f;
  float fog = 0.004f;
  glm::vec3 fog_color{0.01f, 0.012f, 0.02f};
  float led_gain = 1.6f;
  glm::vec3 background{0.004f, 0.005f, 0.009f};
  float vignette = 0.35f;
  float pixel_grid = 1.0f;
  float cabinet_gray = 0.035f;
  std::uint32_t msaa = 4;
  float render_scale = 1.0f;
  float cull_px = 1.0f;
  bool auto_res = true;
  std::uint32_t fps_cap = 60;
  GpuMode gpu_mode = GpuMode::Auto;
  float gpu_share = 0.15f;
  ViewMode view = ViewMode::Stage;
  bool edges = false;
  bool floor = true;
  std::uint32_t saver_fps = 30;
  bool shadows = true;
  bool animate_fixtures = true;
  float reflections = 1.0f;
  RenderQuality quality = RenderQuality::Balanced;
  float beam_range = 55.0f;
  float cloud_scale = 1.0f;
  float cloud_structure = 0.55f;
  float wind_dir_deg = 30.0f;
  float wind_speed = 0.35f;
  bool gobos = true;
  bool beam_shadows = true;
  float lens_aberration = 0.35f;
  float led_haze = 0.6f;
  bool ao = true;
  float ao_radius = 0.7f;
  float ao_strength = 0.7f;
  bool glare = true;
  float glare_intensity = 0.55f;
  std::uint32_t glare_blades = 6;
  float glare_rotation = 15.0f;
  float glare_length = 0.6f;
  float glare_threshold = 1.5f;
  float lens_flare = 0.18f;
  float dirt = 0.3f;
  float chromatic = 0.3f;
  bool auto_exposure = true;
  float color_temp = 6500.0f;
  float spectrum = 0.6f;
  bool led_exact = true;
  float laser_intensity = 1.0f;
  float laser_divergence = 1.0f;
  float laser_fluid = 0.5f;
  float indirect = 0.5f;
  float atmosphere = 0.6f;

  // Never saved: above 0 the illuminance (lux) view is on. Only the
  // renderer's per-frame copy sets it; every read leaves it 0.
  float lux_scale = 0.0f;

  // Sets the setting named by a short key from a value text, as a script or
  // a command line gives them; false (nothing changed) for an unknown key.
  // The value is read as a number (0 when it is not a whole finite decimal
  // number: NaN or infinity must not reach the renderer or the saved file)
  // and as a switch (on for exactly "1", "on", "yes" or "true").
  bool set_by_key(std::string_view key, std::string_view value);

  bool operator==(const RenderSettings&) const = default;
};

const json::TypeDesc& json_type(json::Tag<RenderQuality>);
const json::TypeDesc& json_type(json::Tag<ViewMode>);
const json::TypeDesc& json_type(json::Tag<GpuMode>);
const json::TypeDesc& json_type(json::Tag<RenderSettings>);

}  // namespace tarnis::project
