// The job channel's receiving end: Documents::poll_jobs applies the answers
// of the worker threads (jobs_workers.cpp: model, rebuild, LED map, map
// picture, song, dialog) on the GUI thread in arrival order, one handler
// per answer.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "app/work/documents.hpp"
#include "app/edit_ops.hpp"
#include "app/work/jobs_file_kinds.hpp"
#include "app/work/jobs_workers.hpp"
#include "app/work/map_picture.hpp"
#include "app/work/resolume_link.hpp"
#include "app/work/object_editing.hpp"
#include "audio/decode.hpp"
#include "edits/edits.hpp"
#include "i18n/i18n.hpp"
#include "lights/detect.hpp"
#include "ledmap/load_map.hpp"
#include "lights/patch.hpp"
#include "platform/file.hpp"
#include "project/atomic_write.hpp"
#include "scene/sample_stage.hpp"
#include "session/show_build_stop.hpp"
#include "skp/reader.hpp"
#include "song/analyze.hpp"
#include "stage/comp_layout.hpp"
#include "stage/detect_screens.hpp"
#include "stage/stage_presets.hpp"
#include "util/log.hpp"
#include "util/read_error.hpp"

namespace tarnis::app {

namespace {

std::shared_ptr<spdlog::logger> log() { return util::logger("tarnis::app"); }

// Up to 64 MiB of pixels: giving them back to the system takes longer
// than a frame should wait, so a short-lived job frees them (here when no
// thread can start).
void release_off_thread(BackgroundJobs& jobs, std::vector<std::uint8_t> pixels) {
  // Shared so that a refused start leaves them with this frame to free.
  auto held = std::make_shared<std::vector<std::uint8_t>>(std::move(pixels));
  try {
    jobs.start("free-pixels", [held](JobControl&) { std::vector<std::uint8_t>().swap(*held); });
  } catch (const std::exception&) {
    // Freed on this thread as `held` goes out of scope.
  }
}

}  // namespace

// ---- App's job starts

void Documents::start_map_picture(const std::filesystem::path& path) {
  // Set first and kept when the thread cannot start: the panel then asks
  // for no new thread every frame, and the canvas goes on without a picture.
  work_.pending_map_picture = path;
  try {
    spawn_map_picture(context_.jobs(), context_.job_tx(), path);
  } catch (const std::exception& e) {
    log()->warn("map picture {}: no thread: {}", util::display_path(path), e.what());
  }
}

// ---- applying the answers

namespace {

// The view after a fresh load: the model's own camera first when the layout
// was just made for it (or the project looks at the model as in SketchUp),
// else the stage's front view first; then the session's overview.
project::Camera fresh_camera(const session::Session& s, bool model_first) {
  std::optional<project::Camera> preset0;
  if (s.scene) preset0 = stage::stage_preset(s.project, *s.scene, session::deck_top(*s.scene), 0);
  const std::optional<project::Camera> own = s.model_camera();
  if (model_first) {
    if (own) return *own;
    if (preset0) return *preset0;
  } else {
    if (preset0) return *preset0;
    if (own) return *own;
  }
  return s.default_camera();
}

bool every_screen_fills_comp(const project::Project& project) {
  const auto w = static_cast<float>(project.comp_size[0]);
  const auto h = static_cast<float>(project.comp_size[1]);
  return std::all_of(project.screens.begin(), project.screens.end(), [&](const project::ScreenConfig& screen) {
    return screen.rect[0] == 0.0f && screen.rect[1] == 0.0f && screen.rect[2] == w && screen.rect[3] == h;
  });
}

}  // namespace

// ---- one handler per answer

void Documents::on_answer(ModelLoaded& m, const std::function<bool()>& closing) {
  session::Session& s = session();
  project::Project& project = s.project;
  --work_.loads_in_flight;
  if (m.stopped) {
    // Cancelled while it read: superseded, or the shell is going.
    log()->debug("the load of {} stopped reading", m.path.string());
    return;
  }
  if (m.request != work_.model_request) {
    // A later open replaced this one while it read: neither its
    // model nor its failure concerns the show any more.
    log()->debug("dropped the superseded load of {}", m.path.string());
    return;
  }
  // The answer to the model the user opened last: only now does
  // it replace the show (a failure leaves everything as it was).
  std::optional<ModelOpen> opened;
  if (work_.model_open && work_.model_open->path == m.path) {
    opened = std::exchange(work_.model_open, std::nullopt);
  }
  if (!m.model) {
    work_.pending_load.reset();
    open_failed(i18n::deferred(i18n::key("Lỗi đọc {}: {e:#}"), m.path, i18n::arg("e", m.model.error())));
    return;
  }
  work_.open_failure.reset();
  if (opened) install_model_open(*opened);
  std::shared_ptr<const skp::SkpModel> loaded = m.model.value();
  ++work_.rebuild_generation;
  work_.rebuild_requested = false;
  s.push_log(i18n::tr_format("Đã đọc SKP (SketchUp {}): {} mặt, {} component, {} instance trong {:.1}s",
                             loaded->version, loaded->face_count, loaded->definition_count,
                             loaded->instance_count, static_cast<double>(loaded->load_ms) / 1000.0));
  for (std::string& note : skp::damaged_material_notes(*loaded)) s.push_log(std::move(note));
  s.load_model(loaded, m.path);
  work_.last_rebuild_edits = project.edits;
  const std::shared_ptr<const skp::SkpModel> to_build = s.model ? s.model : loaded;

  const bool fresh = (opened && !opened->into_waiting_project) || project.screens.empty();
  const ProjectView project_view = std::exchange(work_.project_view, ProjectView::None);
  // The set-up below is completed by the build; a build the close stops
  // takes it back, so the project saved at the end holds none of it and the
  // next start makes it whole.
  std::optional<project::Project> before_setup;
  if (project.screens.empty()) {
    before_setup = project;
    const std::vector<std::string> hidden = stage::hide_curtain_tags(project, *loaded);
    const std::size_t n = stage::detect_screens(project, *loaded);
    std::vector<i18n::Deferred> text{i18n::deferred(
        i18n::key("Tự nhận {n} màn (LED / gauze / kabuki) từ tag. Kiểm tra ở tab 'Màn LED'."), i18n::arg("n", n))};
    if (!hidden.empty()) {
      std::string names;
      for (const std::string& name : hidden) {
        if (!names.empty()) names += ", ";
        names += name;
      }
      text.push_back(i18n::deferred(i18n::key(" Đã tạm ẩn tag rèm: {} (bật lại ở tab Tag)."), names));
    }
    text.push_back(i18n::deferred(
        i18n::key(" Đang xem y như SketchUp — bấm '🎭 Sân khấu' (phím V) để xem đèn chạy như đêm diễn.")));
    notifier().notify(std::move(text));
  }
  work_.pending_load.reset();

  // The first build of a model stays on this thread: the frame
  // that receives the model shows it. A close meanwhile ends it between its
  // steps: the model stays loaded without a show, and the program ends.
  const std::function<bool()> never = [] { return false; };
  std::optional<scene::Scene> show = session::build_show(*to_build, project, closing ? closing : never);
  if (!show) {
    log()->info("the first build of {} stopped: the program is closing", m.path.string());
    if (before_setup) project = std::move(*before_setup);
    return;
  }
  scene::Scene built = std::move(*show);
  bool layout_made = false;
  if (fresh && every_screen_fills_comp(project)) {
    layout_.laid_out_automatically();
    stage::auto_layout_comp(project, built);
    // A layout made for the model is looked at as the model shows it.
    project.render.view = project::ViewMode::SketchUp;
    layout_made = true;
  }
  s.finish_show_build(std::move(built));
  // A project's own view stays; one without a usable view gets
  // the model's.
  if (fresh && project_view != ProjectView::Restored) {
    host_.camera() = fresh_camera(s, layout_made || project.render.view == project::ViewMode::SketchUp);
  } else if (project_view == ProjectView::FromModel) {
    host_.camera() = s.model_camera().value_or(s.default_camera());
  }
  if (fresh) refresh_test_patterns();
  host_.select_screen(project.screens.empty() ? std::nullopt : std::optional<std::size_t>(0));
}

void Documents::on_answer(ShowBuilt& m) {
  session::Session& s = session();
  work_.rebuild_running = false;
  // A newer model or rebuild was started meanwhile.
  if (m.generation != work_.rebuild_generation || !m.built) return;
  // Drawn once all of it is on the GPU, a bounded share a frame.
  s.install_show(std::move(m.model), std::move(*m.built), std::move(m.prepared), [this] {
    ++work_.scene_version;
    host_.show_reinstalled();
  });
}

void Documents::on_answer(LedMapRead& m) {
  session::Session& s = session();
  work_.led_map_loading = false;
  if (!m.map) {
    std::vector<i18n::Deferred> text{i18n::deferred(i18n::key("Lỗi đọc map {}"), m.path), i18n::Deferred{{}, ": "}};
    for (i18n::Deferred& part : m.map.error().parts()) text.push_back(std::move(part));
    notifier().notify(std::move(text));
    return;
  }
  // A drawing cut short is used only if the user keeps it (the
  // status bar asks); keeping sends it back here, whole. One waiting for
  // an answer that a newer read replaces is dropped.
  if (work_.incomplete_led_map && work_.incomplete_led_map->copy_made != m.map->image) {
    session::discard_led_map_copy(s.project, work_.incomplete_led_map->copy_made);
  }
  if (m.incomplete) {
    work_.incomplete_led_map = std::move(m);
    return;
  }
  work_.incomplete_led_map.reset();
  layout_.placed_by_hand();
  const std::uint32_t w = m.map->size[0];
  const std::uint32_t h = m.map->size[1];
  const std::size_t areas = m.map->regions.size();
  // With a scene the map's assignment clears the screens' pins,
  // masks and slice links: one step of its own brings them back.
  std::optional<session::LedMapInstalled> installed;
  const auto install = [&] { installed = s.set_led_map(std::move(m.map).value()); };
  if (s.scene) {
    edit_screens(host_.edit_shell(), i18n::key("Sửa màn LED"), ScreenTouch::Outlines, install);
  } else {
    install();
    refresh_test_patterns();
  }
  if (!installed) return;
  // The pixel map shows the new map over the main comp, fitted.
  host_.show_new_led_map();
  std::vector<i18n::Deferred> text{i18n::deferred(
      i18n::key("Map LED {w}×{h}: tìm thấy {n_areas} vùng, đã gán {n} màn. Chọn màn rồi bấm vùng trên map để "
                "sửa."),
      i18n::arg("w", w), i18n::arg("h", h), i18n::arg("n_areas", areas), i18n::arg("n", installed->assigned))};
  if (!installed->orphans.empty()) {
    std::string names;
    for (const std::size_t i : installed->orphans) {
      names += (names.empty() ? "" : ", ") + s.project.screens[i].name;
    }
    text.push_back(i18n::deferred(i18n::key(" · Màn không còn vùng trên map mới (giữ vùng cũ): {}"), names));
  }
  notifier().notify(std::move(text));
}

void Documents::keep_incomplete_map() {
  if (!work_.incomplete_led_map) return;
  LedMapRead kept = std::move(*work_.incomplete_led_map);
  work_.incomplete_led_map.reset();
  kept.incomplete = false;
  context_.job_tx().send(std::move(kept));
}

void Documents::drop_incomplete_map() {
  if (!work_.incomplete_led_map) return;
  session::discard_led_map_copy(session().project, work_.incomplete_led_map->copy_made);
  work_.incomplete_led_map.reset();
}

void Documents::dismiss(Kept line) {
  switch (line) {
    case Kept::OpenFailure:
      work_.open_failure.reset();
      break;
    case Kept::SaveFailure:
      work_.save_failure.reset();
      break;
    case Kept::OpenNotice:
      work_.open_notice.reset();
      break;
  }
}

void Documents::on_answer(MapPicture& m) {
  // A picture of another path than the one awaited is stale.
  if (!work_.pending_map_picture || *work_.pending_map_picture != m.path) return;
  work_.pending_map_picture.reset();
  host_.install_map_picture(m.path, m.picture);
  release_off_thread(context_.jobs(), std::move(m.picture.pixels));
}

void Documents::on_answer(SongDecoded& m) {
  session::Session& s = session();
  project::Project& project = s.project;
  if (work_.pending_song && *work_.pending_song == m.path) work_.pending_song.reset();
  if (!m.audio) {
    notifier().notify(i18n::deferred(i18n::key("Lỗi đọc nhạc {}: {e:#}"), m.path, i18n::arg("e", m.audio.error())));
    return;
  }
  s.load_song_audio(m.path, std::move(m.audio).value(), m.analysis);
  if (m.start_at > 0.0) {
    s.player.seek(m.start_at);
    s.last_song_time = static_cast<float>(m.start_at);  // the cues before it stay fired
  }
  if (m.analysis) {
    for (const project::SongShow& song : project.show.items) {
      if (song.path != m.path) continue;
      notifier().notify(i18n::deferred(i18n::key("{}: {:.1} BPM, {} đoạn, đã tạo {} cue tự động."), song.title, song.bpm,
                             song.sections.size(), song.cues.size()));
      break;
    }
  }
  if (m.autoplay) s.player.play();
}


// The answer of a file dialog, by what it was opened for.
void Documents::on_answer(DialogChosen& m) {
  work_.dialog_open = false;
  session::Session& s = session();
  if (m.unavailable) {
    s.push_log(std::string(i18n::tr("Không có hộp thoại chọn file (cần zenity hoặc kdialog): hãy mở file bằng "
                                    "dòng lệnh hoặc kéo thả vào cửa sổ")));
  }
  if (m.unavailable || m.paths.empty()) return;
  const std::filesystem::path& path = m.paths.front();
  switch (m.request.purpose) {
    case DialogPurpose::OpenFile:
      open_path(path);
      break;
    case DialogPurpose::LedMapFile:
      load_led_map(path);
      break;
    case DialogPurpose::Songs:
      add_songs(m.paths);
      break;
    case DialogPurpose::SaveProject:
      save_project_to(path);
      break;
    case DialogPurpose::SaveStill: {
      if (!work_.pending_snapshot) break;
      const RgbaPicture picture = std::move(*work_.pending_snapshot);
      work_.pending_snapshot.reset();
      auto written = write_picture_file(path, picture);
      if (written) {
        notifier().notify(i18n::deferred(i18n::key("Đã lưu ảnh {}"), path));
      } else {
        notifier().notify(i18n::deferred(i18n::key("Lỗi lưu ảnh: {e}"), i18n::arg("e", written.error())));
      }
      break;
    }
    case DialogPurpose::PatchCsvExport: {
      // The installed show hands its detection over to the light engine.
      if (!s.engine) break;
      const lights::detect::DetectionResult detection{s.engine->groups, s.engine->fixtures};
      const std::string csv = lights::patch_sheet_csv(s.project.lights, detection);
      auto written = project::atomic_write(path, csv);
      if (written) {
        notifier().notify(i18n::deferred(i18n::key("Đã lưu {}"), path));
      } else {
        notifier().notify(i18n::deferred(i18n::key("Lỗi lưu CSV: {e}"), i18n::arg("e", written.error())));
      }
      break;
    }
    case DialogPurpose::PatchCsvImport: {
      if (!s.engine) break;
      // The chosen path may name a FIFO or a device, which must not hold up
      // the frame; a sheet never comes near the bound.
      constexpr std::uint64_t kMaxSheetBytes = std::uint64_t{16} << 20;
      auto text = platform::read_file_text(path, kMaxSheetBytes);
      if (!text) {
        log()->warn("patch sheet {}: {}", util::display_path(path), text.error().text());
        notifier().notify(i18n::deferred(i18n::key("Lỗi đọc {}: {e:#}"), path, i18n::arg("e", text.error())));
        break;
      }
      std::uint64_t lines = 0;
      const std::uint64_t n = lights::patch_sheet_import(s.project.lights, s.engine->groups, *text, &lines);
      if (lines == 0) {
        notifier().notify(i18n::deferred(i18n::key("{} không phải bảng patch (không có dòng loại, số, universe, địa chỉ)"), path));
        break;
      }
      notifier().notify(i18n::deferred(i18n::key("Đã nhập địa chỉ cho {n} đèn"), i18n::arg("n", n)));
      break;
    }
    case DialogPurpose::CompImage:
    case DialogPurpose::CompVideo: {
      project::CompSource source = project::ImageFile{path};
      if (m.request.purpose == DialogPurpose::CompVideo) source = project::VideoFile{path};
      if (m.request.comp == 0) {
        s.set_main_source(std::move(source));
      } else {
        // Past the list: nothing (set_extra_source checks).
        s.set_extra_source(m.request.comp - 1, std::move(source));
      }
      break;
    }
    case DialogPurpose::ResolumeXml:
      host_.open_resolume_xml(path);
      break;
    case DialogPurpose::Export: {
      host_.export_chosen(path);
      break;
    }
  }
}

void Documents::poll_jobs(const std::function<bool()>& closing) {
  prepare_song_for_device_rate();
  // The finished workers' threads are joined here, once a frame.
  context_.jobs().reap();
  session().advance_show_install();
  while (auto message = context_.job_rx().try_recv()) {
    std::visit(
        [this, &closing](auto& m) {
          if constexpr (std::is_same_v<std::decay_t<decltype(m)>, ModelLoaded>) {
            on_answer(m, closing);
          } else {
            on_answer(m);
          }
        },
        *message);
  }
}

}  // namespace tarnis::app
