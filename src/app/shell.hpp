#pragma once
// The App as its panels see it: the show session, the job channel to the
// workers, the state several panels share and the operations any panel may
// ask for (open, save, notify, select, fly, undo). `App` (app/app.hpp)
// derives from it and adds the window's frame driver and the panels; a
// panel is a class of its own that is handed this shell by reference, so a
// change to one panel rebuilds that panel, not the whole interface.
//
// How to extend it. A panel keeps its own state inside its class, in its
// own header, included only by its files, App's panel list and its tests.
// State a second panel reads or writes stays here with the shared records
// (Work, Panels, ViewState, FrameDriver...). Pure rules (layouts, labels,
// pacing) are free functions beside the panel so tests can check them
// without a frame.
//
// The operations live in per-area files:
//   app.cpp                 construction, notify, GPU callbacks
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

// ---- product texts, byte for byte
inline constexpr std::string_view kProductName = "Velmora Stage";
inline constexpr std::string_view kProductVersion = "0.11.0";
inline constexpr std::string_view kProductWithVersion = "Velmora Stage 0.11.0";
inline constexpr std::string_view kDataFolderName = "VelmoraStageDemo";
inline constexpr std::string_view kProjectFilterName = "Velmora Stage project";
inline constexpr std::string_view kAutosaveName = "last_session.tarnis.json";
inline constexpr std::string_view kPrefsName = "prefs.json";

// ---- interface state

// The panels (app/panel.hpp: each keeps its own open flag; App adds them)
// and what the frame shows of them.
struct Panels : PanelList {
  bool panels_visible = true;
  bool fullscreen = false;
  LeftTab left_tab = LeftTab::LedScreens;
  PanelSizes sizes;  // the resizable panels
};

// The central view's own state: the flight, the texture ImGui paints, the
// pointer gestures that span frames and the Cameras tab's inputs.
struct ViewState {
  std::optional<CameraFlight> flight;
  // The renderer's output as the GUI's texture, and the renderer's target
  // generation when it was taken; taken again only when the view size or
  // the generation changes.
  render::GuiTexture texture = 0;
  std::uint64_t texture_source = 0;
  std::uint64_t texture_takes = 0;  // how often it was taken (tests, benchmarks)
  // The next click places custom performer `placing_index`.
  bool placing_performer = false;
  std::size_t placing_index = 0;
  TouchTracker touch;
  bool double_press = false;  // ImGui saw a double-click press on the view
  // The rectangle the view took this frame, points.
  AreaRect rect;
  // Shared by the turn buttons of the Cameras, Objects and LED Screens
  // tabs; degrees, not saved.
  float turn_step = 15.0f;
};

// The per-frame driver's clocks and the central view's bookkeeping.
struct FrameDriver {
  using TimePoint = std::chrono::steady_clock::time_point;
  bool saved_after_gpu_loss = false;
  TimePoint frame_started{};
  TimePoint last_view_render{};  // written by the stage view and the frame driver
  TimePoint last_view_update{};  // time base of the view's update interval
  std::optional<float> render_interval;  // seconds between the last two renders; taken once per frame
  float smoothed_fps = 0.0f;
  bool new_view_frame = false;
  std::uint32_t view_width = 0;  // pixel size of the central view
  std::uint32_t view_height = 0;
  bool has_view_texture = false;  // the view has been rendered at least once
  std::optional<std::pair<std::uint32_t, std::uint32_t>> real_comp_size;
  std::string title_shown;
  TimePoint last_autosave{};
  std::uint32_t caught_errors = 0;
  FrameStats stats;
  std::optional<perf::PerfLog> perf_log;
  std::chrono::duration<double> next_repaint{0.0};  // the last repaint delay asked for (tests read it)
  // Full screen as the frame began: Escape leaves full screen in the
  // shortcuts, before the stage view reads its own Escape.
  bool fullscreen_at_start = false;
  // Height in pixels of the bottom status bar drawn this frame (0 when the
  // panels are hidden): the central view fills the rest of the window.
  float status_bar_height = 0.0f;
  // This frame's panel areas, points.
  AreaLayout layout;
};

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
};

// The panels' own state, each in its panel's header.
struct NdiOutState;           // app/ndi_ui/ndi_out_slot.hpp
struct WifiViewerState;       // app/wifi_viewer.hpp
struct CameraTimelineState;   // app/timeline_ui/timeline_state.hpp
struct ExportState;           // app/timeline_ui/export_state.hpp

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
  // Made first in Shell::Shell: the host answers the documents for the rest
  // of the interface (app/shell_documents.hpp).
  std::unique_ptr<DocumentsHost> documents_host_;
  Documents documents_;

 public:
  // ---- the view's flight (stage_view.cpp) and the GPU-lost dialog
  // Starts the one camera flight from the view camera to `to`, replacing a
  // running one; a camera with a non-finite field is refused.
  void fly_to(const project::Camera& to);

  // ---- left panel (left_panel.cpp) and its tabs, one file per tab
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




  // ---- fonts and their fall-back loader (fonts.cpp, font_loader.cpp)
  // Starts a "fonts" loader for the current language at `ui_zoom`, when a
  // candidate exists or `base_changes` (the zoom changed: the base set is
  // rebuilt at its size even without candidates).
  void start_font_loader(bool base_changes);
  // The interface zoom (strictly between 0.3 and 3.0; anything else is
  // ignored): taken at once; the style and the fonts at its size come with
  // the loader's set.
  void apply_zoom(float zoom);
  // Swaps in a loader's set (poll_fonts) unless a newer loader started.
  void install_fonts(FontsLoaded set);
  // Takes in the loaders' finished sets, and one held back while a font
  // was pushed; once a frame, before the first window.
  void poll_fonts();


  // ---- LED map rows of the LED Screens tab (led_map_rows.cpp)
  // The main comp shows the map's own picture.
  bool map_projected() const;
  // ---- export windows and runs (timeline_ui/export_*.cpp)
  // The still window's settings; not saved.
  enum class StillFormat : std::uint8_t { Png, Jpeg, Hdr, Exr };
  struct StillSettings {
    std::uint32_t width = 3840;
    std::uint32_t height = 2160;
    std::uint32_t samples = 16;
    float exposure_time = 2.0f;  // seconds of a long exposure
    float trail = 0.6f;          // 0..1: from the samples' mean toward their brightest
    StillFormat format = StillFormat::Png;
    bool long_exposure = false;
  };
  // The one running export (app/work/export_job.hpp).
  struct ExportJob;
  // What the open save dialog is for: a video (format: an ExportFormat) or
  // a still (a StillFormat).
  struct PendingExport {
    bool still = false;
    std::uint8_t format = 0;
  };
  // The export frame step's two GPU steps: render one sample into the
  // export view (false: nothing drawn) and read its picture back (none: no
  // such view). Empty members use the session and the renderer; tests put
  // failures and wrong sizes here.
  struct ExportSampler {
    std::function<bool(const project::Camera& camera, std::uint32_t width, std::uint32_t height, float time,
                       std::array<float, 2> jitter)>
        render;
    std::function<std::optional<RgbaPicture>()> read_back;
  };
  // Checks the request and makes the export job writing to `path`; the
  // error text otherwise (nothing changed then). A running job is first
  // ended as a cancel would end it.
  std::optional<std::string> start_export(bool still, std::uint8_t format, const std::filesystem::path& path);
  // Finishes a job taken out of the shell: the MP4 closed, the buffers freed;
  // the output path (a sequence's first file), or the finishing error.
  util::Result<std::filesystem::path> take_export_result(ExportJob&& job);
  // Drops the job and the show-time override, frees the export view and
  // reports the result ("Đã xuất: {}", for a sequence its folder and first
  // file, or "Không render được: {e}").
  void finish_export(const util::Result<std::filesystem::path>& result, bool sequence = false);
  // Ends the running job with `reason` as its error (failures).
  void stop_export(std::string reason);
  // Ends the running job at the user's word: what was written stays (a
  // partial MP4 plays, a sequence's files are there) and the toast says
  // where, or that nothing was written.
  void cancel_export();
  // Step 16 while a job runs: samples within the step's time budget, and
  // at most one output frame finished.
  void export_frame_step();
  // An output frame has some of its samples and not all: the screens'
  // inputs keep their pictures until it is finished, as if its samples had
  // been rendered in one go.
  bool export_between_samples() const;
  // ---- the camera timeline's playhead (timeline_ui/timeline_clock.cpp)
  // The playhead (and a followed song and the view) to time t within 0..L.
  void timeline_seek(float t);
  // One tick of the playhead clock (no export running).
  void timeline_clock_step();
  // The show length L with the player's song.
  float timeline_length() const;
  // The song the timeline follows (in the player, with samples, `follow` of
  // the song list on): its length in seconds; none otherwise.
  std::optional<double> followed_song_length() const;
  // ---- Resolume link (work/resolume_link.hpp): its state, operations and watch
  class ResolumeLinkService& resolume() { return *resolume_; }
  const ResolumeLinkService& resolume() const { return *resolume_; }
  // ---- phone viewer (work/wifi_streams.cpp)
  // Starts the viewer's server from the project's viewer settings; a failed
  // start keeps its message in WifiViewerState::error and says it.
  void start_remote_server();
  // Stops it, abandons the read-backs in flight and frees the own views.
  void stop_remote_server();
  // The per-frame step: steering, presets, landed pictures to the encoders,
  // the mirror picture and the own views. Nothing without a server.
  void update_remote_streams();
  // Renders the due own views of `plans` within this frame's budget and
  // starts their read-backs (part of update_remote_streams).
  void render_own_views(std::vector<remote::FreeViewPlan>& plans, float show_time);
  // ---- self-test commands (autotest_look.cpp, autotest_stage.cpp)
  // The camera a script falls back on: the FOH preset of the built stage,
  // else the model's own view, else an overview of the scene's bounds (the
  // overview preset when there is one), else a plain view of the origin.
  project::Camera autotest_camera() const;
  // ---- NDI outputs (ndi_ui/): the sending every frame
  // One running output; app/ndi_ui/ndi_out_slot.hpp.
  struct NdiOutputSlot;
  // The picture size `output` sends: within the device's limit, a comp
  // fitted into its box, both sides even and at least 2.
  std::pair<std::uint32_t, std::uint32_t> ndi_output_send_size(const project::NdiOutput& output);
  // One frame of every enabled output: senders started and stopped, read
  // pictures handed over, new read-backs started at each output's rate.
  void send_ndi_outputs();
  // The off-screen view ids the enabled camera outputs render into.
  static std::vector<std::uint64_t> ndi_output_view_ids(std::span<const project::NdiOutput> outputs);

  // ---- export pictures (work/capture_hdr.cpp)
  // A view's linear colour: R, G, B floats per pixel, rows top first.
  struct HdrPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<float> rgb;
  };
  // The linear colour of off-screen view `view_id` as last rendered (it
  // renders nothing): its "hdr" target read back, negatives and NaN as 0.
  // None for an id without a saved view or a failed read-back.
  std::optional<HdrPicture> capture_view_hdr(std::uint64_t view_id);

  // ---- state shared by several panels, the frame driver and the self-test
  session::Session& session() { return *session_; }
  const session::Session& session() const { return *session_; }
  std::chrono::steady_clock::time_point now() const { return session_->now(); }

  std::string adapter_text;                                         // "{} ({})": renderer and back end
  std::shared_ptr<std::atomic<bool>> gpu_lost = std::make_shared<std::atomic<bool>>(false);

  std::shared_ptr<gpu::Texture> logo_texture;     // 96 × 96, none when it does not decode
  std::shared_ptr<gpu::Texture> map_picture_texture;  // "ledmap", for the pixel-map panel

  project::Camera camera;  // the view camera
  ViewState view;
  // The object editor; made once the session is (App::new_).
  std::unique_ptr<ObjectEditing> objects_;
  // The camera timeline bar is shown ("⏱ Timeline").
  bool show_timeline = false;
  // The full-screen state the bar's button asked of the window this frame.
  std::optional<bool> fullscreen_request;
  FontState fonts;
  std::optional<std::size_t> selected_screen;
  // A fixture type whose section the Lights tab opens once, then clears.
  std::optional<std::string> reveal_light_type;
  // The comp the pixel map shows: 0 the main comp, k extra comp k.
  std::uint32_t pixel_map_comp = 0;
  // The LED map: clicking a region on the pixel map assigns it; the path of
  // the picture in map_picture_texture.
  bool map_assign_mode = false;
  std::optional<std::filesystem::path> map_picture_path;
  // The running export (at most one); none while idle.
  std::shared_ptr<ExportJob> export_job;
  // The Resolume link; made once the session is (App::new_).
  std::unique_ptr<ResolumeLinkService> resolume_;
  // The phone viewer's running server (none while viewing is off); the
  // rest of its state is WifiViewerState.
  std::optional<remote::RemoteServer> remote_server;

  // ---- each panel's own state, reached only by its panel's files and their
  // tests; made in Shell::Shell. The types are only named here (see the top of
  // this file), each is declared in the header given beside its name above.
  std::unique_ptr<NdiOutState> ndi_out;
  std::unique_ptr<WifiViewerState> wifi;
  std::unique_ptr<CameraTimelineState> camera_timeline;
  std::unique_ptr<ExportState> export_state;

  Panels panels;
  FrameDriver driver;
  float ui_zoom = 1.0f;  // the interface zoom in force

  std::function<platform::DialogAnswer(const platform::FileDialog&, platform::DialogMode)> dialog_runner;
  std::function<void()> relaunch;

 protected:
  // The job channel's two ends are made first: neither has an empty state.
  explicit Shell(std::pair<util::Sender<JobResult>, util::Receiver<JobResult>> jobs);
  std::unique_ptr<session::Session> session_;
  Notifier notifier_;
};

// ---- pure rules (each beside the file that uses it)

// The built-in sample stage for kSampleStagePath, else the file read with
// its textures.
util::Result<std::shared_ptr<const skp::SkpModel>> open_model(const std::filesystem::path& path);

// The window title: "Velmora Stage", then " — " and the project file's name,
// else the model file's name.
std::string window_title(const std::optional<std::filesystem::path>& own_file,
                         const std::optional<std::filesystem::path>& model_path);

}  // namespace tarnis::app
