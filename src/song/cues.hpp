#pragma once
// A song of the play list as the show sees it: a new entry for an added
// file, the show settings its timed cues hold at a moment, and the one-shot
// cues crossed since the last frame. The song position (seconds from the
// start of the file) is the clock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "project/songs.hpp"

namespace tarnis::song {

// The show settings implied by the cues up to a moment; an empty optional
// means no cue set it and the show's own setting holds.
struct CueState {
  std::optional<std::uint8_t> look;  // the built-in look held by a cue; none plays the looks in turn
  std::optional<project::ColorMode> color;
  std::optional<bool> strobes;
  std::optional<bool> blinders;
  std::optional<bool> lasers;
  float level = 1.0f;  // factor on the master level
  std::optional<float> haze;

  bool operator==(const CueState&) const = default;
};

// A new, unanalysed entry for the music file at `path`, titled by the
// file's name without its extension.
project::SongShow song_show_from_path(const std::filesystem::path& path);

// The cues in list order up to t (within 0.1 ms): a later cue in the list
// overrides an earlier one of the same kind, whatever their times.
CueState cue_state_at(const project::SongShow& song, float t);

// The Pyro and Fabric actions crossed moving from a to b; none when the
// position went back or jumped more than a second (a seek or a stall fires
// nothing).
std::vector<project::CueAction> triggers_between(const project::SongShow& song, float a, float b);

}  // namespace tarnis::song
