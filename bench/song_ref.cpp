// The song analysis against the reference tools, on songs made here with a
// known beat grid:
//   build/bench/song_ref [seconds per reference song]
// - click tracks at 80..160 BPM at three rates, music-like songs at
//   90..140 BPM, two songs that change tempo halfway (120 -> 128, 100 -> 95);
// - our beat grid (offset + k * 60 / bpm) and `aubio beat` scored against
//   the true beats with mir_eval's F-measure (70 ms window, first 5 s
//   trimmed as mir_eval's evaluation does), our tempo beside `aubio tempo`;
// - the analysis of a 4-minute 44.1 kHz song on one core, and decoding plus
//   analysis of its file beside `aubio tempo` on the same file.
// Needs the `aubio` program (aubio-tools) and python3 with mir_eval
// (python3-mir-eval); without them their figures read n/a.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <time.h>

#include "audio/decode.hpp"
#include "song/analyze.hpp"
#include "song/song_signals.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

// The kind picks the sound in run_song, where Clicks gets a click track and the other two get
// music_like. It also decides which target in reference_set counts the song: worst tempo error for
// Clicks, mean F-measure for Steady, and distance to the nearer tempo for Change.
enum class Kind { Clicks, Steady, Change };

// The fields down to `seconds` are filled by position from the braces in reference_set, so their
// order matters. The rest start empty: run_song fills the tempos and `aubio_beats`, score fills
// the F-measures.
struct RefSong {
  std::string name;
  Kind kind = Kind::Steady;
  // Start time and BPM of each stretch, such as {0, 120} and {15, 128} for a 30 s song. It must
  // not be empty, since the report takes front() as the true tempo.
  std::vector<test::TempoPart> parts;
  double lead_in = 0.0;
  std::uint32_t rate = 44100;
  double seconds = 30.0;

  // Results.
  float bpm = 0.0f;
  std::optional<double> aubio_bpm;
  // Set once the .aubio file is written. The manifest names that file only then, so the scorer is
  // not sent to a file that does not exist.
  bool aubio_beats = false;
  std::optional<double> f_ours;
  std::optional<double> f_aubio;
};

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The stream's default six significant digits turn 123.456789 into 123.457, which is still far
// finer than the 70 ms scoring window.
void write_times(const std::filesystem::path& path, const std::vector<double>& times) {
  std::ofstream out(path);
  for (const double t : times) out << t << '\n';
}

// Our beats: the grid through the first downbeat, over the whole song.
std::vector<double> our_grid(const song::SongAnalysis& a) {
  std::vector<double> beats;
  // At 120 BPM the period is 0.5 s. An offset of 1.3 is stepped back to 0.8 and then 0.3, where it
  // stops because the next step would be negative; the grid then runs 0.3, 0.8, 1.3 and so on up
  // to the duration.
  const double period = 60.0 / a.bpm;
  double t = a.offset;
  while (t - period >= 0.0) t -= period;
  for (; t < a.duration; t += period) beats.push_back(t);
  return beats;
}

// Makes the song, analyses it and runs the aubio tools on its WAV.
void run_song(RefSong& s, const std::filesystem::path& dir, bool have_aubio) {
  // The same grid drives the sound and is written out as the truth, so the reference beats need no
  // detection of their own.
  const auto grid = test::beat_grid(s.parts, s.lead_in, s.seconds);
  const audio::DecodedAudio music =
      s.kind == Kind::Clicks ? test::click_track(grid, s.rate, s.seconds) : test::music_like(grid, s.rate, s.seconds);
  const std::filesystem::path wav = dir / (s.name + ".wav");
  test::write_wav16(wav, music);
  const song::SongAnalysis a = song::analyze(test::quantised16(music));
  s.bpm = a.bpm;

  std::vector<double> truth;
  for (const test::GridBeat& b : grid) truth.push_back(b.t);
  // Both lists are written before the aubio check, so our own F-measure can still be scored when
  // aubio is absent.
  write_times(dir / (s.name + ".ref"), truth);
  write_times(dir / (s.name + ".ours"), our_grid(a));
  if (!have_aubio) return;
  s.aubio_bpm = test::aubio_tempo_of(test::run_capture("aubio", {"tempo", "-i", wav.string()}).out);
  const test::Captured beats = test::run_capture("aubio", {"beat", "-i", wav.string()});
  if (beats.status == 0) {
    std::ofstream(dir / (s.name + ".aubio")) << beats.out;
    s.aubio_beats = true;
  }
  // Both aubio runs have finished with the WAV by now. The small beat lists must stay, because
  // score reads them after all songs are done.
  std::filesystem::remove(wav);
}

// Prints one line per manifest line, with the scores in the order of the paths after the
// reference: ours first, then aubio's if listed. Paths are split at whitespace, so neither the
// directory nor a song name may contain any.
constexpr const char* kScorer = R"(
import sys
import mir_eval
import numpy as np

def load(path):
    with open(path) as f:
        return np.array(sorted(float(x) for x in f.read().split()))

for line in open(sys.argv[1]):
    paths = line.split()
    ref = mir_eval.beat.trim_beats(load(paths[0]))
    scores = []
    for p in paths[1:]:
        est = mir_eval.beat.trim_beats(load(p))
        scores.append('%.4f' % mir_eval.beat.f_measure(ref, est, f_measure_threshold=0.07))
    print(' '.join(scores))
)";

// A python3 that has mir_eval: the one on PATH, else the system's.
std::optional<std::string> python_with_mir_eval() {
  // Trying the import itself tells a python3 without the module from one that has it; the first
  // that succeeds is used for scoring.
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    if (test::run_capture(python, {"-c", "import mir_eval"}).status == 0) return std::string(python);
  }
  return std::nullopt;
}

// F-measures of our grid and aubio's beats for every song, in one run of
// the scorer.
void score(std::vector<RefSong>& songs, const std::filesystem::path& dir, const std::string& python) {
  const std::filesystem::path manifest = dir / "manifest.txt";
  {
    // The inner block closes the stream, so the manifest is fully on disk before Python opens it.
    std::ofstream out(manifest);
    for (const RefSong& s : songs) {
      out << (dir / (s.name + ".ref")).string() << ' ' << (dir / (s.name + ".ours")).string();
      if (s.aubio_beats) out << ' ' << (dir / (s.name + ".aubio")).string();
      out << '\n';
    }
  }
  const test::Captured got = test::run_capture(python, {"-c", kScorer, manifest.string()});
  std::istringstream lines(got.out);
  for (RefSong& s : songs) {
    std::string line;
    // Output lines match songs by position only. If the scorer stops early, the remaining songs
    // keep empty scores and print as n/a.
    if (!std::getline(lines, line)) break;
    std::istringstream fields(line);
    double f = 0.0;
    if (fields >> f) s.f_ours = f;
    // With a single score on the line this second read fails and `f_aubio` stays empty.
    if (fields >> f) s.f_aubio = f;
  }
}

std::string figure(std::optional<double> v, const char* format = "%.2f") {
  if (!v) return "n/a";
  char buf[32];
  std::snprintf(buf, sizeof buf, format, *v);
  return buf;
}

// "x2", "x1/2", ... when `est` is a simple ratio off `truth`; nothing when
// it is the tempo (within 4 %) or no simple ratio of it.
std::optional<std::string> octave_error(double est, double truth) {
  // An estimate within 4 % of the truth is no error. For a truth of 120, 61.5 is 2.5 % off 60 and
  // gives "x1/2", while 100 fits none of the ratios and gives nothing.
  if (std::abs(est / truth - 1.0) <= 0.04) return std::nullopt;
  const struct {
    double ratio;
    const char* name;
  } ratios[] = {{2.0, "x2"}, {0.5, "x1/2"}, {1.5, "x3/2"}, {2.0 / 3.0, "x2/3"}, {3.0, "x3"}, {1.0 / 3.0, "x1/3"}};
  for (const auto& r : ratios) {
    if (std::abs(est / (truth * r.ratio) - 1.0) <= 0.04) return std::string(r.name);
  }
  return std::nullopt;
}

// Takes the fastest run, which is the one least disturbed by other load. Whatever `work` stores
// outside itself is left from the last run, not the fastest.
double best_of(int runs, const auto& work) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    work();
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

void reference_set(double seconds, const std::filesystem::path& dir, bool have_aubio) {
  std::vector<RefSong> songs;
  for (const std::uint32_t rate : {22050u, 44100u, 48000u}) {
    for (int bpm = 80; bpm <= 160; bpm += 10) {
      // The lead-in cycles through 0.2, 0 and 0.1 s: 80 % 30 is 20, giving 0.2, 90 gives 0 and 100
      // gives 0.1. This way the first beat is not always at zero.
      songs.push_back({"clicks-" + std::to_string(bpm) + "-" + std::to_string(rate), Kind::Clicks,
                       {{0.0, static_cast<double>(bpm)}}, 0.1 * (bpm % 30) / 10.0, rate, seconds});
    }
  }
  for (const int bpm : {90, 100, 110, 120, 128, 140}) {
    // The lead-in varies here too: 90 % 7 is 6, giving 0.3 s. Tempos divisible by 20 (100, 120,
    // 140) use 48 kHz, the others 44.1 kHz.
    songs.push_back({"song-" + std::to_string(bpm), Kind::Steady, {{0.0, static_cast<double>(bpm)}},
                     0.05 * (bpm % 7), bpm % 20 == 0 ? 48000u : 44100u, seconds});
  }
  songs.push_back({"change-120-128", Kind::Change, {{0.0, 120.0}, {seconds / 2.0, 128.0}}, 0.0, 44100, seconds});
  songs.push_back({"change-100-95", Kind::Change, {{0.0, 100.0}, {seconds / 2.0, 95.0}}, 0.0, 44100, seconds});

  const auto t0 = Clock::now();
  // Each worker takes the next index by an atomic increment, so no two handle the same song. The
  // list must not grow from here on, because the workers hold references into it.
  std::atomic<std::size_t> next{0};
  {
    // The jthreads join at the end of this block, so every result and beat file is complete before
    // scoring starts.
    std::vector<std::jthread> workers;
    // hardware_concurrency may return 0 when the count is unknown; at least one worker must run.
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned w = 0; w < n; ++w) {
      workers.emplace_back([&] {
        for (std::size_t i = next++; i < songs.size(); i = next++) run_song(songs[i], dir, have_aubio);
      });
    }
  }
  std::printf("reference set: %zu songs of %.0f s made, analysed and run through aubio in %.1f s\n", songs.size(),
              seconds, seconds_since(t0));

  const std::optional<std::string> python = python_with_mir_eval();
  if (python) {
    score(songs, dir, *python);
  } else {
    std::printf("mir_eval not found (package python3-mir-eval): no F-measures\n");
  }

  std::printf("\n%-20s %8s %8s %8s %7s %7s\n", "song", "true", "ours", "aubio", "F ours", "F aubio");
  for (const RefSong& s : songs) {
    std::string truth = figure(s.parts.front().bpm, "%.0f");
    if (s.parts.size() > 1) truth.append(">").append(figure(s.parts.back().bpm, "%.0f"));
    std::printf("%-20s %8s %8.2f %8s %7s %7s\n", s.name.c_str(), truth.c_str(), s.bpm, figure(s.aubio_bpm).c_str(),
                figure(s.f_ours, "%.3f").c_str(), figure(s.f_aubio, "%.3f").c_str());
  }
  std::printf("\n");

  // Tempo and beat targets.
  double worst_click = 0.0;
  double worst_click_aubio = 0.0;
  // One missing aubio tempo turns its worst error into n/a, as a maximum over fewer songs would
  // not compare with ours.
  bool aubio_all = true;
  for (const RefSong& s : songs) {
    if (s.kind != Kind::Clicks) continue;
    worst_click = std::max(worst_click, std::abs(s.bpm - s.parts.front().bpm));
    if (s.aubio_bpm) {
      worst_click_aubio = std::max(worst_click_aubio, std::abs(*s.aubio_bpm - s.parts.front().bpm));
    } else {
      aubio_all = false;
    }
  }
  std::printf("target song_ref clicks tempo, worst error: %.2f BPM (1 BPM) %s  [aubio tempo worst: %s BPM]\n",
              worst_click, worst_click <= 1.0 ? "met" : "missed",
              aubio_all ? figure(worst_click_aubio).c_str() : "n/a");

  double f_ours = 0.0;
  double f_aubio = 0.0;
  int scored = 0;
  int aubio_scored = 0;
  for (const RefSong& s : songs) {
    if (s.kind != Kind::Steady || !s.f_ours) continue;
    f_ours += *s.f_ours;
    ++scored;
    if (s.f_aubio) {
      f_aubio += *s.f_aubio;
      ++aubio_scored;
    }
  }
  // The means are compared only when both tools were scored on the same songs, which is also why
  // one divisor serves both sums.
  if (scored > 0 && aubio_scored == scored) {
    f_ours /= scored;
    f_aubio /= scored;
    std::printf("target song_ref steady songs, mean F-measure: %.3f (>= aubio beat %.3f) %s\n", f_ours, f_aubio,
                f_ours >= f_aubio ? "met" : "missed");
  } else {
    std::printf("target song_ref steady songs, mean F-measure: n/a (>= aubio beat) missed  [scorer or aubio missing]\n");
  }

  for (const RefSong& s : songs) {
    if (s.kind != Kind::Change) continue;
    double err = 1e9;
    // For 120>128, an estimate of 127.4 is 0.6 off the second part and meets the target, while 124
    // is 4 off both and misses it.
    for (const test::TempoPart& p : s.parts) err = std::min(err, std::abs(s.bpm - p.bpm));
    std::printf("target song_ref %s, tempo off the nearer part: %.2f BPM (1 BPM) %s  [ours %.2f BPM, aubio %s BPM; "
                "F ours %s, aubio beat %s]\n",
                s.name.c_str(), err, err <= 1.0 ? "met" : "missed", s.bpm, figure(s.aubio_bpm).c_str(),
                figure(s.f_ours, "%.3f").c_str(), figure(s.f_aubio, "%.3f").c_str());
  }

  int octaves = 0;
  for (const RefSong& s : songs) {
    const auto check = [&](const char* who, std::optional<double> est) {
      if (!est) return;
      // The ratio is taken against the part nearest the estimate: 60 BPM for 120>128 is compared
      // with 120 and reported as x1/2.
      double nearest = s.parts.front().bpm;
      for (const test::TempoPart& p : s.parts) {
        if (std::abs(*est - p.bpm) < std::abs(*est - nearest)) nearest = p.bpm;
      }
      if (const auto ratio = octave_error(*est, nearest)) {
        std::printf("octave error: %-5s %-20s %.2f BPM for %.0f (%s)\n", who, s.name.c_str(), *est, nearest,
                    ratio->c_str());
        ++octaves;
      }
    };
    check("ours", s.bpm);
    check("aubio", s.aubio_bpm);
  }
  if (octaves == 0) std::printf("octave errors: none\n");
}

// Counts only the calling thread's CPU time, so work done on other threads would not show in it.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs the calling thread on one CPU until destroyed.
class OneCore {
 public:
  OneCore() {
    // The old mask is saved first, both to restore it later and to choose a CPU from it: under
    // taskset, CPU 0 may not be allowed.
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    // Pid 0 means the calling thread. Threads it starts while pinned inherit the mask, so they
    // share the same core.
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneCore() { sched_setaffinity(0, sizeof saved_, &saved_); }
  // A copy would restore the mask a second time when destroyed, possibly undoing a pin still in
  // use.
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  cpu_set_t saved_{};
};

void four_minutes(const std::filesystem::path& dir, bool have_aubio) {
  const auto grid = test::beat_grid({{0.0, 124.0}}, 0.2, 240.0);
  const audio::DecodedAudio music = test::quantised16(test::music_like(grid, 44100, 240.0));

  song::SongAnalysis a;
  double analysis = 0.0;
  double cpu = 0.0;
  {
    // The pin ends with this block, so the encoding and the comparison with aubio below run on all
    // the CPUs allowed before.
    const OneCore pin;
    analysis = best_of(3, [&] {
      const double cpu0 = thread_cpu_seconds();
      a = song::analyze(music);
      cpu = thread_cpu_seconds() - cpu0;
    });
  }
  std::printf("\ntarget song analysis, 4 min at 44.1 kHz on one core: %.0f ms (1000 ms) %s  [CPU time of the last "
              "run %.0f ms; %.2f BPM for 124, %zu sections]\n",
              analysis * 1000.0, analysis <= 1.0 ? "met" : "missed", cpu * 1000.0, a.bpm, a.sections.size());

  // The WAV is always compared; the MP3 joins only if ffmpeg is present and encodes it
  // successfully.
  std::vector<std::filesystem::path> files{dir / "four-minutes.wav"};
  test::write_wav16(files[0], music);
  if (test::program_available("ffmpeg") &&
      test::run_ffmpeg({"-i", "file:" + files[0].string(), "-b:a", "192k", (dir / "four-minutes.mp3").string()}) ==
          0) {
    files.push_back(dir / "four-minutes.mp3");
  }
  for (const std::filesystem::path& file : files) {
    bool ok = true;
    const double ours = best_of(3, [&] {
      const util::Result<audio::DecodedAudio> decoded = audio::decode_file(file);
      if (!decoded) {
        // This return leaves only the current round. The flag is not set back, so one failed
        // decode marks the whole file as failed and its times are not reported.
        ok = false;
        return;
      }
      a = song::analyze(*decoded);
    });
    std::optional<double> aubio_bpm;
    std::optional<double> theirs;
    if (have_aubio) {
      // These rounds include starting the aubio process as well as its reading and analysis of the
      // file.
      theirs = best_of(3, [&] {
        aubio_bpm = test::aubio_tempo_of(test::run_capture("aubio", {"tempo", "-i", file.string()}).out);
      });
    }
    const std::string ext = file.extension().string().substr(1);
    if (!ok) {
      std::printf("target decode + analysis (%s) vs aubio tempo: decoding failed missed\n", ext.c_str());
      continue;
    }
    std::printf("target decode + analysis (%s) vs aubio tempo: %.0f ms (< aubio tempo %s ms) %s  [ours %.2f BPM, "
                "aubio %s BPM]\n",
                ext.c_str(), ours * 1000.0, theirs ? figure(*theirs * 1000.0, "%.0f").c_str() : "n/a",
                theirs && ours < *theirs ? "met" : "missed", a.bpm, figure(aubio_bpm).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  const bool have_aubio = test::program_available("aubio");
  if (!have_aubio) std::printf("aubio not found (package aubio-tools): its figures read n/a\n");
  // Holds the songs, beat lists and manifest, so it must outlive both calls below.
  const test::TempDir dir("tarnis-song-ref");
  reference_set(seconds, dir.path(), have_aubio);
  four_minutes(dir.path(), have_aubio);
  // Missed targets do not change the exit status; they show only in the printed lines.
  return 0;
}
