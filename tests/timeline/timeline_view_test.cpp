// The timeline's pure rules: show length, loop, ruler, timecodes and one
// clock tick, with the values a project file can hold (NaN, infinities,
// 10^30) where floats meet integer conversions and loops.
#include "timeline/timeline_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace tarnis::timeline {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The default length of 0 means not set, which leaves show_length() to work from the keys and the
// song.
project::Timeline with_keys(std::initializer_list<float> times, float length = 0.0f) {
  project::Timeline t;
  for (const float k : times) t.keys.push_back(project::CamKey{.t = k});
  t.length = length;
  return t;
}

project::Timeline with_loop(bool on, float in, float out) {
  project::Timeline t;
  t.loop_on = on;
  t.loop_in = in;
  t.loop_out = out;
  return t;
}

// A finite length above zero wins outright. Otherwise the longest of the last key, the song and 10
// s counts: a key at 1 s with a 200 s song gives 200. Negative, NaN and infinite lengths count as
// not set.
TEST(TimelineLength, LengthKeysSongAndTenSeconds) {
  const struct {
    project::Timeline timeline;
    double song;
    float expected;
  } cases[] = {
      {with_keys({}), 0.0, 10.0f},                // nothing at all
      {with_keys({}, 5.0f), 300.0, 5.0f},         // a set length wins over the song
      {with_keys({0.0f, 42.0f}, -3.0f), 0.0, 42.0f},
      {with_keys({1.0f}), 200.0, 200.0f},
      {with_keys({}, kNaN), 0.0, 10.0f},          // file values read as not set
      {with_keys({}, kInf), 0.0, 10.0f},
      {with_keys({kNaN}), std::nan(""), 10.0f},
      {with_keys({}, 1e30f), 0.0, 1e30f},         // huge but finite stays
  };
  for (const auto& c : cases) EXPECT_EQ(show_length(c.timeline, c.song), c.expected) << c.timeline.length;
}

// loop_valid() sees no show length, so a loop of 12..20 in a 10 s show is still valid;
// start_point() is what holds the in point to 0..length, giving 10 there and 0 for an in point of
// −4 or minus infinity. A gap of 0.03 s is too short to loop.
TEST(TimelineLoop, ValidRangeAndStartPoint) {
  const struct {
    project::Timeline timeline;
    float length;
    bool valid;
    float start;
  } cases[] = {
      {with_loop(true, 3.0f, 8.0f), 10.0f, true, 3.0f},
      {with_loop(true, 5.0f, 5.03f), 10.0f, false, 0.0f},  // too short: no loop, "⏮" goes to 0
      {with_loop(true, 8.0f, 3.0f), 10.0f, false, 0.0f},   // reversed
      {with_loop(false, 3.0f, 8.0f), 10.0f, false, 0.0f},
      {with_loop(true, 12.0f, 20.0f), 10.0f, true, 10.0f},  // in point past L
      {with_loop(true, -4.0f, 2.0f), 10.0f, true, 0.0f},
      {with_loop(true, kNaN, 2.0f), 10.0f, false, 0.0f},
      {with_loop(true, -kInf, 2.0f), 10.0f, true, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loop_valid(c.timeline), c.valid) << c.timeline.loop_in << " " << c.timeline.loop_out;
    EXPECT_EQ(start_point(c.timeline, c.length), c.start) << c.timeline.loop_in << " " << c.timeline.loop_out;
  }
}

// The step is the smallest that cuts the span into at most 24 parts, and the count is the whole
// steps plus one for the tick at 0. So 24 s keeps 1 s steps and 25 ticks, while 25 s moves to 2 s
// steps: 12.5 holds 12 whole steps, so 13 ticks. For 10^30 s the cap on ticks keeps the count
// finite.
TEST(TimelineRuler, StepsAndTickCounts) {
  const struct {
    float length;
    float step;
    std::size_t ticks;
  } cases[] = {
      {10.0f, 1.0f, 11},      // the empty timeline: every second
      {0.0f, 1.0f, 2},        // spans max(L, 1)
      {24.0f, 1.0f, 25},
      {25.0f, 2.0f, 13},
      {200.0f, 10.0f, 21},    // 200 / 10 = 20 <= 24
      {1800.0f, 120.0f, 16},  // half an hour
      {7200.0f, 300.0f, 25},  // past the last list step
      {kNaN, 1.0f, 2},
      {1e30f, 300.0f, kMaxRulerTicks},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ruler_step(c.length), c.step) << c.length;
    EXPECT_EQ(ruler_tick_count(c.length, ruler_step(c.length)), c.ticks) << c.length;
  }
  // A step of zero or NaN gives no ticks, so a caller's drawing loop has nothing to run over.
  EXPECT_EQ(ruler_tick_count(10.0f, 0.0f), 0u);
  EXPECT_EQ(ruler_tick_count(10.0f, kNaN), 0u);
}

// Splitting first would leave 59.999 s with a seconds part that rounds up to 60.00; rounding first
// gives 6000 hundredths, exactly one minute. Minutes are not carried into hours, so 7200 s reads
// 120:00. The ceiling of 10^9 s is 16666666 whole minutes and 40 s.
TEST(TimelineTimecode, RoundsToHundredthsBeforeTheSplit) {
  const struct {
    double seconds;
    std::string shown;
  } cases[] = {
      {59.999, "01:00.00"},  // never "00:60.00"
      {65.25, "01:05.25"},
      {0.0, "00:00.00"},
      {9.994, "00:09.99"},
      {3599.996, "60:00.00"},
      {7200.0, "120:00.00"},
      {-3.0, "00:00.00"},  // a playhead before 0 reads 0
      {std::nan(""), "00:00.00"},
      {1e30, "16666666:40.00"},  // held at 10^9 s
      {std::numeric_limits<double>::infinity(), "16666666:40.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(timecode(c.seconds), c.shown) << c.seconds;
}

// The cap keeps a stall from throwing the playhead far ahead. No value, a negative one and NaN all
// count as no time passed.
TEST(TimelineClock, FrameTimeIsAtMostAQuarterSecond) {
  EXPECT_EQ(clock_dt(std::nullopt), 0.0);
  EXPECT_EQ(clock_dt(2.0), 0.25);  // a 2 s gap between frames
  EXPECT_EQ(clock_dt(0.016), 0.016);
  EXPECT_EQ(clock_dt(-1.0), 0.0);
  EXPECT_EQ(clock_dt(std::nan("")), 0.0);
}

// Ticks advance by 0.25 s, and the playhead times used are exact in binary, so plain equality is
// enough: 9.875 + 0.25 is exactly 10.125.
TEST(TimelineClock, OneTick) {
  // The table below holds references to these timelines, so they must be named locals that outlive
  // it.
  const project::Timeline plain = with_keys({0.0f, 4.0f});
  const project::Timeline looping = with_loop(true, 2.0f, 4.0f);
  const project::Timeline short_loop = with_loop(true, 5.0f, 5.03f);
  project::Timeline unfollowed = plain;
  unfollowed.follow = false;
  const FollowedSong song_playing{30.0, 60.0, true};
  const FollowedSong song_paused{7.0, 60.0, false};
  // The song stands at 80 s of 60, so the expected playhead is held at 60, the song's end, and not
  // at the show's 10 s.
  const FollowedSong song_past_end{80.0, 60.0, true};

  // A followed song overrides both the playhead and the playing flag passed in. When it is past
  // the out point, the tick returns the in point as the time and also as seek_song, so that the
  // song can be moved along. A loop that is on but too short neither jumps back nor stops at the
  // end of the show.
  const struct {
    const char* name;
    const project::Timeline& timeline;
    float time;
    bool playing;
    std::optional<FollowedSong> song;
    ClockTick expected;
  } cases[] = {
      {"stopped stays", plain, 3.0f, false, std::nullopt, {3.0f, false, std::nullopt, false}},
      {"plays on", plain, 1.0f, true, std::nullopt, {1.25f, true, std::nullopt, true}},
      {"stops at the 10 s end", plain, 9.875f, true, std::nullopt, {10.125f, false, std::nullopt, false}},
      {"jumps back at the out point", looping, 3.875f, true, std::nullopt, {2.0f, true, std::nullopt, true}},
      {"short loop runs on", short_loop, 9.875f, true, std::nullopt, {10.125f, true, std::nullopt, true}},
      {"follows the song", plain, 1.0f, false, song_playing, {30.0f, true, std::nullopt, true}},
      {"paused song stops here", plain, 1.0f, true, song_paused, {7.0f, false, std::nullopt, false}},
      {"song loops with a seek", looping, 1.0f, true, song_playing, {2.0f, true, 2.0f, true}},
      {"song plays past L", plain, 1.0f, true, song_past_end, {60.0f, true, std::nullopt, true}},
      {"view not following", unfollowed, 1.0f, true, std::nullopt, {1.25f, true, std::nullopt, false}},
      {"NaN playhead restarts", plain, kNaN, true, std::nullopt, {0.25f, true, std::nullopt, true}},
  };
  for (const auto& c : cases) {
    // The song length passed here is 0, so these timelines all get the 10 s minimum as their show
    // length.
    const ClockTick tick = clock_tick(c.timeline, c.time, c.playing, 0.25, c.song, show_length(c.timeline, 0.0));
    EXPECT_EQ(tick.time, c.expected.time) << c.name;
    EXPECT_EQ(tick.playing, c.expected.playing) << c.name;
    EXPECT_EQ(tick.seek_song, c.expected.seek_song) << c.name;
    EXPECT_EQ(tick.apply_view, c.expected.apply_view) << c.name;
  }
}

// Infinity is treated like NaN and goes to 0, not to the end as a large finite time does.
TEST(TimelineSeek, StaysWithinTheShow) {
  EXPECT_EQ(seek_time(5.0f, 10.0f), 5.0f);
  EXPECT_EQ(seek_time(15.0f, 10.0f), 10.0f);  // past L stops at L
  EXPECT_EQ(seek_time(-1.0f, 10.0f), 0.0f);
  EXPECT_EQ(seek_time(kNaN, 10.0f), 0.0f);
  EXPECT_EQ(seek_time(kInf, 10.0f), 0.0f);
}

}  // namespace
}  // namespace tarnis::timeline
