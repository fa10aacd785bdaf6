#pragma once
// A complete cue list written from a song's analysis, so that a freshly
// loaded song already drives a plausible show: a look per phrase chosen by
// its loudness, colour changes, strobes and blinders on the loud parts, a
// build-up look one bar before a loud part, the stage effects the show
// actually has, a climax moment and a fade to black at the end.
//
// Looks are held for at least 16 bars across phrases of the same loudness
// category (quiet, medium, loud by level relative to the loudest section);
// strobes follow every phrase boundary.
//
// Two faults of the plain rules are mended: strobes and blinders never get an
// on and an off at one instant (the later switch stands), and no effect
// fires within the first bar of the song (it comes one bar in).

#include <span>
#include <vector>

#include "project/effects_settings.hpp"
#include "project/songs.hpp"

namespace tarnis::song {

// Cues sorted by time (seconds from the start of the song); cues at one time
// keep the order look, colour, strobes, blinders, effects. `kinds` are the
// effect devices present in the show: only membership counts, and no Pyro
// cue names a kind that is absent.
std::vector<project::Cue> auto_show_cues(std::span<const project::Section> sections, float bpm, float duration,
                                         std::span<const project::PyroKind> kinds);

}  // namespace tarnis::song
