// The App's list of panels: each is made here with the shell it draws
// from, and the left panel's tabs are dispatched here. This is the one
// interface file that includes every panel's header.
#include <memory>
#include <utility>

#include "app/app.hpp"
#include "app/tag_tab.hpp"

// [A] LED Screens tab

// [B] pixel map and comps
#include "app/multi_comp_window.hpp"
#include "app/pixel_map_panel.hpp"

// [C] Objects tab and the select-object popup

// [D] Lights, Effects and detection

// [E] Songs, Audience, Cinematic, Render and Cameras tabs

// [F] windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost

// [G] frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools

namespace tarnis::app {

App::App(std::pair<util::Sender<JobResult>, util::Receiver<JobResult>> jobs)
    : Shell(std::move(jobs)) {
  tag_tab_ = std::make_unique<TagTab>(*this);

  // [A] LED Screens tab

  // [B] pixel map and comps
  pixel_map_panel_ = std::make_unique<PixelMapPanel>(*this);
  multi_comp_window_ = std::make_unique<MultiCompWindow>(*this);

  // [C] Objects tab and the select-object popup

  // [D] Lights, Effects and detection

  // [E] Songs, Audience, Cinematic, Render and Cameras tabs

  // [F] windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost

  // [G] frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools
}

App::~App() = default;

// The hooks the shell calls on the panels.

// [A] LED Screens tab

// [B] pixel map and comps
render::GuiTexture App::comp_preview_texture() { return pixel_map_panel_->comp_preview_texture(); }

void App::pixel_map_show_new_map() { pixel_map_panel_->show_new_map(); }

// [C] Objects tab and the select-object popup

// [D] Lights, Effects and detection

// [E] Songs, Audience, Cinematic, Render and Cameras tabs

// [F] windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost

// [G] frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools

void App::draw_left_tab(LeftTab tab) {
  switch (tab) {
    case LeftTab::LedScreens: led_screens_tab(); break;
    case LeftTab::Tag: tag_tab_->draw(); break;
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

}  // namespace tarnis::app
