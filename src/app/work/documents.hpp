#pragma once
// The documents: opening what the user names (models, projects, LED maps,
// pictures, songs), the workers that read and build them and the answers
// they send (poll_jobs), saving (the autosave, Save / Save As), the recent
// list and the preferences. Built on a WorkContext, with its state its own;
// App holds one (App::documents()) and the panels go through it.
//
// What opening and saving do to the rest of the interface (the view camera,
// the object editor, the Resolume link, the panels they open, the fonts a
// language needs) is asked of a DocumentsHost, which the shell answers
// (app/shell_documents.cpp) and tests fake.
//
// The operations live in:
//   work/jobs.cpp     the workers and poll_jobs, one handler per answer
//   work/rebuild.cpp  the show's rebuild after an edit
//   work/open.cpp     open_path and the model, project, map and song starts
//   work/save.cpp     save_state, Save / Save As, set_language

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/work/job_results.hpp"
#include "app/work/pixel_map_layout.hpp"
#include "app/work/save_writer.hpp"
#include "app/work/work_context.hpp"
#include "app/work/work_state.hpp"
#include "i18n/shown.hpp"
#include "platform/file_dialog.hpp"
#include "project/app_prefs.hpp"
#include "project/camera.hpp"
#include "project/project.hpp"

namespace tarnis::app {

class EditShell;

// What the documents ask of the interface around them.
class DocumentsHost {
 public:
  virtual ~DocumentsHost() = default;

  // The edit shell an installed LED map records its undo step through.
  virtual EditShell& edit_shell() = 0;
  // The view camera: saved with the project, set by what opens.
  virtual project::Camera& camera() = 0;
  // Another model or project replaced the show: nothing stays selected.
  virtual void clear_object_editor() = 0;
  virtual void select_screen(std::optional<std::size_t> screen) = 0;
  // A project opened: the view's flight ends, the Resolume link and the
  // camera timeline's playhead go back to nothing.
  virtual void stop_view_flight() = 0;
  virtual void reset_resolume_link() = 0;
  virtual void reset_camera_timeline() = 0;
  // A rebuilt show was installed (a running gizmo drag takes its instances
  // again).
  virtual void show_reinstalled() = 0;
  // A new LED map was installed: the pixel map shows it over the main comp.
  virtual void show_new_led_map() = 0;
  // The pixel map's picture of `path` arrived: the panel's texture takes it.
  virtual void install_map_picture(const std::filesystem::path& path, const RgbaPicture& picture) = 0;
  // The panels a file opens: the Songs tab, the phone viewer's window.
  virtual void show_songs_tab() = 0;
  virtual void open_wifi_window() = 0;
  // A Resolume set-up was opened or chosen.
  virtual void open_resolume_xml(const std::filesystem::path& path) = 0;
  // The export dialog's file was chosen: the pending export starts there.
  virtual void export_chosen(const std::filesystem::path& path) = 0;
  // Writes the interface's own preferences (panels, zoom) into `prefs`
  // before a save, and notes when the autosave ran.
  virtual void store_interface_prefs(project::AppPrefs& prefs) = 0;
  virtual void autosave_started(std::chrono::steady_clock::time_point at) = 0;
  // The native file dialog's runner; empty: the platform's.
  virtual DialogRunner dialog_runner() = 0;
  // The interface language changed: the fonts for its characters follow.
  virtual void language_changed() = 0;
};

class Documents {
 public:
  Documents(std::pair<util::Sender<JobResult>, util::Receiver<JobResult>> jobs, Notifier& notifier,
            DocumentsHost& host)
      : context_(std::move(jobs), notifier), host_(host) {}
  Documents(const Documents&) = delete;
  Documents& operator=(const Documents&) = delete;

  // The session, once it exists; nothing else runs before.
  void attach(session::Session& session) { context_.attach(session); }
  // The data folder, the autosave and prefs.json within it; the preferences
  // are read by load_prefs (App::new_ reads them before any panel draws).
  void set_files(std::filesystem::path config_dir, std::filesystem::path autosave_path,
                 std::filesystem::path prefs_path) {
    config_dir_ = std::move(config_dir);
    autosave_path_ = std::move(autosave_path);
    prefs_path_ = std::move(prefs_path);
  }

  // The program's end: the workers stop and are joined within their bound
  // (BackgroundJobs::finish_all), before the session they read goes.
  void finish_jobs() { context_.jobs().finish_all(); }
  // What is opening, building or waiting, read by the panels; they change
  // it through the calls below.
  const Work& work() const { return work_; }
  // Whether the comp layout is still the automatic one; its one instance.
  PixelMapLayout& pixel_map_layout() { return layout_; }
  const PixelMapLayout& pixel_map_layout() const { return layout_; }
  // The preferences as read at the start and changed since; they change
  // through the calls below (recent files, language, saves).
  const project::AppPrefs& prefs() const { return prefs_; }
  // Reads prefs.json (set_files) in place of the preferences held.
  void load_prefs() { prefs_ = project::AppPrefs::load(prefs_path_); }
  const std::filesystem::path& config_dir() const { return config_dir_; }
  const std::filesystem::path& autosave_path() const { return autosave_path_; }
  const std::filesystem::path& prefs_path() const { return prefs_path_; }

  // ---- jobs (work/jobs.cpp)
  // `closing` says whether the window was closed meanwhile: a model's first
  // build, made here, gives up between its steps once it holds.
  void poll_jobs(const std::function<bool()>& closing = {});
  // The lines the status bar keeps until the user dismisses them.
  enum class Kept : std::uint8_t { OpenFailure, SaveFailure, OpenNotice };
  void dismiss(Kept line);
  // The map drawing that decoded only in part (work().incomplete_led_map),
  // as the user answers the status bar's question: kept, it is installed
  // whole on the next poll_jobs; dropped, the copy made of it goes.
  void keep_incomplete_map();
  void drop_incomplete_map();
  // ---- the show's rebuild (work/rebuild.cpp)
  // An edit changed what the show is built from: a new generation, built
  // by the frame driver when no rebuild runs.
  void request_rebuild();
  // Step 8 of the frame: starts the rebuild asked for when none runs (a
  // request made meanwhile waits for it); without a model it is dropped.
  void start_rebuild_when_wanted();
  // Starts the "rebuild" worker for the generation already in
  // work().rebuild_generation, with copies of the loaded model and the
  // project parts the build needs; start_rebuild_when_wanted sets the
  // flags and the generation.
  void start_rebuild_job(bool edits_unchanged);
  // Only the edit layer's materials changed: the edited model is made again
  // and its materials uploaded, the scene's geometry kept.
  void apply_material_edits();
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
  // The composition sources showing a test pattern are made again (the
  // pattern names the screens).
  void refresh_test_patterns();
  // Opens the native dialog on the "dialog" job (one at a time: dropped
  // while another is open). A dialog without a title gets its purpose's
  // (dialog_title).
  void open_file_dialog(DialogRequest request, platform::FileDialog dialog, platform::DialogMode mode);
  // The Open dialog of the top bar and of Ctrl+O: a model or a project.
  void open_model_dialog();
  // A snapshot of the view waiting for its Save dialog, which writes it;
  // it replaces one still waiting.
  void hold_snapshot(RgbaPicture picture) { work_.pending_snapshot = std::move(picture); }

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
  // Sets the interface language, keeps it in the preferences and asks the
  // host for the fonts its characters need.
  void set_language(std::string_view code);

 private:
  session::Session& session() { return context_.session(); }
  Notifier& notifier() { return context_.notifier(); }

  // One handler per answer of the job channel (work/jobs.cpp).
  void on_answer(ModelLoaded& m, const std::function<bool()>& closing);
  void on_answer(ShowBuilt& m);
  void on_answer(LedMapRead& m);
  void on_answer(MapPicture& m);
  void on_answer(SongDecoded& m);
  void on_answer(DialogChosen& m);

  // Reached by the tests and benchmarks that stage a document's state.
  friend struct DocumentsTestAccess;

  WorkContext context_;
  DocumentsHost& host_;
  Work work_;
  PixelMapLayout layout_;
  std::filesystem::path config_dir_;
  std::filesystem::path autosave_path_;
  std::filesystem::path prefs_path_;
  project::AppPrefs prefs_;
  SaveWriter saves_;
};

}  // namespace tarnis::app
