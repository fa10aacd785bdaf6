// The player on SDL's own drivers. CTest runs this program with the dummy
// driver; the checks that need another driver run in a fresh process of
// this program, since SDL picks its driver when its audio part starts.
// The drivers' pace is never taken as a clock: waits are polls with a
// generous bound.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/player.hpp"
#include "i18n/i18n.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::audio {
namespace {

using namespace std::chrono_literals;

// Waits until `done` holds, up to 20 s; true when it did.
bool poll_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Runs `check` in a new process of this program (re-executed, not forked,
// so SDL starts fresh there) and fails with its text when it returns any.
void expect_in_own_process(const std::function<std::string()>& check) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string failure = check();
        std::fputs(failure.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(failure.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

std::string mismatch(const char* what, const std::string& got, const std::string& want) {
  return got == want ? "" : std::string(what) + ": got \"" + got + "\", want \"" + want + "\"\n";
}

// Stereo at 44.1 kHz, so loading resamples; no sample of the first frame
// is zero, so the start is found past the device's leading silence.
DecodedAudio tone(double seconds) {
  DecodedAudio music;
  music.rate = 44100;
  const auto frames = static_cast<std::size_t>(seconds * music.rate);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / music.rate;
    music.samples.push_back(static_cast<float>(0.6 * std::sin(2 * std::numbers::pi * 440 * t + 0.5)));
    music.samples.push_back(static_cast<float>(0.4 * std::cos(2 * std::numbers::pi * 660 * t)));
  }
  return music;
}

TEST(PlayerOutput, DummyDriverPlaysThroughTheDefaultDevice) {
  // SDL 2.26's dummy driver cannot name its device nor tell its format.
  Player player;
  EXPECT_EQ(player.status(), "Phát qua: loa mặc định (48000 Hz)");
  // Reported once by the output thread, shown in the language of the moment.
  i18n::set_language("en");
  EXPECT_EQ(player.status(), "Playing through: default speakers (48000 Hz)");
  i18n::set_language("de");
  EXPECT_EQ(player.status(), "Ausgabe über: Standardlautsprecher (48000 Hz)");
  i18n::set_language("vi");
  player.load(tone(1.0));
  EXPECT_EQ(player.duration(), 1.0);  // 44,100 frames resampled to 48,000
  player.play();
  // The position now counts the frames the device has taken.
  EXPECT_TRUE(poll_until([&] { return player.position() > 0.05; }));
  EXPECT_TRUE(player.is_playing());
  player.pause();
  const double paused_at = player.position();
  EXPECT_FALSE(player.is_playing());
  // A block already being filled may still count; nothing after it does.
  std::this_thread::sleep_for(50ms);
  EXPECT_LE(player.position() - paused_at, 512.0 / 48000 + 1e-12);
}

TEST(PlayerOutput, WithoutDriverThePositionFollowsTheClock) {
  expect_in_own_process([] {
    setenv("SDL_AUDIODRIVER", "tarnis-no-such-driver", 1);
    Player::TimePoint now{};
    Player player([&now] { return now; });
    std::string failure = mismatch("status", player.status(), "Không có loa / thiết bị phát tiếng");
    player.load(tone(3.0));
    player.play();
    now += 2s;
    if (player.position() != 2.0) failure += "position after 2 s: " + std::to_string(player.position()) + "\n";
    now += 2s;
    if (player.position() != 3.0) failure += "position after 4 s: " + std::to_string(player.position()) + "\n";
    if (player.is_playing()) failure += "still playing at the end\n";
    return failure;
  });
}

// What reaches the device is the loaded music resampled to its rate, times
// the volume, sample for sample.
TEST(PlayerOutput, DiskDriverCapturesTheMusicExactly) {
  expect_in_own_process([] {
    const test::TempDir dir("tarnis-disk-audio");
    const auto capture = dir / "played.f32";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    const DecodedAudio music = tone(0.25);
    std::vector<float> expected = resample(music, 48000).samples;
    for (float& x : expected) x *= 0.8f;

    std::string failure;
    {
      Player player;
      failure += mismatch("status", player.status(), "Phát qua: loa mặc định (48000 Hz)");
      player.load(music);
      player.play();
      if (!poll_until([&] { return !player.is_playing(); })) return failure + "never reached the end\n";
    }  // closing the device flushes the capture

    std::ifstream in(capture, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<float> played(bytes.size() / sizeof(float));
    std::memcpy(played.data(), bytes.data(), played.size() * sizeof(float));
    std::size_t first = 0;
    while (first < played.size() && played[first] == 0.0f) ++first;
    if (first % 2 != 0) failure += "the music starts on a right sample\n";
    if (played.size() - first < expected.size()) {
      return failure + "captured " + std::to_string(played.size() - first) + " samples past the silence, want " +
             std::to_string(expected.size()) + "\n";
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (played[first + i] != expected[i]) {
        return failure + "sample " + std::to_string(i) + ": " + std::to_string(played[first + i]) + " != " +
               std::to_string(expected[i]) + "\n";
      }
    }
    for (std::size_t i = first + expected.size(); i < played.size(); ++i) {
      if (played[i] != 0.0f) return failure + "sound after the end at sample " + std::to_string(i) + "\n";
    }
    return failure;
  });
}

}  // namespace
}  // namespace tarnis::audio
