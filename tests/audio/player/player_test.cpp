// The player's position, play state and buffer rules on the wall clock: the
// output thread is replaced by one that answers at once without a device,
// and the clock is stepped by hand.

#include "audio/player.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarnis::audio {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  Player::TimePoint now{};
  Player::Clock fn() {
    return [this] { return now; };
  }
  void advance(double seconds) {
    now += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  }
};

// No device: the position runs on the clock.
void no_device(util::Sender<i18n::Deferred> reply, std::shared_ptr<PlaybackState>) { reply.send({{}, "stub"}); }

DecodedAudio constant_song(double seconds, float value = 0.25f) {
  DecodedAudio music;
  music.rate = 48000;  // the output rate: loading copies it as it is
  music.samples.assign(static_cast<std::size_t>(seconds * music.rate) * 2, value);
  return music;
}

struct PlayCase {
  const char* name;
  std::function<void(Player&, FakeClock&)> steps;  // on a loaded 3.0 s song, paused at 0
  double position;
  bool playing;
};

TEST(Player, PositionAndPlayStateFollowTheRules) {
  const std::vector<PlayCase> cases = {
      {"play with nothing loaded does nothing",
       [](Player& p, FakeClock& c) { p.unload(); p.play(); c.advance(1); }, 0.0, false},
      {"toggle with nothing loaded does nothing",
       [](Player& p, FakeClock& c) { p.unload(); p.toggle(); c.advance(1); }, 0.0, false},
      {"play within 50 ms of the end starts over",
       [](Player& p, FakeClock& c) { p.seek(2.97); p.play(); c.advance(0.5); }, 0.5, true},
      {"play 100 ms before the end continues",
       [](Player& p, FakeClock& c) { p.seek(2.9); p.play(); c.advance(0.05); }, 2.95, true},
      {"seek before the start gives 0", [](Player& p, FakeClock&) { p.seek(-1); }, 0.0, false},
      {"seek past the end gives the duration", [](Player& p, FakeClock&) { p.seek(1e9); }, 3.0, false},
      {"seek to not-a-number gives 0",
       [](Player& p, FakeClock&) { p.seek(1); p.seek(std::numeric_limits<double>::quiet_NaN()); }, 0.0, false},
      {"seek while playing plays on from there",
       [](Player& p, FakeClock& c) { p.play(); c.advance(1); p.seek(0.5); c.advance(0.25); }, 0.75, true},
      {"a song played to its end rests at the duration",
       [](Player& p, FakeClock& c) { p.play(); c.advance(5); }, 3.0, false},
      {"toggle at the end starts over",
       [](Player& p, FakeClock& c) { p.play(); c.advance(5); p.toggle(); c.advance(0.5); }, 0.5, true},
      {"toggle while playing pauses where it is",
       [](Player& p, FakeClock& c) { p.play(); c.advance(1); p.toggle(); c.advance(1); }, 1.0, false},
      {"a new load stops and rewinds",
       [](Player& p, FakeClock& c) { p.play(); c.advance(1); p.load(constant_song(3.0)); c.advance(1); }, 0.0,
       false},
  };
  for (const PlayCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeClock clock;
    Player player(clock.fn(), &no_device);
    player.load(constant_song(3.0));
    tc.steps(player, clock);
    EXPECT_NEAR(player.position(), tc.position, 1e-9);
    EXPECT_EQ(player.is_playing(), tc.playing);
  }
}

TEST(Player, WithoutDeviceTheDurationComesFromTheDefaultRate) {
  FakeClock clock;
  Player player(clock.fn(), &no_device);
  EXPECT_EQ(player.status(), "stub");
  EXPECT_EQ(player.duration(), 0.0);
  player.load(constant_song(2.5));
  EXPECT_EQ(player.duration(), 2.5);
  player.unload();
  EXPECT_EQ(player.duration(), 0.0);
  EXPECT_FALSE(player.pcm_i16(0, 1));
}

// A worker prepares the song at the output rate; the player takes that
// buffer as it is. When the device then reports another rate, the song
// says it needs preparing again.
TEST(Player, PreparedMusicIsTakenAsItIsAndARateChangeIsSeen) {
  std::shared_ptr<PlaybackState> state;
  Player player(&Player::monotonic_now, [&state](util::Sender<i18n::Deferred> reply, std::shared_ptr<PlaybackState> s) {
    state = s;
    reply.send({{}, "stub"});
  });
  ASSERT_TRUE(state);
  auto prepared = std::make_shared<const DecodedAudio>(constant_song(2.0, 0.5f));
  const float* samples = prepared->samples.data();
  player.load(prepared);
  EXPECT_EQ(player.prepared_rate(), 48000u);
  EXPECT_EQ(player.output_rate(), 48000u);
  EXPECT_DOUBLE_EQ(player.duration(), 2.0);
  {
    std::lock_guard lock(state->samples_mutex);
    ASSERT_TRUE(state->samples);
    EXPECT_EQ(state->samples->data(), samples);  // no copy
  }
  // The device opened at 44.1 kHz after the load.
  state->rate.store(44100);
  EXPECT_NE(player.prepared_rate(), player.output_rate());
  // Music at another rate than the output's is resampled on load.
  player.load(prepared);
  EXPECT_EQ(player.prepared_rate(), 44100u);
  EXPECT_DOUBLE_EQ(player.duration(), 2.0);
  player.unload();
  EXPECT_EQ(player.prepared_rate(), 0u);
}

TEST(Player, VolumeIsClamped) {
  const struct {
    float set, stored;
  } cases[] = {{2.0f, 1.5f}, {-1.0f, 0.0f}, {0.5f, 0.5f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  FakeClock clock;
  Player player(clock.fn(), &no_device);
  EXPECT_EQ(player.volume(), 0.8f);
  for (const auto& tc : cases) {
    player.set_volume(tc.set);
    EXPECT_EQ(player.volume(), tc.stored) << tc.set;
  }
}

TEST(Player, PcmI16CopiesTheRequestedFrames) {
  DecodedAudio music;
  music.rate = 48000;
  music.samples = {1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -2.0f, 0.99999f, -0.00001f};
  const double frame = 1.0 / 48000;
  const struct {
    const char* name;
    double t0, t1;
    std::vector<std::int16_t> samples;
  } cases[] = {
      {"end before start is empty", 5.0, 3.0, {}},
      {"everything", 0.0, 1e9, {32767, -32767, 16383, -16383, 32767, -32767, 32766, 0}},
      {"frames 1 and 2", 1.5 * frame, 3.5 * frame, {16383, -16383, 32767, -32767}},
      {"negative times read as 0", -4.0, 0.5 * frame + frame, {32767, -32767}},
  };
  FakeClock clock;
  Player player(clock.fn(), &no_device);
  player.load(music);
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto pcm = player.pcm_i16(tc.t0, tc.t1);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->rate, 48000u);
    EXPECT_EQ(pcm->samples, tc.samples);
  }
}

// An output that opens only after the constructor gave up waiting: its
// answer must still reach the status line.
TEST(Player, LateReplyStillBecomesTheStatus) {
  auto [go_tx, go_rx] = util::channel<int>();
  auto go_shared = std::make_shared<util::Receiver<int>>(std::move(go_rx));
  FakeClock clock;
  Player player(
      clock.fn(),
      [go_shared](util::Sender<i18n::Deferred> reply, std::shared_ptr<PlaybackState>) {
        if (go_shared->recv()) reply.send({{}, "Phát qua: loa chậm (44100 Hz)"});
      },
      0ms);
  // Dropped before the player, so a failed check cannot leave the thread waiting.
  util::Sender<int> go = std::move(go_tx);
  EXPECT_EQ(player.status(), "Đang mở loa…");
  go.send(1);
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (player.status() == "Đang mở loa…" && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(player.status(), "Phát qua: loa chậm (44100 Hz)");
}

}  // namespace
}  // namespace tarnis::audio
