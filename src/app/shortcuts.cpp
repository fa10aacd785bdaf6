// The keyboard shortcuts: the frame's key presses (from the window's
// key-down events, so auto-repeat toggles again on each repeat) turned into
// actions by the pure rule `shortcut_actions`, then applied in its order.
// ImGui's own IsKeyPressed repeats on its own timer, so it is not used here.
//
// The undo keys and the saved-view keys 1 to 9 join here with the undo list
// and the camera flights.
#include <imgui.h>

#include "app/app.hpp"
#include "app/pacing.hpp"
#include "app/top_bar_labels.hpp"
#include "i18n/format.hpp"
#include "i18n/i18n.hpp"
#include "pyro/pyro.hpp"

namespace tarnis::app {

namespace {

// Product names: shown as they are in every language.
constexpr std::string_view kOpenFilterName = "SketchUp / Velmora Stage";

}  // namespace

void App::handle_shortcuts(Frame& frame) {
  const bool text_focus = ImGui::GetIO().WantTextInput;
  const ShortcutActions actions = shortcut_actions(frame.key_downs(), text_focus, panels.fullscreen);
  session::Session& s = session();

  for (std::uint8_t i = 0; i < actions.fullscreen_toggles; ++i) {
    panels.fullscreen = !panels.fullscreen;
    frame.set_fullscreen(panels.fullscreen);
    panels.panels_visible = !panels.fullscreen;
  }
  if (actions.toggle_panels) panels.panels_visible = !panels.panels_visible;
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
    notify(i18n::tr_format("Đèn: {}", i18n::tr(step.label)));
  }
  if (actions.save) save_project_as(false);
  if (actions.zoom_in) apply_zoom(zoom_step(ui_zoom, true));
  if (actions.zoom_out) apply_zoom(zoom_step(ui_zoom, false));
  if (actions.open) {
    platform::FileDialog dialog;
    dialog.filters.push_back({std::string(kOpenFilterName), {"skp", "json"}});
    open_file_dialog({DialogPurpose::OpenFile, 0}, std::move(dialog), platform::DialogMode::PickFile);
  }
}

}  // namespace tarnis::app
