/*
 * Decides from settings, instants and key presses when the view is drawn, how long to wait and
 * which actions a frame asks for. frame_params produces the cap that the timing functions take,
 * and output_rate boils the enabled outputs down to the one rate that repaint_delay and
 * hidden_rate take. Visible frames use render_due with repaint_delay, hidden ones
 * hidden_render_due with hidden_rate. The functions hold no state, so the caller must keep the
 * time of the last render and pass it in.
 */
#include "app/pacing.hpp"

#include <algorithm>
#include <cmath>

#include "i18n/i18n.hpp"

namespace tarnis::app {

namespace {

constexpr float kMinSaverRate = 10.0f;
constexpr float kMaxSaverRate = 60.0f;
constexpr float kMinShare = 0.05f;
constexpr float kMaxShare = 0.9f;
constexpr float kDefaultTarget = 60.0f;
constexpr float kMinOutputRate = 1.0f;
constexpr float kMaxOutputRate = 120.0f;
// The render comes a little early so a display running slightly fast does
// not skip every other frame.
constexpr double kDueSlack = 0.006;
// Share of one output frame the wait may last: 0.9 / 60 is 15 ms at 60 frames a second.
constexpr double kOutputSlack = 0.9;
// Share of the hidden period that must have passed: 0.92 / 15 is about 61 ms at the lowest hidden
// rate.
constexpr double kHiddenSlack = 0.92;

double seconds_between(SteadyTime from, SteadyTime to) { return Seconds(to - from).count(); }

}  // namespace

FrameParams frame_params(const project::RenderSettings& render, bool gpu_yield) {
  FrameParams params;
  if (gpu_yield) {
    float rate = std::clamp(static_cast<float>(render.saver_fps), kMinSaverRate, kMaxSaverRate);
    // The user's cap is applied after the clamp, so it can take the rate under 10: `saver_fps` 30
    // with `fps_cap` 5 gives 5.
    if (render.fps_cap != 0) rate = std::min(rate, static_cast<float>(render.fps_cap));
    params.target_rate = rate;
    params.cap = rate;
    // A share that is not a number would poison every comparison after it.
    params.gpu_share = std::isnan(render.gpu_share) ? kMaxShare : std::clamp(render.gpu_share, kMinShare, kMaxShare);
  } else {
    params.cap = static_cast<float>(render.fps_cap);
    params.target_rate = render.fps_cap == 0 ? kDefaultTarget : static_cast<float>(render.fps_cap);
    params.gpu_share = 1.0f;
  }
  return params;
}

bool render_due(float cap, SteadyTime last_view_render, SteadyTime now) {
  // Written as a negation so that a NaN cap counts as no cap, like zero or a negative one.
  if (!(cap > 0.0f)) return true;
  const double period = 1.0 / static_cast<double>(cap);
  // At cap 60 the view is due after 16.7 − 6 = 10.7 ms. At cap 120 the slack would leave only 2.3
  // ms of an 8.3 ms period, so the half period, 4.2 ms, takes over and keeps the cap meaningful.
  return seconds_between(last_view_render, now) >= std::max(period - kDueSlack, 0.5 * period);
}

std::optional<float> output_rate(std::span<const float> fps) {
  std::optional<float> rate;
  for (float f : fps) {
    // NaN is caught first because clamp would hand it through. Rates of 0, 30 and 240 are held to
    // 1, 30 and 120, giving 120; a result is at least 1, so it can be divided by.
    const float held = std::isnan(f) ? kMinOutputRate : std::clamp(f, kMinOutputRate, kMaxOutputRate);
    rate = std::max(rate.value_or(held), held);
  }
  return rate;
}

std::vector<float> enabled_output_fps(const project::NdiOutputs& outputs) {
  std::vector<float> fps;
  for (const project::NdiOutput& output : outputs.outputs)
    if (output.enabled) fps.push_back(output.fps);
  return fps;
}

Seconds repaint_delay(float cap, SteadyTime last_view_render, SteadyTime now, std::optional<float> output_rate) {
  if (!(cap > 0.0f && cap < kUncappedRate)) return Seconds::zero();
  // This waits for the full period, without render_due's slack, so the view is due on waking. At
  // cap 30, 10 ms after a render, the wait is 23.3 ms; an output at 60 shortens it to 15 ms, and
  // that wake-up can come before the view is due.
  const double next_due = 1.0 / static_cast<double>(cap) - seconds_between(last_view_render, now);
  double delay = std::max(next_due, 0.0);
  if (output_rate) delay = std::min(delay, kOutputSlack / static_cast<double>(*output_rate));
  return Seconds(delay);
}

float hidden_rate(float cap, std::optional<float> output_rate) {
  const float rate = std::max(cap, kHiddenMinRate);
  return output_rate ? std::max(rate, *output_rate) : rate;
}

bool hidden_render_due(float cap, SteadyTime last_view_render, SteadyTime now) {
  // The floor of 15 also keeps a cap of 0 (none) from dividing by zero.
  return seconds_between(last_view_render, now) >= kHiddenSlack / static_cast<double>(std::max(cap, kHiddenMinRate));
}

std::pair<std::uint32_t, std::uint32_t> clamp_comp_size(std::pair<std::uint32_t, std::uint32_t> size) {
  // Each side is held on its own, so the proportions can change: 20000 × 100 becomes 16384 × 100.
  return {std::clamp(size.first, kMinCompSide, kMaxCompSide), std::clamp(size.second, kMinCompSide, kMaxCompSide)};
}

LightsStep next_lights_mode(LightsMode current) {
  using project::LightSource;
  constexpr std::string_view kAuto = i18n::key("Tự động (có bàn đèn thì theo bàn)");
  // Being disabled outweighs the stored source: a disabled Dmx goes to Auto, not on to Builtin.
  if (!current.enabled) return {{true, LightSource::Auto}, kAuto};
  switch (current.source) {
    case LightSource::Auto:
      return {{true, LightSource::Dmx}, i18n::key("Chỉ Art-Net / sACN")};
    case LightSource::Dmx:
      return {{true, LightSource::Builtin}, i18n::key("Tự chạy (không cần bàn)")};
    case LightSource::Builtin:
      return {{false, LightSource::Off}, i18n::key("Tắt đèn")};
    case LightSource::Off:
      break;
  }
  return {{true, LightSource::Auto}, kAuto};
}

ShortcutActions shortcut_actions(std::span<const KeyDown> keys, bool text_focus, bool fullscreen) {
  // any: the key with any modifiers; plain: without Ctrl; chord: with Ctrl.
  auto any = [&](Key key) { return std::any_of(keys.begin(), keys.end(), [&](const KeyDown& k) { return k.key == key; }); };
  // Ctrl must match exactly, so Ctrl+P does not count as a plain P, nor S alone as a save.
  auto pressed = [&](Key key, bool ctrl) {
    return std::any_of(keys.begin(), keys.end(), [&](const KeyDown& k) { return k.key == key && k.ctrl == ctrl; });
  };
  auto plain = [&](Key key) { return !text_focus && pressed(key, false); };

  ShortcutActions actions;
  // Follows the state as the toggles are counted, since Escape acts on what F11 has just left.
  // From full screen, F11 with Escape is one toggle: F11 leaves it and Escape finds nothing to
  // leave.
  bool on = fullscreen;
  auto toggle = [&] {
    ++actions.fullscreen_toggles;
    on = !on;
  };
  const bool f = plain(Key::F);
  if (any(Key::F11)) toggle();
  // Escape also counts when F is down in the same frame. From a window, Escape with F gives two
  // toggles and ends in the window again; checking Escape alone would end in full screen.
  if (any(Key::Escape) && (on || f)) toggle();
  if (f) toggle();
  actions.toggle_panels = plain(Key::Tab);
  actions.switch_view = plain(Key::V);
  actions.play_pause = plain(Key::Space);
  actions.fire_effects = plain(Key::P);
  actions.screen_drop = plain(Key::K);
  actions.next_lights = plain(Key::L);
  actions.save = pressed(Key::S, true);
  actions.open = pressed(Key::O, true);
  // Both keys in one frame still ask for a single zoom step.
  actions.zoom_in = pressed(Key::Plus, true) || pressed(Key::Equals, true);
  actions.zoom_out = pressed(Key::Minus, true);
  return actions;
}

}  // namespace tarnis::app
