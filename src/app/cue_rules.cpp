#include "app/cue_rules.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>


namespace tarnis::app {

namespace {

constexpr float kShortestSong = 0.1f;  // seconds: a song not yet measured still has a field range
constexpr double kJumpLead = 0.5;      // seconds heard before the cue after a jump

float cue_bpm(float bpm) { return std::max(song_bpm(bpm), 1.0f); }

}  // namespace

float cue_time_limit(float duration) { return std::max(song_seconds(duration), kShortestSong); }

float clamp_cue_time(float t, float limit) {
  if (std::isnan(t)) return 0.0f;
  return std::clamp(t, 0.0f, limit);
}

float snap_to_beat(double position, float bpm, float offset) {
  const double beat = 60.0 / static_cast<double>(cue_bpm(bpm));
  const double o = song_seconds(offset);
  const double p = std::isfinite(position) ? position : 0.0;
  // std::round takes halves away from zero.
  const double n = std::round((p - o) / beat);
  const double t = n * beat + o;
  return static_cast<float>(std::max(t, 0.0));
}

void add_cue_at(project::SongShow& song, const project::CueAction& action, double position) {
  song.cues.push_back(project::Cue{snap_to_beat(position, song.bpm, song.offset), action});
  sort_list(song);
}

std::size_t clamp_choice(std::size_t choice, std::size_t count) { return count == 0 ? 0 : std::min(choice, count - 1); }

std::size_t choice_of(std::span<const project::CueAction> choices, const project::CueAction& action) {
  return static_cast<std::size_t>(std::distance(choices.begin(), std::find(choices.begin(), choices.end(), action)));
}

std::optional<double> apply_cue_requests(project::SongShow& song, const CueRequests& requests) {
  if (requests.remove && *requests.remove < song.cues.size())
    song.cues.erase(song.cues.begin() + static_cast<std::ptrdiff_t>(*requests.remove));
  if (requests.sort) sort_list(song);
  if (!requests.jump) return std::nullopt;
  // fmax drops a NaN; an infinite time is left to the player's own clamp.
  return std::fmax(static_cast<double>(*requests.jump) - kJumpLead, 0.0);
}

}  // namespace tarnis::app
