// The worker threads behind the documents' jobs (jobs_workers.hpp says what
// each takes and answers); Documents::poll_jobs (jobs.cpp) applies their
// answers.
#include "app/work/jobs_workers.hpp"

#include <stb_image_write.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/work/jobs_file_kinds.hpp"
#include "app/work/map_picture.hpp"
#include "audio/decode.hpp"
#include "edits/edits.hpp"
#include "i18n/i18n.hpp"
#include "ledmap/load_map.hpp"
#include "render/scene_gpu.hpp"
#include "scene/sample_stage.hpp"
#include "session/background.hpp"
#include "session/session.hpp"
#include "skp/reader.hpp"
#include "song/analyze.hpp"
#include "util/log.hpp"

namespace tarnis::app {

// ---- workers
//
// A worker's failure that escapes as an exception is caught by
// BackgroundJobs, which logs it and calls the worker's error answer: each
// one below still answers, so the work-in-progress field its start set is
// cleared.

util::Result<std::shared_ptr<const skp::SkpModel>> open_model(const std::filesystem::path& path) {
  const std::atomic<bool> never{false};
  return std::move(*open_model(path, never));
}

std::optional<util::Result<std::shared_ptr<const skp::SkpModel>>> open_model(const std::filesystem::path& path,
                                                                            const std::atomic<bool>& stop) {
  // Byte for byte: the sample stage is never read from disk.
  if (path.native() == scene::kSampleStagePath) {
    return std::shared_ptr<const skp::SkpModel>(std::make_shared<skp::SkpModel>(scene::StageModelBuilder::demo_stage()));
  }
  skp::StoppableLoad model = skp::load_skp_file(path, true, stop);
  if (!model) return std::nullopt;
  if (!model->ok()) return util::Result<std::shared_ptr<const skp::SkpModel>>(std::move(*model).error());
  return std::shared_ptr<const skp::SkpModel>(std::make_shared<skp::SkpModel>(std::move(*model).value()));
}

JobHandle spawn_model_load(BackgroundJobs& jobs, util::Sender<JobResult> tx, std::filesystem::path path,
                           std::uint64_t request) {
  util::Sender<JobResult> error_tx = tx;
  return jobs.start(
      "model-load",
      [tx = std::move(tx), path, request](JobControl& job) mutable {
        ModelLoaded out{path, request, util::Error("?")};
        // Stopped (a newer open superseded it, or the shell is going): it
        // still answers, so the loads in flight are counted down, but as
        // stopped, which is never shown.
        if (auto model = open_model(path, job.stop_flag())) {
          out.model = std::move(*model);
        } else {
          out.stopped = true;
        }
        tx.send(std::move(out));
      },
      [tx = std::move(error_tx), path, request](util::Error error) mutable {
        tx.send(ModelLoaded{path, request, std::move(error)});
      });
}

JobHandle spawn_rebuild(BackgroundJobs& jobs, util::Sender<JobResult> tx, std::shared_ptr<const skp::SkpModel> ready,
                        std::shared_ptr<const skp::SkpModel> loaded, project::Project project,
                        std::uint64_t generation) {
  util::Sender<JobResult> error_tx = tx;
  return jobs.start(
      "rebuild",
      [tx = std::move(tx), ready = std::move(ready), loaded = std::move(loaded), project = std::move(project),
       generation](JobControl& job) mutable {
        ShowBuilt out;
        out.generation = generation;
        // Beside the interface: its frames keep the processor first.
        session::run_in_background([&] {
          std::shared_ptr<const skp::SkpModel> model = ready ? ready : edits::apply(loaded, project.edits);
          // Stopped (the shell that would install the show is going): the
          // build gives up between its steps, so the program's end does not
          // wait for a whole build, and a show stopped part-way is dropped.
          // Nothing is saved from it: the exit saves the project, whose
          // edits the next start builds again.
          std::optional<scene::Scene> built;
          if (model && !job.stopped()) built = session::build_show(*model, project, job.stop_flag());
          if (job.stopped()) {
            util::logger("tarnis::app")->info("show rebuild stopped part-way: the program is ending");
            return;
          }
          if (!built) return;
          out.built = std::make_shared<scene::Scene>(std::move(*built));
          out.prepared =
              std::make_shared<render::PreparedScene>(session::prepare_show_upload(*model, project, *out.built));
          out.model = std::move(model);
        });
        tx.send(std::move(out));
      },
      // A build that fails still answers (without a show), so that the
      // driver's rebuild_running is cleared and later rebuilds can start.
      [tx = std::move(error_tx), generation](util::Error) mutable {
        ShowBuilt out;
        out.generation = generation;
        tx.send(std::move(out));
      });
}

JobHandle spawn_led_map(BackgroundJobs& jobs, util::Sender<JobResult> tx, std::filesystem::path path,
                        std::filesystem::path maps_folder, std::uint32_t target_width) {
  util::Sender<JobResult> error_tx = tx;
  return jobs.start(
      "ledmap-read",
      [tx = std::move(tx), path, maps_folder = std::move(maps_folder), target_width](JobControl&) mutable {
        LedMapRead out{path, ledmap::MapError(i18n::Deferred{{}, "?"})};
        auto loaded = session::load_led_map(path, maps_folder, target_width);
        if (loaded) {
          out.map = std::move(loaded->map);
          out.incomplete = loaded->incomplete;
          out.copy_made = std::move(loaded->copy_made);
        } else {
          out.map = std::move(loaded).error();
        }
        tx.send(std::move(out));
      },
      [tx = std::move(error_tx), path](util::Error error) mutable {
        tx.send(LedMapRead{path, ledmap::MapError(error)});
      });
}

JobHandle spawn_map_picture(BackgroundJobs& jobs, util::Sender<JobResult> tx, std::filesystem::path path) {
  // A picture that fails sends nothing: the panel goes on without it.
  return jobs.start("map-picture", [tx = std::move(tx), path = std::move(path)](JobControl&) mutable {
    if (std::optional<RgbaPicture> picture = read_map_picture(path)) {
      tx.send(MapPicture{std::move(path), std::move(*picture)});
    }
  });
}

JobHandle spawn_song(BackgroundJobs& jobs, util::Sender<JobResult> tx, std::filesystem::path path,
                     bool skip_analysis, bool autoplay, std::uint32_t output_rate, double start_at) {
  util::Sender<JobResult> error_tx = tx;
  return jobs.start(
      "song-decode",
      [tx = std::move(tx), path, skip_analysis, autoplay, output_rate, start_at](JobControl& job) mutable {
        SongDecoded out{path, util::Error("?"), std::nullopt, autoplay, start_at};
        audio::DecodeLimits limits;
        limits.output_rate = output_rate;
        auto decoded = audio::decode_file(path, limits);
        // Stopped between the steps: the shell that would play it is going.
        if (job.stopped()) return;
        if (decoded) {
          if (!skip_analysis) out.analysis = song::analyze(*decoded);
          if (job.stopped()) return;
          // Resampled here for the player, never on the interface thread: a
          // long song is gigabytes and seconds of work.
          if (output_rate != 0 && decoded->rate != output_rate) *decoded = audio::resample(*decoded, output_rate);
          out.audio = std::make_shared<const audio::DecodedAudio>(std::move(decoded).value());
        } else {
          out.audio = std::move(decoded).error();
        }
        tx.send(std::move(out));
      },
      [tx = std::move(error_tx), path, autoplay, start_at](util::Error error) mutable {
        tx.send(SongDecoded{path, std::move(error), std::nullopt, autoplay, start_at});
      });
}

JobHandle spawn_dialog(BackgroundJobs& jobs, util::Sender<JobResult> tx, DialogRequest request,
                       platform::FileDialog dialog, platform::DialogMode mode, DialogRunner runner) {
  util::Sender<JobResult> error_tx = tx;
  return jobs.start(
      "dialog",
      [tx = std::move(tx), request, dialog = std::move(dialog), mode,
       runner = std::move(runner)](JobControl& job) mutable {
        // The platform's dialog ends with the shell: its program is stopped
        // with the job, never left for the user to close after the exit.
        platform::DialogAnswer answer =
            runner ? runner(dialog, mode) : platform::run_file_dialog(dialog, mode, &job.stop_flag());
        tx.send(DialogChosen{request, std::move(answer.paths), answer.unavailable});
      },
      // Answers as cancelled, so dialog_open is cleared.
      [tx = std::move(error_tx), request](util::Error) mutable { tx.send(DialogChosen{request, {}, false}); });
}

util::Result<void> write_picture_file(const std::filesystem::path& path, const RgbaPicture& picture) {
  if (picture.width == 0 || picture.height == 0 ||
      picture.pixels.size() != std::size_t{picture.width} * picture.height * 4) {
    return util::Error(std::string(i18n::key("Ảnh trống")));
  }
  const std::string ext = lower_extension(path);
  const std::string name = path.string();
  const int w = static_cast<int>(picture.width);
  const int h = static_cast<int>(picture.height);
  const void* px = picture.pixels.data();
  int ok = 0;
  if (ext == "png") {
    ok = stbi_write_png(name.c_str(), w, h, 4, px, w * 4);
  } else if (ext == "jpg" || ext == "jpeg") {
    ok = stbi_write_jpg(name.c_str(), w, h, 4, px, 92);
  } else if (ext == "bmp") {
    ok = stbi_write_bmp(name.c_str(), w, h, 4, px);
  } else if (ext == "tga") {
    ok = stbi_write_tga(name.c_str(), w, h, 4, px);
  } else {
    return util::Error(i18n::format(i18n::key("Không hỗ trợ định dạng ảnh: {}"), ext));
  }
  if (ok == 0) return util::Error(i18n::format(i18n::key("Không ghi được {}"), path));
  return {};
}

}  // namespace tarnis::app
