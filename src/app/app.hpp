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
// A panel (tab, window, popup) is a class in its own header and source,
// derived from Panel (app/panel.hpp): it owns its state and its open flag,
// is handed by reference what it uses (the session, the services, the
// shared records; never the shell) and draws itself.
// App names the panel classes here and adds one of each to the shell's list
// (`panels`, one line in app_panels.cpp); the frame driver walks the list's
// windows. Only app_panels.cpp, the frame driver and the panel's own files
// and tests include a panel's header; other code finds a panel in the list by its
// class (declared is enough for its open flag) or tells every panel a
// PanelMessage.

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
class TimelinePanel;  // app/timeline_ui/timeline_panel.hpp

// Frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools
class TopPanel;      // app/top_panel.hpp
class QuickToolbar;  // app/quick_toolbar.hpp
class LeftPanel;     // app/left_panel.hpp
class StatusBar;     // app/status_bar.hpp
class StageView;     // app/stage_view.hpp
class ViewTools;     // app/view_tools.hpp

// Services of the interface alone
class CompPreview;  // app/comp_preview.hpp

class App final : public Shell {
 public:
  // Builds the application in the fixed order (renderer, session, the
  // services, panels, fonts, style, channel, watchers, prefs, script, first
  // document, crash notice, zoom, language). Fails only when the renderer
  // cannot be built.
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

  // ---- the panels (app_panels.cpp adds them to `panels`, the shell's list,
  // in the order the frame draws them; each is also found there with
  // panels.find<T>()). Tests and benchmarks reach them here.
  TagTab& tag_tab();

  // LED Screens tab
  LedScreensTab& led_screens_tab();

  // Pixel map and comps
  PixelMapPanel& pixel_map_panel();
  MultiCompWindow& multi_comp_window();

  // Objects tab and the select-object popup
  ObjectsTab& objects_tab();
  ObjectPicker& object_picker();

  // Lights, Effects and detection
  LightsTab& lights_tab();
  EffectsTab& effects_tab();
  DetectionWindow& detection_window();

  // Songs, Audience, Cinematic, Render and Cameras tabs
  SongsTab& songs_tab();
  AudienceTab& audience_tab();
  CinematicTab& cinematic_tab();
  RenderTab& render_tab();
  CamerasTab& cameras_tab();

  // Windows: Resolume, WiFi, NDI, guide, export, timeline, GPU lost
  ResolumeWindow& resolume_window();
  WifiWindow& wifi_window();
  NdiOutWindow& ndi_out_window();
  NdiSettingsWindow& ndi_settings_window();
  QuickGuide& quick_guide();
  TimelinePanel& timeline_panel() { return *timeline_panel_; }

  // Frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools
  TopPanel& top_panel() { return *top_panel_; }
  QuickToolbar& quick_toolbar() { return *quick_toolbar_; }
  LeftPanel& left_panel();
  // The self-test's "tool" command reaches the view tools here.
  ViewTools& view_tools() { return *view_tools_; }

 private:
  explicit App(std::pair<util::Sender<JobResult>, util::Receiver<JobResult>> jobs);
  // Makes every panel with the references it draws from and adds it to
  // `panels` (app_panels.cpp); App::new_ calls it once the session and the
  // services exist.
  void add_panels();

  // The comp picture the pixel map and the LED screen editor share.
  std::unique_ptr<CompPreview> comp_preview_;

  // The frame's chrome, drawn by the frame driver at its steps with the
  // areas of the layout; the tabs and windows are in `panels`.
  std::unique_ptr<TimelinePanel> timeline_panel_;

  // Frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools
  std::unique_ptr<QuickToolbar> quick_toolbar_;
  std::unique_ptr<TopPanel> top_panel_;
  std::unique_ptr<StatusBar> status_bar_;
  std::unique_ptr<ViewTools> view_tools_;
  std::unique_ptr<StageView> stage_view_;
};

}  // namespace tarnis::app
