// Songs: a 4-minute 44.1 kHz stereo song, made by ffmpeg from several sines
// and noise bursts on a 120 BPM grid and encoded as MP3, M4A and FLAC, then
//   - decoding each file with audio::decode_file, next to
//     `ffmpeg -threads 1 -i F -f f32le -y /dev/null` (best of the same
//     number of rounds, same run; target: at most 1.5 times ffmpeg's time);
//   - resampling the decoded song (10.6 M frames) to 48 kHz, next to a plain
//     copy of it (target: at most 3 times the copy).
//
//   build/bench/songs [seconds (240)] [rounds (5)]
//
// Each target is a function taking the made song (`Song`: its files and the
// FLAC decoded once); add one by writing such a function and calling it from
// main at the marked place.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/decode.hpp"
#include "audio/decoded_audio.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The made song. `decoded` is the FLAC file's decoding: the exact music of
// every file (the lossy ones only approximate it).
struct Song {
  double seconds = 0.0;
  fs::path mp3;
  fs::path m4a;
  fs::path flac;
  audio::DecodedAudio decoded;
};

template <typename F>
double seconds_of(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename F>
double best_of(int rounds, F&& f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) best = std::min(best, seconds_of(f));
  return best;
}

const char* verdict(bool met) { return met ? "met" : "missed"; }

// Where measured results go so that the work is never optimised away.
volatile float g_sink = 0.0f;

// One channel of a song in 4/4 at 120 BPM (a bar every 2 s): a kick on
// each beat, a noise snare on 2 and 4, noise hats on the eighths, a minor
// chord and a bass note on `root` (Hz), which moves every bar. `noise` picks
// the channel's own noise generator. The root is computed once per sample
// into the expression's variable 2.
std::string channel_expression(const std::string& root, int noise) {
  const std::string n = "(random(" + std::to_string(noise) + ")*2-1)";
  auto tone = [](const std::string& hz) { return "sin(2*PI*" + hz + "*t)"; };
  return "st(2," + root + ");" +
         "0.45*" + tone("55") + "*exp(-18*mod(t,0.5))" +                                     // kick
         "+0.25*" + n + "*exp(-22*mod(t+0.5,1))" +                                           // snare
         "+0.06*" + n + "*exp(-70*mod(t,0.25))" +                                            // hats
         "+0.05*(" + tone("ld(2)") + "+" + tone("ld(2)*1.1892") + "+" + tone("ld(2)*1.4983") + ")" +  // chord
         "+0.15*" + tone("ld(2)/4") + "*exp(-1.5*mod(t,2))";                                  // bass
}

// The ffmpeg source of the whole song; the right channel is detuned a little
// and has its own noise, so the channels differ.
std::string song_source(double seconds) {
  // A, D, E and G by bar: 0, +5, +7 and -2 semitones from 220 Hz.
  const std::string bar = "mod(floor(t/2),4)";
  const std::string root = "220*pow(2,(5*eq(" + bar + ",1)+7*eq(" + bar + ",2)-2*eq(" + bar + ",3))/12)";
  // Quoted: the expressions' commas and semicolons would otherwise end the filter.
  return "aevalsrc='" + channel_expression(root, 0) + "|" + channel_expression(root + "*1.002", 1) +
         "':s=44100:c=stereo:d=" + std::to_string(seconds);
}

bool make_song(const fs::path& dir, double seconds, Song& song) {
  song.seconds = seconds;
  song.mp3 = dir / "song.mp3";
  song.m4a = dir / "song.m4a";
  song.flac = dir / "song.flac";
  const int made = test::run_ffmpeg({"-f", "lavfi", "-i", song_source(seconds),
                                     "-c:a", "libmp3lame", "-b:a", "192k", song.mp3.string(),
                                     "-c:a", "aac", "-b:a", "192k", song.m4a.string(),
                                     "-c:a", "flac", song.flac.string()});
  if (made != 0) return false;
  auto decoded = audio::decode_file(song.flac);
  if (!decoded.ok()) {
    std::printf("the made song does not decode: %s\n", decoded.error().text().c_str());
    return false;
  }
  song.decoded = std::move(decoded).value();
  return true;
}

// Decoding each file against ffmpeg decoding it to f32 on one thread.
void decode_targets(const Song& song, int rounds) {
  for (const fs::path& file : {song.mp3, song.m4a, song.flac}) {
    const std::string name = file.extension().string().substr(1);
    std::uint64_t frames = 0;
    bool ok = true;
    const double ours = best_of(rounds, [&] {
      const auto decoded = audio::decode_file(file);
      ok = ok && decoded.ok();
      frames = decoded.ok() ? decoded->frames() : 0;
    });
    bool theirs_ok = true;
    const double theirs = best_of(rounds, [&] {
      theirs_ok = theirs_ok &&
                  test::run_ffmpeg({"-threads", "1", "-i", file.string(), "-f", "f32le", "/dev/null"}) == 0;
    });
    if (!ok || !theirs_ok) {
      std::printf("target decode %s: %s missed\n", name.c_str(), ok ? "ffmpeg failed" : "decoding failed");
      continue;
    }
    const double limit = 1.5 * theirs;
    std::printf("target decode %s: %.0f ms (1.5 x ffmpeg %.0f ms = %.0f ms) %s  [%llu frames, %.0fx real time]\n",
                name.c_str(), ours * 1e3, theirs * 1e3, limit * 1e3, verdict(ours <= limit),
                static_cast<unsigned long long>(frames), song.seconds / ours);
  }
}

// Linear resampling of the whole song to 48 kHz against copying it.
void resample_target(const Song& song, int rounds) {
  std::uint64_t frames = 0;
  const double copy = best_of(rounds, [&] {
    const audio::DecodedAudio copied = song.decoded;
    g_sink = copied.samples.back();
  });
  const double ours = best_of(rounds, [&] {
    const audio::DecodedAudio out = audio::resample(song.decoded, 48000);
    frames = out.frames();
    g_sink = out.samples.empty() ? 0.0f : out.samples.back();
  });
  const double limit = 3.0 * copy;
  std::printf("target resample %.1f M frames to 48 kHz: %.1f ms (3 x copy %.1f ms = %.1f ms) %s  [%llu frames out]\n",
              static_cast<double>(song.decoded.frames()) / 1e6, ours * 1e3, copy * 1e3, limit * 1e3,
              verdict(ours <= limit), static_cast<unsigned long long>(frames));
}

}  // namespace
}  // namespace tarnis::bench

int main(int argc, char** argv) {
  using namespace tarnis;
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 240.0;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (!test::program_available("ffmpeg")) {
    std::printf("ffmpeg is not installed: no song to measure\n");
    return 1;
  }
  const test::TempDir dir("tarnis-bench-songs");
  bench::Song song;
  const double made = bench::seconds_of([&] {
    if (!bench::make_song(dir.path(), seconds, song)) song.seconds = -1.0;
  });
  if (song.seconds < 0.0) {
    std::printf("ffmpeg could not make the song\n");
    return 1;
  }
  std::printf("song: %.0f s at %u Hz, %llu frames (made in %.1f s): %s, %s, %s\n", song.seconds, song.decoded.rate,
              static_cast<unsigned long long>(song.decoded.frames()), made, song.mp3.filename().c_str(),
              song.m4a.filename().c_str(), song.flac.filename().c_str());

  bench::decode_targets(song, rounds);
  bench::resample_target(song, rounds);

  // ---- More targets go here, each a function of `song` (files and decoded
  // music) and `rounds` in tarnis::bench above:
  //   - song analysis of `song.decoded` <= 1 s on one core; decode + analysis
  //     of each file against `aubio tempo -i` on it;
  //   - the player's fill_output, worst of 10,000 512-frame blocks.
  return 0;
}
