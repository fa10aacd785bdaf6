#include "song/auto_cues.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <variant>

namespace tarnis::song {

namespace {

namespace cue = project::cue;
using project::PyroKind;

enum class Category { None, Quiet, Medium, Loud };

Category category_of(float relative) {
  if (relative < 0.45f) return Category::Quiet;
  if (relative < 0.8f) return Category::Medium;
  return Category::Loud;
}

constexpr std::array<std::uint8_t, 2> kQuietLooks{7, 9};
constexpr std::array<std::uint8_t, 5> kMediumLooks{0, 1, 2, 10, 3};
constexpr std::array<std::uint8_t, 4> kLoudLooks{6, 4, 8, 5};
constexpr std::uint8_t kBuildUpLook = 5;

// Flames in one song at most. A two-hour song (the longest the decoder
// accepts) at 176 BPM has room for about 660; the cap only stops a crafted
// show file (a section ending near the largest float, a tempo of 1e30)
// from asking for flames without end.
constexpr std::size_t kMaxFlames = 4096;

}  // namespace

std::vector<project::Cue> auto_show_cues(std::span<const project::Section> sections, float bpm, float duration,
                                         std::span<const project::PyroKind> kinds) {
  const float bar = 4.0f * 60.0f / std::max(bpm, 1.0f);
  float loudest = 0.0f;
  for (const project::Section& s : sections) loudest = std::max(loudest, s.level);
  loudest = std::max(loudest, 0.001f);
  const auto relative = [&](std::size_t k) { return sections[k].level / loudest; };
  const auto has = [&](PyroKind kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); };

  // The climax: the last loud section longer than four bars.
  std::size_t climax = sections.size();
  for (std::size_t k = sections.size(); k-- > 0;) {
    if (relative(k) > 0.8f && sections[k].end - sections[k].start > 4.0f * bar) {
      climax = k;
      break;
    }
  }

  std::vector<project::Cue> cues{
      {0.0f, cue::Level{1.0f}},
      {0.0f, cue::Color{project::ColorMode::Comp}},
      {0.0f, cue::Strobes{false}},
      {0.0f, cue::Blinders{false}},
  };
  // A switch replaces one made at the same instant (the opening "off"
  // under a loud first phrase): an on and an off at one time is a flicker
  // at best, and which one wins would rest on the order of equal times.
  const auto strobes = [&cues](float t, bool on) {
    std::erase_if(cues, [t](const project::Cue& c) {
      return c.t == t && (std::holds_alternative<cue::Strobes>(c.action) ||
                          std::holds_alternative<cue::Blinders>(c.action));
    });
    cues.push_back({t, cue::Strobes{on}});
    cues.push_back({t, cue::Blinders{on}});
  };
  // No effect fires in the song's first bar: at the instant play starts
  // there is no drop to mark, only the first beat. A burst due then (a loud
  // opening, a climax at the start) comes one bar in, or not at all when
  // its section is over by then.
  const auto fire = [&](float t, float section_end, PyroKind kind) {
    if (!has(kind)) return;
    if (t < bar) {
      if (!(bar < section_end)) return;
      t = bar;
    }
    cues.push_back({t, cue::Pyro{kind}});
  };

  float last_look = std::numeric_limits<float>::lowest();
  Category previous = Category::None;
  project::ColorMode color = project::ColorMode::Comp;
  bool strobes_on = false;
  std::size_t medium_count = 0;
  std::size_t loud_count = 0;
  float previous_relative = 0.0f;
  std::size_t flames = 0;

  for (std::size_t k = 0; k < sections.size(); ++k) {
    const project::Section& section = sections[k];
    const float s = section.start;
    const float level = relative(k);
    const Category category = category_of(level);
    const bool held = category == previous && s - last_look < 16.0f * bar;

    if (held) {
      const bool want = category == Category::Loud;
      if (strobes_on != want) {
        strobes(s, want);
        strobes_on = want;
      }
    } else {
      std::uint8_t look = 0;
      project::ColorMode want_color = project::ColorMode::Comp;
      bool want_strobes = false;
      if (category == Category::Quiet) {
        look = kQuietLooks[k % kQuietLooks.size()];
      } else if (category == Category::Medium) {
        look = kMediumLooks[medium_count % kMediumLooks.size()];
        ++medium_count;
        if (medium_count % 3 == 0) want_color = project::ColorMode::Rainbow;
      } else {
        look = kLoudLooks[loud_count % kLoudLooks.size()];
        ++loud_count;
        want_strobes = true;
      }
      cues.push_back({s, cue::Look{look}});
      if (want_color != color) {
        cues.push_back({s, cue::Color{want_color}});
        color = want_color;
      }
      last_look = s;
      if (want_strobes != strobes_on) {
        strobes(s, want_strobes);
        strobes_on = want_strobes;
      }
    }

    if (category == Category::Loud) {
      if (previous_relative < 0.8f || k == 0) {
        fire(s, section.end, PyroKind::Spark);
        fire(s, section.end, PyroKind::Co2);
      }
      if (has(PyroKind::Flame)) {
        for (std::size_t n = 1;; ++n) {
          const float t = s + static_cast<float>(n) * 8.0f * bar;
          if (!(t < section.end - bar) || flames == kMaxFlames) break;
          cues.push_back({t, cue::Pyro{PyroKind::Flame}});
          ++flames;
        }
      }
      if (k == climax) {
        fire(s, section.end, PyroKind::Firework);
        fire(s, section.end, PyroKind::Confetti);
        fire(s, section.end, PyroKind::Waterfall);
      }
    } else if (k + 1 < sections.size() && relative(k + 1) >= 0.8f && sections[k + 1].start - bar > s) {
      cues.push_back({sections[k + 1].start - bar, cue::Look{kBuildUpLook}});
    }

    previous_relative = level;
    previous = category;
  }

  if (duration > 1.0f) cues.push_back({std::max(0.0f, duration - 0.2f), cue::Level{0.0f}});
  std::stable_sort(cues.begin(), cues.end(),
                   [](const project::Cue& a, const project::Cue& b) { return a.t < b.t; });
  return cues;
}

}  // namespace tarnis::song
