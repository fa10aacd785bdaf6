#pragma once
// What the LED screens hand the GPU, computed on the CPU: the per-screen
// lanes of the `ScreenParams` uniform (where each face point finds its
// picture in the composition texture), the drop flags that decide which
// screens the main pass draws and how, the screen lights the set is lit by,
// and the averaged colours those lights take from a composition frame. No GL
// here: `Renderer::update_screens` uploads the result, and the screen panels
// use `fit_screen_picture` for their previews.
//
// Units: composition pixels (origin top left, y down); face coordinates
// u, v run 0..1 over a surface's extent; frame coordinates s, t run 0..1
// across a screen's picture frame; colours are linear RGB; times are on the
// screens' monotonic clock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "project/screen.hpp"
#include "render/comp_plan.hpp"
#include "render/records.hpp"
#include "scene/screen_surface.hpp"

namespace tarnis::render {

// What the fit reads of a screen surface.
struct SurfaceFrameInfo {
  std::optional<scene::OrientedRect> rect;  // picture-frame rectangle of a flat screen, metres
  bool curved = false;
  float end_rise = 0.0f;      // curved screens: +1 right end higher, -1 lower
  glm::vec2 size{0.0f};       // extent in u and v, metres

  static SurfaceFrameInfo of(const scene::ScreenSurface& s) { return {s.rect, s.curved, s.end_rise, s.size}; }
};

// How a picture lies on a face: s = fs · (u, v, 1), t = ft · (u, v, 1), and
// the frame's width over its height.
struct PictureFit {
  glm::vec3 fs{1.0f, 0.0f, 0.0f};
  glm::vec3 ft{0.0f, 1.0f, 0.0f};
  float aspect = 1.0f;

  bool operator==(const PictureFit&) const = default;
};

// Chooses how a picture of `width` x `height` composition pixels, wanted at
// `angle` radians, sits on a surface: a quarter turn on a curved surface
// when that matches the shapes better (Auto), the surface's own rectangle
// turned to the best of its four quarter turns (Auto on a flat surface,
// Panel), or the plain face coordinates (Upright, or no rectangle).
PictureFit fit_screen_picture(project::FrameMode mode, const SurfaceFrameInfo& surface, float width, float height,
                              float angle);

// Per screen: [kind is gauze, the fabric has fallen all the way] at `now`.
std::vector<std::array<bool, 2>> screen_drop_states(std::span<const project::ScreenConfig> screens,
                                                    project::ScreenConfig::Clock::time_point now);

// The average linear colour of each screen's `rect` in an RGBA frame of
// w x h pixels, rows `stride` bytes apart, from at most about 25 x 25
// samples; samples past the end of `rgba` are left out. Black for an empty
// frame, a rectangle with a non-finite value, or no sample.
std::vector<std::array<float, 3>> screen_light_colors(std::uint32_t w, std::uint32_t h, std::size_t stride,
                                                      std::span<const std::uint8_t> rgba,
                                                      std::span<const project::ScreenConfig> screens);

// Everything the screen lanes depend on.
struct ScreenLaneInputs {
  std::span<const project::ScreenConfig> screens;
  std::span<const scene::ScreenSurface> surfaces;  // surface i belongs to screen i; empty without a scene
  std::span<const std::array<float, 3>> colours;   // per screen, linear; missing ones count as black
  std::span<const CompSlot> slots;                 // the composition atlas's slot list
  std::uint32_t comp_width = 1, comp_height = 1;   // composition texture size
  bool frame_arrived = false;                      // any composition frame since the renderer began
  float cabinet_gray = 0.0f;
  float led_gain = 1.0f;
  project::ScreenConfig::Clock::time_point now{};
};

struct ScreenLanes {
  // The nine arrays and `comp`; the `mask` lanes are left 0 (the mask atlas
  // fills them) and `tone` and `wbal` too (each frame writes them).
  ScreenParams params;
  std::vector<std::array<bool, 2>> drops;  // screen_drop_states, every screen
  std::vector<ScreenLight> lights;         // at most MAX_LIGHTS, in screen order
};

// Lanes for the first MAX_SCREENS screens (the rest of the lanes hold the
// values of "no screen"), the drop flags of every screen and the screen
// lights.
ScreenLanes screen_lanes(const ScreenLaneInputs& in);

}  // namespace tarnis::render
