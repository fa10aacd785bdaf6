// The left side panel and its dispatcher.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.hpp"

namespace tarnis::app {

void App::show_tab(LeftTab tab) {
  panels.left_tab = tab;
  panels.panels_visible = true;
  panels.left_panel_open = true;
}

void App::left_panel(const AreaRect&) {}

void App::left_panel_contents() { left_panel_tabs(); }

void App::left_panel_tabs() {
  switch (panels.left_tab) {
    case LeftTab::LedScreens: led_screens_tab(); break;
    case LeftTab::Tag: tag_tab(); break;
    case LeftTab::Objects: objects_tab(); break;
    case LeftTab::Render: render_tab(); break;
    case LeftTab::Audience: audience_tab(); break;
    case LeftTab::Cameras: cameras_tab(); break;
    case LeftTab::Lights: lights_tab(); break;
    case LeftTab::Effects: effects_tab(); break;
    case LeftTab::Songs: songs_tab(); break;
    case LeftTab::Cinematic: cinematic_tab(); break;
  }
}

void App::sort_list(project::SongShow& song) {
  if (song.cues.size() < 2) return;
  // A total order: NaN compares greater than every number and equal to
  // itself, so the stable sort keeps its guarantees.
  std::stable_sort(song.cues.begin(), song.cues.end(), [](const project::Cue& a, const project::Cue& b) {
    const bool a_nan = std::isnan(a.t);
    const bool b_nan = std::isnan(b.t);
    if (a_nan || b_nan) return !a_nan && b_nan;
    return a.t < b.t;
  });
}

}  // namespace tarnis::app
