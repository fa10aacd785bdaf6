#pragma once
// The documents' work in progress: what the user opened and what is still
// reading, building or waiting for a dialog, set by the starters and cleared
// when the answers arrive (Documents::poll_jobs). The panels and the status
// bar read it through Documents::work(); what they change goes through the
// documents' named calls.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/work/background_jobs.hpp"
#include "app/work/job_results.hpp"
#include "i18n/shown.hpp"
#include "project/edits.hpp"

namespace tarnis::app {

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
  std::uint64_t scene_version = 0;  // cached selection data is recomputed when it changes
};

}  // namespace tarnis::app
