#pragma once
// The application object: the one `App` of the program. The window loop
// calls it once per frame (App::logic, then App::ui) and once at exit
// (App::on_exit).
//
// `App` is the shell (app/shell.hpp: the session, the shared state and the
// operations any panel may ask for) plus what only the frame needs: the
// frame driver, the keyboard shortcuts, the self-test runner and the list
// of panels. Its files:
//   app.cpp            construction and the GPU callbacks
//   frame_driver.cpp   App::ui, App::logic, App::draw_frame and the pacing
//   shortcuts.cpp      the keyboard shortcuts
//   autotest.cpp       the self-test runner and its commands
//
// A panel (tab, window, popup) is a class in its own header and source: it
// owns its state, is handed the shell by reference and draws itself. App
// names the panel classes here and holds one of each; only app_panels.cpp
// (which makes them), the frame driver and the panel's own files and tests
// include a panel's header.

#include <memory>
#include <optional>

#include "app/autotest_state.hpp"
#include "app/shell.hpp"

namespace tarnis::app {

// ---- the panels (each declared in its own header)
class TagTab;  // app/tag_tab.hpp

// LED Screens tab
class LedScreensTab;  // app/led_screens_tab.hpp

// Pixel map and comps
class PixelMapPanel;    // app/pixel_map_panel.hpp
class MultiCompWindow;  // app/multi_comp_window.hpp

// Objects tab and the select-object popup
class ObjectsTab;  // app/objects_tab.hpp
class ObjectPicker;  // app/object_picker.hpp

// Lights, Effects and detection
class LightsTab;        // app/lights_tab.hpp
class EffectsTab;       // app/effects_tab.hpp
class DetectionWindow;  // app/detection_window.hpp

// Songs, Audience, Cinematic, Render and Cameras tabs
class SongsTab;      // app/songs_tab.hpp
class AudienceTab;   // app/audience_tab.hpp
class CinematicTab;  // app/cinematic_tab.hpp
class RenderTab;     // app/render_tab.hpp
class CamerasTab;    // app/cameras_tab.hpp

// Windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost
class ResolumeWindow;  // app/resolume_ui/resolume_window.hpp
class WifiWindow;  // app/wifi_window.hpp
class NdiOutWindow;  // app/ndi_ui/ndi_out_window.hpp
class NdiSettingsWindow;  // app/ndi_settings_window.hpp
class QuickGuide;  // app/quick_guide.hpp
class ExportWindows;  // app/timeline_ui/export_windows.hpp
class TimelinePanel;  // app/timeline_ui/timeline_panel.hpp

// Frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools
class TopPanel;      // app/top_panel.hpp
class QuickToolbar;  // app/quick_toolbar.hpp
class LeftPanel;     // app/left_panel.hpp
class StatusBar;     // app/status_bar.hpp
class StageView;     // app/stage_view.hpp
class ViewTools;     // app/view_tools.hpp

class App final : public Shell {
 public:
  // Builds the application in the fixed order (renderer, session, fonts,
  // style, channel, watchers, prefs, script, first document, crash notice,
  // panels, zoom, language). Fails only when the renderer cannot be built.
  static util::Result<std::unique_ptr<App>> new_(CreationContext context);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- frame entry points (frame_driver.cpp)
  // Work while the window is minimised: outputs, jobs, the show at their pace.
  void logic(Frame& frame);
  // One drawn frame, inside ImGui::NewFrame / ImGui::Render.
  void ui(Frame& frame);
  // The window is closing.
  void on_exit();
  void draw_frame(Frame& frame);
  void handle_shortcuts(Frame& frame);

  // ---- self-test (autotest.cpp)
  void run_autotest_step(Frame& frame);
  // The runner's state (absent without a script or after its end).
  std::optional<AutotestState> autotest;
  // The normalised object labels the self-test's `objfind` searches, made
  // once per model (app/autotest_matchers.hpp; the class is only declared
  // here).
  std::shared_ptr<const class ObjectLabels> objfind_labels;
  std::weak_ptr<const skp::SkpModel> objfind_model;

  // ---- the panels (app_panels.cpp makes them and hands out the tabs)
  void draw_left_tab(LeftTab tab) override;
  TagTab& tag_tab() { return *tag_tab_; }

  // LED Screens tab
  LedScreensTab& led_screens_tab() { return *led_screens_tab_; }
  void retake_screen_snapshot() override;

  // Pixel map and comps
  PixelMapPanel& pixel_map_panel() { return *pixel_map_panel_; }
  MultiCompWindow& multi_comp_window() { return *multi_comp_window_; }
  render::GuiTexture comp_preview_texture() override;
  void pixel_map_show_new_map() override;

  // Objects tab and the select-object popup
  ObjectsTab& objects_tab() { return *objects_tab_; }
  ObjectPicker& object_picker() { return *object_picker_; }
  void reset_object_search() override;
  // The "Chọn vật thể" window while a pick is shown (the frame's floating windows).
  void object_picker_window();

  // Lights, Effects and detection
  LightsTab& lights_tab() { return *lights_tab_; }
  EffectsTab& effects_tab() { return *effects_tab_; }
  DetectionWindow& detection_window() { return *detection_window_; }
  void effects_menu() override;

  // Songs, Audience, Cinematic, Render and Cameras tabs
  SongsTab& songs_tab() { return *songs_tab_; }
  AudienceTab& audience_tab() { return *audience_tab_; }
  CinematicTab& cinematic_tab() { return *cinematic_tab_; }
  RenderTab& render_tab() { return *render_tab_; }
  CamerasTab& cameras_tab() { return *cameras_tab_; }

  // Windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost
  ResolumeWindow& resolume_window() { return *resolume_window_; }
  WifiWindow& wifi_window() { return *wifi_window_; }
  NdiOutWindow& ndi_out_window() { return *ndi_out_window_; }
  NdiSettingsWindow& ndi_settings_window() { return *ndi_settings_window_; }
  QuickGuide& quick_guide() { return *quick_guide_; }
  ExportWindows& export_windows() { return *export_windows_; }
  TimelinePanel& timeline_panel() { return *timeline_panel_; }

  // Frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools
  TopPanel& top_panel() { return *top_panel_; }
  QuickToolbar& quick_toolbar() { return *quick_toolbar_; }
  LeftPanel& left_panel() { return *left_panel_; }
  // The self-test's "tool" command reaches the view tools here.
  ViewTools& view_tools() { return *view_tools_; }

 private:
  explicit App(std::pair<util::Sender<JobResult>, util::Receiver<JobResult>> jobs);

  std::unique_ptr<TagTab> tag_tab_;

  // LED Screens tab
  std::unique_ptr<LedScreensTab> led_screens_tab_;

  // Pixel map and comps
  std::unique_ptr<PixelMapPanel> pixel_map_panel_;
  std::unique_ptr<MultiCompWindow> multi_comp_window_;

  // Objects tab and the select-object popup
  std::unique_ptr<ObjectsTab> objects_tab_;
  std::unique_ptr<ObjectPicker> object_picker_;

  // Lights, Effects and detection
  std::unique_ptr<LightsTab> lights_tab_;
  std::unique_ptr<EffectsTab> effects_tab_;
  std::unique_ptr<DetectionWindow> detection_window_;

  // Songs, Audience, Cinematic, Render and Cameras tabs
  std::unique_ptr<SongsTab> songs_tab_;
  std::unique_ptr<AudienceTab> audience_tab_;
  std::unique_ptr<CinematicTab> cinematic_tab_;
  std::unique_ptr<RenderTab> render_tab_;
  std::unique_ptr<CamerasTab> cameras_tab_;

  // Windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost
  std::unique_ptr<ResolumeWindow> resolume_window_;
  std::unique_ptr<WifiWindow> wifi_window_;
  std::unique_ptr<NdiOutWindow> ndi_out_window_;
  std::unique_ptr<NdiSettingsWindow> ndi_settings_window_;
  std::unique_ptr<QuickGuide> quick_guide_;
  std::unique_ptr<ExportWindows> export_windows_;
  std::unique_ptr<TimelinePanel> timeline_panel_;

  // Frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools
  std::unique_ptr<QuickToolbar> quick_toolbar_;
  std::unique_ptr<TopPanel> top_panel_;
  std::unique_ptr<LeftPanel> left_panel_;
  std::unique_ptr<StatusBar> status_bar_;
  std::unique_ptr<ViewTools> view_tools_;
  std::unique_ptr<StageView> stage_view_;
};

}  // namespace tarnis::app
