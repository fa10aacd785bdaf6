#pragma once
// The cue editor's rules without widgets: the song values it computes with,
// the beat snap of a new cue, the add-cue menu's choice, the entry a cue's
// menu shows selected and the cue grid's requests.
//
// A song file may carry any number: tempo, offset and duration are read
// through song_bpm / song_seconds (song_rules.hpp), so that no cue ever
// gets a time that is not a number.

#include <cstddef>
#include <optional>
#include <span>

#include "app/song_rules.hpp"
#include "project/songs.hpp"

namespace tarnis::app {

// The upper end of a cue time field, seconds: max(duration, 0.1), with a
// duration that is not finite read as 0.
float cue_time_limit(float duration);

// A time written into a cue time field (dragged or typed) kept within
// 0..`limit`; not-a-number becomes 0.
float clamp_cue_time(float t, float limit);

// The nearest beat to the play position `position` (seconds), counting
// beats at max(`bpm`, 1) from the first downbeat `offset` and rounding
// halves away from zero; never before 0. A beat before the first downbeat is allowed.
float snap_to_beat(double position, float bpm, float offset);

// Appends a cue of `action` at the beat nearest to `position` and keeps the
// song's cues sorted by time.
void add_cue_at(project::SongShow& song, const project::CueAction& action, double position);

// The add-cue menu's choice kept within a list of `count` actions.
std::size_t clamp_choice(std::size_t choice, std::size_t count);

// The index in `choices` of the entry equal to `action`; `choices.size()`
// (nothing selected) when the menu does not offer it (a Haze cue).
std::size_t choice_of(std::span<const project::CueAction> choices, const project::CueAction& action);

// Carries out the grid's requests in their order: the delete, then the sort
// when marked, then the jump. Returns where the player is to seek: half a
// second before the cue, never before 0. A delete past the end is dropped.
std::optional<double> apply_cue_requests(project::SongShow& song, const CueRequests& requests);

}  // namespace tarnis::app
