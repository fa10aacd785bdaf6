#pragma once
// The Songs tab's rules without widgets: the play list's requests, the tap
// tempo, the downbeat, the beat snap of a new cue and the cue grid's
// requests, the list's row labels and the overview strip's painting.
//
// Tempo, downbeat and length come from project files and may be anything a
// float holds: every rule here reads them through song_bpm / song_seconds,
// so a non-finite tempo counts as 120 BPM and a non-finite time as 0 s, and
// no rule ever writes a NaN back into the song.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "app/painter.hpp"
#include "project/songs.hpp"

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

// ---- values as the tab reads them

// Beats per minute: a non-finite tempo is 120.
float song_bpm(float bpm);
// Seconds (offset, duration): a non-finite time is 0.
float song_seconds(float seconds);

// ---- the cues

// Orders a song's cues by time, stably; a NaN time sorts last.
void sort_list(project::SongShow& song);

// ---- the play list

// What the frame does once the rows were drawn.
struct SongListOutcome {
  bool removed = false;       // an entry went: nothing more is drawn below the rows
  bool unload_player = false;  // it was the song in the player
  std::optional<SongListRequests::Load> load;  // dropped when an entry went
};

// Carries out the rows' requests on `list`. A removal keeps `current` on
// the entry it named where that entry stays (an entry before it moves it
// down by one), else the new last entry, 0 for an empty list; `loaded` is
// the path of the song in the player.
SongListOutcome apply_song_list_requests(project::SongList& list, const SongListRequests& requests,
                                         const std::optional<std::filesystem::path>& loaded);

// "⏳ " while the entry is being read, "🔊 " while it is in the player,
// else nothing.
std::string_view song_prefix(const project::SongShow& song, const std::optional<std::filesystem::path>& analysing,
                             const std::optional<std::filesystem::path>& loaded);

// The row's text after the prefix: the title alone until the song was
// analysed, then title, length, tempo and cue count, translated.
std::string song_list_label(const project::SongShow& song);

// ---- tempo and downbeat

// How many taps the list keeps; the rule reads at most the last nine.
inline constexpr std::size_t kTapsKept = 16;

// One click of "Tap" at song position `position` (s). A position before
// the last tap or more than 2 s after it starts a new series. From the
// fourth tap on, a mean interval over 0.2 s sets `bpm` (one decimal) and
// moves `offset` to the nearest beat of the taps. Returns whether the song
// changed.
bool tap_tempo(std::vector<double>& taps, double position, float& bpm, float& offset);

// The first downbeat that puts a bar start at `position`: the position
// modulo one bar of four beats, never negative.
float downbeat_at(double position, float bpm);

// "×2" and "÷2", within 40..240.
float doubled_bpm(float bpm);
float halved_bpm(float bpm);

// ---- the overview strip

inline constexpr float kStripHeight = 74.0f;
inline constexpr float kStripMinWidth = 100.0f;

// The colour of a section of `level` (clamped to 0..1; NaN as 0): blue for
// quiet parts through orange at 0.5 to red for the loudest.
Rgba section_colour(float level);

// The song time under pointer x on a strip starting at `left`, `width`
// wide, for a song of `duration` s (at least 0.1).
double strip_time_at(float x, float left, float width, float duration);

// Paints the strip of `song` into the rectangle at `min` of `size` points
// with the playhead at `position` (s): background, sections, energy, cues
// and playhead. Whatever the lists hold, it draws at most one section bar,
// one energy line and one cue dot per point-wide column (a Pyro or Fabric
// cue wins its column) after one pass over each list.
void paint_song_strip(Painter& painter, glm::vec2 min, glm::vec2 size, const project::SongShow& song,
                      double position);

// The Songs tab's own state (songs_tab.cpp, cue_editor.cpp); the tab owns
// it. Not saved.
struct SongsTabState {
  // Song positions (s) of the recent "Tap" clicks, oldest first.
  std::vector<double> tap_times;
  // The add-cue menu's choice, an index into cue_action_choices().
  std::size_t new_cue_choice = 0;
};

}  // namespace tarnis::app
