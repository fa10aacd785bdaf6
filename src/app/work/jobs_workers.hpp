#pragma once
// The worker threads behind the shell's jobs, each started through the
// shell's BackgroundJobs under its own thread name. Each takes its inputs
// moved in, a clone of the job sender and nothing of the shell, sends exactly
// one JobResult (a map picture that fails sends none) and ends. A worker
// still running when the shell goes may outlive it (BackgroundJobs hands it
// to the reaper): its send is then dropped by the channel, and it touches
// nothing it does not own. A rebuild or a song decode stopped by the
// shell's end sends nothing; a model load stopped (by a newer open or the
// shell's end) answers as stopped. Each returns its job's handle.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/work/background_jobs.hpp"
#include "app/work/job_results.hpp"
#include "platform/file_dialog.hpp"
#include "project/project.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace tarnis::app {

// The built-in sample stage for kSampleStagePath, else the file read with
// its textures.
util::Result<std::shared_ptr<const skp::SkpModel>> open_model(const std::filesystem::path& path);
// open_model that `stop` may end: none once it is raised before the model
// has read (a stopped read is no failure).
std::optional<util::Result<std::shared_ptr<const skp::SkpModel>>> open_model(const std::filesystem::path& path,
                                                                            const std::atomic<bool>& stop);

JobHandle spawn_model_load(BackgroundJobs& jobs, util::Sender<JobResult> tx, std::filesystem::path path,
                      std::uint64_t request);
// Builds the show of `ready` (the edited model), or else of `loaded` with
// the project's edits applied, on the "rebuild" thread.
JobHandle spawn_rebuild(BackgroundJobs& jobs, util::Sender<JobResult> tx, std::shared_ptr<const skp::SkpModel> ready,
                   std::shared_ptr<const skp::SkpModel> loaded, project::Project project, std::uint64_t generation);
JobHandle spawn_led_map(BackgroundJobs& jobs, util::Sender<JobResult> tx, std::filesystem::path path,
                   std::filesystem::path maps_folder, std::uint32_t target_width);
JobHandle spawn_map_picture(BackgroundJobs& jobs, util::Sender<JobResult> tx, std::filesystem::path path);
// Decodes (and unless `skip_analysis` analyses) a song, then resamples it to
// `output_rate`, the player's rate, on the worker; it resumes at `start_at`
// seconds once installed.
JobHandle spawn_song(BackgroundJobs& jobs, util::Sender<JobResult> tx, std::filesystem::path path, bool skip_analysis,
                bool autoplay, std::uint32_t output_rate, double start_at = 0.0);
// Runs the dialog on the "dialog" thread; an empty runner uses the platform's.
JobHandle spawn_dialog(BackgroundJobs& jobs, util::Sender<JobResult> tx, DialogRequest request, platform::FileDialog dialog,
                  platform::DialogMode mode, DialogRunner runner);

// Writes an RGBA picture by the path's extension (png, jpg/jpeg, bmp, tga).
util::Result<void> write_picture_file(const std::filesystem::path& path, const RgbaPicture& picture);

}  // namespace tarnis::app
