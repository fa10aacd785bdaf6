#pragma once
// The Songs tab's rules without widgets: the play list's requests, the tap
// tempo, the downbeat, the beat snap of a new cue and the cue grid's
// requests.

#include <cstddef>
#include <optional>

namespace tarnis::app {

// What the play-list rows asked in one frame; a later row's request
// replaces an earlier one.
struct SongListRequests {
  struct Load {
    std::size_t index = 0;
    bool autoplay = false;
  };
  std::optional<Load> load;
  std::optional<std::size_t> remove;
};

// What the cue grid asked in one frame; the last row's request counts.
struct CueRequests {
  std::optional<std::size_t> remove;
  bool sort = false;
  std::optional<float> jump;  // the cue's time, seconds
};

}  // namespace tarnis::app
