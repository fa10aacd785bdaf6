/*
 * Checks the exact cue list that auto_show_cues builds from a song's sections, tempo, length and
 * effect device kinds. Each table row holds those inputs and the expected list, which with_opening
 * or with_loud_opening begins with the cues at 0 and the small builders complete. A mismatch
 * prints both lists through describe. A second test feeds in extreme section ends and tempos and
 * only bounds the size of the result.
 */
#include "song/auto_cues.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnis::song {
namespace {

using project::Cue;
using project::Section;
using K = project::PyroKind;
namespace cue = project::cue;

// The lists are compared in order, so these four cues must come before a look that is also at 0.
// With an empty rest just the four remain, as for the one-second song.
std::vector<Cue> with_opening(std::vector<Cue> rest) {
  std::vector<Cue> all{
      {0.0f, cue::Level{1.0f}},
      {0.0f, cue::Color{project::ColorMode::Comp}},
      {0.0f, cue::Strobes{false}},
      {0.0f, cue::Blinders{false}},
  };
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// The opening under a loud first phrase: its strobes and blinders "on" at 0
// replace the opening "off".
std::vector<Cue> with_loud_opening(std::vector<Cue> rest) {
  // Only level and colour are added here; callers pass strobes and blinders "on" themselves, after
  // the look at 0.
  std::vector<Cue> all{{0.0f, cue::Level{1.0f}}, {0.0f, cue::Color{project::ColorMode::Comp}}};
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

Cue look(float t, std::uint8_t n) { return {t, cue::Look{n}}; }
Cue pyro(float t, K kind) { return {t, cue::Pyro{kind}}; }
Cue strobes(float t, bool on) { return {t, cue::Strobes{on}}; }
Cue blinders(float t, bool on) { return {t, cue::Blinders{on}}; }
Cue color(float t, project::ColorMode m) { return {t, cue::Color{m}}; }
Cue fade(float t) { return {t, cue::Level{0.0f}}; }

std::string describe(const std::vector<Cue>& cues) {
  // Indexed by the action variant's index(), so the names must stand in the order of its
  // alternatives.
  static const char* const names[] = {"AutoLooks", "Look",  "Color", "Strobes", "Blinders",
                                      "Lasers",    "Level", "Haze",  "Pyro",    "Fabric"};
  std::string out;
  for (const Cue& c : cues) {
    // -1 stays for actions that no branch below reads, such as Lasers or Haze, and for a Pyro
    // without a kind.
    int value = -1;
    if (const auto* l = std::get_if<cue::Look>(&c.action)) value = l->number;
    if (const auto* p = std::get_if<cue::Pyro>(&c.action); p && p->kind) value = static_cast<int>(*p->kind);
    if (const auto* s = std::get_if<cue::Strobes>(&c.action)) value = s->on;
    if (const auto* b = std::get_if<cue::Blinders>(&c.action)) value = b->on;
    if (const auto* m = std::get_if<cue::Color>(&c.action)) value = static_cast<int>(m->mode);
    // Whole percent, cut off rather than rounded: a factor of 0.5 prints as 50.
    if (const auto* v = std::get_if<cue::Level>(&c.action)) value = static_cast<int>(v->factor * 100.0f);
    out += fmt::format("\n  {} {} {}", c.t, names[c.action.index()], value);
  }
  return out;
}

// At 120 BPM a bar is 2 s: a look is held for up to 32 s, flames come 16 s
// apart, and effects due at the start come at 2 s.
TEST(AutoShowCues, EdgeCases) {
  const std::vector<K> all{K::Spark, K::Co2, K::Flame, K::Confetti, K::Waterfall, K::Firework};
  // The middle phrase holds the climax at 16 s. Flames follow at 32 and 48 s; one more step, 64 s,
  // would lie past its end at 60.
  const std::vector<Section> loud_throughout{{0, 16, 0.9f}, {16, 60, 1.0f}, {60, 66, 0.9f}};
  const struct {
    const char* name;
    // Start, end and level. Loudness is judged within the song: 0.6 beside a peak of 1.0 is
    // medium, while 0.5 throughout counts as loud.
    std::vector<Section> sections;
    // The fade is due 0.2 s before this. Expected times repeat that float subtraction because cues
    // are compared exactly.
    float duration;
    // Neither order nor duplicates may matter: one row lists Firework first and Flame twice, yet
    // expects Spark before Co2 and a single flame cue at each time.
    std::vector<K> kinds;
    // A build-up look comes one bar before a loud phrase: 40 - 2 = 38. A following phrase of like
    // loudness keeps the look until 32 s have passed, so in the medium row the phrase at 100 s
    // adds nothing to the look from 80 s, but the one at 120 s does.
    std::vector<Cue> expected;
  } cases[] = {
      {"no sections", {}, 180.0f, all, with_opening({fade(180.0f - 0.2f)})},
      {"no sections, a second long", {}, 1.0f, all, with_opening({})},
      {"loud throughout, held loud phrase, climax before a short end",
       loud_throughout,
       66.0f,
       {K::Firework, K::Co2, K::Flame, K::Spark, K::Waterfall, K::Confetti, K::Flame},
       with_loud_opening({look(0, 6), strobes(0, true), blinders(0, true), pyro(2, K::Spark), pyro(2, K::Co2),
                     pyro(16, K::Firework), pyro(16, K::Confetti), pyro(16, K::Waterfall), pyro(32, K::Flame),
                     pyro(48, K::Flame), look(60, 4), fade(66.0f - 0.2f)})},
      {"no effect devices",
       loud_throughout,
       66.0f,
       {},
       with_loud_opening({look(0, 6), strobes(0, true), blinders(0, true), look(60, 4), fade(66.0f - 0.2f)})},
      {"two quiet phrases, then a build-up bar before the loud one",
       {{0, 8, 0.2f}, {8, 16, 0.3f}, {16, 32, 1.0f}},
       32.0f,
       {},
       with_opening({look(0, 7), look(14, 5), look(16, 6), strobes(16, true), blinders(16, true),
                     fade(32.0f - 0.2f)})},
      {"a loud phrase less than a bar after the quiet one's start has no build-up",
       {{0, 1.5f, 0.1f}, {1.5f, 10, 1.0f}},
       10.0f,
       {},
       with_opening({look(0, 7), look(1.5f, 6), strobes(1.5f, true), blinders(1.5f, true), fade(10.0f - 0.2f)})},
      {"medium looks in turn, the third in rainbow colours",
       {{0, 40, 0.6f}, {40, 80, 1.0f}, {80, 100, 0.6f}, {100, 120, 0.6f}, {120, 140, 0.6f}, {140, 150, 0.1f}},
       150.0f,
       {},
       with_opening({look(0, 0), look(38, 5), look(40, 6), strobes(40, true), blinders(40, true), look(80, 1),
                     strobes(80, false), blinders(80, false), look(120, 2),
                     color(120, project::ColorMode::Rainbow), look(140, 9), color(140, project::ColorMode::Comp),
                     fade(150.0f - 0.2f)})},
      {"all levels equal: all loud, the climax the last long section",
       {{0, 20, 0.5f}, {20, 40, 0.5f}, {40, 46, 0.5f}},
       46.0f,
       {K::Spark, K::Firework},
       with_loud_opening({look(0, 6), strobes(0, true), blinders(0, true), pyro(2, K::Spark),
                          pyro(20, K::Firework), look(40, 4), fade(46.0f - 0.2f)})},
      {"one loud phrase: the opening burst and the climax one bar in",
       {{0, 30, 0.8f}},
       30.0f,
       {K::Spark, K::Co2, K::Firework},
       with_loud_opening({look(0, 6), strobes(0, true), blinders(0, true), pyro(2, K::Spark), pyro(2, K::Co2),
                          pyro(2, K::Firework), fade(30.0f - 0.2f)})},
      {"a loud opening over within its first bar fires nothing",
       {{0, 1.5f, 1.0f}, {1.5f, 10, 0.2f}},
       10.0f,
       all,
       with_loud_opening({look(0, 6), strobes(0, true), blinders(0, true), look(1.5f, 9), strobes(1.5f, false),
                          blinders(1.5f, false), fade(10.0f - 0.2f)})},
      {"all levels 0: all quiet, no climax",
       {{0, 20, 0.0f}, {20, 40, 0.0f}, {40, 60, 0.0f}},
       60.0f,
       all,
       with_opening({look(0, 7), look(40, 7), fade(60.0f - 0.2f)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Cue> got = auto_show_cues(c.sections, 120.0f, c.duration, c.kinds);
    // A failed row doesn't stop the loop, and the lists are formatted only on failure.
    EXPECT_EQ(got, c.expected) << "got:" << describe(got) << "\nexpected:" << describe(c.expected);
  }
}

// One flame every 16 s up to 3e38 s would mean about 2e37 cues. Past 2^29 s, adding 16 to a float
// no longer changes it, so a loop stepping that way would not even reach the end.
TEST(AutoShowCues, CraftedSectionsStillGiveAFiniteList) {
  // A show file may claim any finite section end or tempo.
  const std::vector<Section> sections{{0.0f, 3.0e38f, 1.0f}};
  const std::vector<K> flames{K::Flame};
  for (const float bpm : {120.0f, 1.0e30f}) {
    const std::vector<Cue> cues = auto_show_cues(sections, bpm, 3.0e38f, flames);
    // Only the size is bounded, so the cap on flames may change without breaking this test as long
    // as the list stays under 5000.
    EXPECT_LT(cues.size(), 5000u) << bpm;
  }
}

}  // namespace
}  // namespace tarnis::song
