// The playhead of the camera timeline: its clock, ticked once per frame
// while no export runs, and the seek the bar and the strip call. With a
// followed song the song's player is the clock; otherwise the session
// clock's frame time moves it.
#include <algorithm>
#include <chrono>
#include <optional>

#include "app/work/outputs.hpp"
#include "app/navigation.hpp"
#include "app/timeline_ui/timeline_state.hpp"
#include "timeline/timeline_view.hpp"

namespace tarnis::app {

namespace {

// The keys' camera at `t` becomes the view, unless the keys give none or a
// non-finite one (a file's key can hold anything); a running flight ends.
void view_from_keys(const session::Session& s, project::Camera& camera, std::optional<CameraFlight>& flight, float t) {
  const std::optional<project::Camera> keyed = s.project.timeline.evaluate(t);
  if (!keyed || !camera_finite(*keyed)) return;
  camera = *keyed;
  flight.reset();
}

}  // namespace

std::optional<double> Outputs::followed_song_length() const {
  const session::Session& s = session_;
  if (!s.song_path || !s.project.show.follow) return std::nullopt;
  const double length = s.player.duration();
  if (!(length > 0.0)) return std::nullopt;
  return length;
}

float Outputs::timeline_length() const {
  return timeline::show_length(session_.project.timeline, session_.player.duration());
}

void Outputs::timeline_seek(float t) {
  session::Session& s = session_;
  camera_timeline_->time = timeline::seek_time(t, timeline_length());
  if (const std::optional<double> song = followed_song_length())
    s.player.seek(std::min(static_cast<double>(camera_timeline_->time), *song));
  const project::Timeline& timeline = s.project.timeline;
  if (timeline.follow && !timeline.keys.empty()) view_from_keys(s, camera_, flight_, camera_timeline_->time);
}

void Outputs::timeline_clock_step() {
  session::Session& s = session_;
  CameraTimelineState& playhead = *camera_timeline_;
  const auto tick_at = s.now();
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
  if (tick.apply_view) view_from_keys(s, camera_, flight_, playhead.time);
}

void Outputs::reset_timeline() { *camera_timeline_ = CameraTimelineState{}; }

void Outputs::place_playhead(float t) { camera_timeline_->time = t; }

void Outputs::toggle_timeline_play() {
  CameraTimelineState& playhead = *camera_timeline_;
  playhead.playing = !playhead.playing;
  playhead.last_tick = session_.now();
  if (const std::optional<double> song = followed_song_length()) {
    if (playhead.playing) {
      session_.player.seek(timeline::seek_time(playhead.time, static_cast<float>(*song)));
      session_.player.play();
    } else {
      session_.player.pause();
    }
  }
}

void Outputs::select_timeline_key(std::optional<std::size_t> key) {
  camera_timeline_->selected_key = key;
  camera_timeline_->drag_key.reset();
}

void Outputs::press_timeline_strip(std::optional<std::size_t> hit) {
  camera_timeline_->drag_key = hit;
  if (hit) camera_timeline_->selected_key = hit;
}

}  // namespace tarnis::app
