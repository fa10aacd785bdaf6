/*
 * Runs analyze on generated audio whose tempo, downbeat and loudness are known beforehand, then
 * checks tempo, offset and sections against them. Most signals start as a beat grid that is
 * rendered to clicks or to a band-like song. The rate, lag and octave helpers are also tested
 * alone with worked values, and the last test compares the tempo with the aubio program.
 */
#include "song/analyze.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "song/song_signals.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::song {
namespace {

// Distance between two times on a circle of one bar.
double bar_distance(double a, double b, double bar) {
  // Takes the shorter way round the circle: with a bar of 2 s, times 1.95 and 0.05 differ by 1.9,
  // which becomes 0.1.
  const double d = std::fmod(std::abs(a - b), bar);
  return std::min(d, bar - d);
}

void expect_sections_cover(const SongAnalysis& a) {
  // A failing ASSERT leaves this helper but not the calling test, which carries on.
  ASSERT_FALSE(a.sections.empty());
  EXPECT_EQ(a.sections.front().start, 0.0f);
  EXPECT_EQ(a.sections.back().end, a.duration);
  for (std::size_t i = 1; i < a.sections.size(); ++i) EXPECT_EQ(a.sections[i].start, a.sections[i - 1].end);
  for (const project::Section& s : a.sections) {
    EXPECT_GE(s.level, 0.0f);
    EXPECT_LE(s.level, 1.0f);
  }
}

TEST(SongAnalysis, ClickTracksGiveTempoAndFirstDownbeat) {
  const struct {
    double bpm;
    std::uint32_t rate;
    double lead_in;
  } cases[] = {
      {80.0, 22050, 0.0}, {95.0, 22050, 0.3}, {120.0, 48000, 0.0}, {128.0, 22050, 0.0}, {140.0, 22050, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpm << " BPM at " << c.rate << " Hz");
    const auto beats = test::beat_grid({{0.0, c.bpm}}, c.lead_in, 20.0);
    const SongAnalysis a = analyze(test::click_track(beats, c.rate, 20.0));
    EXPECT_NEAR(a.bpm, c.bpm, 0.1);
    // Four beats of 60 / bpm seconds each: 2 s at 120 BPM.
    const double bar = 240.0 / c.bpm;
    // The time sits at the window's centre, which lands about 30 ms early.
    EXPECT_LE(bar_distance(a.offset, c.lead_in, bar), 0.05) << "offset " << a.offset;
    EXPECT_GE(a.offset, 0.0f);
    EXPECT_LT(a.offset, bar);
    EXPECT_FLOAT_EQ(a.duration, 20.0f);
    // The tempo comes rounded to two decimals, so rounding it again must change nothing.
    EXPECT_EQ(std::round(a.bpm * 100.0f) / 100.0f, a.bpm);
    expect_sections_cover(a);
  }
}

TEST(SongAnalysis, UnderFourSecondsGivesTheDefaults) {
  const auto beats = test::beat_grid({{0.0, 128.0}}, 0.0, 3.0);
  const SongAnalysis a = analyze(test::click_track(beats, 44100, 3.0));
  SongAnalysis expected;
  expected.bpm = 120.0f;
  expected.offset = 0.0f;
  expected.duration = 3.0f;
  expected.sections = {{0.0f, 3.0f, 0.5f}};
  EXPECT_EQ(a, expected);

  // Even without samples there is one section, of zero length and the middle level 0.5.
  EXPECT_EQ(analyze(audio::DecodedAudio{}), (SongAnalysis{{{0.0f, 0.0f, 0.5f}}, {}, 120.0f, 0.0f, 0.0f}));
}

TEST(SongAnalysis, SilenceKeepsTheDefaultTempoAndPutsTheDownbeatOnBeatFour) {
  audio::DecodedAudio silence;
  silence.rate = 22050;
  // Samples interleave two channels, hence the factor 2 for 20 s.
  silence.samples.assign(2 * 20 * 22050, 0.0f);
  const SongAnalysis a = analyze(silence);
  // At 120 BPM a beat lasts 0.5 s, so beat four starts at 1.5 s; 512 / 11025 adds about 0.046 s.
  EXPECT_EQ(a.bpm, 120.0f);
  // No score above 0, four equal downbeat sums: the last one wins.
  EXPECT_NEAR(a.offset, 1.5f + 512.0f / 11025.0f, 1e-5f);
  ASSERT_EQ(a.sections.size(), 1u);
  EXPECT_EQ(a.sections[0], (project::Section{0.0f, 20.0f, 0.0f}));
  ASSERT_FALSE(a.energy.empty());
  for (const float e : a.energy) EXPECT_EQ(e, 0.0f);
}

TEST(SongAnalysis, ALoudHalfStartsANewSectionAtAPhraseEdge) {
  // 16 quiet bars, then 16 loud ones, at 120 BPM: the change is at 32 s.
  const auto beats = test::beat_grid({{0.0, 120.0}}, 0.0, 64.0);
  audio::DecodedAudio song = test::music_like(beats, 22050, 64.0);
  const std::size_t change = 2 * 32 * 22050;
  for (std::size_t i = 0; i < change; ++i) song.samples[i] *= 0.2f;

  const SongAnalysis a = analyze(song);
  ASSERT_NEAR(a.bpm, 120.0f, 0.1f);
  expect_sections_cover(a);
  ASSERT_GE(a.sections.size(), 2u);
  // Looks for the section that starts nearest to 32 s. The search begins at 1 because the level
  // check below needs a section before the split.
  std::size_t split = 1;
  for (std::size_t i = 1; i < a.sections.size(); ++i) {
    if (std::abs(a.sections[i].start - 32.0f) < std::abs(a.sections[split].start - 32.0f)) split = i;
  }
  const float start = a.sections[split].start;
  // A phrase is 16 beats, about 8 s here. Edges are counted from the first downbeat, so the offset
  // is subtracted before checking for a whole number of phrases.
  const float phrase = 16.0f * 60.0f / a.bpm;
  EXPECT_LE(std::abs(start - 32.0f), phrase) << "split at " << start;
  const float phrases = (start - a.offset) / phrase;
  EXPECT_NEAR(phrases, std::round(phrases), 1e-4f) << "split at " << start << ", offset " << a.offset;
  EXPECT_GT(a.sections[split].level, a.sections[split - 1].level + 0.12f);
  EXPECT_GT(a.sections.back().level, a.sections.front().level);
}

TEST(SongAnalysis, AnalysisRateAndTempoRange) {
  // For these rates the decimation is the whole number nearest to rate / 11025, but at least 1:
  // 96000 / 11025 is about 8.7, which gives 9. Rate 0 gives 1 for both values.
  const struct {
    std::uint32_t rate;
    std::uint32_t decimation;
    float analysis;
  } rates[] = {{44100, 4, 11025.0f}, {22050, 2, 11025.0f}, {48000, 4, 12000.0f},
               {8000, 1, 8000.0f},   {96000, 9, 96000.0f / 9.0f}, {0, 1, 1.0f}};
  for (const auto& r : rates) {
    SCOPED_TRACE(r.rate);
    const detail::AnalysisRate ar = detail::analysis_rate(r.rate);
    EXPECT_EQ(ar.decimation, r.decimation);
    EXPECT_EQ(ar.rate, r.analysis);
  }

  // At 11025 Hz there are about 86.1 frames a second, so lags 25 to 87 span roughly 207 down to 59
  // BPM. Short input caps the maximum at half the frames: 100 gives 50, and 40 gives 20, below the
  // minimum, so the range is empty.
  const struct {
    float sr;
    std::size_t frames;
    std::size_t min, max;
  } lags[] = {{11025.0f, 2000, 25, 87}, {12000.0f, 2000, 28, 94}, {11025.0f, 100, 25, 50}, {11025.0f, 40, 25, 20}};
  for (const auto& l : lags) {
    SCOPED_TRACE(testing::Message() << l.sr << " Hz, " << l.frames << " frames");
    const detail::LagRange r = detail::lag_range(l.sr / 128.0f, l.frames);
    EXPECT_EQ(r.min, l.min);
    EXPECT_EQ(r.max, l.max);
  }

  // Tempos are doubled or halved until they lie within 78 to 175, both ends included: 30 goes
  // through 60 to 120, and 351 through 175.5 to 87.75.
  const struct {
    float in, out;
  } folds[] = {{64.0f, 128.0f}, {180.0f, 90.0f}, {30.0f, 120.0f}, {77.9f, 155.8f},
               {78.0f, 78.0f},  {175.0f, 175.0f}, {351.0f, 87.75f}, {400.0f, 100.0f}};
  for (const auto& f : folds) EXPECT_FLOAT_EQ(detail::fold_octaves(f.in), f.out) << f.in;
}

// aubio is the tempo reference: on a band-like song both land on the tempo
// (on sparse clicks aubio itself reads anywhere from 50 to 85 BPM).
TEST(SongAnalysis, MusicLikeSongAgreesWithAubio) {
  if (!test::program_available("aubio")) {
    // A missing program fails the test in CI, where a skip could go unnoticed, but merely skips it
    // elsewhere.
    if (test::in_ci()) FAIL() << "aubio (package aubio-tools) is missing";
    GTEST_SKIP() << "aubio (package aubio-tools) is not installed";
  }
  const test::TempDir dir("tarnis-song");
  const auto beats = test::beat_grid({{0.0, 128.0}}, 0.0, 20.0);
  const audio::DecodedAudio song = test::music_like(beats, 44100, 20.0);
  const std::filesystem::path wav = dir / "song.wav";
  ASSERT_TRUE(test::write_wav16(wav, song));

  const test::Captured out = test::run_capture("aubio", {"tempo", "-i", wav.string()});
  ASSERT_EQ(out.status, 0) << out.out;
  const std::optional<double> theirs = test::aubio_tempo_of(out.out);
  ASSERT_TRUE(theirs) << "aubio printed: " << out.out;
  EXPECT_NEAR(*theirs, 128.0, 0.5);
  // analyze gets the song rounded to 16 bits, matching the WAV file that aubio read.
  EXPECT_NEAR(analyze(test::quantised16(song)).bpm, 128.0f, 0.5f);
}

}  // namespace
}  // namespace tarnis::song
