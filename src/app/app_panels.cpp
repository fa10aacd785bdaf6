// The App's list of panels: each is made here with the shell it draws
// from, and the left panel's tabs are dispatched here. This is the one
// interface file that includes every panel's header.
#include <memory>
#include <utility>

#include "app/app.hpp"
#include "app/tag_tab.hpp"

// [A] LED Screens tab

// [B] pixel map and comps

// [C] Objects tab and the select-object popup
#include "app/object_picker.hpp"
#include "app/objects_tab.hpp"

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

  // [C] Objects tab and the select-object popup
  objects_tab_ = std::make_unique<ObjectsTab>(*this);
  object_picker_ = std::make_unique<ObjectPicker>(*this);

  // [D] Lights, Effects and detection

  // [E] Songs, Audience, Cinematic, Render and Cameras tabs

  // [F] windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost

  // [G] frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools
}

App::~App() = default;

// The hooks the shell calls on the panels.

// [A] LED Screens tab

// [B] pixel map and comps

// [C] Objects tab and the select-object popup
void App::reset_object_search() { objects_tab_->reset_search(); }
void App::object_picker_window() { object_picker_->draw(); }

// [D] Lights, Effects and detection

// [E] Songs, Audience, Cinematic, Render and Cameras tabs

// [F] windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost

// [G] frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools

void App::draw_left_tab(LeftTab tab) {
  switch (tab) {
    case LeftTab::LedScreens: led_screens_tab(); break;
    case LeftTab::Tag: tag_tab_->draw(); break;
    case LeftTab::Objects: objects_tab_->draw(); break;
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
