// The App's list of panels: each is made here with the shell it draws
// from, and the left panel's tabs are dispatched here. This is the one
// interface file that includes every panel's header.
#include <memory>
#include <utility>

#include "app/app.hpp"
#include "app/audience_tab.hpp"
#include "app/cameras_tab.hpp"
#include "app/cinematic_tab.hpp"
#include "app/detection_window.hpp"
#include "app/effects_tab.hpp"
#include "app/led_screens_tab.hpp"
#include "app/left_panel.hpp"
#include "app/lights_tab.hpp"
#include "app/multi_comp_window.hpp"
#include "app/ndi_settings_window.hpp"
#include "app/ndi_ui/ndi_out_window.hpp"
#include "app/object_picker.hpp"
#include "app/objects_tab.hpp"
#include "app/pixel_map_panel.hpp"
#include "app/quick_guide.hpp"
#include "app/quick_toolbar.hpp"
#include "app/render_tab.hpp"
#include "app/resolume_ui/resolume_window.hpp"
#include "app/songs_tab.hpp"
#include "app/stage_view.hpp"
#include "app/status_bar.hpp"
#include "app/tag_tab.hpp"
#include "app/timeline_ui/export_windows.hpp"
#include "app/timeline_ui/timeline_panel.hpp"
#include "app/top_panel.hpp"
#include "app/view_tools.hpp"
#include "app/wifi_window.hpp"

namespace tarnis::app {

App::App(std::pair<util::Sender<JobResult>, util::Receiver<JobResult>> jobs)
    : Shell(std::move(jobs)) {
  tag_tab_ = std::make_unique<TagTab>(*this);

  // LED Screens tab
  led_screens_tab_ = std::make_unique<LedScreensTab>(*this);

  // Pixel map and comps
  pixel_map_panel_ = std::make_unique<PixelMapPanel>(*this);
  multi_comp_window_ = std::make_unique<MultiCompWindow>(*this);

  // Objects tab and the select-object popup
  objects_tab_ = std::make_unique<ObjectsTab>(*this);
  object_picker_ = std::make_unique<ObjectPicker>(*this);

  // Lights, Effects and detection
  lights_tab_ = std::make_unique<LightsTab>(*this);
  effects_tab_ = std::make_unique<EffectsTab>(*this);
  detection_window_ = std::make_unique<DetectionWindow>(*this);

  // Songs, Audience, Cinematic, Render and Cameras tabs
  songs_tab_ = std::make_unique<SongsTab>(*this);
  audience_tab_ = std::make_unique<AudienceTab>(*this);
  cinematic_tab_ = std::make_unique<CinematicTab>(*this);
  render_tab_ = std::make_unique<RenderTab>(*this);
  cameras_tab_ = std::make_unique<CamerasTab>(*this);

  // Windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost
  resolume_window_ = std::make_unique<ResolumeWindow>(*this);
  wifi_window_ = std::make_unique<WifiWindow>(*this);
  ndi_out_window_ = std::make_unique<NdiOutWindow>(*this);
  ndi_settings_window_ = std::make_unique<NdiSettingsWindow>(*this);
  quick_guide_ = std::make_unique<QuickGuide>(*this);
  export_windows_ = std::make_unique<ExportWindows>(*this);
  timeline_panel_ = std::make_unique<TimelinePanel>(*this);

  // Frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools
  quick_toolbar_ = std::make_unique<QuickToolbar>(*this);
  top_panel_ = std::make_unique<TopPanel>(*this, *quick_toolbar_);
  left_panel_ = std::make_unique<LeftPanel>(*this);
  status_bar_ = std::make_unique<StatusBar>(*this);
  view_tools_ = std::make_unique<ViewTools>(*this);
  stage_view_ = std::make_unique<StageView>(*this, *view_tools_);
}

App::~App() = default;

// The hooks the shell calls on the panels.
void App::retake_screen_snapshot() { led_screens_tab_->snapshot(); }
render::GuiTexture App::comp_preview_texture() { return pixel_map_panel_->comp_preview_texture(); }
void App::pixel_map_show_new_map() { pixel_map_panel_->show_new_map(); }
void App::reset_object_search() { objects_tab_->reset_search(); }
void App::effects_menu() { effects_tab_->effects_menu(); }

void App::object_picker_window() { object_picker_->draw(); }

void App::draw_left_tab(LeftTab tab) {
  switch (tab) {
    case LeftTab::LedScreens: led_screens_tab_->draw(); break;
    case LeftTab::Tag: tag_tab_->draw(); break;
    case LeftTab::Objects: objects_tab_->draw(); break;
    case LeftTab::Render: render_tab_->draw(); break;
    case LeftTab::Audience: audience_tab_->draw(); break;
    case LeftTab::Cameras: cameras_tab_->draw(); break;
    case LeftTab::Lights: lights_tab_->draw(); break;
    case LeftTab::Effects: effects_tab_->draw(); break;
    case LeftTab::Songs: songs_tab_->draw(); break;
    case LeftTab::Cinematic: cinematic_tab_->draw(); break;
  }
}

}  // namespace tarnis::app
