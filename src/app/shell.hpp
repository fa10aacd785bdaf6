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
//   work/jobs.cpp           the workers and Shell::poll_jobs
//   work/open.cpp           open_path and the model, project, map and song starts
//   work/save.cpp           save_state, Save / Save As, set_language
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
#include "app/pick_target.hpp"
#include "app/top_bar_labels.hpp"
#include "app/work/background_jobs.hpp"
#include "app/work/save_writer.hpp"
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

// ---- jobs

// A picture in 8-bit RGBA, rows top first.
struct RgbaPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// What a file dialog was opened for; the composition purposes name their
// target: comp 0 is the main composition, comp n the extra source n - 1.
enum class DialogPurpose {
  OpenFile,
  LedMapFile,
  Songs,
  SaveProject,
  SaveStill,
  ResolumeXml,
  PatchCsvExport,
  PatchCsvImport,
  CompImage,
  CompVideo,
  Export,
};
struct DialogRequest {
  DialogPurpose purpose = DialogPurpose::OpenFile;
  std::uint32_t comp = 0;  // CompImage / CompVideo: the target
};

struct ModelLoaded {
  std::filesystem::path path;
  std::uint64_t request = 0;  // which start of a load this answers (Work::model_request)
  util::Result<std::shared_ptr<const skp::SkpModel>> model;  // the load time is in the model
  bool stopped = false;  // cancelled while it read: `model` means nothing, and nothing is shown
};
struct ShowBuilt {
  std::shared_ptr<scene::Scene> built;  // shared so the message stays cheap to move
  std::shared_ptr<const skp::SkpModel> model;
  std::uint64_t generation = 0;
  std::shared_ptr<render::PreparedScene> prepared;  // its upload, prepared beside the build
};
struct LedMapRead {
  std::filesystem::path path;
  util::Result<project::LedMap, ledmap::MapError> map;
  // The drawing decoded only in part (a JPEG cut short): held until the
  // user keeps or drops it.
  bool incomplete = false;
  std::optional<std::filesystem::path> copy_made;  // removed when the user drops it
};
struct MapPicture {
  std::filesystem::path path;
  RgbaPicture picture;
};
struct SongDecoded {
  std::filesystem::path path;
  util::Result<std::shared_ptr<const audio::DecodedAudio>> audio;
  std::optional<song::SongAnalysis> analysis;  // none when the job skipped it
  bool autoplay = false;
  double start_at = 0.0;  // seconds: where a song prepared again resumes
};
struct DialogChosen {
  DialogRequest request;
  std::vector<std::filesystem::path> paths;  // empty: cancelled
  bool unavailable = false;                  // no dialog program on this machine
};
using JobResult =
    std::variant<ModelLoaded, ShowBuilt, LedMapRead, MapPicture, SongDecoded, DialogChosen>;

// ---- interface state

// The left panel's tabs, in declaration order (the display order differs).
enum class LeftTab { LedScreens, Tag, Objects, Render, Audience, Cameras, Lights, Effects, Songs, Cinematic };

// A model file the user opened, and what its arrival does to the show.
struct ModelOpen {
  std::filesystem::path path;
  // Into the project that waited for its missing model: the project stays.
  bool into_waiting_project = false;
  // The sample stage: the stage look, and no own file.
  bool sample_stage = false;
  // Goes to the front of the recent list once it has read.
  bool recent = false;
};

// The view camera a project brought: its own (kept when its model arrives),
// or none usable (the model's own camera, else the default, on arrival).
enum class ProjectView { None, Restored, FromModel };

// Work in progress; set by the starter, cleared when the answer arrives.
struct Work {
  bool dialog_open = false;
  bool led_map_loading = false;
  bool rebuild_requested = false;
  bool rebuild_running = false;
  std::uint64_t rebuild_generation = 0;  // a ShowBuilt of another generation is dropped
  std::optional<project::Edits> last_rebuild_edits;
  // A model the user opened: the show it replaces stays whole until the
  // model has read (a failed open changes nothing).
  std::optional<ModelOpen> model_open;
  // Each model load started gets the next number; only the answer to the
  // last one is installed. An older load still reading when the user opened
  // something else would otherwise land in the newer show.
  std::uint64_t model_request = 0;
  std::uint32_t loads_in_flight = 0;  // started and not yet answered
  JobHandle model_load;  // the last load started; cancelled when a newer open supersedes it
  bool keep_project = false;  // the next model keeps the project
  // What the next model's arrival does to the view camera after a project
  // was applied.
  ProjectView project_view = ProjectView::None;
  // The text of the last open that failed; kept in the view's empty-state
  // text and the status bar until an open succeeds or the user dismisses it.
  std::optional<i18n::Deferred> open_failure;
  // The text of the last explicit save that failed; kept in the status bar
  // until a save succeeds or the user dismisses it.
  std::optional<i18n::Deferred> save_failure;
  // What the last project open took out of the project (duplicate screens);
  // kept in the status bar until another project opens or the user
  // dismisses it.
  std::optional<i18n::Deferred> open_notice;
  std::optional<i18n::Deferred> pending_load;  // "Đang đọc {}…", shown in the status bar
  std::optional<std::filesystem::path> pending_song;
  std::optional<std::uint32_t> song_rate_asked;  // the output rate the loaded song was prepared again for
  std::optional<std::filesystem::path> pending_map_picture;
  // A map read from a drawing that decoded only in part, awaiting the
  // user's keep (sent back to be installed) or drop, in the status bar.
  std::optional<LedMapRead> incomplete_led_map;
  std::optional<RgbaPicture> pending_snapshot;
  bool auto_pixel_map = false;     // the composition layout is still the automatic one
  std::uint64_t scene_version = 0;  // cached selection data is recomputed when it changes
};

// Panel and window flags.
struct Panels {
  bool panels_visible = true;
  bool fullscreen = false;
  bool left_panel_open = true;
  bool compmap_open = true;
  LeftTab left_tab = LeftTab::LedScreens;
  bool resolume_window_open = false;
  bool guide_open = false;
  bool ndi_out_open = false;
  bool ndi_settings_open = false;
  bool multi_comp_open = false;
  bool detection_open = false;
  bool wifi_window_open = false;
  bool video_export_open = false;
  bool still_export_open = false;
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

// The object editor: the selection and its group context, the cached
// selection data, the gizmo mode, the paint colour and the undo history.
// Cleared together (clear_object_editor) when another model, the sample
// stage or another project is opened.
struct ObjectEditor {
  std::vector<project::ObjectPath> selection;
  project::ObjectPath group_path;
  objects::SelectionCache cache;
  GizmoMode gizmo_mode = GizmoMode::Move;
  std::array<std::uint8_t, 3> paint_colour{230, 40, 40};
  objects::UndoHistory undo;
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

  // ---- jobs (work/jobs.cpp)
  void poll_jobs();
  // Starts the "rebuild" worker for the generation already in
  // work.rebuild_generation, with copies of the loaded model and the project
  // parts the build needs; the driver sets the flags and the generation.
  void start_rebuild_job(bool edits_unchanged);
  // The map-picture worker (pixel-map panel): decodes, caps the longer side
  // at 4096, sends MapPicture; nothing on failure.
  void start_map_picture(const std::filesystem::path& path);

  // ---- opening (work/open.cpp)
  void open_path(const std::filesystem::path& path);
  // Starts reading a model the user opened; the show changes only when it
  // has read (install_model_open).
  void clear_model_state(const std::filesystem::path& model_path, bool recent = false);
  // What opening `open` does to the show, once its model has read: a new
  // model clears the project's screens, views, tag states, edits and the
  // undo history; the project that waited for its model takes the path.
  void install_model_open(const ModelOpen& open);
  // Any open failed: the toast, and the line the view and the status bar
  // keep until the next successful open.
  void open_failed(i18n::Deferred text);
  void start_model_load(const std::filesystem::path& model_path);
  void open_sample_stage();
  void apply_project(project::Project project, std::optional<std::filesystem::path> own_file);
  void load_led_map(const std::filesystem::path& path);
  void add_songs(const std::vector<std::filesystem::path>& paths);
  void load_song(std::size_t index, bool autoplay);
  // Prepares the loaded song again when the audio device's real rate
  // differs from the rate it was prepared for (a device that reported its
  // rate after the song loaded), keeping its place and play state.
  void prepare_song_for_device_rate();
  void refresh_test_patterns() override;
  void open_file_dialog(DialogRequest request, platform::FileDialog dialog, platform::DialogMode mode);

  // ---- saving (work/save.cpp)
  // Copies the project and the preferences and hands them to the "save"
  // writer; a periodic save (on_exit clear) is skipped while the previous
  // one is still writing; with on_exit set it writes before it returns.
  void save_state(bool on_exit);
  // Writes prefs.json now, after a running autosave.
  void save_prefs();
  // Adds a file that opened to the recent list and writes prefs.json.
  void remember_recent(const std::filesystem::path& path);
  void save_project_to(const std::filesystem::path& path);
  void save_project_as(bool force);
  void set_language(std::string_view code);

  // ---- the view's flight (stage_view.cpp) and the GPU-lost dialog
  // Starts the one camera flight from the view camera to `to`, replacing a
  // running one; a camera with a non-finite field is refused.
  void fly_to(const project::Camera& to);

  // ---- left panel (left_panel.cpp) and its tabs, one file per tab
  // Switches to `tab` and shows the panels and the left panel.
  void show_tab(LeftTab tab);
  // The contents of left tab `tab` (App: each tab is a panel of its own).
  virtual void draw_left_tab(LeftTab tab) = 0;

  // ---- object editor: selection (work/object_selection.cpp), undo
  // (work/undo_redo.cpp), operations (work/object_ops.cpp)
  // A click at pixel (x, y) of the w × h view: picks on the GPU and changes
  // the selection (toggle: Ctrl/Cmd; enter: a double-click).
  void pick_object(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, bool toggle, bool enter);
  // Makes `path` the whole selection and shows the Objects tab.
  void select_object_path(project::ObjectPath path);
  // The selection's data, cached per selection and scene version.
  std::optional<objects::SelectionInfo> selection_info();
  objects::SelectionSources selection_sources() const;
  void clear_object_editor();
  // The Objects tab's tree search goes with the model it searched (App:
  // the tab is a panel of its own).
  virtual void reset_object_search() = 0;
  // The edit shell (edit_ops.hpp says what each does). `label` names the
  // step: a key (i18n::key), translated where it is shown.
  void push_undo(std::string_view label) override;
  void push_undo_with_screens(std::string_view label, std::vector<project::ScreenConfig> screens_before) override;
  void forget_undo_merge() override;
  void request_rebuild() override;
  void rebind_screen_textures() override;
  // The settings that a Resolume apply or follow changes beside the screens
  // (comp size, followed file, layout mode), as they are now.
  objects::UndoSettings undo_settings() const;
  // A step of a change that sets those settings too: `settings` and
  // `screens_before` as they were before it (the screen list as it is now
  // when none is given).
  void push_undo_with_settings(std::string_view label, objects::UndoSettings settings,
                               std::optional<std::vector<project::ScreenConfig>> screens_before = std::nullopt);
  void undo_redo(bool redo);
  void transform_selected(const glm::mat4& transform, std::string_view label);
  void delete_selected();
  void duplicate_selected();
  void toggle_hide_selected();
  void revert_selected();
  // Paints the selection with `paint_colour`, or removes its paint.
  void paint_selected(bool paint);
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

  // ---- picking in the view (work/picking.cpp)
  // A GPU pick at pixel (px, py) of the w × h view for the select-object
  // popup (Shift+click, secondary click, long touch at `pointer`, points).
  void pick_at_pixel(glm::vec2 pointer, std::uint32_t px, std::uint32_t py, std::uint32_t w, std::uint32_t h);
  // The light fixture of the picked chain `levels` (none without a light
  // engine or a match), with its patch from the project's fixture types.
  std::optional<FixtureHit> fixture_at_path(std::span<const PathLevel> levels) const;
  // The object path a non-zero, non-screen pick id names: a light body's
  // fixture's path or a scene instance's path. Ask right after the pick,
  // as the next frame replaces the renderer's tables.
  std::optional<std::span<const std::uint64_t>> picked_object_path(std::uint32_t id);

  // ---- the quick toolbar's effects menu (the Effects tab draws it)
  // The body of the quick toolbar's "🎆" drop-down.
  virtual void effects_menu() = 0;


  // ---- LED Screens tab (app/led_screens_tab.hpp)
  // Buttons outside the tab that made their own undo step for the screen
  // list (the Resolume slice rows): the tab takes its copy of the list again,
  // so that its end-of-frame step does not record the same change twice.
  virtual void retake_screen_snapshot() = 0;

  // ---- pixel map panel (app/pixel_map_panel.hpp; App hands these to it)
  // The comp atlas as the GUI's texture: a one-level, non-sRGB view of a
  // reduced level, made again when the renderer makes a new atlas (0: no
  // atlas). The screen editor's crop section shows it too.
  virtual render::GuiTexture comp_preview_texture() = 0;
  // A new LED map was installed: the pixel map shows the map's picture
  // again, its view fitted.
  virtual void pixel_map_show_new_map() = 0;

  // ---- LED map rows of the LED Screens tab (led_map_rows.cpp)
  // The main comp shows the map's own picture.
  bool map_projected() const;
  // ---- outputs (app/work/outputs.hpp): NDI send, the phone viewer's
  // streams, export runs and the timeline clock
  Outputs& outputs() { return *outputs_; }
  const Outputs& outputs() const { return *outputs_; }
  // ---- Resolume link (work/resolume_link.cpp)
  // The link state, made on first use with the process's own folder lookup.
  struct ResolumeLink& resolume_link();
  // Back to nothing loaded (another project was opened); the lookup stays.
  void reset_resolume_link();
  // Rescans the media server's folders; without `force` at most every 5 s.
  void refresh_resolume_files(bool force);
  // Reads a set-up and links the screens to its slices in the window's list;
  // no screen changes. False (status and toast) on failure.
  bool import_resolume_xml(const std::filesystem::path& path);
  // Opens the window, loading the followed or the newest file when nothing
  // is loaded.
  void reimport_resolume_xml();
  // Forced rescan and import of the newest file.
  void find_resolume_and_import();
  // An ".xml" opened or chosen: the layout stops being automatic, the file
  // is imported and the window opens when that worked.
  void open_resolume_xml(const std::filesystem::path& path);
  // The automatic assignment again (a set-up must be loaded).
  void relink_resolume();
  // Writes the links into the screens as one undo step and follows the file.
  void apply_resolume_links();
  // Once per frame: takes the followed file's saves (checked every 1.5 s).
  void update_from_resolume();
  // Reads the followed file now, whatever its time and the follow switch.
  void rematch_resolume();
  // ---- self-test commands (autotest_look.cpp, autotest_stage.cpp)
  // The camera a script falls back on: the FOH preset of the built stage,
  // else the model's own view, else an overview of the scene's bounds (the
  // overview preset when there is one), else a plain view of the origin.
  project::Camera autotest_camera() const;

  // ---- state shared by several panels, the frame driver and the self-test
  session::Session& session() { return *session_; }
  const session::Session& session() const { return *session_; }
  std::chrono::steady_clock::time_point now() const { return session_->now(); }

  util::Sender<JobResult> job_tx;
  util::Receiver<JobResult> job_rx;
  // The workers that answer on job_tx: named, reaped by poll_jobs, stopped
  // and joined (bounded) when the shell goes.
  BackgroundJobs background_jobs;

  std::string adapter_text;                                         // "{} ({})": renderer and back end
  std::shared_ptr<std::atomic<bool>> gpu_lost = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> resolume_running;              // the "resolume-watch" thread's flag
  resolume::Watcher resolume_watch;  // dropping it stops and joins the thread

  std::shared_ptr<gpu::Texture> logo_texture;     // 96 × 96, none when it does not decode
  std::shared_ptr<gpu::Texture> map_picture_texture;  // "ledmap", for the pixel-map panel

  std::filesystem::path config_dir;
  std::filesystem::path autosave_path;
  std::filesystem::path prefs_path;
  project::AppPrefs prefs;
  SaveWriter saves;  // the autosave's writer

  project::Camera camera;  // the view camera
  ViewState view;
  ObjectEditor editor;
  // The running gizmo drag; none between drags.
  std::optional<objects::GizmoDrag> gizmo_drag;
  // A rebuilt scene was installed while a drag ran: the next input pass
  // hands the drag's instances of the new scene to the renderer again.
  bool scene_reinstalled = false;
  // The full-screen state the bar's button asked of the window this frame.
  std::optional<bool> fullscreen_request;
  FontState fonts;
  // The last select-object pick; the "Chọn vật thể" popup shows it while
  // present and closes by clearing it.
  std::optional<PickTarget> pick_target;
  PlacementIndex pick_index;  // the picks' look-up of placements by identifier
  std::optional<std::size_t> selected_screen;
  // A fixture type whose section the Lights tab opens once, then clears.
  std::optional<std::string> reveal_light_type;
  // The comp the pixel map shows: 0 the main comp, k extra comp k.
  std::uint32_t pixel_map_comp = 0;
  // The LED map: clicking a region on the pixel map assigns it; the path of
  // the picture in map_picture_texture.
  bool map_assign_mode = false;
  std::optional<std::filesystem::path> map_picture_path;
  // Made in App::new_ once the session is there.
  std::unique_ptr<Outputs> outputs_;
  // The Resolume link (app/resolume_ui/link_state.hpp); none of it is saved.
  std::shared_ptr<struct ResolumeLink> resolume_link_;
  Work work;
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
