#pragma once
// The camera timeline as the bar and its clock read it: the show length,
// the loop, the ruler, the timecodes, and one tick of the playhead clock.
// Pure functions of the project's timeline and the song's state, so the
// panel, the clock and the tests share one reading of them.
//
// Times are seconds on the show's time line (the song's time when a song is
// followed). Every value here may come from a project file: a NaN or
// infinite time or length is read as not set (0), so no rule below loops
// without end or converts a non-finite float to an integer.

#include <cstddef>
#include <optional>
#include <string>

#include "project/timeline.hpp"

namespace tarnis::timeline {

// The show length L: `length` when above 0, else the largest of the last
// key's time, `song_length` (0 when no song is held) and 10 s.
float show_length(const project::Timeline& timeline, double song_length);

// The loop range plays: `loop_on`, and `loop_out` more than 0.05 s after
// `loop_in` (a shorter or reversed range counts as no loop).
bool loop_valid(const project::Timeline& timeline);

// Where "⏮" goes: the loop's in point within 0..L while the loop is valid,
// else 0.
float start_point(const project::Timeline& timeline, float length);

// The ruler's tick spacing for a show of `length` s: the first of 1, 2, 5,
// 10, 15, 30, 60 and 120 s that makes at most 24 ticks over max(length, 1),
// else 300 s.
float ruler_step(float length);

// The most ticks the ruler draws: a show too long for its steps (a file's
// length of 10^30 s) shows the first ones only.
inline constexpr std::size_t kMaxRulerTicks = 512;

// How many ticks fall at 0, step, 2·step ... up to max(length, 1) + 0.01.
std::size_t ruler_tick_count(float length, float step);

// "{:02}:{:05.2}": minutes, then seconds with two decimals, rounded to
// hundredths before the split (59.999 s reads "01:00.00"). Negative and
// NaN read as 0; times past 10^9 s as 10^9 s.
std::string timecode(double seconds);

// ---- the playhead clock (one tick per UI frame while no export runs)

// The frame time the clock takes from `elapsed` seconds since its last
// tick: at most 0.25 s, 0 for none, a negative or NaN gap.
double clock_dt(std::optional<double> elapsed);

// A song the clock follows: loaded, of non-zero length, with `follow` of
// the song list on.
struct FollowedSong {
  double position = 0.0;  // the player's position, s
  double length = 0.0;    // s
  bool playing = false;
};

struct ClockTick {
  float time = 0.0f;
  bool playing = false;
  std::optional<float> seek_song;  // the followed song jumps here (the loop's in point)
  bool apply_view = false;         // the view follows the keys at `time`
};

// One tick: with a followed song the playhead is its position and the
// playing flag its own; else a playing clock advances by `dt`. Past the
// end (L) a clock on no loop and no song stops; a valid loop jumps back to
// its in point at its out point. With an invalid loop switched on the
// clock runs on past the end. `apply_view` when the clock moved on and
// `follow` of the timeline is set.
ClockTick clock_tick(const project::Timeline& timeline, float time, bool playing, double dt,
                     const std::optional<FollowedSong>& song, float length);

// The playhead after a seek to `t`: within 0..L (NaN: 0).
float seek_time(float t, float length);

}  // namespace tarnis::timeline
