#pragma once
// The App's composition root: it owns the show session, the services (the
// documents with the job channel to the workers, the object editor, the
// Resolume link, the outputs, the notices, the fonts) and the records
// several panels share, and answers the edit shell. `App` (app/app.hpp) derives from it
// and adds the window's frame driver and the panels. No panel sees it: a
// panel is a class of its own handed by reference the services and records
// it uses (app_panels.cpp makes each one), so it can be built in a test
// without a window and a change to one panel rebuilds that panel, not the
// whole interface.
//
// How to extend it. A panel keeps its own state inside its class, in its
// own header, included only by its files, App's panel list and its tests.
// State a second panel reads or writes stays here with the shared records
// (Panels, ViewState, FrameDriver, ScreenMapState...); a service's state is
// the service's, read through its const views and changed through its
// named calls. Pure rules (layouts, labels, pacing) are free functions
// beside the panel so tests can check them without a frame.
//
// The operations live in per-area files:
//   app.cpp                 construction, notify, GPU callbacks
//   shell_documents.cpp     the documents' host and the edit shell's follow-ups
//   work/documents.hpp      opening, saving and their workers (Documents)
// The files of app/work/ are the shell's work below the interface (jobs,
// opening, saving, the phone viewer's and NDI outputs' streams, export
// runs): they include no ImGui, no SDL and no panel's drawing code, which
// tests/layers checks.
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

// The shell of the edit operations (app/edit_ops.hpp): panels change the
// project through those, never by pushing steps themselves.
class Shell : public EditShell {
 public:
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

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

 private:
  // Declared first, so it goes last: a part whose thread does not stop
  // within its bound hands it to the reaper (a shadow-map job in its cube
  // face, a font loader in its file, a save in its write; slow on a loaded
  // machine), and that happens while the members below go, after the wait
  // in ~Shell. This waits once more, so that no such thread still runs
  // when the program's end tears down what it uses (the loggers, the task
  // scheduler, the translations).
  struct WorkersReaped {
    WorkersReaped() = default;
    WorkersReaped(const WorkersReaped&) = delete;
    WorkersReaped& operator=(const WorkersReaped&) = delete;
    ~WorkersReaped();
  };
  WorkersReaped workers_reaped_;
  // Made first in Shell::Shell: the host answers the documents for the rest
  // of the interface (app/shell_documents.hpp).
  std::unique_ptr<DocumentsHost> documents_host_;
  Documents documents_;

 public:
  // ---- the view's flight (stage_view.cpp) and the GPU-lost dialog
  // Starts the one camera flight from the view camera to `to`, replacing a
  // running one; a camera with a non-finite field is refused.
  void fly_to(const project::Camera& to);
  // Whether the context was lost (on_device_lost); the frame then shows
  // only the GPU-lost dialog.
  bool device_lost() const { return gpu_lost->load(); }

  // ---- the left panel's tabs (Panels::show_tab, app/shell_records.hpp)
  // Switches to `tab` and shows the panels and the left panel; the tab's
  // contents are its panel's (panels.tab(tab)).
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

 private:
  // Declared before the services, which hold references to them.
  project::Camera camera_;
  ViewState view_;
  ScreenMapState screen_map_;
  Panels panels_;
  FrameDriver driver_;

 protected:
  // The job channel's two ends are made first: neither has an empty state.
  explicit Shell(std::pair<util::Sender<JobResult>, util::Receiver<JobResult>> jobs);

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

 private:
  Fonts fonts_;

  // The documents' host answers from the composition's records.
  friend class ShellDocumentsHost;
  // Reached by the tests and benchmarks that stage what App's construction
  // fills in (the adapter's text, a relaunch, a fixture type to reveal).
  friend struct ShellTestAccess;
};

// ---- pure rules (each beside the file that uses it)

// The built-in sample stage for kSampleStagePath, else the file read with
// its textures.
util::Result<std::shared_ptr<const skp::SkpModel>> open_model(const std::filesystem::path& path);

}  // namespace tarnis::app
