#pragma once
// Songs made in memory for the analysis tests and the reference benchmark:
// click tracks and music-like songs on a known beat grid, a 16-bit WAV
// writer for the peer programs, and a runner that keeps a program's output.
//
//   const auto beats = test::beat_grid({{0.0, 128.0}}, 0.0, 20.0);
//   const audio::DecodedAudio song = test::music_like(beats, 44100, 20.0);
//   test::write_wav16(dir / "song.wav", song);
//   const auto out = test::run_capture("aubio", {"tempo", "-i", (dir / "song.wav").string()});

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audio/decoded_audio.hpp"

extern char** environ;

namespace tarnis::test {

struct GridBeat {
  double t = 0.0;     // seconds
  int in_bar = 0;     // 0 is the downbeat of a four-beat bar
  double beat = 0.5;  // seconds to the next beat
};

struct TempoPart {
  double from = 0.0;  // seconds; the part's first beat falls on or after it
  double bpm = 120.0;
};

// Beats from `lead_in` to `seconds`, the tempo following `parts` (sorted by
// `from`); the bar count runs on across a tempo change.
inline std::vector<GridBeat> beat_grid(const std::vector<TempoPart>& parts, double lead_in, double seconds) {
  std::vector<GridBeat> beats;
  double t = lead_in;
  for (int k = 0; t < seconds; ++k) {
    double bpm = parts.front().bpm;
    for (const TempoPart& p : parts) {
      if (t >= p.from) bpm = p.bpm;
    }
    const double period = 60.0 / bpm;
    beats.push_back({t, k % 4, period});
    t += period;
  }
  return beats;
}

namespace signals_detail {

inline void add(std::vector<float>& mono, std::uint32_t rate, double at, double length,
                const auto& sample /* seconds since `at` -> value */) {
  const auto first = static_cast<std::size_t>(std::llround(at * rate));
  const auto count = static_cast<std::size_t>(length * rate);
  for (std::size_t i = 0; i < count && first + i < mono.size(); ++i) {
    mono[first + i] += static_cast<float>(sample(static_cast<double>(i) / rate));
  }
}

inline audio::DecodedAudio stereo(const std::vector<float>& mono, std::uint32_t rate) {
  audio::DecodedAudio out;
  out.rate = rate;
  out.samples.resize(mono.size() * 2);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    const float v = std::clamp(mono[i], -1.0f, 1.0f);
    out.samples[2 * i] = v;
    out.samples[2 * i + 1] = v;
  }
  return out;
}

}  // namespace signals_detail

// A noise click on every beat, a 55 Hz thump under each downbeat; `gain`
// scales both.
inline audio::DecodedAudio click_track(const std::vector<GridBeat>& beats, std::uint32_t rate, double seconds,
                                       double gain = 1.0) {
  using signals_detail::add;
  constexpr double two_pi = 2.0 * std::numbers::pi;
  std::vector<float> mono(static_cast<std::size_t>(seconds * rate));
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (const GridBeat& b : beats) {
    add(mono, rate, b.t, 0.012, [&](double s) { return gain * 0.5 * noise(rng) * std::exp(-s / 0.003); });
    if (b.in_bar == 0) {
      add(mono, rate, b.t, 0.15,
          [&](double s) { return gain * 0.6 * std::sin(two_pi * 55.0 * s) * std::exp(-s / 0.05); });
    }
  }
  return signals_detail::stereo(mono, rate);
}

// A band on the grid: a kick on every beat, a snare on 2 and 4, hats on the
// eighths, a held chord and a bass note on each downbeat.
inline audio::DecodedAudio music_like(const std::vector<GridBeat>& beats, std::uint32_t rate, double seconds) {
  using signals_detail::add;
  constexpr double two_pi = 2.0 * std::numbers::pi;
  std::vector<float> mono(static_cast<std::size_t>(seconds * rate));
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);

  for (std::size_t i = 0; i < mono.size(); ++i) {  // A minor, held
    const double s = static_cast<double>(i) / rate;
    mono[i] = static_cast<float>(0.04 * (std::sin(two_pi * 220.0 * s) + std::sin(two_pi * 261.63 * s) +
                                         std::sin(two_pi * 329.63 * s)));
  }
  for (const GridBeat& b : beats) {
    // Kick: a sine falling from 150 to 50 Hz.
    add(mono, rate, b.t, 0.25, [&](double s) {
      const double phase = two_pi * (50.0 * s + 100.0 * 0.03 * (1.0 - std::exp(-s / 0.03)));
      return 0.7 * std::sin(phase) * std::exp(-s / 0.12);
    });
    if (b.in_bar == 1 || b.in_bar == 3) {
      add(mono, rate, b.t, 0.2, [&](double s) {
        return 0.35 * noise(rng) * std::exp(-s / 0.05) + 0.2 * std::sin(two_pi * 180.0 * s) * std::exp(-s / 0.04);
      });
    }
    for (const double at : {b.t, b.t + b.beat / 2.0}) {
      double last = 0.0;
      add(mono, rate, at, 0.05, [&](double s) {
        const double n = noise(rng);
        const double high = n - last;  // a first difference: mostly highs
        last = n;
        return 0.12 * high * std::exp(-s / 0.01);
      });
    }
    if (b.in_bar == 0) {
      add(mono, rate, b.t, 4.0 * b.beat,
          [&](double s) { return 0.25 * std::sin(two_pi * 82.41 * s) * std::exp(-s / 0.8); });
    }
  }
  return signals_detail::stereo(mono, rate);
}

// A 16-bit PCM WAV of `music`; false when it could not be written.
inline bool write_wav16(const std::filesystem::path& path, const audio::DecodedAudio& music) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const auto data_bytes = static_cast<std::uint32_t>(music.samples.size() * 2);
  const auto u32 = [f](std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  const auto u16 = [f](std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + data_bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);  // PCM
  u16(2);
  u32(music.rate);
  u32(music.rate * 4);
  u16(4);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(data_bytes);
  for (const float s : music.samples) {
    const auto v = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
    u16(static_cast<std::uint16_t>(v));
  }
  return std::fclose(f) == 0;
}

// `music` as it reads back from its 16-bit WAV.
inline audio::DecodedAudio quantised16(audio::DecodedAudio music) {
  for (float& s : music.samples) s = static_cast<float>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)) / 32768.0f;
  return music;
}

struct Captured {
  int status = 0;  // exit code; 127 when it could not start
  std::string out;
};

// `program` found on PATH run with `args`, no shell; its standard output
// kept, its error output dropped.
inline Captured run_capture(const std::string& program, const std::vector<std::string>& args) {
  Captured result{127, {}};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return result;
  }
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got > 0) {
      result.out.append(buf, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// The tempo `aubio tempo` printed ("128.10 bpm"), or nothing.
inline std::optional<double> aubio_tempo_of(const std::string& out) {
  double bpm = 0.0;
  char unit[8] = {};
  if (std::sscanf(out.c_str(), "%lf %7s", &bpm, unit) == 2 && std::string(unit) == "bpm") return bpm;
  return std::nullopt;
}

}  // namespace tarnis::test
