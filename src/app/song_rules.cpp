#include "app/song_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>

#include "app/song_time.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app {

float song_bpm(float bpm) { return std::isfinite(bpm) ? bpm : 120.0f; }
float song_seconds(float seconds) { return std::isfinite(seconds) ? seconds : 0.0f; }

// ---- the play list

SongListOutcome apply_song_list_requests(project::SongList& list, const SongListRequests& requests,
                                         const std::optional<std::filesystem::path>& loaded) {
  SongListOutcome out;
  std::vector<project::SongShow>& items = list.items;
  if (requests.remove && *requests.remove < items.size()) {
    const std::size_t index = *requests.remove;
    out.removed = true;
    out.unload_player = loaded && *loaded == items[index].path;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    // An entry before the current one moves it down with the rest, so that
    // `current` keeps naming the same song.
    if (index < list.current) --list.current;
    list.current = items.empty() ? 0 : std::min<std::uint64_t>(list.current, items.size() - 1);
    return out;
  }
  out.load = requests.load;
  return out;
}

std::string_view song_prefix(const project::SongShow& song, const std::optional<std::filesystem::path>& analysing,
                             const std::optional<std::filesystem::path>& loaded) {
  if (analysing && *analysing == song.path) return "⏳ ";
  if (loaded && *loaded == song.path) return "🔊 ";
  return {};
}

std::string song_list_label(const project::SongShow& song) {
  if (!song.analyzed) return song.title;
  return i18n::tr_format("{}  · {}  · {:.0} BPM · {} cue", song.title, fmt_minutes_seconds(song_seconds(song.duration)),
                         song_bpm(song.bpm), song.cues.size());
}

// ---- tempo and downbeat

bool tap_tempo(std::vector<double>& taps, double position, float& bpm, float& offset) {
  if (!std::isfinite(position)) return false;
  if (!taps.empty() && (position < taps.back() || position > taps.back() + 2.0)) taps.clear();
  taps.push_back(position);
  if (taps.size() > kTapsKept) taps.erase(taps.begin(), taps.end() - static_cast<std::ptrdiff_t>(kTapsKept));

  const std::size_t n = taps.size();
  if (n < 4) return false;
  const std::size_t k = std::min<std::size_t>(n - 1, 8);
  const double interval = (taps[n - 1] - taps[n - 1 - k]) / static_cast<double>(k);
  // Taps while paused all sit at one position: no tempo in them.
  if (!(interval > 0.2)) return false;

  bpm = static_cast<float>(std::round(600.0 / interval) / 10.0);
  const double beat = 60.0 / static_cast<double>(bpm);
  const double old_offset = song_seconds(offset);
  double phase = std::fmod(taps.back() - old_offset, beat);
  if (phase < 0.0) phase += beat;
  offset = static_cast<float>(old_offset + (phase > beat / 2.0 ? phase - beat : phase));
  return true;
}

float downbeat_at(double position, float bpm) {
  if (!std::isfinite(position)) return 0.0f;
  const double bar = 240.0 / std::max(static_cast<double>(song_bpm(bpm)), 1.0);
  double rest = std::fmod(position, bar);
  if (rest < 0.0) rest += bar;
  const float out = static_cast<float>(rest);
  // A rest just under a bar may round up to the bar itself as a float.
  return out >= static_cast<float>(bar) ? 0.0f : out;
}

float doubled_bpm(float bpm) { return std::min(2.0f * song_bpm(bpm), 240.0f); }
float halved_bpm(float bpm) { return std::max(song_bpm(bpm) / 2.0f, 40.0f); }

// ---- the overview strip

Rgba section_colour(float level) {
  const float l = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
  float r = 0.0f, g = 0.0f, b = 0.0f;
  if (l < 0.5f) {
    const float u = 2.0f * l;
    r = 40.0f + 190.0f * u;
    g = 80.0f + 60.0f * u;
    b = 160.0f - 120.0f * u;
  } else {
    const float u = 2.0f * (l - 0.5f);
    r = 230.0f;
    g = 140.0f - 90.0f * u;
    b = 40.0f + 10.0f * u;
  }
  const auto channel = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); };
  return {channel(r), channel(g), channel(b), 255};
}

namespace {

constexpr Rgba kBackground{22, 22, 22, 255};
// Given premultiplied as (73, 82, 95, 110); ImGui blends straight alpha.
constexpr Rgba kEnergy{169, 190, 220, 110};
constexpr Rgba kBigCue{255, 150, 40, 255};
constexpr Rgba kSmallCue{200, 200, 200, 255};
constexpr Rgba kPlayhead{255, 140, 40, 255};
constexpr float kSectionHeight = 8.0f;
constexpr float kEnergyFoot = 9.0f;    // above the bottom edge, clear of the sections
constexpr float kEnergyMargin = 22.0f;  // the strip's height less the tallest line
constexpr float kCueRow = 6.0f;         // below the top edge
// A panel is never this wide; the bound keeps the column tables small
// whatever width a caller passes.
constexpr std::size_t kMaxColumns = 1u << 16;
constexpr std::uint32_t kNoSection = std::numeric_limits<std::uint32_t>::max();

// The strip's horizontal mapping: song time to x, x to point-wide column.
struct StripColumns {
  float left = 0.0f;
  float width = 0.0f;
  double duration = 0.1;
  std::size_t count = 1;

  // x(t) = left + width × clamp(t / d, 0, 1); NaN at the left edge.
  float x_of(double t) const {
    double u = t / duration;
    if (!(u > 0.0)) u = 0.0;
    if (u > 1.0) u = 1.0;
    return left + width * static_cast<float>(u);
  }
  std::size_t column_of(float x) const {
    const float c = std::floor(x - left);
    if (!(c > 0.0f)) return 0;
    return std::min(static_cast<std::size_t>(c), count - 1);
  }
  // The last column that [.., x) reaches into (x on a boundary ends before it).
  std::size_t last_column_before(float x) const {
    const float c = std::ceil(x - left) - 1.0f;
    if (!(c > 0.0f)) return 0;
    return std::min(static_cast<std::size_t>(c), count - 1);
  }
};

// Section bars: a column shows the last section in list order that covers
// it (the one a plain loop would have painted on top), and each run of
// columns with one owner is one rectangle, reaching as far into its end
// columns as any section covers them.
void paint_sections(Painter& painter, const StripColumns& cols, float bottom,
                    std::span<const project::Section> sections) {
  if (sections.empty()) return;
  const std::size_t count = cols.count;
  struct Span {
    float x0, x1;
    std::size_t c0, c1;
  };
  const auto span_of = [&](const project::Section& s) -> std::optional<Span> {
    float x0 = cols.x_of(s.start);
    float x1 = cols.x_of(s.end);
    if (x1 < x0) std::swap(x0, x1);
    if (!(x1 > x0)) return std::nullopt;
    const std::size_t c0 = cols.column_of(x0);
    return Span{x0, x1, c0, std::max(c0, cols.last_column_before(x1))};
  };

  std::vector<float> lo(count, std::numeric_limits<float>::infinity());
  std::vector<float> hi(count, -std::numeric_limits<float>::infinity());
  std::vector<std::int64_t> inner(count + 1, 0);  // difference table of fully covered columns
  for (const project::Section& s : sections) {
    const std::optional<Span> sp = span_of(s);
    if (!sp) continue;
    lo[sp->c0] = std::min(lo[sp->c0], sp->x0);
    hi[sp->c1] = std::max(hi[sp->c1], sp->x1);
    if (sp->c1 > sp->c0) {
      hi[sp->c0] = std::max(hi[sp->c0], cols.left + static_cast<float>(sp->c0 + 1));
      lo[sp->c1] = std::min(lo[sp->c1], cols.left + static_cast<float>(sp->c1));
      ++inner[sp->c0 + 1];
      --inner[sp->c1];
    }
  }

  // Owners from the last section back: `next` skips columns already taken,
  // so each column is assigned once however the sections overlap.
  std::vector<std::uint32_t> owner(count, kNoSection);
  std::vector<std::size_t> next(count + 1);
  for (std::size_t c = 0; c <= count; ++c) next[c] = c;
  const auto free_from = [&](std::size_t c) {
    while (next[c] != c) {
      next[c] = next[next[c]];
      c = next[c];
    }
    return c;
  };
  const std::size_t last = std::min<std::size_t>(sections.size(), kNoSection);
  for (std::size_t i = last; i-- > 0;) {
    const std::optional<Span> sp = span_of(sections[i]);
    if (!sp) continue;
    for (std::size_t c = free_from(sp->c0); c <= sp->c1; c = free_from(c + 1)) {
      owner[c] = static_cast<std::uint32_t>(i);
      next[c] = c + 1;
    }
  }

  std::int64_t full = 0;
  for (std::size_t c = 0; c < count; ++c) {
    full += inner[c];
    if (full > 0) {
      lo[c] = cols.left + static_cast<float>(c);
      hi[c] = cols.left + static_cast<float>(c + 1);
    }
  }
  for (std::size_t c = 0; c < count;) {
    const std::uint32_t who = owner[c];
    if (who == kNoSection) {
      ++c;
      continue;
    }
    const std::size_t first = c;
    while (c + 1 < count && owner[c + 1] == who) ++c;
    painter.rect({lo[first], bottom - kSectionHeight}, {hi[c], bottom}, section_colour(sections[who].level), true,
                 0.0f, 0.0f);
    ++c;
  }
}

// The largest value, at least 0; NaN fails every comparison and counts as
// 0. Four running maxima keep the loop from waiting on one comparison
// after another: a long song's curve can hold millions of values.
float tallest_in(std::span<const float> values) {
  float m[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::size_t i = 0;
  for (; i + 4 <= values.size(); i += 4)
    for (std::size_t j = 0; j < 4; ++j) m[j] = values[i + j] > m[j] ? values[i + j] : m[j];
  for (; i < values.size(); ++i) m[0] = values[i] > m[0] ? values[i] : m[0];
  return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

// Energy: the values of one column give one line, as tall as the tallest.
void paint_energy(Painter& painter, const StripColumns& cols, float bottom, float height,
                  std::span<const float> energy) {
  const std::size_t n = energy.size();
  if (n == 0) return;
  const double per_point = static_cast<double>(n) / static_cast<double>(cols.width);
  const auto first_index = [&](std::size_t column) {
    const double i = std::ceil(static_cast<double>(column) * per_point);
    return i >= static_cast<double>(n) ? n : static_cast<std::size_t>(i);
  };
  const float foot = bottom - kEnergyFoot;
  const float reach = height - kEnergyMargin;
  std::size_t i0 = 0;
  for (std::size_t c = 0; c < cols.count && i0 < n; ++c) {
    const std::size_t i1 = c + 1 == cols.count ? n : std::max(first_index(c + 1), i0);
    const float tallest = std::min(tallest_in(energy.subspan(i0, i1 - i0)), 1.0f);
    if (i1 > i0 && tallest > 0.0f) {
      const float x = cols.left + cols.width * static_cast<float>(static_cast<double>(i0) / static_cast<double>(n));
      painter.line({x, foot}, {x, foot - tallest * reach}, kEnergy, 1.0f);
    }
    i0 = i1;
  }
}

bool big_cue(const project::CueAction& action) {
  return std::holds_alternative<project::cue::Pyro>(action) || std::holds_alternative<project::cue::Fabric>(action);
}

// Cue dots: one per column, where a Pyro or Fabric cue wins over the rest.
void paint_cues(Painter& painter, const StripColumns& cols, float top, std::span<const project::Cue> cues) {
  if (cues.empty()) return;
  enum : std::uint8_t { kNone, kSmall, kBig };
  std::vector<std::uint8_t> kind(cols.count, kNone);
  std::vector<float> at(cols.count, 0.0f);
  for (const project::Cue& cue : cues) {
    const float x = cols.x_of(cue.t);
    const std::size_t c = cols.column_of(x);
    const std::uint8_t k = big_cue(cue.action) ? kBig : kSmall;
    if (k > kind[c]) {
      kind[c] = k;
      at[c] = x;
    }
  }
  const float y = top + kCueRow;
  for (std::size_t c = 0; c < cols.count; ++c) {
    if (kind[c] == kBig) painter.circle({at[c], y}, 3.5f, kBigCue, true, 0.0f);
    if (kind[c] == kSmall) painter.circle({at[c], y}, 2.0f, kSmallCue, true, 0.0f);
  }
}

}  // namespace

double strip_time_at(float x, float left, float width, float duration) {
  const double d = std::max(song_seconds(duration), 0.1f);
  if (!(width > 0.0f)) return 0.0;
  double u = (static_cast<double>(x) - left) / width;
  if (!(u > 0.0)) u = 0.0;
  return std::min(u, 1.0) * d;
}

void paint_song_strip(Painter& painter, glm::vec2 min, glm::vec2 size, const project::SongShow& song,
                      double position) {
  const glm::vec2 max = min + size;
  painter.rect(min, max, kBackground, true, 3.0f, 0.0f);

  StripColumns cols;
  cols.left = min.x;
  cols.width = size.x;
  cols.duration = std::max(song_seconds(song.duration), 0.1f);
  if (size.x > 0.0f && std::isfinite(size.x)) {
    cols.count = std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(size.x)), 1, kMaxColumns);
    paint_sections(painter, cols, max.y, song.sections);
    paint_energy(painter, cols, max.y, size.y, song.energy);
    paint_cues(painter, cols, min.y, song.cues);
  }
  const float x = cols.x_of(position);
  painter.line({x, min.y}, {x, max.y}, kPlayhead, 2.0f);
}

// ---- the cues

void sort_list(project::SongShow& song) {
  if (song.cues.size() < 2) return;
  // A total order: NaN compares greater than every number and equal to
  // itself, so the stable sort keeps its guarantees.
  std::stable_sort(song.cues.begin(), song.cues.end(), [](const project::Cue& a, const project::Cue& b) {
    const bool a_nan = std::isnan(a.t);
    const bool b_nan = std::isnan(b.t);
    if (a_nan || b_nan) return !a_nan && b_nan;
    return a.t < b.t;
  });
}

}  // namespace tarnis::app
