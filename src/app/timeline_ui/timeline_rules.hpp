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
//
// What the lists give (the StripShapes) is worked out apart from the
// painting, and a StripShapesCache keeps it from frame to frame: while only
// the playhead, the selection or the loop change, a frame paints the kept
// shapes after one read of each list to see that it did not change.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// What the strip draws from the keys and the song, in points, for one
// span: the same whatever the selection, the loop and the playhead.
struct StripShapes {
  struct Bar {
    float x0 = 0.0f, x1 = 0.0f;  // left and right
    float top = 0.0f;            // the bar stands from here down to the energy line
    bool operator==(const Bar&) const = default;
  };
  // A stretch of the camera lane's line in one colour.
  struct Run {
    float x0 = 0.0f, x1 = 0.0f;
    bool operator==(const Run&) const = default;
  };
  struct Diamond {
    float x = 0.0f;       // the centre
    std::size_t key = 0;  // which key it shows (the selected one is drawn apart)
    bool operator==(const Diamond&) const = default;
  };
  std::vector<Bar> bars;     // the song's energy, left to right
  std::vector<float> cues;   // x of each cue line drawn
  std::vector<Run> hold;     // segments after a Hold key
  std::vector<Run> move;     // the other segments
  std::vector<Diamond> diamonds;

  bool operator==(const StripShapes&) const = default;
};

// The shapes of `keys` and the song (null: no song lane) on `span`.
StripShapes lay_out_strip(const StripSpan& span, std::span<const project::CamKey> keys,
                          const project::SongShow* song);

// Keeps the strip's shapes between frames.
class StripShapesCache {
 public:
  // The shapes of lay_out_strip for these inputs: the kept ones when the
  // span, every key's time and ease, and the song's presence, duration,
  // energy and cue times are the same as at the last call (compared bit for
  // bit, so a NaN time matches itself), else worked out again and kept.
  const StripShapes& shapes(const StripSpan& span, std::span<const project::CamKey> keys,
                            const project::SongShow* song);
  // How many times the shapes were worked out.
  std::size_t builds() const { return builds_; }

 private:
  bool built_ = false;
  std::size_t builds_ = 0;
  std::array<std::uint32_t, 4> span_bits_{};
  std::vector<std::uint64_t> keys_;  // each key's time bits and ease
  bool had_song_ = false;
  std::uint32_t song_duration_ = 0;
  std::vector<float> energy_;
  std::vector<std::uint32_t> cue_times_;
  StripShapes shapes_;
};

// Paints the strip, back to front: background, loop, ruler, song lane,
// camera lane, playhead. The three calls below in turn, the shapes laid
// out for this span, these keys and state.song.
void paint_timeline_strip(Painter& painter, const StripSpan& span, const project::Timeline& timeline,
                          const StripState& state);

// The selected key when it is one of the timeline's.
std::optional<std::size_t> selected_key(const project::Timeline& timeline, const StripState& state);

// The strip in three layers, so that the middle one, which follows from
// the shapes and the selection alone, can be kept as drawn between frames.
// Nothing of the top layer overlaps the middle one's drawing but what
// should cover it (the ♪ label lies over the song lane only).
// Background, loop and ruler.
void paint_strip_under(Painter& painter, const StripSpan& span, const project::Timeline& timeline);
// Energy bars, cue lines, the camera lane's segments and its diamonds but
// the one of `selected`.
void paint_strip_shapes(Painter& painter, const StripSpan& span, const StripShapes& shapes,
                        std::optional<std::size_t> selected);
// The lane labels, the selected key and the playhead.
void paint_strip_over(Painter& painter, const StripSpan& span, const project::Timeline& timeline,
                      const StripState& state);

}  // namespace tarnis::app
