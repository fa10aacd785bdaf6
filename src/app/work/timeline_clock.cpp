// The playhead of the camera timeline: its clock, ticked once per frame
// while no export runs, and the seek the bar and the strip call. With a
// followed song the song's player is the clock; otherwise the session
// clock's frame time moves it.
#include <algorithm>
#include <chrono>
#include <optional>

#include "app/shell.hpp"
#include "app/navigation.hpp"
#include "app/timeline_ui/timeline_state.hpp"
#include "timeline/timeline_view.hpp"

namespace tarnis::app {

namespace {

// The keys' camera at `t` becomes the view, unless the keys give none or a
// non-finite one (a file's key can hold anything); a running flight ends.
void view_from_keys(Shell& app, float t) {
  const std::optional<project::Camera> keyed = app.session().project.timeline.evaluate(t);
  if (!keyed || !camera_finite(*keyed)) return;
  app.camera = *keyed;
  app.view.flight.reset();
}

}  // namespace

std::optional<double> Shell::followed_song_length() const {
  const session::Session& s = session();
  if (!s.song_path || !s.project.show.follow) return std::nullopt;
  const double length = s.player.duration();
  if (!(length > 0.0)) return std::nullopt;
  return length;
}

float Shell::timeline_length() const {
  return timeline::show_length(session().project.timeline, session().player.duration());
}

void Shell::timeline_seek(float t) {
  session::Session& s = session();
  camera_timeline->time = timeline::seek_time(t, timeline_length());
  if (const std::optional<double> song = followed_song_length())
    s.player.seek(std::min(static_cast<double>(camera_timeline->time), *song));
  const project::Timeline& timeline = s.project.timeline;
  if (timeline.follow && !timeline.keys.empty()) view_from_keys(*this, camera_timeline->time);
}

void Shell::timeline_clock_step() {
  session::Session& s = session();
  CameraTimelineState& playhead = *camera_timeline;
  const auto tick_at = now();
  std::optional<double> elapsed;
  if (playhead.last_tick) elapsed = std::chrono::duration<double>(tick_at - *playhead.last_tick).count();
  playhead.last_tick = tick_at;

  std::optional<timeline::FollowedSong> song;
  if (const std::optional<double> length = followed_song_length())
    song = timeline::FollowedSong{s.player.position(), *length, s.player.is_playing()};
  const timeline::ClockTick tick = timeline::clock_tick(s.project.timeline, playhead.time, playhead.playing,
                                                        timeline::clock_dt(elapsed), song, timeline_length());
  playhead.time = tick.time;
  playhead.playing = tick.playing;
  if (tick.seek_song) s.player.seek(*tick.seek_song);
  if (tick.apply_view) view_from_keys(*this, playhead.time);
}

}  // namespace tarnis::app
