// The timeline strip without widgets: positions, the key hit, the end of a
// key drag and what the painting draws, big lists included.
#include "app/timeline_ui/timeline_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/fonts.hpp"

namespace tarnis::app {
namespace {

using Kind = RecordingPainter::Kind;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr Rgba kSelectedFill{255, 140, 40, 255};
constexpr Rgba kKeyFill{240, 200, 120, 255};
constexpr Rgba kHold{70, 70, 70, 255};
constexpr Rgba kMove{200, 120, 40, 255};
constexpr Rgba kEnergy{60, 110, 160, 255};
constexpr Rgba kCue{230, 180, 60, 255};
constexpr Rgba kPlayhead{255, 80, 60, 255};

// 500 points wide at (100, 20), 10 s long: 50 points a second.
constexpr StripSpan kSpan{100.0f, 20.0f, 500.0f, 10.0f};
constexpr float kLaneY = 20.0f + kCameraLaneY;

project::CamKey key_at(float t, project::Ease ease = project::Ease::Smooth) {
  project::CamKey k;
  k.t = t;
  k.ease = ease;
  return k;
}

std::vector<const RecordingPainter::Primitive*> drawn(const RecordingPainter& p, Kind kind, Rgba colour) {
  std::vector<const RecordingPainter::Primitive*> out;
  for (const auto& prim : p.primitives)
    if (prim.kind == kind && prim.colour == colour) out.push_back(&prim);
  return out;
}

std::vector<std::string> texts(const RecordingPainter& p) {
  std::vector<std::string> out;
  for (const auto& prim : p.primitives)
    if (prim.kind == Kind::Text) out.push_back(prim.text);
  return out;
}

TEST(TimelineStrip, PositionsAndTimes) {
  EXPECT_FLOAT_EQ(kSpan.x_of(0.0), 100.0f);
  EXPECT_FLOAT_EQ(kSpan.x_of(5.0), 350.0f);
  EXPECT_FLOAT_EQ(kSpan.x_of(25.0), 600.0f);  // held at the end
  EXPECT_FLOAT_EQ(kSpan.x_of(-3.0), 100.0f);
  EXPECT_FLOAT_EQ(kSpan.x_of(std::nan("")), 100.0f);
  EXPECT_FLOAT_EQ(kSpan.time_at(350.0f), 5.0f);
  EXPECT_FLOAT_EQ(kSpan.time_at(9000.0f), 10.0f);
  EXPECT_FLOAT_EQ(kSpan.time_at(-50.0f), 0.0f);
  EXPECT_FLOAT_EQ(kSpan.time_at(kNaN), 0.0f);
  // A show under a second spans one second.
  EXPECT_FLOAT_EQ((StripSpan{0.0f, 0.0f, 100.0f, 0.25f}.x_of(0.5)), 50.0f);
  EXPECT_FLOAT_EQ((StripSpan{0.0f, 0.0f, 0.0f, 10.0f}.time_at(3.0f)), 0.0f);  // no width
}

TEST(TimelineStrip, KeyHitWithinNinePoints) {
  const std::vector<project::CamKey> keys{key_at(2.0f), key_at(6.0f)};
  const float x = kSpan.x_of(2.0);
  const struct {
    glm::vec2 p;
    std::optional<std::size_t> hit;
  } cases[] = {
      {{x, kLaneY}, 0},
      {{x + 8.9f, kLaneY}, 0},
      {{x + 9.0f, kLaneY}, std::nullopt},  // 9 points away is outside
      {{x, kLaneY - 8.9f}, 0},
      {{x + 6.3f, kLaneY + 6.3f}, 0},  // 8.91 diagonal
      {{x + 6.4f, kLaneY + 6.4f}, std::nullopt},
      {{kSpan.x_of(6.0), kLaneY}, 1},
      {{kSpan.x_of(4.0), kLaneY}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(key_hit(keys, kSpan, c.p), c.hit) << c.p.x << "," << c.p.y;

  // Keys on top of each other: the last in list order wins; a NaN time
  // sits at the start.
  const std::vector<project::CamKey> stacked{key_at(3.0f), key_at(3.01f), key_at(kNaN)};
  EXPECT_EQ(key_hit(stacked, kSpan, {kSpan.x_of(3.0), kLaneY}), 1u);
  EXPECT_EQ(key_hit(stacked, kSpan, {kSpan.left, kLaneY}), 2u);
  EXPECT_EQ(key_hit({}, kSpan, {kSpan.left, kLaneY}), std::nullopt);
}

TEST(TimelineStrip, DragEndSortsAndKeepsTheDraggedKey) {
  project::Timeline t;
  t.keys = {key_at(0.0f), key_at(2.0f), key_at(4.0f)};
  t.keys[0].t = 3.0f;  // key 0 dragged past key 1
  t.keys[0].ease = project::Ease::Hold;
  EXPECT_EQ(end_key_drag(t, 0), 1u);
  EXPECT_EQ(t.keys[0].t, 2.0f);
  EXPECT_EQ(t.keys[1].t, 3.0f);
  EXPECT_EQ(t.keys[1].ease, project::Ease::Hold);
  EXPECT_EQ(t.keys[2].t, 4.0f);

  // Dropped on another key's time: the first key at that time.
  t.keys = {key_at(1.0f), key_at(4.0f), key_at(4.0f)};
  t.keys[2].t = 1.0f;
  EXPECT_EQ(end_key_drag(t, 2), 0u);

  // No valid selection: sorted, nothing selected.
  t.keys = {key_at(5.0f), key_at(1.0f)};
  EXPECT_EQ(end_key_drag(t, std::nullopt), std::nullopt);
  EXPECT_EQ(t.keys[0].t, 1.0f);
  t.keys = {key_at(5.0f), key_at(1.0f)};
  EXPECT_EQ(end_key_drag(t, 7), std::nullopt);
  EXPECT_EQ(t.keys[0].t, 1.0f);
  // A NaN time matches no key.
  t.keys = {key_at(kNaN), key_at(1.0f)};
  EXPECT_EQ(end_key_drag(t, 0), std::nullopt);
}

TEST(TimelineStrip, PaintsTheEmptyTimeline) {
  RecordingPainter p;
  paint_timeline_strip(p, kSpan, project::Timeline{}, StripState{nullptr, std::nullopt, 2.0f});
  ASSERT_FALSE(p.primitives.empty());
  EXPECT_EQ(p.primitives.front().kind, Kind::Rect);  // the background first
  EXPECT_EQ(p.primitives.front().colour, (Rgba{22, 22, 22, 255}));
  const std::vector<std::string> shown = texts(p);
  // Eleven ticks, 0 to 10 s, and the camera lane's label; no song lane.
  ASSERT_EQ(shown.size(), 12u);
  EXPECT_EQ(shown.front(), "00:00.00");
  EXPECT_EQ(shown[10], "00:10.00");
  EXPECT_EQ(shown[11], drawable("🎥"));
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "♪"), 0);
  // The playhead last, over the full height.
  const auto& last = p.primitives.back();
  EXPECT_EQ(last.kind, Kind::Line);
  EXPECT_EQ(last.colour, kPlayhead);
  EXPECT_EQ(last.points[0], glm::vec2(200.0f, 20.0f));
  EXPECT_EQ(last.points[1], glm::vec2(200.0f, 84.0f));
}

TEST(TimelineStrip, LoopOnlyWhenOnAndOrdered) {
  const struct {
    bool on;
    float in, out;
    bool drawn;
  } cases[] = {{true, 2.0f, 4.0f, true}, {false, 2.0f, 4.0f, false}, {true, 4.0f, 2.0f, false}, {true, kNaN, 4.0f, false}};
  for (const auto& c : cases) {
    project::Timeline t;
    t.loop_on = c.on;
    t.loop_in = c.in;
    t.loop_out = c.out;
    RecordingPainter p;
    paint_timeline_strip(p, kSpan, t, StripState{});
    const auto loops = drawn(p, Kind::Rect, Rgba{255, 137, 0, 28});
    ASSERT_EQ(loops.size(), c.drawn ? 1u : 0u) << c.in << " " << c.out;
    if (c.drawn) {
      EXPECT_EQ(loops[0]->points[0].x, 200.0f);
    }
  }
}

TEST(TimelineStrip, SegmentsTakeTheEarlierKeysEase) {
  project::Timeline t;
  t.keys = {key_at(0.0f, project::Ease::Hold), key_at(4.0f), key_at(8.0f, project::Ease::Hold)};
  RecordingPainter p;
  paint_timeline_strip(p, kSpan, t, StripState{nullptr, 1, 0.0f});
  const auto grey = drawn(p, Kind::Line, kHold);
  const auto orange = drawn(p, Kind::Line, kMove);
  ASSERT_EQ(grey.size(), 1u);
  ASSERT_EQ(orange.size(), 1u);
  EXPECT_EQ(grey[0]->points[0], glm::vec2(100.0f, kLaneY));
  EXPECT_EQ(grey[0]->points[1], glm::vec2(300.0f, kLaneY));
  EXPECT_EQ(orange[0]->points[0], glm::vec2(300.0f, kLaneY));
  EXPECT_EQ(orange[0]->points[1], glm::vec2(500.0f, kLaneY));
  EXPECT_EQ(grey[0]->size, 2.0f);
  // Two plain diamonds and the selected one, larger, drawn last of the keys.
  const auto plain = drawn(p, Kind::Convex, kKeyFill);
  const auto selected = drawn(p, Kind::Convex, kSelectedFill);
  EXPECT_EQ(plain.size(), 2u);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_TRUE(drawn(p, Kind::Triangle, kKeyFill).empty()) << "a diamond is one shape: two would show a seam";
  EXPECT_EQ(selected[0]->points[0], glm::vec2(300.0f, kLaneY - 7.0f));
  EXPECT_EQ(plain[0]->points[0], glm::vec2(100.0f, kLaneY - 5.5f));
}

// 100,000 keys and a two-hour song of 28,800 energy values and 20,000 cues
// on a 500-point strip: at most one diamond, bar and cue line per column,
// and the selected key whatever its neighbours.
TEST(TimelineStrip, BigListsDrawOncePerColumn) {
  project::Timeline t;
  t.keys.reserve(100000);
  for (int i = 0; i < 100000; ++i)
    t.keys.push_back(key_at(static_cast<float>(i) * 0.072f, i % 2 ? project::Ease::Hold : project::Ease::Linear));
  project::SongShow song;
  song.duration = 7200.0f;
  for (int i = 0; i < 28800; ++i) song.energy.push_back(static_cast<float>(i % 7) / 6.0f);
  song.energy[5] = kNaN;
  for (int i = 0; i < 20000; ++i) song.cues.push_back(project::Cue{.t = static_cast<float>(i) * 0.36f});
  const StripSpan span{0.0f, 0.0f, 500.0f, 7200.0f};

  RecordingPainter p;
  paint_timeline_strip(p, span, t, StripState{&song, 54321, 100.0f});
  EXPECT_LE(drawn(p, Kind::Convex, kKeyFill).size(), 500u);
  EXPECT_EQ(drawn(p, Kind::Convex, kSelectedFill).size(), 1u);
  EXPECT_LE(drawn(p, Kind::Rect, kEnergy).size(), 500u);
  EXPECT_GE(drawn(p, Kind::Rect, kEnergy).size(), 400u);
  EXPECT_LE(drawn(p, Kind::Line, kCue).size(), 500u);
  EXPECT_LE(drawn(p, Kind::Line, kHold).size() + drawn(p, Kind::Line, kMove).size(), 1000u);
  const std::vector<std::string> shown = texts(p);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "♪"), 1);
  for (const auto* bar : drawn(p, Kind::Rect, kEnergy)) {
    EXPECT_GE(bar->points[0].y, 32.0f - 14.0f);  // within 14 points of the lane's line
    EXPECT_EQ(bar->points[1].y, 32.0f);
  }
}

TEST(TimelineStrip, SongLaneBarsAndCues) {
  project::SongShow song;
  song.duration = 10.0f;
  song.energy = {0.5f, 2.0f, -1.0f, 1.0f};  // 2.5 s each: 125 points wide
  song.cues = {project::Cue{.t = 5.0f}};
  RecordingPainter p;
  paint_timeline_strip(p, kSpan, project::Timeline{}, StripState{&song, std::nullopt, 0.0f});
  const auto bars = drawn(p, Kind::Rect, kEnergy);
  ASSERT_EQ(bars.size(), 3u);  // the negative value stands 0 high
  EXPECT_EQ(bars[0]->points[0], glm::vec2(100.0f, 52.0f - 7.0f));
  EXPECT_EQ(bars[0]->points[1], glm::vec2(225.0f, 52.0f));
  EXPECT_EQ(bars[1]->points[0].y, 52.0f - 14.0f);  // clamped to 1
  const auto cues = drawn(p, Kind::Line, kCue);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0]->points[0], glm::vec2(350.0f, 38.0f));
  EXPECT_EQ(cues[0]->points[1], glm::vec2(350.0f, 52.0f));
}

// The kept shapes over a seeded run of edits and frames without one: after
// each step they are the shapes laid out afresh, and they were worked out
// again exactly when a key's time or ease, the song's presence, duration,
// energy or cues, or the span changed (a key at NaN stays a NaN: no change).
TEST(TimelineStrip, KeptShapesFollowEveryEditAndOnlyEdits) {
  std::mt19937 rng(91);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  project::Timeline t;
  for (int i = 0; i < 300; ++i)
    t.keys.push_back(key_at(40.0f * unit(rng), i % 3 ? project::Ease::Smooth : project::Ease::Hold));
  t.keys[7].t = kNaN;
  project::SongShow song;
  song.duration = 40.0f;
  for (int i = 0; i < 700; ++i) song.energy.push_back(unit(rng));
  for (int i = 0; i < 90; ++i) song.cues.push_back(project::Cue{.t = 40.0f * unit(rng)});
  StripSpan span{100.0f, 20.0f, 480.0f, 40.0f};
  bool with_song = true;

  StripShapesCache cache;
  std::size_t builds = 0;
  for (int step = 0; step < 600; ++step) {
    // Even steps change nothing the shapes depend on; an odd step's edit
    // does unless it moves the NaN key or touches a song not shown.
    bool edit = false;
    if (step % 2 == 1) {
      switch (pick(9)) {
        case 0: {
          float& time = t.keys[pick(t.keys.size())].t;
          edit = !std::isnan(time);
          time += 0.25f + unit(rng);
          break;
        }
        case 1: {
          project::CamKey& k = t.keys[pick(t.keys.size())];
          k.ease = k.ease == project::Ease::Hold ? project::Ease::Linear : project::Ease::Hold;
          edit = true;
          break;
        }
        case 2:
          t.keys.insert(t.keys.begin() + static_cast<std::ptrdiff_t>(pick(t.keys.size())), key_at(40.0f * unit(rng)));
          edit = true;
          break;
        case 3:
          t.keys.erase(t.keys.begin() + static_cast<std::ptrdiff_t>(pick(t.keys.size())));
          edit = true;
          break;
        case 4:
          song.energy[pick(song.energy.size())] += 0.5f;
          edit = with_song;
          break;
        case 5:
          song.cues[pick(song.cues.size())].t += 1.0f;
          edit = with_song;
          break;
        case 6:
          song.duration += 3.0f;
          edit = with_song;
          break;
        case 7:
          with_song = !with_song;
          edit = true;
          break;
        default:
          (step % 3 ? span.width : span.left) += 7.0f;
          edit = true;
      }
    } else {
      // The same values written again, eyes moved, the NaN key kept.
      const std::size_t i = pick(t.keys.size());
      t.keys[i].t = t.keys[i].t;
      t.keys[i].eye[0] += 1.0f;
      song.cues[pick(song.cues.size())].action = {};
    }
    const project::SongShow* lane = with_song ? &song : nullptr;
    SCOPED_TRACE(testing::Message() << "step " << step);
    ASSERT_TRUE(cache.shapes(span, t.keys, lane) == lay_out_strip(span, t.keys, lane));
    EXPECT_EQ(cache.builds() != builds, edit || step == 0);
    builds = cache.builds();
  }
}

}  // namespace
}  // namespace tarnis::app
