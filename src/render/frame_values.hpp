#pragma once
// What the CPU writes into the per-view uniforms before a frame: the frame
// uniform of every lit shader, the effects chain's values and switches, the
// LED screens' tone lanes and the bloom passes' parameters. Pure functions
// of the settings, the camera and the renderer's light data.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include <glm/vec3.hpp>

#include "project/camera.hpp"
#include "project/render_settings.hpp"
#include "render/fx.hpp"
#include "render/records.hpp"

namespace tarnis::render {

struct LightScales;

// The environment variable `name` as a decimal number, or `fallback` when
// it is unset, not valid text, or not wholly a number (no blanks).
float env_f32(const char* name, float fallback);

// Linear camera white balance for a colour temperature: 6500 K is white,
// the result keeps unit luminance; 1000 K and 40000 K bound the range.
glm::vec3 kelvin_to_rgb(float kelvin);

// The flat look: the SketchUp view or the lux meter on.
bool flat_look(const project::RenderSettings& rs);


// Everything a frame's uniforms depend on besides the settings.
struct FrameInputs {
  project::Camera camera;
  std::uint32_t width = 2, height = 2;
  float time = 0.0f;
  std::array<float, 2> jitter{0.0f, 0.0f};  // pixels
  float haze = 0.0f, beam_gain = 0.0f, surface_gain = 0.0f, glow_gain = 0.0f;
  glm::vec3 bounce{0.0f};
  std::uint32_t spot_count = 0;
  std::uint32_t shadow_tiles_per_row = 1;
  bool shadow_maps_present = false;
  std::optional<float> ground_height;
  std::span<const ScreenLight> screen_lights;
};

// The jittered view-projection matrix of a frame.
glm::mat4 jittered_view_proj(const FrameInputs& in);

// The frame uniform; the tunings are read from the environment.
Frame frame_values(const project::RenderSettings& rs, const FrameInputs& in);

// The effects switches; `time_step` in seconds since the view's previous frame.
FrameOptions frame_options(const project::RenderSettings& rs, const FrameInputs& in, float time_step);

// The effects chain's frame values.
FxFrame fx_frame_values(const project::RenderSettings& rs, const FrameInputs& in, const FrameOptions& options);

// The "tone" and "wbal" lanes of the LED screen uniforms (32 bytes at
// offset 18448 of "screens").
std::array<glm::vec4, 2> screen_tone_lanes(const project::RenderSettings& rs);

// The bloom pass parameters for a source of `src_w` x `src_h`.
PostParams post_params(const project::RenderSettings& rs, std::uint32_t src_w, std::uint32_t src_h);

}  // namespace tarnis::render
