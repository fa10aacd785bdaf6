#include "app/timeline_ui/timeline_rules.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/fonts.hpp"
#include "timeline/timeline_view.hpp"

namespace tarnis::app {

namespace {

// Offsets from the strip's top and sizes, points.
constexpr float kCorner = 3.0f;
constexpr float kTickLength = 8.0f;
constexpr float kRulerText = 9.0f;
constexpr float kLaneText = 11.0f;
constexpr float kSongLabelY = 18.0f;
constexpr float kEnergyBase = 32.0f;
constexpr float kEnergyHeight = 14.0f;
constexpr float kCameraLabelY = 39.0f;
constexpr float kKeyHalf = 5.5f;
constexpr float kSelectedKeyHalf = 7.0f;
// A strip wider than this many points is painted in this many columns.
constexpr std::size_t kMaxColumns = 16384;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

constexpr Rgba kBackground{22, 22, 22, 255};
// rgba(28, 15, 0, 28) premultiplied, as the straight alpha the draw list takes.
constexpr Rgba kLoop{255, 137, 0, 28};
constexpr Rgba kTick{90, 90, 90, 255};
constexpr Rgba kTickText{120, 120, 120, 255};
constexpr Rgba kLaneLabel{160, 160, 160, 255};
constexpr Rgba kEnergy{60, 110, 160, 255};
constexpr Rgba kCue{230, 180, 60, 255};
constexpr Rgba kHoldSegment{70, 70, 70, 255};
constexpr Rgba kMoveSegment{200, 120, 40, 255};
constexpr Rgba kSelectedKey{255, 140, 40, 255};
constexpr Rgba kKey{240, 200, 120, 255};
constexpr Rgba kOutline{0, 0, 0, 255};
constexpr Rgba kPlayhead{255, 80, 60, 255};

float spanned(float length) { return length > 1.0f ? length : 1.0f; }  // NaN: 1

// The point-wide columns the strip is painted in.
struct Columns {
  float left = 0.0f;
  float width = 0.0f;
  float length = 1.0f;
  std::size_t count = 1;

  explicit Columns(const StripSpan& span) : left(span.left), width(span.width), length(spanned(span.length)) {
    if (span.width > 0.0f && std::isfinite(span.width))
      count = std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(span.width)), 1, kMaxColumns);
  }
  // StripSpan::x_of in floats, for the long lists.
  float x(float t) const {
    float u = t / length;
    if (!(u > 0.0f)) u = 0.0f;  // NaN too
    return left + width * std::min(u, 1.0f);
  }
  std::size_t of(float x) const {
    // Past 1 the conversion's truncation is the floor; below it, and for
    // NaN, column 0.
    const float d = x - left;
    if (!(d >= 1.0f)) return 0;
    return std::min(static_cast<std::size_t>(std::min(d, 1e9f)), count - 1);
  }
};

// Segments of one colour merged into runs over the columns: each column
// remembers how far coverage reaches inside it, so a run costs one line
// however many segments make it.
class SegmentRuns {
 public:
  explicit SegmentRuns(const Columns& cols)
      : cols_(cols),
        lo_(cols.count, std::numeric_limits<float>::infinity()),
        hi_(cols.count, -std::numeric_limits<float>::infinity()),
        inner_(cols.count + 1, 0) {}

  // The segment from a to b, which lie in columns c0 and c1.
  void add(float a, float b, std::size_t c0, std::size_t c1) {
    if (b < a) {
      std::swap(a, b);
      std::swap(c0, c1);
    }
    lo_[c0] = std::min(lo_[c0], a);
    hi_[c1] = std::max(hi_[c1], b);
    if (c1 > c0) {
      hi_[c0] = std::max(hi_[c0], column_left(c0 + 1));
      lo_[c1] = std::min(lo_[c1], column_left(c1));
      ++inner_[c0 + 1];
      --inner_[c1];
    }
  }

  void collect(std::vector<StripShapes::Run>& runs) {
    std::int64_t full = 0;
    for (std::size_t c = 0; c < cols_.count; ++c) {
      full += inner_[c];
      if (full > 0) {
        lo_[c] = column_left(c);
        hi_[c] = column_left(c + 1);
      }
    }
    for (std::size_t c = 0; c < cols_.count;) {
      if (!(hi_[c] >= lo_[c])) {
        ++c;
        continue;
      }
      const std::size_t first = c;
      while (c + 1 < cols_.count && hi_[c + 1] >= lo_[c + 1]) ++c;
      runs.push_back({lo_[first], hi_[c]});
      ++c;
    }
  }

 private:
  float column_left(std::size_t c) const { return cols_.left + static_cast<float>(c); }

  const Columns& cols_;
  std::vector<float> lo_;
  std::vector<float> hi_;
  std::vector<std::int64_t> inner_;
};

void paint_ruler(Painter& painter, const StripSpan& span) {
  const float step = timeline::ruler_step(span.length);
  const std::size_t ticks = timeline::ruler_tick_count(span.length, step);
  for (std::size_t i = 0; i < ticks; ++i) {
    const double t = static_cast<double>(i) * static_cast<double>(step);
    const float x = span.x_of(t);
    painter.line({x, span.top}, {x, span.top + kTickLength}, kTick, 1.0f);
    painter.text({x + 2.0f, span.top + 1.0f}, kRulerText, kTickText, timeline::timecode(t));
  }
}

// The largest of `values`, at least 0 (NaN counts as 0), through four
// running maxima so the loop does not wait on one comparison after another.
float tallest_in(const float* values, std::size_t count) {
  float m[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4)
    for (std::size_t j = 0; j < 4; ++j) m[j] = values[i + j] > m[j] ? values[i + j] : m[j];
  for (; i < count; ++i) m[0] = values[i] > m[0] ? values[i] : m[0];
  return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

// Energy bars standing on one line. The values whose bars start in one
// column make one bar as tall as the tallest of them; the columns' ranges
// of values come from the bars' spacing, so each value is read once.
void lay_out_energy(std::vector<StripShapes::Bar>& bars, const StripSpan& span, const Columns& cols,
                    const project::SongShow& song) {
  const std::size_t n = song.energy.size();
  if (n == 0) return;
  const double duration = std::isfinite(song.duration) ? std::max(song.duration, 0.0f) : 0.0;
  const double dn = static_cast<double>(n);
  // Points from one bar's start to the next.
  const double spacing = duration / (dn * static_cast<double>(spanned(span.length))) * static_cast<double>(span.width);
  const bool spread = spacing > 0.0 && std::isfinite(spacing);
  const float base = span.top + kEnergyBase;
  std::size_t i0 = 0;
  for (std::size_t c = 0; c < cols.count && i0 < n; ++c) {
    std::size_t i1 = n;
    if (spread && c + 1 < cols.count) {
      const double first_after = std::ceil(static_cast<double>(c + 1) / spacing);
      if (first_after < dn) i1 = std::max(static_cast<std::size_t>(first_after), i0);
    }
    if (i1 == i0) continue;
    const float tallest = std::min(tallest_in(song.energy.data() + i0, i1 - i0), 1.0f);
    if (tallest > 0.0f) {
      const float x0 = span.x_of(static_cast<double>(i0) / dn * duration);
      const float x1 = std::max(span.x_of(static_cast<double>(i1) / dn * duration), x0 + 1.0f);
      bars.push_back({x0, x1, base - kEnergyHeight * tallest});
    }
    i0 = i1;
  }
}

void lay_out_cues(std::vector<float>& cues, const Columns& cols, const project::SongShow& song) {
  if (song.cues.empty()) return;
  std::vector<float> at(cols.count, std::numeric_limits<float>::quiet_NaN());
  for (const project::Cue& cue : song.cues) {
    const float x = cols.x(cue.t);
    at[cols.of(x)] = x;
  }
  for (const float x : at)
    if (!std::isnan(x)) cues.push_back(x);
}

void paint_key(Painter& painter, glm::vec2 centre, float half, Rgba fill) {
  const std::array<glm::vec2, 4> corners{
      glm::vec2(centre.x, centre.y - half), glm::vec2(centre.x + half, centre.y),
      glm::vec2(centre.x, centre.y + half), glm::vec2(centre.x - half, centre.y)};
  painter.convex(corners, fill);
  painter.polyline(corners, kOutline, true, 1.0f);
}

void lay_out_camera_lane(StripShapes& shapes, const Columns& cols, std::span<const project::CamKey> keys) {
  // Each key's x and column, worked out once for the three uses below.
  std::vector<float> xs(keys.size());
  std::vector<std::size_t> columns(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    xs[i] = cols.x(keys[i].t);
    columns[i] = cols.of(xs[i]);
  }

  SegmentRuns hold(cols);
  SegmentRuns move(cols);
  for (std::size_t i = 0; i + 1 < keys.size(); ++i)
    (keys[i].ease == project::Ease::Hold ? hold : move).add(xs[i], xs[i + 1], columns[i], columns[i + 1]);
  hold.collect(shapes.hold);
  move.collect(shapes.move);

  // The last key of each column is the one a click there hits. A diamond
  // is 11 points wide: where keys crowd into neighbouring columns, the
  // second of two adjacent diamonds would only repeat the first's outline
  // a point over, so it is left out.
  std::vector<std::size_t> owner(cols.count, kNone);
  for (std::size_t i = 0; i < keys.size(); ++i) owner[columns[i]] = i;
  bool previous_drawn = false;
  for (const std::size_t i : owner) {
    const bool draw = i != kNone && !previous_drawn;
    if (draw) shapes.diamonds.push_back({xs[i], i});
    previous_drawn = draw;
  }
}

}  // namespace

float StripSpan::x_of(double t) const {
  double u = t / static_cast<double>(spanned(length));
  if (!(u > 0.0)) u = 0.0;  // NaN too
  u = std::min(u, 1.0);
  return left + width * static_cast<float>(u);
}

float StripSpan::time_at(float x) const {
  if (!(width > 0.0f)) return 0.0f;
  float u = (x - left) / width;
  if (!(u > 0.0f)) u = 0.0f;
  return spanned(length) * std::min(u, 1.0f);
}

std::optional<std::size_t> key_hit(std::span<const project::CamKey> keys, const StripSpan& span, glm::vec2 p) {
  const double r2 = static_cast<double>(kKeyHitRadius) * kKeyHitRadius;
  const double dy = static_cast<double>(p.y) - (static_cast<double>(span.top) + kCameraLaneY);
  std::optional<std::size_t> hit;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const double dx = static_cast<double>(p.x) - span.x_of(keys[i].t);
    if (dx * dx + dy * dy < r2) hit = i;
  }
  return hit;
}

std::optional<std::size_t> end_key_drag(project::Timeline& timeline, std::optional<std::size_t> selected) {
  std::optional<float> t;
  if (selected && *selected < timeline.keys.size()) t = timeline.keys[*selected].t;
  timeline.sort_keys();
  if (!t) return std::nullopt;
  for (std::size_t i = 0; i < timeline.keys.size(); ++i)
    if (timeline.keys[i].t == *t) return i;
  return std::nullopt;
}

StripShapes lay_out_strip(const StripSpan& span, std::span<const project::CamKey> keys,
                          const project::SongShow* song) {
  const Columns cols(span);
  StripShapes shapes;
  if (song != nullptr) {
    lay_out_energy(shapes.bars, span, cols, *song);
    lay_out_cues(shapes.cues, cols, *song);
  }
  lay_out_camera_lane(shapes, cols, keys);
  return shapes;
}

std::optional<std::size_t> selected_key(const project::Timeline& timeline, const StripState& state) {
  if (state.selected && *state.selected < timeline.keys.size()) return state.selected;
  return std::nullopt;
}

void paint_strip_under(Painter& painter, const StripSpan& span, const project::Timeline& timeline) {
  const glm::vec2 min(span.left, span.top);
  const glm::vec2 max(span.left + span.width, span.top + kTimelineStripHeight);
  painter.rect(min, max, kBackground, true, kCorner, 0.0f);
  if (timeline.loop_on && timeline.loop_out > timeline.loop_in)
    painter.rect({span.x_of(timeline.loop_in), min.y}, {span.x_of(timeline.loop_out), max.y}, kLoop, true, 0.0f,
                 0.0f);
  paint_ruler(painter, span);
}

void paint_strip_shapes(Painter& painter, const StripSpan& span, const StripShapes& shapes,
                        std::optional<std::size_t> selected) {
  const float base = span.top + kEnergyBase;
  for (const StripShapes::Bar& bar : shapes.bars)
    painter.rect({bar.x0, bar.top}, {bar.x1, base}, kEnergy, true, 0.0f, 0.0f);
  for (const float x : shapes.cues) painter.line({x, span.top + kSongLabelY}, {x, base}, kCue, 1.0f);
  const float y = span.top + kCameraLaneY;
  for (const StripShapes::Run& run : shapes.hold) painter.line({run.x0, y}, {run.x1, y}, kHoldSegment, 2.0f);
  for (const StripShapes::Run& run : shapes.move) painter.line({run.x0, y}, {run.x1, y}, kMoveSegment, 2.0f);
  for (const StripShapes::Diamond& d : shapes.diamonds)
    if (d.key != selected) paint_key(painter, {d.x, y}, kKeyHalf, kKey);
}

void paint_strip_over(Painter& painter, const StripSpan& span, const project::Timeline& timeline,
                      const StripState& state) {
  // Each lane's label goes over its lane, where the first bars and keys
  // would hide it.
  if (state.song != nullptr) painter.text({span.left + 3.0f, span.top + kSongLabelY}, kLaneText, kLaneLabel, "♪");
  if (const std::optional<std::size_t> selected = selected_key(timeline, state))
    paint_key(painter, {Columns(span).x(timeline.keys[*selected].t), span.top + kCameraLaneY}, kSelectedKeyHalf,
              kSelectedKey);
  static const std::string kCameraLabel = drawable("🎥");
  painter.text({span.left + 3.0f, span.top + kCameraLabelY}, kLaneText, kLaneLabel, kCameraLabel);
  const float x = span.x_of(state.playhead);
  painter.line({x, span.top}, {x, span.top + kTimelineStripHeight}, kPlayhead, 2.0f);
}

void paint_timeline_strip(Painter& painter, const StripSpan& span, const project::Timeline& timeline,
                          const StripState& state) {
  paint_strip_under(painter, span, timeline);
  paint_strip_shapes(painter, span, lay_out_strip(span, timeline.keys, state.song), selected_key(timeline, state));
  paint_strip_over(painter, span, timeline, state);
}

namespace {

std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }

// Whether `kept` differs from the n values of(0 … n−1), which it then
// holds. An unchanged list costs one read of each value.
template <typename T, typename Of>
bool refresh(std::vector<T>& kept, std::size_t n, Of of) {
  if (kept.size() == n) {
    bool same = true;
    for (std::size_t i = 0; i < n; ++i) same &= kept[i] == of(i);
    if (same) return false;
  }
  kept.resize(n);
  for (std::size_t i = 0; i < n; ++i) kept[i] = of(i);
  return true;
}

}  // namespace

const StripShapes& StripShapesCache::shapes(const StripSpan& span, std::span<const project::CamKey> keys,
                                            const project::SongShow* song) {
  // Bits, not values: a NaN time equals itself here, so a key at NaN does
  // not make every frame a change.
  const std::array<std::uint32_t, 4> span_bits{bits_of(span.left), bits_of(span.top), bits_of(span.width),
                                               bits_of(span.length)};
  bool changed = !built_ || span_bits != span_bits_;
  span_bits_ = span_bits;
  changed |= refresh(keys_, keys.size(), [&](std::size_t i) {
    return std::uint64_t{bits_of(keys[i].t)} << 8 | static_cast<std::uint8_t>(keys[i].ease);
  });
  const bool has_song = song != nullptr;
  changed |= has_song != had_song_;
  had_song_ = has_song;
  static const project::SongShow kNoSong;
  const project::SongShow& s = has_song ? *song : kNoSong;
  changed |= bits_of(s.duration) != song_duration_;
  song_duration_ = bits_of(s.duration);
  const std::size_t values = s.energy.size();
  if (energy_.size() != values ||
      (values > 0 && std::memcmp(energy_.data(), s.energy.data(), values * sizeof(float)) != 0)) {
    energy_ = s.energy;
    changed = true;
  }
  changed |= refresh(cue_times_, s.cues.size(), [&](std::size_t i) { return bits_of(s.cues[i].t); });
  if (changed) {
    shapes_ = lay_out_strip(span, keys, song);
    built_ = true;
    ++builds_;
  }
  return shapes_;
}

}  // namespace tarnis::app
