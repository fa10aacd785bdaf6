#pragma once
// The worker threads behind App's jobs. Each takes its inputs moved in, a
// clone of the job sender and nothing of the App, sends exactly one
// JobResult (a map picture that fails sends none) and ends. The threads are
// detached: a send after the App is gone is dropped by the channel, and no
// worker touches anything it does not own.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/shell.hpp"

namespace tarnis::app {

using DialogRunner = std::function<platform::DialogAnswer(const platform::FileDialog&, platform::DialogMode)>;

void spawn_model_load(util::Sender<JobResult> tx, std::filesystem::path path, std::uint64_t request);
// Builds the show of `ready` (the edited model), or else of `loaded` with
// the project's edits applied, on the "rebuild" thread.
void spawn_rebuild(util::Sender<JobResult> tx, std::shared_ptr<const skp::SkpModel> ready,
                   std::shared_ptr<const skp::SkpModel> loaded, project::Project project, std::uint64_t generation);
void spawn_led_map(util::Sender<JobResult> tx, std::filesystem::path path, std::filesystem::path maps_folder,
                   std::uint32_t target_width);
void spawn_map_picture(util::Sender<JobResult> tx, std::filesystem::path path);
// Decodes (and unless `skip_analysis` analyses) a song, then resamples it to
// `output_rate`, the player's rate, on the worker; it resumes at `start_at`
// seconds once installed.
void spawn_song(util::Sender<JobResult> tx, std::filesystem::path path, bool skip_analysis, bool autoplay,
                std::uint32_t output_rate, double start_at = 0.0);
// Runs the dialog on the "dialog" thread; an empty runner uses the platform's.
void spawn_dialog(util::Sender<JobResult> tx, DialogRequest request, platform::FileDialog dialog,
                  platform::DialogMode mode, DialogRunner runner);

// Writes an RGBA picture by the path's extension (png, jpg/jpeg, bmp, tga).
util::Result<void> write_picture_file(const std::filesystem::path& path, const RgbaPicture& picture);

}  // namespace tarnis::app
