#pragma once
// The pure rules of one frame: how often the 3D view is drawn, when the next
// repaint is asked for, how a received composition size is bounded, and what
// the keyboard shortcuts of a frame ask for. The frame driver, the stage
// view and the shortcuts call these, so every place derives the same answer
// from the same settings, and tests check them without a window or a clock.
//
// Pacing in one paragraph. The view is the costly step: with a frame-rate
// cap it is drawn only when "due" (a little before 1/cap has passed, so a
// display that runs slightly fast does not halve the rate), and the window
// then sleeps until the next render is due. Without a cap it repaints at
// once and the display paces it. While the GPU is yielded to a media server
// on this machine, the rate comes from `saver_fps` (10..60) instead. Outgoing
// NDI streams are never starved by a low cap: the repaint delay stays below
// 0.9 frame of the fastest enabled output.
//
// Instants are steady-clock time passed in by the caller.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/frame.hpp"
#include "app/frame_stats.hpp"
#include "project/lights_config.hpp"
#include "project/outputs.hpp"
#include "project/render_settings.hpp"

namespace tarnis::app {

using SteadyTime = std::chrono::steady_clock::time_point;
using Seconds = std::chrono::duration<double>;

// The hidden window's idle tick, when nothing consumes the view.
inline constexpr Seconds kIdleTick{0.25};
// Least rate of view renders while hidden and an output or viewer wants them.
inline constexpr float kHiddenMinRate = 15.0f;
// A cap at or above this rate is treated as none: the display paces better.
inline constexpr float kUncappedRate = 200.0f;
// Bounds of a composition side taken from outside (a received picture).
inline constexpr std::uint32_t kMinCompSide = 16;
inline constexpr std::uint32_t kMaxCompSide = 16384;

// Target rate, cap and GPU share from the render settings. Yielding the GPU:
// the rate is `saver_fps` held to 10..60 (and to `fps_cap` when one is set),
// the cap is that rate and the share `gpu_share` held to 0.05..0.9.
// Otherwise the cap is `fps_cap` (0: none), the target `fps_cap` or 60, and
// the whole GPU is ours.
FrameParams frame_params(const project::RenderSettings& render, bool gpu_yield);

// Whether the view should be drawn now: always without a cap, else once at
// least max(1/cap - 6 ms, 0.5/cap) has passed since the last render.
bool render_due(float cap, SteadyTime last_view_render, SteadyTime now);

// The rate the fastest enabled output asks for: the largest of `fps`, each
// held to 1..120 (not-a-number counts as 1); none for an empty list.
std::optional<float> output_rate(std::span<const float> fps);
// The `fps` of the enabled outputs, in list order.
std::vector<float> enabled_output_fps(const project::NdiOutputs& outputs);

// The wait before the next visible frame. With a cap (0 < cap < 200): until
// one frame after the last render (zero once that has passed), and never
// more than 0.9 frame of `output_rate` when outputs run. Otherwise zero:
// repaint at once.
Seconds repaint_delay(float cap, SteadyTime last_view_render, SteadyTime now, std::optional<float> output_rate);

// While hidden and something consumes the view: the rate is the larger of
// max(cap, 15) and the outputs' rate.
float hidden_rate(float cap, std::optional<float> output_rate);
// A hidden frame draws the view once 0.92 / max(cap, 15) has passed.
bool hidden_render_due(float cap, SteadyTime last_view_render, SteadyTime now);

// A composition size received from outside, each side held to 16..16384
// before it reaches the project.
std::pair<std::uint32_t, std::uint32_t> clamp_comp_size(std::pair<std::uint32_t, std::uint32_t> size);

// ---- the lights key (L)

struct LightsMode {
  bool enabled = true;
  project::LightSource source = project::LightSource::Auto;
  bool operator==(const LightsMode&) const = default;
};
struct LightsStep {
  LightsMode next;
  std::string_view label;  // i18n key of the new mode, for the toast "Đèn: {}"
};
// Auto → Dmx → Builtin → off (source Off) → Auto; enabled with source Off,
// and anything disabled, go to Auto.
LightsStep next_lights_mode(LightsMode current);

// ---- the keyboard shortcuts of one frame

// What the frame's key presses ask for. A key counts as pressed when a
// key-down event for it arrived in the frame (auto-repeats included).
struct ShortcutActions {
  // Full-screen toggles from F11, Escape and F, checked in that order (0..3).
  std::uint8_t fullscreen_toggles = 0;
  bool toggle_panels = false;  // Tab; applied after the full-screen toggles
  bool switch_view = false;    // V
  bool play_pause = false;     // Space (the caller checks a song is loaded)
  bool fire_effects = false;   // P
  bool screen_drop = false;    // K
  bool next_lights = false;    // L
  bool save = false;           // Ctrl+S
  bool open = false;           // Ctrl+O
  bool zoom_in = false;        // Ctrl + "+" or "="
  bool zoom_out = false;       // Ctrl + "−"
  bool operator==(const ShortcutActions&) const = default;
};

// The actions of `keys`. `text_focus`: a text field takes the keyboard this
// frame, which silences the plain keys (F11, Escape and the Ctrl chords
// still act). `fullscreen`: the state before the frame. Plain keys act only
// without Ctrl, so Ctrl chords never trigger them as well.
ShortcutActions shortcut_actions(std::span<const KeyDown> keys, bool text_focus, bool fullscreen);

}  // namespace tarnis::app
