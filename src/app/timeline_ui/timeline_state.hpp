#pragma once
// The camera timeline's own state (timeline_ui/): the playhead and the key
// editor's choice. Outputs owns one (app/work/outputs.hpp). Not saved; a
// project opened starts again from a fresh one. The export run reads the
// playhead and stops it.

#include <chrono>
#include <cstddef>
#include <optional>

namespace tarnis::app {

struct CameraTimelineState {
  // The playhead (s), whether it plays, and the clock's last tick (none:
  // the next tick advances nothing).
  float time = 0.0f;
  bool playing = false;
  std::optional<std::chrono::steady_clock::time_point> last_tick;
  // The key the key editor works on: an index into the project's keys,
  // checked against the list before each use.
  std::optional<std::size_t> selected_key;
  // The strip's key drag: the key a drag started on; none while no drag
  // runs or the drag scrubs.
  std::optional<std::size_t> drag_key;
};

}  // namespace tarnis::app
