#pragma once
// The one-shot cues of a song (effects and curtain drops) crossed by the play
// position between two moments.

#include <span>
#include <vector>

#include "project/songs.hpp"

namespace tarnis::timeline {

// The Pyro and Fabric actions of the cues with t0 < t <= t1, in cue order.
std::vector<project::CueAction> cue_actions_between(std::span<const project::Cue> cues, float t0, float t1);

}  // namespace tarnis::timeline
