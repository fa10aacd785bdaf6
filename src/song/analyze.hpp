#pragma once
// What the show needs to follow a song, worked out once from its decoded
// music: the tempo, the first downbeat, sections of whole four-bar phrases
// with a loudness level each, and a loudness curve.
//
// The method is an onset-strength tempo tracker on a mono copy at about
// 11 kHz (every rate is decimated by a whole factor, so 48 kHz runs at
// 12 kHz): log-compressed spectral flux with extra weight on the bass, an
// autocorrelation estimate weighted towards 120 BPM and folded into
// 78..175 BPM, then a fine comb search for tempo and beat phase; the bass
// energy of the four beat positions picks the downbeat. It gives one global
// tempo, not a tempo track.
//
// Times are seconds from the start of the decoded music.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/decoded_audio.hpp"
#include "project/songs.hpp"

namespace tarnis::song {

struct SongAnalysis {
  std::vector<project::Section> sections;  // consecutive, covering 0 .. duration; levels 0..1
  std::vector<float> energy;               // loudness 0..1, read as 4 values per second
  float bpm = 120.0f;                      // rounded to 0.01
  float offset = 0.0f;                     // first downbeat, within [0, one bar)
  float duration = 0.0f;                   // frames / rate

  bool operator==(const SongAnalysis&) const = default;
};

// Never fails. Under about four seconds of music gives 120 BPM, offset 0,
// one section of level 0.5 and no energy curve. Runs in one pass over the
// music; meant for a worker thread.
SongAnalysis analyze(const audio::DecodedAudio& music);

// Steps of the analysis, open to tests.
namespace detail {

struct AnalysisRate {
  std::uint32_t decimation = 1;  // decoded frames per analysis sample
  float rate = 0.0f;             // analysis samples per second
};
// The decimation to about 11,025 Hz for a decoded rate (0 is taken as 1).
AnalysisRate analysis_rate(std::uint32_t decoded_rate);

struct LagRange {
  std::size_t min = 0;  // onset frames per beat at about 200 BPM
  std::size_t max = 0;  // at about 60 BPM, and at most half the frames
};
// The beat periods the autocorrelation tries, at `fps` onset frames per
// second over `frames` onset frames; min > max means none.
LagRange lag_range(float fps, std::size_t frames);

// Doubles a tempo under 78 BPM, then halves one over 175.
float fold_octaves(float bpm);

}  // namespace detail

}  // namespace tarnis::song
