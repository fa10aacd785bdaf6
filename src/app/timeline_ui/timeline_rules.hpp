#pragma once
// The timeline strip without widgets: where a time lies on it, which key
// the pointer hits, the end of a key drag, and the painting of the strip
// through a Painter (ruler, song lane, camera lane, loop and playhead).
//
// The strip is kTimelineStripHeight points high; a time t sits at
// x(t) = left + width × clamp(t / L', 0, 1) with L' = max(L, 1). Keys, the
// song's energy and its cues come from files and may number in the
// hundreds of thousands: the painting draws them at most once per
// point-wide column (a key's diamond not even in the column right after a
// drawn one; the selected key always), after one pass over each list, and
// the hit test walks every key once.

#include <cstddef>
#include <optional>
#include <span>

#include <glm/vec2.hpp>

#include "app/painter.hpp"
#include "project/songs.hpp"
#include "project/timeline.hpp"

namespace tarnis::app {

inline constexpr float kTimelineStripHeight = 64.0f;
// A key is hit by a pointer less than this far from its diamond's centre.
inline constexpr float kKeyHitRadius = 9.0f;
// Offsets from the strip's top, points.
inline constexpr float kCameraLaneY = 46.0f;

// The strip's place and the show length it spans.
struct StripSpan {
  float left = 0.0f;
  float top = 0.0f;
  float width = 0.0f;
  float length = 10.0f;  // L, seconds; the strip spans max(L, 1)

  // x of time t.
  float x_of(double t) const;
  // The time under x: L' × clamp((x − left) / width, 0, 1).
  float time_at(float x) const;
};

// The key whose diamond centre lies less than kKeyHitRadius from `p`, the
// last in list order when several do.
std::optional<std::size_t> key_hit(std::span<const project::CamKey> keys, const StripSpan& span, glm::vec2 p);

// A key drag ended: the keys sorted by time (stably), and the selection
// after it, the first key at the time the selected one had before the sort
// (none without a valid selection).
std::optional<std::size_t> end_key_drag(project::Timeline& timeline, std::optional<std::size_t> selected);

// What the strip shows besides the timeline itself.
struct StripState {
  const project::SongShow* song = nullptr;  // the loaded song found in the play list; null: no song lane
  std::optional<std::size_t> selected;      // the selected key
  float playhead = 0.0f;                    // s
};

// Paints the strip, back to front: background, loop, ruler, song lane,
// camera lane, playhead.
void paint_timeline_strip(Painter& painter, const StripSpan& span, const project::Timeline& timeline,
                          const StripState& state);

}  // namespace tarnis::app
