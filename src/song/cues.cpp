/*
 * Answers for a song position by replaying the cue list from its first entry on each call, so a
 * seek in either direction leaves no stale settings behind. One-shot actions take a separate path
 * through the timeline code.
 */
#include "song/cues.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include "timeline/cues.hpp"
#include "util/read_error.hpp"

namespace tarnis::song {

namespace cue = project::cue;

project::SongShow song_show_from_path(const std::filesystem::path& path) {
  project::SongShow song;
  song.path = path;
  std::string name = util::file_name_text(path);
  const std::size_t dot = name.rfind('.');
  // A dot in first place is kept, so ".mp3" stays whole while "a.b.mp3" becomes "a.b".
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  song.title = std::move(name);
  return song;
}

CueState cue_state_at(const project::SongShow& song, float t) {
  CueState state;
  for (const project::Cue& c : song.cues) {
    // The negated test also passes over a cue whose time is NaN; the scan goes on past a late cue
    // because the list need not be sorted.
    if (!(c.t <= t + 0.0001f)) continue;
    std::visit(
        [&state](const auto& action) {
          using A = std::decay_t<decltype(action)>;
          if constexpr (std::is_same_v<A, cue::AutoLooks>) {
            // Releases the look an earlier cue held.
            state.look.reset();
          } else if constexpr (std::is_same_v<A, cue::Look>) {
            state.look = action.number;
          } else if constexpr (std::is_same_v<A, cue::Color>) {
            state.color = action.mode;
          } else if constexpr (std::is_same_v<A, cue::Strobes>) {
            state.strobes = action.on;
          } else if constexpr (std::is_same_v<A, cue::Blinders>) {
            state.blinders = action.on;
          } else if constexpr (std::is_same_v<A, cue::Lasers>) {
            state.lasers = action.on;
          } else if constexpr (std::is_same_v<A, cue::Level>) {
            state.level = action.factor;
          } else if constexpr (std::is_same_v<A, cue::Haze>) {
            state.haze = action.amount;
          }
          // Pyro and Fabric are events, not states.
        },
        c.action);
  }
  return state;
}

std::vector<project::CueAction> triggers_between(const project::SongShow& song, float a, float b) {
  // A NaN bound fails the first test and so gives no actions either.
  if (!(b > a) || b - a > 1.0f) return {};
  return timeline::cue_actions_between(song.cues, a, b);
}

}  // namespace tarnis::song
