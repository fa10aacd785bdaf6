// The keyboard shortcuts: the frame's key presses (from the window's
// key-down events, so auto-repeat toggles again on each repeat) turned into
// actions by the pure rule `shortcut_actions`, then applied in its order.
// ImGui's own IsKeyPressed repeats on its own timer, so it is not used here.
//
// The undo chords and the saved-view keys 1 to 9 read the key presses here,
// beside the rule: they need the undo list and the saved views.
#include <imgui.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/pacing.hpp"
#include "app/top_bar_labels.hpp"
#include "app/work/object_editing.hpp"
#include "i18n/format.hpp"
#include "i18n/i18n.hpp"
#include "pyro/pyro.hpp"

namespace tarnis::app {

namespace {

bool chord_pressed(std::span<const KeyDown> keys, Key key, std::optional<bool> shift) {
  return std::any_of(keys.begin(), keys.end(), [&](const KeyDown& k) {
    return k.key == key && k.ctrl && (!shift || k.shift == *shift);
  });
}

// What the undo chords ask for: Ctrl+Z undoes (with Shift, redoes); Ctrl+Y
// redoes only when Ctrl+Z was not pressed in the same frame, so pressing
// both never undoes and redoes at once. Silent while a text field types:
// the field has its own undo.
std::optional<bool> undo_chord(std::span<const KeyDown> keys, bool text_focus) {
  if (text_focus) return std::nullopt;
  if (chord_pressed(keys, Key::Z, std::nullopt)) return chord_pressed(keys, Key::Z, true);
  if (chord_pressed(keys, Key::Y, std::nullopt)) return true;
  return std::nullopt;
}

// The saved views of the digit keys pressed (1 is the first view), in the
// frame's order; 0 and digits past the list name none.
std::vector<std::size_t> saved_view_keys(std::span<const KeyDown> keys, bool text_focus, std::size_t views) {
  std::vector<std::size_t> out;
  if (text_focus) return out;
  for (const KeyDown& k : keys) {
    if (k.key < Key::Num1 || k.key > Key::Num9) continue;
    const std::size_t n = static_cast<std::size_t>(k.key) - static_cast<std::size_t>(Key::Num1);
    if (n < views) out.push_back(n);
  }
  return out;
}

}  // namespace

void App::handle_shortcuts(Frame& frame) {
  const bool text_focus = ImGui::GetIO().WantTextInput;
  const ShortcutActions actions = shortcut_actions(frame.key_downs(), text_focus, panels().fullscreen);
  session::Session& s = session();

  for (std::uint8_t i = 0; i < actions.fullscreen_toggles; ++i) {
    panels().fullscreen = !panels().fullscreen;
    frame.set_fullscreen(panels().fullscreen);
    panels().panels_visible = !panels().fullscreen;
  }
  if (actions.toggle_panels) panels().panels_visible = !panels().panels_visible;
  if (actions.switch_view) {
    project::ViewMode& view = s.project.render.view;
    view = view == project::ViewMode::Stage ? project::ViewMode::SketchUp : project::ViewMode::Stage;
  }
  if (actions.play_pause && s.player.duration() > 0.0) s.player.toggle();
  if (actions.fire_effects) s.fire_effect(pyro::kEveryKind);
  if (actions.screen_drop) s.toggle_screen_drop();
  if (actions.next_lights) {
    project::LightsConfig& lights = s.project.lights;
    const LightsStep step = next_lights_mode({lights.enabled, lights.source});
    lights.enabled = step.next.enabled;
    lights.source = step.next.source;
    notifier().notify(i18n::deferred_keys(i18n::key("Đèn: {}"), step.label));
  }
  if (actions.save) documents().save_project_as(false);
  if (const std::optional<bool> redo = undo_chord(frame.key_downs(), text_focus)) objects().undo_redo(*redo);
  if (actions.zoom_in) fonts().apply_zoom(zoom_step(fonts().zoom(), true));
  if (actions.zoom_out) fonts().apply_zoom(zoom_step(fonts().zoom(), false));
  if (actions.open) documents().open_model_dialog();
  for (const std::size_t n : saved_view_keys(frame.key_downs(), text_focus, s.project.presets.size())) {
    fly_to(s.project.presets[n].camera);
  }
}

}  // namespace tarnis::app
