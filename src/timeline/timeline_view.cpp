/*
 * Computes the timeline's lengths, ruler ticks, timecodes and playhead steps without keeping any
 * state. A caller therefore has to store the time and playing flag of each ClockTick and pass them
 * into the next one. The ruler takes its step first and its tick count from that step, while
 * start_point and clock_tick share loop_valid as their test for a usable loop.
 */
#include "timeline/timeline_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace tarnis::timeline {

namespace {

constexpr float kMinLength = 10.0f;
constexpr float kLoopMin = 0.05f;
constexpr double kMaxDt = 0.25;
constexpr double kMaxTimecode = 1e9;
constexpr std::array<float, 8> kSteps{1.0f, 2.0f, 5.0f, 10.0f, 15.0f, 30.0f, 60.0f, 120.0f};
constexpr float kLastStep = 300.0f;
constexpr float kMaxTicksPerStep = 24.0f;

// A file's time as the rules read it: finite, else 0.
float finite_or_zero(float t) { return std::isfinite(t) ? t : 0.0f; }

}  // namespace

float show_length(const project::Timeline& timeline, double song_length) {
  const float length = finite_or_zero(timeline.length);
  if (length > 0.0f) return length;
  float l = kMinLength;
  // Only the last key is read, so the keys must be in time order for the length to cover them all.
  if (!timeline.keys.empty()) l = std::max(l, finite_or_zero(timeline.keys.back().t));
  // The cap at FLT_MAX comes before the narrowing, since converting a double beyond float's range
  // is undefined.
  if (std::isfinite(song_length) && song_length > 0.0)
    l = std::max(l, static_cast<float>(std::min(song_length, static_cast<double>(FLT_MAX))));
  return l;
}

bool loop_valid(const project::Timeline& timeline) {
  // NaN fails the comparison: no loop.
  return timeline.loop_on && timeline.loop_out > timeline.loop_in + kLoopMin;
}

float start_point(const project::Timeline& timeline, float length) {
  if (!loop_valid(timeline)) return 0.0f;
  // The inner max keeps the upper bound from falling below 0, as std::clamp requires ordered
  // bounds.
  return std::clamp(finite_or_zero(timeline.loop_in), 0.0f, std::max(finite_or_zero(length), 0.0f));
}

float ruler_step(float length) {
  const float l = std::max(finite_or_zero(length), 1.0f);
  // For 100 s, steps 1 and 2 give 100 and 50 intervals, which is too many; step 5 gives 20 and is
  // returned.
  for (const float s : kSteps)
    if (l / s <= kMaxTicksPerStep) return s;
  return kLastStep;
}

std::size_t ruler_tick_count(float length, float step) {
  if (!(step > 0.0f) || !std::isfinite(step)) return 0;
  const double end = static_cast<double>(std::max(finite_or_zero(length), 1.0f)) + 0.01;
  // The added 1 is the tick at 0: 100 s at step 5 gives floor(100.01 / 5) + 1 = 21.
  const double ticks = std::floor(end / static_cast<double>(step)) + 1.0;
  // Compared as doubles before the cast, because a value too large for size_t has no defined
  // conversion.
  return ticks >= static_cast<double>(kMaxRulerTicks) ? kMaxRulerTicks : static_cast<std::size_t>(ticks);
}

std::string timecode(double seconds) {
  double s = seconds > 0.0 ? seconds : 0.0;  // NaN too
  s = std::min(s, kMaxTimecode);
  // Working in whole hundredths lets rounding carry into the minutes. 83.456 s becomes 8346, which
  // splits into 1 minute and 2346, printed as "01:23.46".
  const auto hundredths = static_cast<std::int64_t>(std::llround(s * 100.0));
  const std::int64_t minutes = hundredths / 6000;
  const double rest = static_cast<double>(hundredths % 6000) / 100.0;
  return fmt::format("{:02}:{:05.2f}", minutes, rest);
}

double clock_dt(std::optional<double> elapsed) {
  if (!elapsed || !(*elapsed > 0.0)) return 0.0;
  return std::min(*elapsed, kMaxDt);
}

ClockTick clock_tick(const project::Timeline& timeline, float time, bool playing, double dt,
                     const std::optional<FollowedSong>& song, float length) {
  ClockTick tick{time, playing, std::nullopt, false};
  if (song) {
    const double position = std::isfinite(song->position) ? std::max(song->position, 0.0) : 0.0;
    tick.time = static_cast<float>(std::min(position, song->length));
    tick.playing = song->playing;
    // A paused song still moves the playhead to its position, but neither loops nor applies the
    // view.
    if (!tick.playing) return tick;
  } else {
    if (!playing) return tick;
    tick.time = finite_or_zero(time) + static_cast<float>(std::isfinite(dt) ? std::max(dt, 0.0) : 0.0);
  }
  const float end = finite_or_zero(length);
  if (!timeline.loop_on) {
    // A followed song is not stopped here, since its playing flag comes from the song itself.
    if (tick.time >= end && !song) {
      tick.playing = false;
      return tick;
    }
  } else if (loop_valid(timeline)) {
    // Both points are held within the show, so a loop of 50 to 80 s in a 60 s show jumps back at
    // 60.
    const float in = std::clamp(timeline.loop_in, 0.0f, std::max(end, 0.0f));
    const float out = std::clamp(timeline.loop_out, 0.0f, std::max(end, 0.0f));
    if (out <= tick.time) {
      tick.time = in;
      // The song has to be moved as well, or the next tick would read its old position and undo
      // the jump.
      if (song) tick.seek_song = in;
    }
  }
  tick.apply_view = timeline.follow;
  return tick;
}

float seek_time(float t, float length) {
  return std::clamp(finite_or_zero(t), 0.0f, std::max(finite_or_zero(length), 0.0f));
}

}  // namespace tarnis::timeline
