// The Songs tab's rules: the play list's requests, the row labels, tap
// tempo, downbeat, the tempo buttons and the overview strip's painting.
#include "app/song_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"

namespace tarnis::app {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
using Kind = RecordingPainter::Kind;
using Primitive = RecordingPainter::Primitive;

// Title and path are the same text, so a test that cares about the title sets its own.
project::SongShow song_at(std::string path) {
  project::SongShow s;
  s.path = path;
  s.title = path;
  return s;
}

// Every entry gets a different path, so a song can be recognised after the others have shifted.
// current is stored as given, which lets a test start past the end.
project::SongList list_of(std::size_t n, std::uint64_t current) {
  project::SongList list;
  for (std::size_t i = 0; i < n; ++i) list.items.push_back(song_at("/music/" + std::to_string(i) + ".mp3"));
  list.current = current;
  return list;
}

std::vector<std::string> paths(const project::SongList& list) {
  std::vector<std::string> out;
  for (const project::SongShow& s : list.items) out.push_back(s.path.string());
  return out;
}

// Removing an entry before current moves current down by one; removing current itself leaves the
// number, which then names the next song. The result is held to the last entry: with 3 songs and
// current 9, two are left and current becomes 1. An empty list has current 0.
TEST(SongListRequests, RemovalKeepsCurrentOnItsSongAndDropsTheLoad) {
  struct Case {
    const char* name;
    std::size_t entries;
    std::uint64_t current;
    std::size_t remove;
    std::uint64_t want_current;
    std::size_t want_entries;
  };
  const Case cases[] = {
      {"the only entry", 1, 0, 0, 0, 0},
      {"an entry before current", 3, 2, 0, 1, 2},
      {"current itself: the next one takes its place", 3, 1, 1, 1, 2},
      {"current as the last entry", 3, 2, 2, 1, 2},
      {"an entry after current", 3, 0, 2, 0, 2},
      {"current past the end in the file", 3, 9, 0, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project::SongList list = list_of(c.entries, c.current);
    // The path is copied out before the call, since the removal shifts the entries. It is taken
    // only when current names a song that stays; otherwise there is nothing to follow.
    const std::optional<std::filesystem::path> named =
        c.current < c.entries && c.current != c.remove ? std::optional(list.items[c.current].path) : std::nullopt;
    SongListRequests requests;
    requests.remove = c.remove;
    // The load's index was chosen against the list before the removal and could now name another
    // song, so it must not come back in the outcome.
    requests.load = SongListRequests::Load{0, true};
    const SongListOutcome out = apply_song_list_requests(list, requests, std::nullopt);
    EXPECT_TRUE(out.removed);
    EXPECT_FALSE(out.load) << "a load request of the removal's frame is dropped";
    // No song is loaded in these cases, so there is nothing to unload.
    EXPECT_FALSE(out.unload_player);
    EXPECT_EQ(list.items.size(), c.want_entries);
    EXPECT_EQ(list.current, c.want_current);
    if (named) { EXPECT_EQ(list.items[list.current].path, *named) << "current still names its song"; }
  }
}

TEST(SongListRequests, RemovingTheLoadedSongUnloadsItAndALoneLoadIsKept) {
  project::SongList list = list_of(3, 1);
  // The stored path is "/music/1.mp3" and the loaded one is brought to the same form, so the two
  // can match.
  const std::optional<std::filesystem::path> loaded = std::filesystem::path("/music/./1.mp3").lexically_normal();
  SongListRequests other;
  other.remove = 0;
  // Entry 0 is another song, so the loaded one stays. The call also changes the list, which the
  // next step builds on.
  EXPECT_FALSE(apply_song_list_requests(list, other, loaded).unload_player);
  SongListRequests same;
  same.remove = 0;  // "/music/1.mp3" is now entry 0
  EXPECT_TRUE(apply_song_list_requests(list, same, loaded).unload_player);
  EXPECT_EQ(paths(list), std::vector<std::string>{"/music/2.mp3"});

  // Without a removal in the same request, the load comes back as it was given and the list is
  // left alone.
  SongListRequests load;
  load.load = SongListRequests::Load{0, true};
  const SongListOutcome out = apply_song_list_requests(list, load, loaded);
  EXPECT_FALSE(out.removed);
  ASSERT_TRUE(out.load);
  EXPECT_EQ(out.load->index, 0u);
  EXPECT_TRUE(out.load->autoplay);
  EXPECT_EQ(list.items.size(), 1u);
}

TEST(SongListLabel, TitleAloneUntilAnalysedThenLengthTempoAndCues) {
  i18n::set_language("vi");
  project::SongShow song = song_at("/m/x.mp3");
  // Braces, percent signs and ## mean something to formatters and to some user interface
  // libraries, so the title must pass through as plain text.
  song.title = "a {} %s ##x";  // a file's name: shown as it is
  // Rounded to tenths this is 60.0 s, which has to carry into the minutes: 1:00.0, not 0:60.0.
  song.duration = 59.96f;
  song.bpm = 119.6f;
  song.cues.resize(2);
  // The length, tempo and cues are already set here but stay hidden until the song counts as
  // analysed.
  EXPECT_EQ(song_list_label(song), "a {} %s ##x");
  song.analyzed = true;
  EXPECT_EQ(song_list_label(song), "a {} %s ##x  · 1:00.0  · 120 BPM · 2 cue");
  // A tempo that is not a number reads as 120 and an infinite length as 0:00.0, so neither "nan"
  // nor "inf" reaches the label.
  song.bpm = kNaN;
  song.duration = kInf;
  EXPECT_EQ(song_list_label(song), "a {} %s ##x  · 0:00.0  · 120 BPM · 2 cue");
}

TEST(SongListLabel, PrefixSaysReadingBeforePlaying) {
  const project::SongShow song = song_at("/m/x.mp3");
  // Paths compare by component, so the doubled slash makes no difference, while a comparison of
  // the plain text would miss the match.
  const std::filesystem::path same = "/m//x.mp3";  // another spelling, the same components
  const std::filesystem::path other = "/m/y.mp3";
  EXPECT_EQ(song_prefix(song, std::nullopt, std::nullopt), "");
  EXPECT_EQ(song_prefix(song, other, other), "");
  EXPECT_EQ(song_prefix(song, std::nullopt, same), "🔊 ");
  // Both paths match here and only one mark may show: the hourglass wins over the speaker.
  EXPECT_EQ(song_prefix(song, same, same), "⏳ ");
}

// ---- tempo

struct TapCase {
  const char* name;
  std::vector<double> taps;
  // Whether the last tap changed the tempo, not whether any of them did.
  bool changes;
  float bpm;     // after, when it changes
  float offset;  // after, when it changes
};

// A tempo needs at least four taps in one series, and a gap over 2 s or a step back in position
// begins a new one. The beat is the mean of up to eight gaps, from the last nine taps, and the
// tempo is rounded to one decimal: 60 / 0.7 = 85.71 gives 85.7. Taps 0.15 s apart would be 400 BPM
// and are refused.
TEST(TapTempo, SeriesGiveTheTempoAndMoveTheDownbeatToTheNearestBeat) {
  const TapCase cases[] = {
      {"three taps", {10.0, 10.5, 11.0}, false, 0, 0},
      // (11.5 - 0.3) mod 0.5 = 0.2: the downbeat moves 0.2 s later.
      {"four taps 0.5 s apart", {10.0, 10.5, 11.0, 11.5}, true, 120.0f, 0.5f},
      // (11.7 - 0.3) mod 0.5 = 0.4: the nearest beat is 0.1 s earlier.
      {"phase past half a beat", {10.2, 10.7, 11.2, 11.7}, true, 120.0f, 0.2f},
      {"a gap over 2 s starts again", {10.0, 10.5, 11.0, 13.1, 13.6, 14.1}, false, 0, 0},
      {"a backwards position starts again", {10.0, 10.5, 11.0, 5.0, 5.5, 6.0}, false, 0, 0},
      {"four taps at one position (paused)", {4.0, 4.0, 4.0, 4.0}, false, 0, 0},
      // Only the last nine: (4.6 - 0.6) / 8 = 0.5 s, where all ten give 0.511 s.
      {"ten taps use the last nine", {0.0, 0.6, 1.1, 1.6, 2.1, 2.6, 3.1, 3.6, 4.1, 4.6}, true, 120.0f, kNaN},
      {"taps 0.15 s apart are too fast", {1.0, 1.15, 1.3, 1.45}, false, 0, 0},
      {"one decimal", {0.0, 0.7, 1.4, 2.1}, true, 85.7f, kNaN},
  };
  for (const TapCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The series belongs to the caller and must be passed again with every tap; a fresh vector for
    // each call would never reach four taps.
    std::vector<double> taps;
    // 100 BPM and 0.3 s match no expected result, so a value that was written can be told from one
    // left alone.
    float bpm = 100.0f;
    float offset = 0.3f;
    bool changed = false;
    float before = offset;  // the downbeat before the last tap
    for (const double t : c.taps) {
      // Each tap from the fourth on may move the downbeat, so the limit of half a beat holds for
      // one tap and is measured from the value just before the last.
      before = offset;
      changed = tap_tempo(taps, t, bpm, offset);
    }
    EXPECT_EQ(changed, c.changes);
    if (!c.changes) {
      // These cases never reach a usable series at any tap, so both values must still be the
      // starting ones.
      EXPECT_EQ(bpm, 100.0f);
      EXPECT_EQ(offset, 0.3f);
      continue;
    }
    if (c.bpm != 0.0f) { EXPECT_FLOAT_EQ(bpm, c.bpm); }
    // The downbeat always lands on a beat of the taps, within half a beat
    // of where it was.
    const double beat = 60.0 / bpm;
    // The remainder can come out just under a whole beat instead of near 0 because of rounding, so
    // the check accepts both ends.
    const double phase = std::fmod(c.taps.back() - offset, beat);
    EXPECT_TRUE(std::abs(phase) < 1e-4 || std::abs(phase - beat) < 1e-4) << phase;
    EXPECT_LE(std::abs(offset - before), beat / 2 + 1e-5);
    // A NaN in the table means that no exact downbeat is given, and only the general checks above
    // apply.
    if (!std::isnan(c.offset) && c.offset != 0.0f) { EXPECT_NEAR(offset, c.offset, 1e-5); }
  }
}

TEST(TapTempo, KeepsTheLastSixteenAndNeverWritesANaN) {
  std::vector<double> taps;
  float bpm = kNaN;
  float offset = kNaN;
  // The tempo and downbeat start as NaN and must come out as numbers, so neither the old tempo nor
  // an unchecked old downbeat may carry through the sums.
  for (int i = 0; i < 40; ++i) tap_tempo(taps, 0.5 * i, bpm, offset);
  EXPECT_EQ(taps.size(), kTapsKept);
  // Of the taps numbered 0 to 39 the last sixteen stay, so the oldest kept is number 24, at 12 s.
  EXPECT_EQ(taps.front(), 0.5 * 24);
  EXPECT_FLOAT_EQ(bpm, 120.0f);
  EXPECT_TRUE(std::isfinite(offset));
  // A NaN position is refused with false and leaves the length of the series as it was.
  EXPECT_FALSE(tap_tempo(taps, std::nan(""), bpm, offset));
  EXPECT_EQ(taps.size(), kTapsKept);
}

// Doubling stops at 240 and halving at 40: 150 × 2 = 300 becomes 240, and 60 / 2 = 30 becomes 40.
// A tempo that is NaN or infinite counts as 120 before either step.
TEST(TempoButtons, DoubleHalveAndDownbeat) {
  struct Case {
    float bpm, doubled, halved;
  };
  const Case cases[] = {{150.0f, 240.0f, 75.0f}, {60.0f, 120.0f, 40.0f}, {100.0f, 200.0f, 50.0f},
                        {kNaN, 240.0f, 60.0f},   {kInf, 240.0f, 60.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpm);
    EXPECT_EQ(doubled_bpm(c.bpm), c.doubled);
    EXPECT_EQ(halved_bpm(c.bpm), c.halved);
  }

  struct Beat {
    double position;
    float bpm;
    float offset;
  };
  // The downbeat is the position within its bar of four beats. At 120 BPM a bar is 4 × 0.5 = 2 s,
  // so 10.3 leaves 0.3, and -0.5 is brought up by one bar to 1.5. A tempo of 0 counts as 1, which
  // makes 250 - 240 = 10. A NaN position gives 0.
  const Beat beats[] = {
      {10.3, 120.0f, 0.3f},  // the bar is 2 s
      {-0.5, 120.0f, 1.5f},  // never negative
      {10.3, kNaN, 0.3f},    // a NaN tempo is 120
      {250.0, 0.0f, 10.0f},  // B = max(bpm, 1): a bar of 240 s
      {std::nan(""), 120.0f, 0.0f},
  };
  for (const Beat& b : beats) {
    SCOPED_TRACE(b.position);
    EXPECT_NEAR(downbeat_at(b.position, b.bpm), b.offset, 1e-5);
  }
}

// ---- the strip

std::vector<const Primitive*> of_kind(const RecordingPainter& p, Kind kind) {
  // The pointers lead into the painter's own list, so they hold only while the painter exists and
  // nothing more is painted on it.
  std::vector<const Primitive*> out;
  for (const Primitive& q : p.primitives)
    if (q.kind == kind) out.push_back(&q);
  return out;
}

// The strip starts away from the origin so that a shape drawn without the offset lands in the
// wrong place.
constexpr glm::vec2 kAt{10.0f, 20.0f};
// The width makes the sums easy: with a song of 30 s, one second is 10 points.
constexpr glm::vec2 kSize{300.0f, kStripHeight};

// The colour runs in two straight stretches, from level 0 to 0.5 and from 0.5 to 1. Level 0.25 is
// halfway along the first: (40 + 230) / 2 = 135, (80 + 140) / 2 = 110, (160 + 40) / 2 = 100.
// Levels outside 0..1 take the nearer end, and NaN takes the colour of 0.
TEST(SongStrip, SectionColoursFollowTheLevel) {
  struct Case {
    float level;
    Rgba want;
  };
  const Case cases[] = {
      {0.0f, {40, 80, 160, 255}},  {0.25f, {135, 110, 100, 255}}, {0.5f, {230, 140, 40, 255}},
      {1.0f, {230, 50, 50, 255}},  {2.0f, {230, 50, 50, 255}},    {-1.0f, {40, 80, 160, 255}},
      {kNaN, {40, 80, 160, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(section_colour(c.level), c.want) << c.level;
}

TEST(SongStrip, EmptySongShowsBackgroundAndPlayheadOnly) {
  project::SongShow song;
  // Zero and NaN lengths would make the time scale divide by a useless number, yet the playhead at
  // 0 must still land on the left edge.
  for (const float duration : {0.0f, 30.0f, kNaN}) {
    SCOPED_TRACE(duration);
    song.duration = duration;
    RecordingPainter p;
    paint_song_strip(p, kAt, kSize, song, 0.0);
    ASSERT_EQ(p.primitives.size(), 2u);
    EXPECT_EQ(p.primitives[0].kind, Kind::Rect);
    EXPECT_EQ(p.primitives[0].colour, (Rgba{22, 22, 22, 255}));
    // A rectangle is recorded as two opposite corners, not as a corner and a size.
    EXPECT_EQ(p.primitives[0].points, (std::vector<glm::vec2>{kAt, kAt + kSize}));
    const Primitive& head = p.primitives[1];
    EXPECT_EQ(head.kind, Kind::Line);
    EXPECT_EQ(head.colour, (Rgba{255, 140, 40, 255}));
    EXPECT_EQ(head.size, 2.0f);
    EXPECT_EQ(head.points, (std::vector<glm::vec2>{kAt, {kAt.x, kAt.y + kStripHeight}}));
  }
}

TEST(SongStrip, PaintsSectionsEnergyCuesAndPlayheadInOrder) {
  project::SongShow song;
  song.duration = 30.0f;
  song.sections = {{0.0f, 10.0f, 0.0f}, {10.0f, 20.0f, 0.5f}, {20.0f, 30.0f, 1.0f}};
  // Six samples spread over 300 points stand 50 apart. The list holds a value above 1 and a NaN,
  // to check both the limit and the skip.
  song.energy = {0.0f, 0.5f, 1.0f, 4.0f, kNaN, 0.25f};
  song.cues = {{3.0f, project::cue::Look{2}},
               {15.0f, project::cue::Pyro{}},
               {16.0f, project::cue::Fabric{}},
               {25.0f, project::cue::Level{0.5f}}};
  RecordingPainter p;
  paint_song_strip(p, kAt, kSize, song, 15.0);

  // Kinds in painting order: background, 3 bars, energy, 4 dots, playhead.
  std::vector<Kind> kinds;
  for (const Primitive& q : p.primitives) kinds.push_back(q.kind);
  const std::vector<Kind> want_kinds = {Kind::Rect,   Kind::Rect,   Kind::Rect,   Kind::Rect,   Kind::Line,
                                        Kind::Line,   Kind::Line,   Kind::Line,   Kind::Circle, Kind::Circle,
                                        Kind::Circle, Kind::Circle, Kind::Line};
  // The checks below reach shapes by fixed position, so a wrong count or order has to stop the
  // test here. The order also decides what covers what, with the playhead on top.
  ASSERT_EQ(kinds, want_kinds);

  const float bottom = kAt.y + kStripHeight;
  for (int i = 0; i < 3; ++i) {
    // Shape 0 is the background, so the bars start at 1. Each section lasts 10 s and so spans 100
    // points, along the lowest 8 points of the strip.
    const Primitive& bar = p.primitives[1 + i];
    EXPECT_EQ(bar.colour, section_colour(song.sections[i].level));
    EXPECT_TRUE(bar.filled);
    EXPECT_EQ(bar.points[0], (glm::vec2{kAt.x + 100.0f * i, bottom - 8.0f}));
    EXPECT_EQ(bar.points[1], (glm::vec2{kAt.x + 100.0f * (i + 1), bottom}));
  }
  // Energy 0 and NaN draw nothing; 4.0 stands no taller than 1.0.
  const float reach = kStripHeight - 22.0f;
  // Each pair is the sample's index and its drawn height. Samples 0 and 4 are absent because they
  // draw nothing, so the fourth line belongs to sample 5, at 300 × 5 / 6 = 250 points.
  const std::pair<float, float> lines[] = {{1.0f, 0.5f}, {2.0f, 1.0f}, {3.0f, 1.0f}, {5.0f, 0.25f}};
  for (int i = 0; i < 4; ++i) {
    const Primitive& line = p.primitives[4 + i];
    const float x = kAt.x + 300.0f * lines[i].first / 6.0f;
    EXPECT_EQ(line.colour, (Rgba{169, 190, 220, 110}));
    EXPECT_EQ(line.size, 1.0f);
    // The lines stand 9 points above the bottom, which leaves one point free over the section
    // bars.
    EXPECT_EQ(line.points[0], (glm::vec2{x, bottom - 9.0f}));
    EXPECT_FLOAT_EQ(line.points[1].y, bottom - 9.0f - lines[i].second * reach);
  }
  const struct {
    float t, radius;
    Rgba colour;
  } dots[] = {{3.0f, 2.0f, {200, 200, 200, 255}},
              {15.0f, 3.5f, {255, 150, 40, 255}},
              {16.0f, 3.5f, {255, 150, 40, 255}},
              {25.0f, 2.0f, {200, 200, 200, 255}}};
  for (int i = 0; i < 4; ++i) {
    // The dots follow the background, three bars and four energy lines, so the first one is shape
    // 8. Pyro and Fabric get the larger orange dot, the other cues here a small grey one.
    const Primitive& dot = p.primitives[8 + i];
    EXPECT_NEAR(dot.points[0].x, kAt.x + 10.0f * dots[i].t, 1e-4);
    EXPECT_EQ(dot.points[0].y, kAt.y + 6.0f);
    EXPECT_EQ(dot.size, dots[i].radius);
    EXPECT_EQ(dot.colour, dots[i].colour);
    EXPECT_TRUE(dot.filled);
  }
  // The playhead at 15 s of 30 stands at half the width.
  EXPECT_EQ(p.primitives.back().points[0].x, kAt.x + 150.0f);
}

TEST(SongStrip, ZeroDurationCountsAsATenthAndTimesStayOnTheStrip) {
  project::SongShow song;
  song.duration = 0.0f;
  // A length of 0 counts as 0.1 s, so the cue at 0.05 s sits in the middle. 1e30 s is far past the
  // end and must be held to the right edge.
  song.cues = {{0.05f, project::cue::Fabric{}}, {kNaN, project::cue::AutoLooks{}}, {1e30f, project::cue::Strobes{}}};
  RecordingPainter p;
  paint_song_strip(p, kAt, kSize, song, 99.0);
  // The dots come out from left to right, not in the order of the cues: the NaN cue is second in
  // the list but is the first dot.
  const auto dots = of_kind(p, Kind::Circle);
  ASSERT_EQ(dots.size(), 3u);
  EXPECT_EQ(dots[0]->points[0].x, kAt.x) << "a NaN time sits at the start";
  EXPECT_EQ(dots[1]->points[0].x, kAt.x + 150.0f);
  EXPECT_EQ(dots[2]->points[0].x, kAt.x + 300.0f);
  EXPECT_EQ(p.primitives.back().points[0].x, kAt.x + 300.0f) << "the playhead past the end stays at the edge";
}

// A file may hold any number of values: the strip still draws one shape per
// point-wide column, and a column with a Pyro or Fabric cue shows it.
TEST(SongStrip, LongListsDrawAtMostOneShapePerColumn) {
  project::SongShow song;
  song.duration = 360.0f;
  // That is about 333 samples for each of the 300 columns, far more than one line per column could
  // show singly.
  song.energy.resize(100'000);
  // The values repeat every 97 samples and reach 1.0 once in each round. Every column is wider
  // than a round, so the highest sample in each is 1.0.
  for (std::size_t i = 0; i < song.energy.size(); ++i) song.energy[i] = static_cast<float>(i % 97) / 96.0f;
  for (int i = 0; i < 100'000; ++i) {
    // 7919 shares no factor with 100,000, so the product visits every time step exactly once in a
    // scattered order. The product stays below 2^31, so int is wide enough.
    const float t = 360.0f * static_cast<float>((i * 7919) % 100'000) / 100'000.0f;  // out of order
    // One cue in a thousand is a Pyro, 100 in all, and each shares its column with hundreds of
    // small ones that must not hide it.
    song.cues.push_back({t, i % 1000 == 500 ? project::CueAction{project::cue::Pyro{}}
                                            : project::CueAction{project::cue::Look{1}}});
    // These sections last 2 to 6 s, at most 5 points wide, and overlap each other heavily.
    song.sections.push_back({t, t + 2.0f + static_cast<float>(i % 5), static_cast<float>(i % 3) / 2.0f});
  }
  song.sections.push_back({100.0f, 200.0f, 1.0f});  // last: on top of the others

  RecordingPainter p;
  paint_song_strip(p, kAt, kSize, song, 0.0);
  const auto lines = of_kind(p, Kind::Line);
  const auto dots = of_kind(p, Kind::Circle);
  const auto rects = of_kind(p, Kind::Rect);
  EXPECT_LE(lines.size(), 300u + 1u) << "energy lines and the playhead";
  // The lower limit catches a painter that keeps the count down by leaving columns out.
  EXPECT_GE(lines.size(), 290u);
  EXPECT_LE(dots.size(), 300u);
  EXPECT_LE(rects.size(), 300u + 1u);
  // The size picks out the energy lines, as the playhead is 2 wide. Each must reach full height,
  // which shows that a column draws its highest sample and not its first or its mean.
  for (const Primitive* l : lines)
    if (l->size == 1.0f) { EXPECT_FLOAT_EQ(l->points[1].y, kAt.y + kStripHeight - 9.0f - (kStripHeight - 22.0f)); }

  // Every column holding a Pyro cue shows a big dot, the others small ones.
  std::vector<bool> big(300, false);
  for (const project::Cue& c : song.cues) {
    if (!std::holds_alternative<project::cue::Pyro>(c.action)) continue;
    // The division is done in double and then narrowed to float, because a cue close to a column's
    // border could otherwise be put one column off.
    const float x = 300.0f * static_cast<float>(static_cast<double>(c.t) / 360.0);
    // A time at the very end would give column 300, one past the last, so it is held to 299.
    big[std::min<std::size_t>(static_cast<std::size_t>(x), 299)] = true;
  }
  std::size_t big_dots = 0;
  for (const Primitive* d : dots) {
    const auto column = std::min<std::size_t>(static_cast<std::size_t>(d->points[0].x - kAt.x), 299);
    EXPECT_EQ(d->size == 3.5f, big[column]) << "column " << column;
    big_dots += d->size == 3.5f;
  }
  // The loop looks only at dots that were drawn. Comparing the counts also catches a Pyro column
  // that got no dot at all.
  EXPECT_EQ(big_dots, static_cast<std::size_t>(std::count(big.begin(), big.end(), true)));

  // The last section, 100..200 s, is one bar over all the others there.
  const Rgba red = section_colour(1.0f);
  bool found = false;
  for (const Primitive* r : rects) {
    // The section from 100 to 200 s runs from 300 × 100 / 360 = 83.3 to 166.7 points. Colour alone
    // can't pick it out, since a third of the short sections are red as well, so the bar must also
    // span that whole stretch.
    if (r->colour != red || r->points[0].x > kAt.x + 84.0f || r->points[1].x < kAt.x + 166.0f) continue;
    found = true;
    // One point of slack allows for edges that are moved to whole columns.
    EXPECT_NEAR(r->points[0].x, kAt.x + 300.0f * 100.0f / 360.0f, 1.0f);
  }
  EXPECT_TRUE(found);
}

TEST(SongStrip, SectionsMeetingInsideAColumnLeaveNoGap) {
  project::SongShow song;
  song.duration = 20.0f;
  // The border falls at 100 × 10.3 / 20 = 51.5, in the middle of a column, where rounding both
  // bars inwards would let the background show.
  song.sections = {{0.0f, 10.3f, 0.0f}, {10.3f, 20.0f, 1.0f}};  // meet at x 51.5
  RecordingPainter p;
  paint_song_strip(p, {0.0f, 0.0f}, {100.0f, kStripHeight}, song, 0.0);
  const auto rects = of_kind(p, Kind::Rect);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[1]->points[0].x, 0.0f);
  EXPECT_EQ(rects[2]->points[1].x, 100.0f);
  // The bars may overlap within the shared column, but the first must not end before the second
  // begins.
  EXPECT_GE(rects[1]->points[1].x, rects[2]->points[0].x);
}

// The time is the pointer's share of the width times the length, held to the song: (160 - 10) /
// 300 × 30 = 15 s. A pointer left or right of the strip gives the start or the end, and a NaN
// pointer gives the start. A NaN length counts as 0.1 s, like a length of 0.
TEST(SongStrip, PointerSeeksWithinTheSong) {
  struct Case {
    float x, duration;
    double want;
  };
  const Case cases[] = {
      {310.0f, 30.0f, 30.0},  // the right edge: the end
      {400.0f, 30.0f, 30.0},  {0.0f, 30.0f, 0.0}, {160.0f, 30.0f, 15.0},
      {310.0f, 0.0f, 0.1},    // a length of 0 counts as 0.1 s
      {310.0f, kNaN, 0.1},    {kNaN, 30.0f, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(strip_time_at(c.x, 10.0f, 300.0f, c.duration), c.want, 1e-6);
  }
}

}  // namespace
}  // namespace tarnis::app
