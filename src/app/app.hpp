#pragma once
// The application object: the one `App` of the program and its composition
// root. The window loop calls it once per frame (App::logic, then App::ui)
// and once at exit (App::on_exit). It owns the show session, the services
// (the documents with the job channel to the workers, the object editor,
// the Resolume link, the outputs, the notices, the fonts), the records
// several panels share, the list of panels and the frame's chrome, and it
// answers the edit shell (app/edit_ops.hpp).
//
// No panel sees it: a panel (tab, window, popup) is a class in its own
// header and source, derived from Panel (app/panel.hpp), that owns its
// state and its open flag and is handed by reference the session, the
// services and the shared records it uses (app_panels.cpp makes each one),
// so it can be built in a test without a window and a change to one panel
// rebuilds that panel, not the whole interface. App names the panel classes
// here and adds one of each to its list (`panels()`, one line in
// app_panels.cpp); the frame driver walks the list's windows. Only
// app_panels.cpp, the frame driver and the panel's own files and tests
// include a panel's header; other code finds a panel in the list by its
// class (declared is enough for its open flag) or tells every panel a
// PanelMessage.
//
// How to extend it. A panel keeps its own state inside its class, in its
// own header, included only by its files, App's panel list and its tests.
// State a second panel reads or writes stays here with the shared records
// (Panels, ViewState, FrameDriver, ScreenMapState...); a service's state is
// the service's, read through its const views and changed through its
// named calls. Pure rules (layouts, labels, pacing) are free functions
// beside the panel so tests can check them without a frame.
//
// Its files:
//   app.cpp                 construction, the end, notify, GPU callbacks
//   app_panels.cpp          the panels, each made with what it draws from
//   frame_driver.cpp        App::ui, App::logic, App::draw_frame and the pacing
//   shortcuts.cpp           the keyboard shortcuts
//   autotest.cpp            the self-test runner and its commands
//   shell_documents.cpp     the documents' host and the edit shell's follow-ups
//   work/documents.hpp      opening, saving and their workers (Documents)
// The files of app/work/ are the work below the interface (jobs, opening,
// saving, the phone viewer's and NDI outputs' streams, export runs): they
// include no ImGui, no SDL and no panel's drawing code, which tests/layers
// checks.
//
// Everything here runs on the interface thread. Workers get moved-in copies
// and shared read-only handles and answer through the job channel; the only
// state shared with other threads are the atomics named below.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/autotest_state.hpp"
#include "app/frame.hpp"
#include "app/product.hpp"
#include "app/shell_records.hpp"
#include "app/font_loader.hpp"
#include "app/frame_stats.hpp"
#include "app/edit_ops.hpp"
#include "app/effects_rules.hpp"
#include "app/layout.hpp"
#include "app/navigation.hpp"
#include "app/notifier.hpp"
#include "app/objects/gizmo_rules.hpp"
#include "app/objects/selection.hpp"
#include "app/objects/undo.hpp"
#include "app/panel.hpp"
#include "app/pick_target.hpp"
#include "app/top_bar_labels.hpp"
#include "app/work/background_jobs.hpp"
#include "app/work/save_writer.hpp"
#include "app/work/job_results.hpp"
#include "app/work/work_state.hpp"
#include "app/work/documents.hpp"
#include "audio/decoded_audio.hpp"
#include "i18n/shown.hpp"
#include "perf/perf_log.hpp"
#include "platform/file_dialog.hpp"
#include "project/app_prefs.hpp"
#include "project/camera.hpp"
#include "project/edits.hpp"
#include "project/project.hpp"
#include "remote/server.hpp"
#include "render/gui_bridge.hpp"
#include "resolume/watch.hpp"
#include "scene/scene.hpp"
#include "session/session.hpp"
#include "song/analyze.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace tarnis::render::gpu {
class Device;
class Texture;
}
namespace tarnis {
namespace gpu = render::gpu;  // the GPU layer lives under render
}
namespace tarnis::app {

// What the window loop hands App::new_.
struct CreationContext {
  std::shared_ptr<gpu::Device> device;  // the GL device of the window's context
  std::vector<std::string> args;        // the full command line, program path first
  session::Clock clock;                 // empty: the steady clock
  // Runs a native file dialog on the "dialog" worker; empty: the platform's.
  std::function<platform::DialogAnswer(const platform::FileDialog&, platform::DialogMode)> dialog;
  std::filesystem::path config_dir;  // empty: platform::config_dir()
  // Relaunch of the program after a GPU loss; empty: self_exe without
  // arguments, detached.
  std::function<void()> relaunch;
  // A fixed scale of the central view's render size, in place of the
  // project's render scale and the adaptive one; empty: those. A harness
  // that never reads the view's pixels draws it small.
  std::optional<float> view_scale;
};

// What the show sends out (app/work/outputs.hpp).
class Outputs;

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

// The edit shell (app/edit_ops.hpp): panels change the project through its
// operations, never by pushing steps themselves.
class App final : public EditShell {
 public:
  // Builds the application in the fixed order (renderer, session, the
  // services, panels, fonts, style, channel, watchers, prefs, script, first
  // document, crash notice, zoom, language). Fails only when the renderer
  // cannot be built.
  static util::Result<std::unique_ptr<App>> new_(CreationContext context);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- messages (app/notifier.hpp)
  Notifier& notifier() { return notifier_; }
  // GL errors nobody else caught.
  void on_gpu_error(std::string_view text);
  // The context was lost (robustness reset status); sets the GPU-lost flag.
  void on_device_lost(std::string_view reason, std::string_view message);

  // ---- documents: opening, saving, the recent list and the preferences,
  // with the workers and the job channel behind them (app/work/documents.hpp)
  Documents& documents() { return documents_; }
  const Documents& documents() const { return documents_; }
  // The test patterns name the screens (edit_ops.hpp): made again.
  void refresh_test_patterns() override;

  // ---- the view's flight (stage_view.cpp) and the GPU-lost dialog
  // Starts the one camera flight from the view camera to `to`, replacing a
  // running one; a camera with a non-finite field is refused.
  void fly_to(const project::Camera& to);
  // Whether the context was lost (on_device_lost); the frame then shows
  // only the GPU-lost dialog.
  bool device_lost() const { return gpu_lost->load(); }

  // ---- the left panel's tabs (Panels::show_tab, app/shell_records.hpp)
  // Switches to `tab` and shows the panels and the left panel; the tab's
  // contents are its panel's (panels().tab(tab)).
  void show_tab(LeftTab tab);

  // ---- object editor (work/object_editing.hpp): selection, operations,
  // undo, picking and the gizmo's drag
  class ObjectEditing& objects() { return *objects_; }
  const ObjectEditing& objects() const { return *objects_; }
  // The edit shell (edit_ops.hpp says what each does). `label` names the
  // step: a key (i18n::key), translated where it is shown. The undo steps
  // go to the object editor's history.
  void push_undo(std::string_view label) override;
  void push_undo_with_screens(std::string_view label, std::vector<project::ScreenConfig> screens_before) override;
  void forget_undo_merge() override;
  void request_rebuild() override;
  void rebind_screen_textures() override;
  void apply_material_edits() override;

  // ---- fonts, their fall-back loaders and the interface zoom
  // (app/font_loader.hpp)
  Fonts& fonts() { return fonts_; }
  const Fonts& fonts() const { return fonts_; }

  // ---- outputs (app/work/outputs.hpp): NDI send, the phone viewer's
  // streams, export runs and the timeline clock
  Outputs& outputs() { return *outputs_; }
  const Outputs& outputs() const { return *outputs_; }
  // ---- Resolume link (work/resolume_link.hpp): its state, operations and watch
  class ResolumeLinkService& resolume() { return *resolume_; }
  const ResolumeLinkService& resolume() const { return *resolume_; }

  // ---- state shared by several panels, the frame driver and the self-test
  session::Session& session() { return *session_; }
  const session::Session& session() const { return *session_; }
  std::chrono::steady_clock::time_point now() const { return session_->now(); }

  // The records App hands the panels that share them (app/shell_records.hpp).
  project::Camera& camera() { return camera_; }  // the view camera
  const project::Camera& camera() const { return camera_; }
  ViewState& view() { return view_; }
  const ViewState& view() const { return view_; }
  // The LED Screens tab's and the pixel map's shared state.
  ScreenMapState& screen_map() { return screen_map_; }
  const ScreenMapState& screen_map() const { return screen_map_; }
  Panels& panels() { return panels_; }
  const Panels& panels() const { return panels_; }
  FrameDriver& driver() { return driver_; }
  const FrameDriver& driver() const { return driver_; }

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

  // ---- the panels (app_panels.cpp adds them to `panels()` in the order the
  // frame draws them; each is also found there with panels().find<T>()).
  // Tests and benchmarks reach them here.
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
  // The job channel's two ends are made first: neither has an empty state.
  explicit App(std::pair<util::Sender<JobResult>, util::Receiver<JobResult>> jobs);
  // Makes every panel with the references it draws from and adds it to
  // `panels_` (app_panels.cpp); App::new_ calls it once the session and the
  // services exist.
  void add_panels();
  // The services' threads stopped and waited for (app.cpp): the end's last
  // step before the members go, once the panels and the chrome have gone.
  void end_services();

  // Declared first, so it goes last: a part whose thread does not stop
  // within its bound hands it to the reaper (a shadow-map job in its cube
  // face, a font loader in its file, a save in its write; slow on a loaded
  // machine), and that happens while the members below go, after the wait
  // in ~App. This waits once more, so that no such thread still runs
  // when the program's end tears down what it uses (the loggers, the task
  // scheduler, the translations).
  struct WorkersReaped {
    WorkersReaped() = default;
    WorkersReaped(const WorkersReaped&) = delete;
    WorkersReaped& operator=(const WorkersReaped&) = delete;
    ~WorkersReaped();
  };
  WorkersReaped workers_reaped_;
  // Made first in App::App: the host answers the documents for the rest
  // of the interface (app/shell_documents.hpp).
  std::unique_ptr<DocumentsHost> documents_host_;
  Documents documents_;

  // The records shared by several panels; declared before the services,
  // which hold references to them.
  project::Camera camera_;
  ViewState view_;
  ScreenMapState screen_map_;
  Panels panels_;
  FrameDriver driver_;

  // What App's construction fills in and hands to the panels it makes.
  std::string adapter_text;  // "{} ({})": renderer and back end
  std::shared_ptr<std::atomic<bool>> gpu_lost = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<gpu::Texture> logo_texture;  // 96 × 96, none when it does not decode
  std::function<platform::DialogAnswer(const platform::FileDialog&, platform::DialogMode)> dialog_runner;
  std::function<void()> relaunch;
  // Requests between panels that App routes: the full-screen state the
  // bar's button asked of the window this frame, and a fixture type whose
  // section the Lights tab opens once, then clears.
  std::optional<bool> fullscreen_request;
  std::optional<std::string> reveal_light_type;

  // The services made once the session is (App::new_).
  std::unique_ptr<ObjectEditing> objects_;
  std::unique_ptr<Outputs> outputs_;
  std::unique_ptr<ResolumeLinkService> resolume_;
  std::unique_ptr<session::Session> session_;
  Notifier notifier_;
  Fonts fonts_;

 public:
  // The self-test runner's state (absent without a script or after its
  // end).
  std::optional<AutotestState> autotest;
  // The normalised object labels the self-test's `objfind` searches, made
  // once per model (app/autotest_matchers.hpp; the class is only declared
  // here).
  std::shared_ptr<const class ObjectLabels> objfind_labels;
  std::weak_ptr<const skp::SkpModel> objfind_model;

 private:
  // The comp picture the pixel map and the LED screen editor share.
  std::unique_ptr<CompPreview> comp_preview_;

  // The frame's chrome, drawn by the frame driver at its steps with the
  // areas of the layout; the tabs and windows are in `panels_`.
  std::unique_ptr<TimelinePanel> timeline_panel_;

  // Frame chrome: top bar, toolbar, left panel, status bar, stage view, view tools
  std::unique_ptr<QuickToolbar> quick_toolbar_;
  std::unique_ptr<TopPanel> top_panel_;
  std::unique_ptr<StatusBar> status_bar_;
  std::unique_ptr<ViewTools> view_tools_;
  std::unique_ptr<StageView> stage_view_;

  // The documents' host answers from the composition's records.
  friend class ShellDocumentsHost;
  // Reached by the tests and benchmarks that stage what App's construction
  // fills in (the adapter's text, a relaunch, a fixture type to reveal).
  friend struct AppTestAccess;
};

}  // namespace tarnis::app
