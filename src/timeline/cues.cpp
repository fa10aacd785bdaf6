/*
 * Filters the cues by action kind and time in one pass that needs no sorting. Consecutive spans
 * sharing an edge return a cue on that edge once.
 */
#include "timeline/cues.hpp"

namespace tarnis::timeline {

std::vector<project::CueAction> cue_actions_between(std::span<const project::Cue> cues, float t0, float t1) {
  std::vector<project::CueAction> out;
  for (const project::Cue& c : cues) {
    const bool event = std::holds_alternative<project::cue::Pyro>(c.action) ||
                       std::holds_alternative<project::cue::Fabric>(c.action);
    if (event && t0 < c.t && c.t <= t1) out.push_back(c.action);
  }
  return out;
}

}  // namespace tarnis::timeline
