// Opening what the user named: models, projects, LED maps, pictures, videos
// and songs. These only decide, set the work-in-progress fields and start
// the workers of jobs.cpp; the answers are applied by Documents::poll_jobs.
#include <string>
#include <utility>

#include "app/work/documents.hpp"
#include "app/navigation.hpp"
#include "app/work/jobs_file_kinds.hpp"
#include "app/work/jobs_workers.hpp"
#include "app/work/resolume_link.hpp"
#include "app/work/object_editing.hpp"
#include "i18n/i18n.hpp"
#include "scene/sample_stage.hpp"
#include "song/cues.hpp"
#include "util/log.hpp"

namespace tarnis::app {

namespace {

bool is_sample_stage(const std::filesystem::path& path) { return path.native() == scene::kSampleStagePath; }

bool exists_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Distance and lens a view can be drawn with; anything else (a NaN, a
// zero distance from a hand-edited file) would show nothing useful.
bool camera_usable(const project::Camera& camera) {
  return camera_finite(camera) && camera.distance > 0.0f && camera.fov_y_deg >= 1.0f && camera.fov_y_deg <= 179.0f;
}

}  // namespace

// prefs.json goes through save_prefs, which waits for a running autosave
// that also writes it.
void Documents::remember_recent(const std::filesystem::path& path) {
  prefs_.add_recent(path);
  if (!prefs_path_.empty()) save_prefs();
}

void Documents::open_path(const std::filesystem::path& path) {
  session::Session& s = session();
  const FileKind kind = file_kind(path);
  switch (kind) {
    case FileKind::Model:
      // The recent list gains the file once it has read.
      clear_model_state(path, true);
      break;
    case FileKind::Project: {
      auto project = project::Project::load(path);
      if (!project) {
        open_failed(i18n::deferred(i18n::key("Lỗi đọc project {}: {e:#}"), path, i18n::arg("e", project.error())));
        return;
      }
      remember_recent(path);
      apply_project(std::move(project).value(), path);
      break;
    }
    case FileKind::LedMap:
      load_led_map(path);
      break;
    case FileKind::Picture:
      s.set_main_source(project::ImageFile{path});
      break;
    case FileKind::Video:
      s.set_main_source(project::VideoFile{path});
      break;
    case FileKind::Music:
      add_songs({path});
      host_.show_songs_tab();
      break;
    case FileKind::ResolumeXml:
      host_.open_resolume_xml(path);
      break;
    case FileKind::Unsupported:
      notifier().notify(i18n::deferred(i18n::key("Không hỗ trợ file: {}"), path));
      break;
  }
}

void Documents::clear_model_state(const std::filesystem::path& model_path, bool recent) {
  ModelOpen open{model_path, work_.keep_project, false, recent};
  work_.model_open = std::move(open);
  start_model_load(model_path);
}

void Documents::install_model_open(const ModelOpen& open) {
  session::Session& s = session();
  if (open.recent) remember_recent(open.path);
  if (open.sample_stage) {
    s.own_file.reset();
    s.project.render.view = project::ViewMode::Stage;
    s.project.render.lux_scale = 0.0f;
  }
  if (open.into_waiting_project) {
    // The project waited for its missing model: it stays whole.
    work_.keep_project = false;
    s.project.skp_path = open.path;
    return;
  }
  work_.keep_project = false;
  work_.project_view = ProjectView::None;
  work_.open_notice.reset();  // it spoke of the project this model replaces
  host_.select_screen(std::nullopt);
  s.project.screens.clear();
  s.project.presets.clear();
  s.project.tag_hidden.clear();
  s.project.edits = project::Edits{};
  host_.clear_object_editor();
  ++work_.scene_version;
  // The project now belongs to another model: its own file must not be
  // rewritten with it (it would lose that file's screens and edits).
  s.own_file.reset();
}

void Documents::open_failed(i18n::Deferred text) {
  work_.open_failure = text;
  notifier().notify(std::move(text));
}

void Documents::start_model_load(const std::filesystem::path& model_path) {
  work_.pending_load = i18n::deferred(i18n::key("Đang đọc {}…"), model_path.filename());
  ++work_.loads_in_flight;
  // The load this one supersedes stops reading; its answer is dropped.
  work_.model_load.cancel();
  work_.model_load = spawn_model_load(context_.jobs(), context_.job_tx(), model_path, ++work_.model_request);
}

void Documents::open_sample_stage() {
  const std::filesystem::path path(std::string(scene::kSampleStagePath));
  // The built-in stage always reads; it still replaces the show only on
  // arrival, like any model.
  work_.model_open = ModelOpen{path, work_.keep_project, true, false};
  start_model_load(path);
}

void Documents::apply_project(project::Project project, std::optional<std::filesystem::path> own_file) {
  session::Session& s = session();
  layout_.placed_by_hand();

  s.player.unload();
  s.song_path.reset();
  work_.pending_song.reset();

  s.project = std::move(project);
  // This project replaces any that waited for its model, and a model open
  // still reading no longer applies to it, nor a rebuild of the show made
  // for the project before.
  work_.keep_project = false;
  work_.model_open.reset();
  ++work_.model_request;
  work_.model_load.cancel();
  ++work_.rebuild_generation;
  work_.pending_load.reset();
  work_.open_failure.reset();
  // The view the project was saved with; else the model's own once it has
  // read, else the default.
  if (camera_usable(s.project.camera)) {
    work_.project_view = ProjectView::Restored;
    host_.camera() = s.project.camera;
  } else {
    work_.project_view = ProjectView::FromModel;
    host_.camera() = s.model_camera().value_or(s.default_camera());
  }
  host_.stop_view_flight();
  // Old links would name another project's screens.
  host_.reset_resolume_link();
  // The playhead and the key editor's index belong to the old timeline.
  host_.reset_camera_timeline();
  host_.clear_object_editor();
  ++work_.scene_version;
  work_.open_notice.reset();
  const std::optional<std::filesystem::path> opened_from = own_file;
  if (const std::size_t removed = s.project.dedup_screens(); removed > 0) {
    util::logger("tarnis::app")->info("removed {} duplicate screens", removed);
    // The file still holds them: it is no longer this project's own file, so
    // neither the exit nor a plain Save rewrites it with fewer screens; the
    // user hears why before anything is written and may save it on purpose.
    own_file.reset();
    i18n::Deferred notice = i18n::deferred(
        i18n::key("Đã bỏ {n} màn LED trùng khi mở project: mỗi màn có cùng danh sách quy tắc với một màn trước "
                  "nó chỉ lặp lại màn đó. File gốc được giữ nguyên — dùng Lưu thành… để ghi danh sách mới."),
        i18n::arg("n", removed));
    work_.open_notice = notice;
    notifier().notify(std::move(notice));
  }
  s.own_file = std::move(own_file);

  if (std::holds_alternative<project::NdiStream>(s.project.source)) s.ensure_ndi();
  s.set_main_source(s.project.source);
  s.restart_extra_comps();
  // A project file never opens the viewer's port by itself: a file someone
  // sent would open the network to a key its author knows. One asking for
  // the viewer opens its window, off, with the saved key kept for the start.
  if (s.project.remote.enabled) host_.open_wifi_window();

  if (!s.project.skp_path) return;
  const std::filesystem::path model_path = *s.project.skp_path;
  if (is_sample_stage(model_path) || exists_quietly(model_path)) {
    start_model_load(model_path);
    return;
  }
  // A show folder copied elsewhere keeps its model beside the project file.
  if (opened_from && model_path.has_filename()) {
    const std::filesystem::path beside = opened_from->parent_path() / model_path.filename();
    if (exists_quietly(beside)) {
      s.project.skp_path = beside;
      start_model_load(beside);
      return;
    }
  }
  work_.keep_project = true;
  notifier().notify(i18n::deferred(i18n::key(
      "Không thấy file SKP: {} — hãy mở file .skp (thiết lập màn LED của project được giữ nguyên)"), model_path));
}

void Documents::load_led_map(const std::filesystem::path& path) {
  work_.led_map_loading = true;
  spawn_led_map(context_.jobs(), context_.job_tx(), path, config_dir_ / "maps", session().project.comp_size[0]);
}

void Documents::add_songs(const std::vector<std::filesystem::path>& paths) {
  std::vector<project::SongShow>& items = session().project.show.items;
  std::optional<std::size_t> first;
  for (const std::filesystem::path& path : paths) {
    std::size_t index = 0;
    while (index < items.size() && items[index].path != path) ++index;
    if (index == items.size()) items.push_back(song::song_show_from_path(path));
    if (!first) first = index;
  }
  if (first) load_song(*first, false);
}

void Documents::load_song(std::size_t index, bool autoplay) {
  session::Session& s = session();
  project::SongList& list = s.project.show;
  if (index >= list.items.size()) return;
  list.current = index;
  const project::SongShow& song = list.items[index];
  if (s.song_path && *s.song_path == song.path) {
    if (autoplay) s.player.play();
    return;
  }
  if (work_.pending_song && *work_.pending_song == song.path) return;
  s.player.pause();
  work_.pending_song = song.path;
  work_.song_rate_asked.reset();
  spawn_song(context_.jobs(), context_.job_tx(), song.path, song.analyzed, autoplay, s.player.output_rate());
}

void Documents::prepare_song_for_device_rate() {
  session::Session& s = session();
  const std::uint32_t prepared = s.player.prepared_rate();
  const std::uint32_t rate = s.player.output_rate();
  if (!s.song_path || prepared == 0 || rate == 0 || prepared == rate || work_.pending_song) return;
  // Once per rate: a song that then fails to read is not asked for again.
  if (work_.song_rate_asked == rate) return;
  work_.song_rate_asked = rate;
  work_.pending_song = *s.song_path;
  spawn_song(context_.jobs(), context_.job_tx(), *s.song_path, true, s.player.is_playing(), rate, s.player.position());
}

void Documents::refresh_test_patterns() {
  session::Session& s = session();
  if (std::holds_alternative<project::TestPattern>(s.project.source)) s.set_main_source(project::TestPattern{});
  for (std::size_t i = 0; i < s.project.extra_sources.size(); ++i) {
    if (std::holds_alternative<project::TestPattern>(s.project.extra_sources[i])) s.apply_comp_source(i);
  }
}

void Documents::open_model_dialog() {
  platform::FileDialog dialog;
  // Product names: the same in every language.
  dialog.filters.push_back({"SketchUp / Velmora Stage", {"skp", "json"}});
  open_file_dialog({DialogPurpose::OpenFile, 0}, std::move(dialog), platform::DialogMode::PickFile);
}

std::string_view dialog_title(DialogPurpose purpose) {
  switch (purpose) {
    case DialogPurpose::OpenFile: return i18n::tr("Mở file SketchUp hoặc project");
    case DialogPurpose::LedMapFile: return i18n::tr("Chọn hình map LED");
    case DialogPurpose::Songs: return i18n::tr("Thêm bài hát");
    case DialogPurpose::SaveProject: return i18n::tr("Lưu thành…");
    case DialogPurpose::SaveStill: return i18n::tr("Lưu ảnh chụp màn hình");
    case DialogPurpose::ResolumeXml: return i18n::tr("Chọn file XML của Resolume");
    case DialogPurpose::PatchCsvExport: return i18n::tr("Xuất patch đèn (CSV)");
    case DialogPurpose::PatchCsvImport: return i18n::tr("Nhập patch đèn (CSV)");
    case DialogPurpose::CompImage: return i18n::tr("Chọn ảnh cho comp");
    case DialogPurpose::CompVideo: return i18n::tr("Chọn file video cho comp");
    case DialogPurpose::Export: return i18n::tr("Lưu bản xuất");
  }
  return {};
}

void Documents::open_file_dialog(DialogRequest request, platform::FileDialog dialog, platform::DialogMode mode) {
  // At most one native dialog at a time.
  if (work_.dialog_open) return;
  // Every dialog says what it is for, in the interface's language; a caller
  // may say it more exactly.
  if (dialog.title.empty()) dialog.title = std::string(dialog_title(request.purpose));
  work_.dialog_open = true;
  spawn_dialog(context_.jobs(), context_.job_tx(), request, std::move(dialog), mode, host_.dialog_runner());
}

}  // namespace tarnis::app
