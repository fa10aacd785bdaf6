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
};
struct ShowBuilt {
  std::shared_ptr<scene::Scene> built;  // shared so the message stays cheap to move
  std::shared_ptr<const skp::SkpModel> model;
  std::uint64_t generation = 0;
};
struct LedMapRead {
  std::filesystem::path path;
  util::Result<project::LedMap> map;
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
    std::variant<ModelLoaded, ShowBuilt, LedMapRead, MapPicture, SongDecoded, DialogChosen, FontsLoaded>;

// ---- interface state

// The left panel's tabs, in declaration order (the display order differs).
enum class LeftTab { LedScreens, Tag, Objects, Render, Audience, Cameras, Lights, Effects, Songs, Cinematic };

// A message shown over the bottom of the window for 8 s (and kept in the
// session's status log).
struct Toast {
  // Kept in the source language and translated where drawn, so that a
  // language switch while it shows reaches it.
  std::vector<i18n::Deferred> parts;
  std::chrono::steady_clock::time_point shown_at;

  std::string shown() const { return i18n::shown(parts); }
};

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
  std::optional<i18n::Deferred> pending_load;  // "Đang đọc {}…", shown in the status bar
  std::optional<std::filesystem::path> pending_song;
  std::optional<std::uint32_t> song_rate_asked;  // the output rate the loaded song was prepared again for
  std::optional<std::filesystem::path> pending_map_picture;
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
  std::string new_view_name;  // the Cameras tab's name for the next saved view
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

// The self-test runner's state (absent without a script or after its end).
struct AutotestState {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::vector<std::string> lines;
  std::optional<std::filesystem::path> shot_path;
  std::optional<std::string> wait_word;  // "map", "load", "signal", "song", "export", "fonts", "ndi"
  TimePoint wait_deadline{};
  TimePoint sleep_until{};
  std::size_t next_line = 0;
  std::uint32_t retries = 0;
  TimePoint shot_asked{};  // when the pending screenshot was asked for
  // The step of the frame before and the longest time between two steps,
  // logged when the script ends: a stalled frame shows there.
  std::optional<TimePoint> last_step;
  std::chrono::steady_clock::duration slowest_frame{};
  // `waitframes`: frames still to draw at one unchanged window size (and at
  // the size `winsize` asked for, once asked), and the size of the last one.
  std::uint32_t frames_to_wait = 0;
  std::optional<std::pair<float, float>> asked_size;
  std::pair<float, float> last_size{0.0f, 0.0f};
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

struct ScreenTabFrame;        // app/screen_tab.hpp
struct LightTabRequests;      // app/lights_tab_rules.hpp
struct SongListRequests;      // app/song_rules.hpp
struct CueRequests;           // app/song_rules.hpp
// The panels' own state, each in its panel's header.
struct PixelMapPanelState;    // app/pixel_map_panel.hpp
struct NdiOutState;           // app/ndi_ui/ndi_out_slot.hpp
struct WifiViewerState;       // app/wifi_viewer.hpp
struct DetectionWindowState;  // app/detection_window.hpp
struct MultiCompWindowState;  // app/multi_comp_window.hpp
struct CameraTimelineState;   // app/timeline_ui/timeline_panel.hpp
struct ObjectsTabState;       // app/objects_tab_rules.hpp
struct ObjectPickerState;     // app/picker_rules.hpp
struct LightsTabState;        // app/lights_tab_rules.hpp
struct SongsTabState;         // app/song_rules.hpp
struct AudienceTabState;      // app/audience_rules.hpp
struct ExportState;           // app/timeline_ui/export_state.hpp
struct LedScreensTabState;    // app/screen_tab.hpp

// The shell of the edit operations (app/edit_ops.hpp): panels change the
// project through those, never by pushing steps themselves.
class Shell : public EditShell {
 public:
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // ---- messages (app.cpp)
  // Status-log line plus the toast. A message of the program's own
  // templates comes as deferred parts; a finished text is shown as it is.
  void notify(i18n::Deferred message);
  void notify(std::vector<i18n::Deferred> parts);
  void notify(std::string text);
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

  // ---- per frame (stage_view.cpp, status_bar.cpp)
  // The central 3D view in `region` (points): flight, navigation, picks,
  // pacing, the picture and its texts.
  void stage_view(Frame& frame, const AreaRect& region);
  // Starts the one camera flight from the view camera to `to`, replacing a
  // running one; a camera with a non-finite field is refused.
  void fly_to(const project::Camera& to);
  void status_bar();
  void toast_area();
  void gpu_lost_dialog(Frame& frame);

  // ---- left panel (left_panel.cpp) and its tabs, one file per tab
  // Switches to `tab` and shows the panels and the left panel.
  void show_tab(LeftTab tab);
  // The side panel in `region`, its resize edge, and the strip that reopens
  // it while collapsed.
  void left_panel(const AreaRect& region);
  // The scroll area's contents: the dispatcher.
  void left_panel_contents();
  void left_panel_tabs();
  // The contents of left tab `tab` (App: each tab is a panel of its own).
  virtual void draw_left_tab(LeftTab tab) = 0;
  void led_screens_tab();
  void objects_tab();
  void render_tab();
  void audience_tab();
  void cameras_tab();
  void lights_tab();
  void effects_tab();
  void songs_tab();
  void cinematic_tab();
  // Orders a song's cues by time, stably; a NaN time sorts last.
  static void sort_list(project::SongShow& song);

  // ---- Cameras tab (cameras_tab.cpp)
  void camera_preset_buttons();
  void camera_turn_section();
  void saved_view_row(std::size_t index, std::optional<std::size_t>& fly, std::optional<std::size_t>& remove);
  void save_view_row();
  // "Bước" and the chips 1°, 5°, 15°, 45°, 90° bound to `step` (degrees).
  void turn_step_row(float& step);

  // ---- object editor: selection (object_selection.cpp), undo
  // (undo_redo.cpp), operations (object_ops.cpp), rows (object_rows.cpp)
  // A click at pixel (x, y) of the w × h view: picks on the GPU and changes
  // the selection (toggle: Ctrl/Cmd; enter: a double-click).
  void pick_object(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, bool toggle, bool enter);
  // Makes `path` the whole selection and shows the Objects tab.
  void select_object_path(project::ObjectPath path);
  // The selection's data, cached per selection and scene version.
  std::optional<objects::SelectionInfo> selection_info();
  objects::SelectionSources selection_sources() const;
  void clear_object_editor();
  // The edit shell (edit_ops.hpp says what each does). `label` names the
  // step: a key (i18n::key), translated where it is shown.
  void push_undo(std::string_view label) override;
  void push_undo_with_screens(std::string_view label, std::vector<project::ScreenConfig> screens_before) override;
  void forget_undo_merge() override;
  void request_rebuild() override;
  void rebind_screen_textures() override;
  void undo_redo(bool redo);
  void transform_selected(const glm::mat4& transform, std::string_view label);
  void delete_selected();
  void duplicate_selected();
  void toggle_hide_selected();
  void revert_selected();
  // Paints the selection with `paint_colour`, or removes its paint.
  void paint_selected(bool paint);
  void apply_material_edits() override;
  void object_axis_buttons();
  // `all_hidden`: every selected object is hidden (the button shows them).
  void object_actions(bool all_hidden);
  void object_paint_row();

  // ---- gizmo (gizmo.cpp): the input pass (draw false) answers whether
  // it took the pointer; the paint pass (draw true) draws the handles.
  bool gizmo(bool draw);

  // ---- Objects tab (objects_tab.cpp)
  // Undo, redo and the three gizmo tools.
  void object_tool_buttons();
  // "▲ Cấp trên", "▼ Cấp dưới", "Bỏ chọn (Esc)" and "🎯 Nhìn tới".
  void object_level_buttons();
  // One material of the selection, `index` into the current model's
  // materials: its colour, name, picture removal and revert.
  void material_row(std::uint32_t index);
  // The colour picked for a material: one undo step, the model recoloured
  // at once without a rebuild.
  void recolour_material(const std::string& name, const project::EditColor& rgb);

  // ---- object tree and edited list (object_tree.cpp)
  // The last sections of the Objects tab: the "Hiện tất cả" / "Bỏ hết chỉnh
  // sửa" row, the edited list and the object tree with its search.
  void object_tree_sections();
  void object_edit_buttons();
  void edited_list();
  void object_tree_section();
  // The rows of `definition`'s children in `model`; `path` (the
  // definition's instance) is used as a stack and left as it came.
  void object_tree(const skp::SkpModel& model, std::uint32_t definition, project::ObjectPath& path, int depth);
  // A group's header row: the open/close toggle and its selectable label.
  // True when the group is open.
  bool object_tree_row(const std::string& label, bool selected, const project::ObjectPath& path);
  void edited_object_row(const skp::SkpModel& model, const project::ObjectEdit& edit);
  void duplicate_row(const skp::SkpModel& model, const project::Duplicate& duplicate);
  void material_edit_row(const project::MaterialEdit& edit);
  // The hits of ObjectsTabState::tree_search_cache as selectable rows.
  void tree_search_hits();

  // ---- top bar (top_bar*.cpp)
  // The top panel's contents (identity, file and comp controls, switches,
  // menus) above the quick toolbar.
  void top_panel_body();
  // The bar row: identity, file group, composition group, view and windows.
  void top_bar();
  void top_bar_files(WrapRow& row);
  void top_bar_comp(WrapRow& row);
  // The recent-files menu's body; a click puts its path in `chosen`.
  void recent_menu(const std::vector<std::filesystem::path>& paths, std::optional<std::filesystem::path>& chosen);
  // Reads back the view, keeps it in work.pending_snapshot and asks for a
  // file name (no dialog while another is open).
  void take_snapshot();
  void zoom_menu();
  // The language menu's body; a click puts its code in `chosen`.
  void language_menu(std::string_view current, std::optional<std::string>& chosen);
  // The quick guide window, while panels.guide_open.
  void quick_guide_window();
  // The guide's scroll area, at most 560 points high.
  void quick_guide_content();

  // ---- left tab bar and quick toolbar (left_panel.cpp, quick_toolbar.cpp)
  // The row of tabs above the left panel's contents.
  void left_tab_bar();
  // The row of show switches under the top bar.
  void quick_toolbar();

  // ---- fonts and their fall-back loader (fonts.cpp, font_loader.cpp)
  // Starts a "fonts" loader for the current language at `ui_zoom`, when a
  // candidate exists or `base_changes` (the zoom changed: the base set is
  // rebuilt at its size even without candidates).
  void start_font_loader(bool base_changes);
  // The interface zoom (strictly between 0.3 and 3.0; anything else is
  // ignored): taken at once; the style and the fonts at its size come with
  // the loader's set.
  void apply_zoom(float zoom);
  // Swaps in a loader's set (Shell::poll_jobs) unless a newer loader started.
  void install_fonts(FontsLoaded set);

  // ---- picking in the view (picking.cpp)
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

  // ---- Lights tab (lights_tab.cpp), its fixture-type rows
  // (light_fixture_row.cpp) and the built-in show section (builtin_show.cpp)
  // The "Mạng Art-Net / sACN" section's body.
  void dmx_network_section(bool& artnet, bool& sacn, bool& artnet_from_zero);
  // The "Patch DMX" row: re-patch, CSV export and import.
  void patch_buttons(LightTabRequests& requests);
  // One collapsing section per fixture group of the light engine that has a
  // type; `overlapping` holds the keys of overlapping types, `reveal` the
  // key whose section opens on this frame.
  void light_type_list(std::span<const std::string> overlapping, const std::optional<std::string>& reveal,
                       LightTabRequests& requests);
  // One fixture type's body; `index` is its group's place in the engine,
  // `test_key` the engine's type under test, `not_light` the tab's request.
  void light_fixture_row(project::TypeConfig& type, std::optional<std::string>& test_key,
                         const lights::detect::FixtureGroup& group, std::optional<std::string>& not_light,
                         std::size_t index);
  // The same with the type's channel count (lights::footprint) already
  // made, so that a long channel text is not read again.
  void light_fixture_row(project::TypeConfig& type, std::optional<std::string>& test_key,
                         const lights::detect::FixtureGroup& group, std::optional<std::string>& not_light,
                         std::size_t index, std::uint32_t channel_count);
  static std::string_view aim_label(project::AimMode aim);
  void builtin_show_section(project::Effects& fx);
  // The gobo name of `value` taken modulo 16, translated.
  static std::string_view gobo_combo(std::uint8_t value);

  // ---- Effects tab and the quick toolbar's effects menu (effects_tab.cpp)
  void fire_effect_buttons();
  std::vector<LedMatrixRow> led_matrix_rows() const;
  std::vector<AutoLaser> auto_laser_list() const;
  static std::vector<AutoLaser> auto_laser_filter(std::span<const lights::detect::FixtureGroup> groups);
  // The laser power row and colour combo of `type`; `id` keeps its widgets
  // apart from other types'.
  void laser_color_combo(project::TypeConfig& type, int id);
  // The body of the quick toolbar's "🎆" drop-down.
  void effects_menu();

  // ---- Songs tab (songs_tab.cpp) and its cue editor (cue_editor.cpp)
  void add_song_row();
  // One play-list entry; clicks only record `requests`.
  void song_list(std::size_t index, SongListRequests& requests);
  void song_loading_row();
  void song_transport();
  // The clickable overview of the current song: sections, energy, cues
  // and the play position.
  void song_strip(const project::SongShow& song);
  void song_tempo_row(project::SongShow& song);
  void downbeat_row(project::SongShow& song);
  void auto_show_buttons(project::SongShow& song);
  // The 33 actions both cue menus offer, in their fixed order.
  static std::vector<project::CueAction> cue_action_choices();
  // The text shown for an action, in the current language.
  static std::string show_control_labels(const project::CueAction& action);
  // The add-cue row, the cue grid and the grid's requests, for the song
  // whose audio is in the player.
  void cue_editor(project::SongShow& song);
  void add_cue_button(project::SongShow& song, std::span<const project::CueAction> choices,
                      std::span<const std::string> labels);
  void cue_list(project::SongShow& song, std::span<const project::CueAction> choices,
                std::span<const std::string> labels, CueRequests& requests);

  // ---- Render tab (render_tab.cpp)
  // The "Nền:", "Khói:" and "Đèn:" colour buttons in one row.
  void render_env_colors();
  // The "Nhường GPU:" row: when the program yields the graphics card.
  void gpu_saver_combo();
  // The "fps khi nhường:" row.
  void saver_fps_row();
  // The "Giới hạn fps:" row.
  void fps_cap_row();

  // ---- Cinematic tab (cinematic_tab.cpp)
  // Writes ready-made look `look` (1 or 2; any other number: the standard
  // look) into the project's render settings.
  void apply_look_preset(std::uint32_t look);
  // The rows and section bodies of the tab; the static ones touch nothing
  // but the settings handed in.
  static void render_quality_combo(project::RenderSettings& rs);
  void look_presets_row();
  static void cine_scene_section(project::RenderSettings& rs);
  static void cine_lighting_section(project::RenderSettings& rs, float& haze);
  static void cine_laser_section(project::RenderSettings& rs);
  static void cine_postfx_section(project::RenderSettings& rs);
  static void ao_sliders(project::RenderSettings& rs);
  static void wind_row(project::RenderSettings& rs);
  static void glare_sliders(project::RenderSettings& rs);
  static void glare_shape_row(std::uint32_t& blades);

  // ---- Audience tab (audience_tab.cpp) and its performers section
  // (performers_section.cpp)
  // The "Xếp người:" row; sets `changed` when the placement changes.
  void crowd_layout_combo(bool& changed);
  // The lightstick "Kiểu:" row (the tab compares the mode before and after).
  void lightstick_mode_combo();
  // The singers and dancers; sets `changed` when the performers must be
  // placed again (the Audience tab applies it once per frame).
  void performers_section(bool& changed);
  static std::string_view performer_action_label(project::Gesture gesture);
  // The hand-placed list's buttons ("➕ Thêm người", "↺ Xếp tự động").
  void performer_list(bool& changed);
  // The body of custom performer `index`'s row; its delete button only
  // records `remove`, carried out after the last row.
  void performer_row(project::Performer& performer, std::size_t index, bool& changed,
                     std::optional<std::size_t>& remove);

  // ---- select-object popup (object_picker.cpp)
  // The popup's rows for `target`: what the pick hit and the buttons, which
  // only fill `requests` (PopupRequests, app/picker_rules.hpp).
  void select_object_popup(const PickTarget& target, struct PopupRequests& requests);
  // One row of the path list at `depth` (0 outermost); its button asks for
  // a new LED screen made of `entry`.
  static void path_entry_row(std::size_t depth, const PathLevel& entry,
                             std::optional<std::pair<std::string, std::uint64_t>>& new_screen);
  // The kind menu's ten buttons for the component `name`.
  static void light_kind_menu(const std::string& name,
                              std::optional<std::pair<std::string, project::FixtureKind>>& mark_light);
  // The "Chọn vật thể" window while a pick is shown, and its results.
  void object_picker_window();

  // ---- view tools: tape measure, lux map, fixture labels (view_tools.cpp)
  // The "view_tools" window with its top-left corner at `top_left`
  // (points), over the view; its contents are view_tools_row.
  void view_tools_window(glm::vec2 top_left);
  void view_tools_row();
  // Toggle `index` of the tools' row: on the row's line after the previous
  // one, highlighted while `selected`, with hover text `tip`; true when
  // clicked or activated from the keyboard.
  static bool view_tools_shim(std::size_t index, std::string_view shown, std::string_view id, bool selected,
                              std::string_view tip);
  // The tools' overlays over view rectangle `rect`, in the order measure,
  // labels, legend (a model is loaded).
  void paint_view_tools(class Painter& paint, const ViewRect& rect) const;
  // Picks pixel `pixel` of a w x h render of the view camera and appends
  // the hit point to the measured points; with `restart` a list already
  // holding two points is emptied first. False when nothing was hit.
  bool add_measure_point(ViewPixel pixel, std::uint32_t w, std::uint32_t h, bool restart);
  // The self-test "tool" command's argument text.
  void run_tool_command(std::string_view arg);

  // ---- detection window (detection_window.cpp)
  // The "🔎 Nhận diện" window while it is open, and its results.
  void detection_window();
  // The window's sections over the built show; rows only record the three
  // results, which the window carries out after it is drawn.
  void detection_window_body(std::optional<std::size_t>& open_screen, std::optional<std::string>& drop,
                             std::optional<std::string>& restore);
  // One project screen: its swatch and its line, which opens it.
  void detected_screen_row(std::size_t index, std::optional<std::size_t>& open_screen);
  // One detected light type and, unless the program made it, its "✖".
  static void detected_type_row(const lights::detect::FixtureGroup& group, std::optional<std::string>& drop);
  // One name of `not_lights`, one entry of `forced`, each with its "↺".
  static void not_light_row(const std::string& name, std::optional<std::string>& restore);
  static void forced_light_row(const std::pair<std::string, project::FixtureKind>& entry,
                               std::optional<std::string>& restore);
  // The groups the window counts as lights: all but the lasers, in order.
  static std::vector<const lights::detect::FixtureGroup*> detected_items(
      std::span<const lights::detect::FixtureGroup> groups);

  // ---- LED Screens tab (led_screens_tab.cpp) and its screen editor
  // (screen_editor.cpp); ScreenTabFrame is in app/screen_tab.hpp
  // The tab's pieces in the order it draws them; each notes in `frame` what
  // the commit must do, and acts on the project at once.
  void led_screens_toolbar(ScreenTabFrame& frame);
  void comp_size_row(ScreenTabFrame& frame);
  // "Chọn hết", "Bỏ chọn" and the Ctrl hint, for a list of `count` rows.
  void screen_selection_row(std::size_t count);
  // Row `index` of the list (below `count`); `area` is its surface's, 0
  // without one.
  void screen_list(ScreenTabFrame& frame, std::size_t index, std::size_t count, float area);
  // The copy of the screen list taken as the tab's frame begins, and the
  // end of the frame: the editor's delete, one undo step when the list
  // differs from the copy, the rebuild, one test-pattern restart.
  void led_screens_snapshot();
  void led_screens_commit(ScreenTabFrame& frame);
  // The "Nhận comp:" row of a screen fed by comp `input`, listing the main
  // comp and the extra comps: choosing another sets `input` and
  // `input_changed`; "➕ Thêm comp từ máy khác…" sets `add_comp`.
  void screen_input_combo(std::uint32_t& input, bool& input_changed, bool& add_comp);
  // The editor of screen `index` (below the number of screens), below the
  // list; its notices go to `frame`, which the tab commits.
  void screen_editor(ScreenTabFrame& frame, std::size_t index);

  // ---- pixel map panel (pixel_map_panel.cpp)
  // The bottom "compmap" panel in `region`: its window, the top edge that
  // resizes it, and the body (pixel_map_panel).
  void compmap_panel(const Frame& frame, const AreaRect& region);
  // The panel's body, once per frame; `frame` gives the key-downs (repeats
  // included) and the fingers of a pinch.
  void pixel_map_panel(const Frame& frame);
  // The header row: the title, the comp choice when there are extra comps,
  // and the help line.
  void pixel_map_header();
  // The tool row: the fit and 1:1 requests, the snap switch and, for the
  // single screen, its rect's four fields (`changed` when one changed).
  void pixel_map_view_controls(bool& fit, bool& one_to_one, std::optional<std::size_t> single, bool& changed);
  // The comp atlas as the GUI's texture: a one-level, non-sRGB view of a
  // reduced level, made again when the renderer makes a new atlas (0: no
  // atlas).
  render::GuiTexture comp_preview_texture();

  // ---- LED map rows of the LED Screens tab (led_map_rows.cpp) and the LED
  // map on the pixel map (pixel_map_ledmap.cpp)
  // The load row, and with a map its summary, actions and assign switch;
  // then what they asked for is carried out, in the order load, re-split,
  // projection, removal.
  void led_map_rows(ScreenTabFrame& frame);
  // The load button with the spinner while a map is read: true when clicked.
  bool led_map_load_button();
  // The summary line and the action row: `resplit`, `projection` (none: no
  // change; true: on; false: off) and `remove` as clicked.
  void led_map_actions(bool& resplit, std::optional<bool>& projection, bool& remove);
  // The main comp shows the map's own picture.
  bool map_projected() const;
  // The map picture of the map that applies: starts its loader when no
  // picture for its path is held or pending. None: nothing to draw.
  std::optional<render::GuiTexture> map_picture_for_canvas();
  // A click in assign mode at comp point `comp` among `regions` (finite
  // ones, `scale` map-to-comp): gives the smallest region there to the
  // selected screen (Shift: adds it to the screen's area).
  void assign_map_region(std::span<const project::MapRegion> regions, glm::vec2 scale, glm::vec2 comp, bool shift);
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
  // file, or "Render dừng: {e}").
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
  // Step 15: the two settings windows while no job runs, else the progress
  // window; then their results (the save dialog, the cancel).
  void export_windows();
  // The windows' bodies.
  void video_export_window(bool& start_clicked);
  void still_export_window(StillSettings& settings, bool& start_clicked);
  void render_progress_window(bool& cancel_clicked);
  // The save dialog for a video or a still, remembered in ExportState::pending;
  // false (and a toast saying why) while another file dialog is open.
  bool open_export_dialog(bool still);
  // ---- the camera timeline (timeline_ui/)
  // The bottom "timeline" panel in `region`, with its resize edge.
  void timeline_panel(const AreaRect& region);
  // The panel's body: the bar as a wrapping row, then the strip.
  void timeline_strip();
  void timeline_bar();
  // Delete, update and ease of the selected key.
  void camera_key_editor(class WrapRow& row);
  // The strip's painting and its clicks, drags and double clicks.
  void timeline_strip_area();
  // The playhead (and a followed song and the view) to time t within 0..L.
  void timeline_seek(float t);
  // One tick of the playhead clock (no export running).
  void timeline_clock_step();
  // The show length L with the player's song.
  float timeline_length() const;
  // The song the timeline follows (in the player, with samples, `follow` of
  // the song list on): its length in seconds; none otherwise.
  std::optional<double> followed_song_length() const;
  // ---- Resolume link (resolume_ui/): operations, window, slice rows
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
  // The "🔗 Resolume Advanced Output" window while panels.resolume_window_open.
  void resolume_window();
  void resolume_output_window(struct ResolumeRequests& requests);
  void resolume_file_picker(ResolumeRequests& requests);
  void resolume_choose_file(ResolumeRequests& requests);
  void resolume_relink_button(ResolumeRequests& requests);
  void resolume_link_grid();
  void slice_link_combo(std::size_t row);
  void resolume_apply_row(ResolumeRequests& requests);
  std::string resolume_file_label() const;
  // The slice rows of screen `index` in the editor: the link's information
  // and its buttons. The buttons answer whether they changed the screen.
  void screen_slice_info(std::size_t index);
  bool screen_slice_section(std::size_t index);
  // ---- phone viewer (work/wifi_streams.cpp) and its window (wifi_window.cpp)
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
  // The "📱 Xem qua WiFi" window while panels.wifi_window_open, then its
  // requests in the order new key, start, stop, close.
  void wifi_window();
  // The window's body (off: the start button; on: code, link, devices,
  // settings).
  void wifi_viewing_window();
  void wifi_link_row(const std::string& url);
  void wifi_network_card_combo(const std::vector<remote::ViewerUrl>& urls);
  void wifi_client_row(const remote::RemoteClient& client);
  void wifi_server_row();
  // ---- self-test commands (autotest_look.cpp, autotest_stage.cpp)
  // The camera a script falls back on: the FOH preset of the built stage,
  // else the model's own view, else an overview of the scene's bounds (the
  // overview preset when there is one), else a plain view of the origin.
  project::Camera autotest_camera() const;
  // ---- the screen editor's geometry section and actions (screen_geometry.cpp)
  // The body of "Hình học (nâng cao)" for `screen`: projection, frame mode
  // (only for a curved or tilted `surface`), front-face angle, front/back
  // swap, the face rules and, with a `model`, the rule pickers. Raises
  // `rebuild` or `mapping` as each change needs.
  void screen_front_face_rule(project::ScreenConfig& screen, const scene::ScreenSurface* surface,
                              const skp::SkpModel* model, bool& rebuild, bool& mapping);
  // "+ Thêm tag" and "+ Thêm vật liệu": append a rule for the clicked name.
  void screen_rule_buttons(const skp::SkpModel& model, std::vector<project::ScreenRule>& rules, bool& rebuild);
  // "🎯 Nhìn màn này" (a flight to the screen `surface`, when there is one)
  // and "🗑 Xoá màn" (sets `delete_request` to `index`).
  void screen_actions(const scene::ScreenSurface* surface, std::size_t index,
                      std::optional<std::size_t>& delete_request);
  // ---- picture turn (screen_turn_panel.cpp)
  // "Xoay:" with 0°, 90°, 180°, 270°: another choice sets `rotation` and `mapping`.
  void screen_turn_buttons(project::PictureTurn& rotation, bool& mapping);
  // "Lật ngang" and "Lật dọc"; each toggle sets `mapping`.
  void screen_flip_row(bool& flip_x, bool& flip_y, bool& mapping);
  // The turn about X, Y and Z of `targets` (the first shows its values),
  // with the "Bước" row on `step`. Nothing when the first target is not in
  // `screens`; later ones past the end are skipped. True when a turn changed.
  bool screen_turn_panel(std::vector<project::ScreenConfig>& screens, std::span<const std::size_t> targets,
                         float& step);
  // ---- crop (screen_crop_editor.cpp)
  // The crop section of screen `index` fed by a comp of `source` pixels:
  // margins, UV numbers, nudges, rounding and the live preview; each edit
  // sets `mapping`.
  void screen_crop_editor(std::size_t index, std::array<std::uint32_t, 2> source, bool& mapping);
  // ---- NDI settings window (ndi_settings_window.cpp) and the quick guide (quick_guide.cpp)
  // The "NDI" window while panels.ndi_settings_open: the runtime's state and
  // load button, the extra addresses, the restart of discovery, the sources.
  void ndi_settings_window();
  // The guide's sections, titles and bodies, into the current window.
  void quick_guide_body();
  // ---- comp source picker and the Multiple comps window (comp_sources.cpp)
  // The picker, drawn into an open combo box, of the comp numbered `target`
  // (0 the main comp, k extra comp k) whose source is `current`: the source
  // clicked in this frame, if any. The file entries start a dialog instead.
  std::optional<project::CompSource> comp_source_menu(const project::CompSource& current, std::uint32_t target);
  // The "Nhiều comp · nhiều máy" window while panels.multi_comp_open; the
  // rows only record their change and removal, carried out after the rows.
  void multi_comp_window();
  // Extra comp `index`'s row: its number, source combo box and "✖".
  void extra_comp_row(std::size_t index, const project::CompSource& source,
                      std::optional<std::pair<std::size_t, project::CompSource>>& change,
                      std::optional<std::size_t>& removal);
  // The window's bottom row: "➕ Thêm comp" and "🔌 NDI…".
  void add_comp_menu();
  // ---- NDI outputs (ndi_ui/): the window and the sending every frame
  // One running output; app/ndi_ui/ndi_out_slot.hpp.
  struct NdiOutputSlot;
  // The "📡 NDI ra mạng LAN" window while panels.ndi_out_open is set.
  void ndi_out_window();
  // The row of the three add buttons.
  void ndi_out_add_menu();
  // Output i's first row: its switch, name, picture choice and "🗑", which
  // sets `remove`.
  void ndi_output_name_field(std::size_t i, bool& remove);
  // Output i's second row: the size presets and fields and the rates.
  void ndi_output_size_fields(std::size_t i);
  // The network section's card choice (`adapter`, empty: all cards) over
  // the card list, and the transport choice.
  void ndi_adapter_combo(std::string& adapter);
  static void ndi_transport_combo(project::NdiTransport& transport);
  // Writes the NDI settings file and the runtime's file into the data
  // folder's "ndi" (the defaults delete both) and says how it went.
  void save_ndi_network_settings(const std::string& adapter, project::NdiTransport transport);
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
  // The wall clock of snapshot names; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> wall_clock;
  // Height the top panel's rows took when last drawn, points (0 before the
  // first time).
  float top_panel_height = 0.0f;
  // The camera timeline bar is shown ("⏱ Timeline").
  bool show_timeline = false;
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
  // The view tools' switches and the tape measure's points (world metres);
  // none of it is saved.
  struct ViewTools {
    bool measure_on = false;
    std::vector<glm::vec3> measure_points;
    bool lux_on = false;
    bool labels_on = false;
  };
  ViewTools tools;
  // The comp the pixel map shows: 0 the main comp, k extra comp k.
  std::uint32_t pixel_map_comp = 0;
  // The LED map: clicking a region on the pixel map assigns it; the path of
  // the picture in map_picture_texture.
  bool map_assign_mode = false;
  std::optional<std::filesystem::path> map_picture_path;
  // The running export (at most one); none while idle.
  std::shared_ptr<ExportJob> export_job;
  // The Resolume link (app/resolume_ui/link_state.hpp); none of it is saved.
  std::shared_ptr<struct ResolumeLink> resolume_link_;
  // The phone viewer's running server (none while viewing is off); the
  // rest of its state is WifiViewerState.
  std::optional<remote::RemoteServer> remote_server;
  // The normalised object labels the self-test's `objfind` searches, made
  // once per model (app/autotest_matchers.hpp; the class is only declared
  // here).
  std::shared_ptr<const class ObjectLabels> objfind_labels;
  std::weak_ptr<const skp::SkpModel> objfind_model;

  // ---- each panel's own state, reached only by its panel's files and their
  // tests; made in Shell::Shell. The types are only named here (see the top of
  // this file), each is declared in the header given beside its name above.
  std::unique_ptr<PixelMapPanelState> pixel_map;
  std::unique_ptr<NdiOutState> ndi_out;
  std::unique_ptr<WifiViewerState> wifi;
  std::unique_ptr<DetectionWindowState> detection;
  std::unique_ptr<MultiCompWindowState> multi_comp;
  std::unique_ptr<CameraTimelineState> camera_timeline;
  std::unique_ptr<ObjectsTabState> objects_state;
  std::unique_ptr<ObjectPickerState> picker_state;
  std::unique_ptr<LightsTabState> lights_state;
  std::unique_ptr<SongsTabState> songs_state;
  std::unique_ptr<AudienceTabState> audience_state;
  std::unique_ptr<ExportState> export_state;
  std::unique_ptr<LedScreensTabState> led_screens;

  Work work;
  Panels panels;
  FrameDriver driver;
  std::optional<Toast> toast;
  std::optional<AutotestState> autotest;
  float ui_zoom = 1.0f;  // the interface zoom in force

  std::function<platform::DialogAnswer(const platform::FileDialog&, platform::DialogMode)> dialog_runner;
  std::function<void()> relaunch;

 protected:
  // The job channel's two ends are made first: neither has an empty state.
  explicit Shell(std::pair<util::Sender<JobResult>, util::Receiver<JobResult>> jobs);
  std::unique_ptr<session::Session> session_;
};

// ---- pure rules (each beside the file that uses it)

// The self-test state for a command line holding "--autotest" and a script
// path after it (the script read whole up to 16 MiB and split into lines),
// starting at `now`; none without "--autotest". A script that cannot be
// read (no path after the flag, a wrong path, a folder, a file over 16 MiB)
// is an error that says which and why: the program must not run its whole
// time as if it were testing.
util::Result<std::optional<AutotestState>> autotest_from_args(const std::vector<std::string>& args,
                                                              std::chrono::steady_clock::time_point now);

// The built-in sample stage for kSampleStagePath, else the file read with
// its textures.
util::Result<std::shared_ptr<const skp::SkpModel>> open_model(const std::filesystem::path& path);

// The window title: "Velmora Stage", then " — " and the project file's name,
// else the model file's name.
std::string window_title(const std::optional<std::filesystem::path>& own_file,
                         const std::optional<std::filesystem::path>& model_path);

}  // namespace tarnis::app
