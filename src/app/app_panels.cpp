// The App's panels: each is made here with the references it draws from
// (the session, the services, the records) and added to App's list
// (app/panel.hpp), one line per panel. This is the
// one interface file that includes every panel's header.
#include <memory>
#include <stdexcept>
#include <utility>

#include "app/app.hpp"
#include "app/audience_tab.hpp"
#include "app/comp_preview.hpp"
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
#include "app/shell_documents.hpp"
#include "app/songs_tab.hpp"
#include "app/stage_view.hpp"
#include "app/status_bar.hpp"
#include "app/tag_tab.hpp"
#include "app/timeline_ui/export_windows.hpp"
#include "app/timeline_ui/timeline_panel.hpp"
#include "app/top_panel.hpp"
#include "app/view_tools.hpp"
#include "app/wifi_window.hpp"
#include "app/work/object_editing.hpp"
#include "app/work/outputs.hpp"
#include "app/work/resolume_link.hpp"

namespace tarnis::app {

// Here, where the chrome's classes are complete: a constructor may destroy
// any member.
App::App(std::pair<util::Sender<JobResult>, util::Receiver<JobResult>> jobs)
    : documents_host_(shell_documents_host(*this)), documents_(std::move(jobs), notifier_, *documents_host_) {}

void App::add_panels() {
  // The left panel's tabs (the tab bar has its own display order).
  const auto fly = [this](const project::Camera& to) { fly_to(to); };
  // The panels that size by the interface zoom read the fonts' own.
  const float& ui_zoom = fonts().zoom();
  comp_preview_ = std::make_unique<CompPreview>(session());
  panels().add<TagTab>(session(), *this);
  panels().add<LedScreensTab>(LedScreensTab::Context{session(), documents(), *this, resolume(), notifier(), driver(), panels(),
                                                    view(), screen_map(), ui_zoom, fly, *comp_preview_});
  panels().add<ObjectsTab>(ObjectsTab::Context{session(), *this, objects(), notifier(), camera(), view(), fly});
  panels().add<LightsTab>(session(), *this, documents(), notifier(), reveal_light_type);
  panels().add<EffectsTab>(session(), *this);
  panels().add<SongsTab>(session(), documents());
  panels().add<AudienceTab>(session(), *this, view());
  panels().add<CinematicTab>(session());
  panels().add<RenderTab>(session(), *this, resolume());
  panels().add<CamerasTab>(session(), camera(), view(), fly);

  // Parts of the frame's layout, drawn at their own steps.
  panels().add<LeftPanel>(panels(), driver());
  panels().add<PixelMapPanel>(PixelMapPanel::Context{session(), documents(), *this, notifier(), panels(), screen_map(), *comp_preview_});
  const ExportContext exports{session(), outputs(), documents(), notifier()};
  panels().add<VideoExportWindow>(exports);
  panels().add<StillExportWindow>(exports);
  panels().add<ExportProgressWindow>(exports);

  // The floating windows, drawn after the stage view in this order: a later
  // one opens above an earlier one.
  panels().add<NdiOutWindow>(NdiOutWindow::Context{session(), outputs(), documents(), notifier(), ui_zoom});
  panels().add<WifiWindow>(session(), outputs(), driver(), ui_zoom);
  panels().add<ObjectPicker>(
      ObjectPicker::Context{session(), objects(), *this, notifier(), view(), screen_map(), reveal_light_type, panels()});
  panels().add<ResolumeWindow>(session(), resolume(), documents(), ui_zoom);
  panels().add<DetectionWindow>(DetectionWindow::Context{session(), *this, notifier(), screen_map().selected_screen, panels(), ui_zoom});
  panels().add<QuickGuide>(ui_zoom);
  panels().add<MultiCompWindow>(MultiCompWindow::Context{session(), documents(), *this, panels(), screen_map().pixel_map_comp, ui_zoom});
  panels().add<NdiSettingsWindow>(session(), ui_zoom);

  // The frame's chrome.
  timeline_panel_ = std::make_unique<TimelinePanel>(
      TimelinePanel::Context{session(), outputs(), panels(), camera(), [this](const project::Camera& to) { fly_to(to); }});
  quick_toolbar_ = std::make_unique<QuickToolbar>(
      QuickToolbar::Context{session(), *this, panels(), outputs(), resolume(), driver(), ui_zoom});
  top_panel_ = std::make_unique<TopPanel>(
      TopPanel::Context{session(), documents(), outputs(), panels(), ui_zoom, logo_texture, fullscreen_request,
                        [this](float zoom) { fonts().apply_zoom(zoom); }},
      *quick_toolbar_);
  status_bar_ = std::make_unique<StatusBar>(
      StatusBar::Context{session(), documents(), driver(), panels(), notifier(), ui_zoom, adapter_text});
  view_tools_ = std::make_unique<ViewTools>(session(), camera(), driver());
  stage_view_ = std::make_unique<StageView>(StageView::Context{session(), documents(), objects(), outputs(), resolume(),
                                                                *this, view(), driver(), camera(), panels(), fly},
                                             *view_tools_);
}

// The panels and the frame's chrome go first, in the order their members
// would: they hold references to the services and records. Then the
// services end their threads, before the members below them go.
App::~App() {
  panels_.clear();
  stage_view_.reset();
  view_tools_.reset();
  status_bar_.reset();
  top_panel_.reset();
  quick_toolbar_.reset();
  timeline_panel_.reset();
  comp_preview_.reset();
  end_services();
}

namespace {

template <class T>
T& the(const PanelList& panels) {
  T* panel = panels.find<T>();
  if (panel == nullptr) throw std::logic_error("a panel App adds is missing");
  return *panel;
}

}  // namespace

TagTab& App::tag_tab() { return the<TagTab>(panels()); }
LedScreensTab& App::led_screens_tab() { return the<LedScreensTab>(panels()); }
PixelMapPanel& App::pixel_map_panel() { return the<PixelMapPanel>(panels()); }
MultiCompWindow& App::multi_comp_window() { return the<MultiCompWindow>(panels()); }
ObjectsTab& App::objects_tab() { return the<ObjectsTab>(panels()); }
ObjectPicker& App::object_picker() { return the<ObjectPicker>(panels()); }
LightsTab& App::lights_tab() { return the<LightsTab>(panels()); }
EffectsTab& App::effects_tab() { return the<EffectsTab>(panels()); }
DetectionWindow& App::detection_window() { return the<DetectionWindow>(panels()); }
SongsTab& App::songs_tab() { return the<SongsTab>(panels()); }
AudienceTab& App::audience_tab() { return the<AudienceTab>(panels()); }
CinematicTab& App::cinematic_tab() { return the<CinematicTab>(panels()); }
RenderTab& App::render_tab() { return the<RenderTab>(panels()); }
CamerasTab& App::cameras_tab() { return the<CamerasTab>(panels()); }
ResolumeWindow& App::resolume_window() { return the<ResolumeWindow>(panels()); }
WifiWindow& App::wifi_window() { return the<WifiWindow>(panels()); }
NdiOutWindow& App::ndi_out_window() { return the<NdiOutWindow>(panels()); }
NdiSettingsWindow& App::ndi_settings_window() { return the<NdiSettingsWindow>(panels()); }
QuickGuide& App::quick_guide() { return the<QuickGuide>(panels()); }
LeftPanel& App::left_panel() { return the<LeftPanel>(panels()); }

}  // namespace tarnis::app
